#pragma once
// Font faces carried inside SVG output: each face once, as an @font-face rule with the
// face's bytes in a data URL, named by an id derived from its content.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/svg_type/font_database.h"
#include "typography/font_registry.h"

namespace tsr::svg_fonts {

inline constexpr std::size_t kMaxFaceBytes = 16'777'216;
inline constexpr std::size_t kMaxTotalBytes = 67'108'864;
inline constexpr std::size_t kMaxFaces = 64;

inline constexpr std::string_view kFaceTooLarge = "SVG font exceeds the portable 16 MiB limit";
inline constexpr std::string_view kInvalidFont = "Invalid SVG export font";
inline constexpr std::string_view kEmbeddingRefused =
    "This font does not permit editable SVG embedding. Choose outlined text instead.";
inline constexpr std::string_view kFingerprintCollision = "SVG font fingerprint collision";
inline constexpr std::string_view kSizeOverflow = "SVG font size overflow";
inline constexpr std::string_view kEmbeddingLimits = "SVG embedding exceeds 64 faces or 64 MiB";
inline constexpr std::string_view kFontUnavailable = "SVG font is unavailable";
inline constexpr std::string_view kNoFont = "Cannot resolve an SVG text font for embedding";

using Fingerprint = unsigned __int128;

// The result of one SVG text export. `css`, `faces` and `embedded_bytes` are the embedding
// state, which only grows while the export runs (an outlined object's faces are taken back).
struct SvgFontExport {
    std::string css;
    std::vector<std::string> notes;                    // "{shape name}: {note}"
    std::map<std::uint64_t, std::string> fragments;    // shape id -> finished SVG fragment
    std::set<std::uint64_t> outlined;                  // text shapes written as outlines
    std::map<Fingerprint, text::FontBytes> faces;
    std::size_t embedded_bytes = 0;
};

// "tsr-font-" and the fingerprint as 32 lowercase hexadecimal digits.
std::string face_id(Fingerprint fingerprint);

// Embeds the face unless it is already there; returns its id. On failure the state is left
// as it was, except that a refused total keeps the raised byte count.
std::expected<std::string, std::string> embed_face(SvgFontExport& state, const text::FontBytes& bytes);

// The font properties gathered for one element; unset ones are absent.
struct FontProperties {
    std::optional<std::string> family;
    std::optional<std::string> weight;
    std::optional<std::string> style;
    std::optional<std::string> stretch;
};

// The element's font-family value: the embedded faces' ids (or the unmatched families),
// then the quoted family names read from the faces, joined with ", ".
std::expected<std::string, std::string> font_family_value(SvgFontExport& state, const FontProperties& properties,
                                                          const svg_type::FontDatabase& database);

// What the face tables say, for the rule and for span attributes.
struct FaceTraits {
    bool has_os2 = false;
    bool embedding_allowed = false;
    std::uint16_t weight_class = 0;
    bool italic = false;
    std::optional<std::array<float, 2>> weight_axis;  // first "wght" axis: minimum, maximum
    struct Axis {
        std::array<std::uint8_t, 4> tag{};
        float minimum = 0;
        float default_value = 0;
        float maximum = 0;
    };
    std::vector<Axis> axes;  // `fvar` order
};
// None when the bytes do not parse as a font (first face).
std::optional<FaceTraits> face_traits(std::span<const std::uint8_t> bytes);

}  // namespace tsr::svg_fonts
