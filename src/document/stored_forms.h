#pragma once
// Stored forms that differ from the in-memory value: the compressed samples text, pairs
// written as two-element tuples, checked ink samples, and the save-time checks.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/schema_decl.h"
#include "document/shared.h"

namespace tsr::schema {
class De;
}  // namespace tsr::schema
namespace tsr::json {
class Emitter;
struct Content;
}  // namespace tsr::json

namespace tsr {

struct Document;
class Pixels;

// Auto-layout stack settings.
enum class StackDirection : std::uint8_t { Vertical, Horizontal };
enum class StackAlign : std::uint8_t { Start, Center, End, Stretch, Baseline };
enum class StackFlow : std::uint8_t { Stack, Wrap, Grid };
enum class StackJustify : std::uint8_t { Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };

const schema::EnumDesc& describe(schema::tag<StackDirection>);
const schema::EnumDesc& describe(schema::tag<StackAlign>);
const schema::EnumDesc& describe(schema::tag<StackFlow>);
const schema::EnumDesc& describe(schema::tag<StackJustify>);

enum class Studio : std::uint8_t;
// The studio's lower-case name, as the agent tools report it under "mode".
std::string_view studio_name(Studio s);

// Line spacing of a character span: index 0 `Auto`, 1 `Fixed`.
struct Leading {
    std::variant<float, float> v{std::in_place_index<0>, 0.0f};

    // The line distance in px: `Auto` is a percentage of the font size, `Fixed` the distance.
    float distance(float font_size) const { return v.index() == 0 ? font_size * std::get<0>(v) / 100.0f : std::get<1>(v); }

    static std::expected<Leading, std::string> read_generic_tree(const json::Content& value);
    static std::expected<Leading, std::string> read_content(const json::Content& value);
    friend bool operator==(const Leading&, const Leading&) = default;
};
const schema::EnumDesc& describe_variant(schema::tag<Leading>);

namespace samples_text {
// Little-endian f32 samples, one Zstandard frame at level 3, standard base64.
std::string encode(std::span<const float> samples);
// The samples, or "Truncated native sample", "Nonfinite native sample",
// "Native samples exceed the shared pixel budget", or the decoders' own texts.
std::expected<std::vector<float>, std::string> decode(std::string_view text);
}  // namespace samples_text

// `f32` samples stored as samples text.
struct SamplesText {
    static bool read(schema::De& de, Shared<std::vector<float>>& v);
    static bool write(json::Emitter& e, const Shared<std::vector<float>>& v);
};
// Ink samples: a list of numbers, each finite as an f32.
struct InkSamples {
    static bool read(schema::De& de, std::optional<Shared<std::vector<float>>>& v);
    static bool write(json::Emitter& e, const std::optional<Shared<std::vector<float>>>& v);
};

namespace document {
// Packed pixel data: base64 text of an 8-bit RGBA PNG of the same pixels.
std::expected<std::string, std::string> pack_pixels(const Pixels& p);
// Turns packed data back into raw bytes. Text starting with the base64 form of the PNG
// signature is decoded as PNG first; data of exactly w·h·4 bytes that is no PNG is raw.
std::expected<void, std::string> unpack_pixels(Pixels& p);

// A save refuses a document whose file form would write `null` for a float its reader
// requires; the error names the first such value by its path.
std::expected<void, std::string> check_finite_for_save(const Document& doc);
}  // namespace document

}  // namespace tsr
