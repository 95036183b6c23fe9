#pragma once
// Enumerations of the text, layout, scene, photo and workspace records, read and written by
// name, and the axis-setting list of variable fonts.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "document/schema_decl.h"

namespace tsr::schema {
class De;
}  // namespace tsr::schema
namespace tsr::json {
class Emitter;
class Value;
struct Content;
}  // namespace tsr::json

namespace tsr {

enum class TextOnPathAlign : std::uint8_t { Baseline, Center, Top, Bottom };
enum class BreakMode : std::uint8_t { Normal, Word, BreakAll, KeepAll };
enum class KerningMode : std::uint8_t { Metrics, Optical, None };
using Kerning = KerningMode;
enum class VerticalAlign : std::uint8_t { Top, Center, Bottom, Justify };
enum class TextOverflow : std::uint8_t { Visible, Clip, Ellipsis, Flow };
// The alignment that the last line of a justified paragraph takes.
enum class LastLineAlign : std::uint8_t { Start, Center, End, Justify };

namespace text_align {
struct Start {};
struct Center {};
struct End {};
struct Justify {
    using struct_variant_tag = void;
    LastLineAlign last = LastLineAlign::Start;
    friend bool operator==(const Justify&, const Justify&) = default;
};
inline bool operator==(const Start&, const Start&) { return true; }
inline bool operator==(const Center&, const Center&) { return true; }
inline bool operator==(const End&, const End&) { return true; }
const schema::RecordDesc& describe(schema::tag<Justify>);
}  // namespace text_align
struct TextAlign {
    std::variant<text_align::Start, text_align::Center, text_align::End, text_align::Justify> v;

    static std::expected<TextAlign, std::string> read_generic_tree(const json::Content& value);
    friend bool operator==(const TextAlign&, const TextAlign&) = default;
};

namespace keep_together {
struct None {};
struct All {};
struct Edges {
    using struct_variant_tag = void;
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    friend bool operator==(const Edges&, const Edges&) = default;
};
inline bool operator==(const None&, const None&) { return true; }
inline bool operator==(const All&, const All&) { return true; }
const schema::RecordDesc& describe(schema::tag<Edges>);
}  // namespace keep_together
struct KeepTogether {
    std::variant<keep_together::None, keep_together::All, keep_together::Edges> v;

    static std::expected<KeepTogether, std::string> read_generic_tree(const json::Content& value);
    // The position of a variant name: "None" 0, "All" 1, "Edges" 2.
    static std::expected<std::size_t, std::string> variant_from_string(std::string name);
    friend bool operator==(const KeepTogether&, const KeepTogether&) = default;
};

enum class TrackSize : std::uint8_t { Fixed, Hug, Fraction };
enum class ComponentPropertyKind : std::uint8_t { Text, Visibility, Fill, Opacity, Variant };
enum class InteractionTrigger : std::uint8_t { Click, Hover, Press };
enum class InteractionTransition : std::uint8_t { Instant, Dissolve, SlideLeft, SlideRight };
enum class AlphaMode : std::uint8_t { Opaque, Mask, Blend };
enum class TextureWrap : std::uint8_t { Repeat, Clamp, Mirror };
enum class ChannelPath : std::uint8_t { Translation, Rotation, Scale };
enum class Interpolation : std::uint8_t { Step, Linear, CubicSpline };
enum class ObjectAlign : std::uint8_t { Left, CenterX, Right, Top, CenterY, Bottom };
enum class PanelPlace : std::uint8_t { Left, Right, Top, Bottom, Floating };

// One variable-font axis setting: the four tag bytes and the coordinate.
struct AxisSetting {
    std::array<std::uint8_t, 4> tag{};
    float value = 0;
    friend bool operator==(const AxisSetting&, const AxisSetting&) = default;
};
using AxisSettings = std::vector<AxisSetting>;
// `[[[119,103,104,116],700.0]]`
struct AxisSettingsCodec {
    static bool read(schema::De& de, AxisSettings& v);
    static bool write(json::Emitter& e, const AxisSettings& v);
};

const schema::EnumDesc& describe(schema::tag<TextOnPathAlign>);
const schema::EnumDesc& describe(schema::tag<BreakMode>);
const schema::EnumDesc& describe(schema::tag<KerningMode>);
const schema::EnumDesc& describe(schema::tag<VerticalAlign>);
const schema::EnumDesc& describe(schema::tag<TextOverflow>);
const schema::EnumDesc& describe(schema::tag<LastLineAlign>);
const schema::EnumDesc& describe_variant(schema::tag<TextAlign>);
const schema::EnumDesc& describe_variant(schema::tag<KeepTogether>);
const schema::EnumDesc& describe(schema::tag<TrackSize>);
const schema::EnumDesc& describe(schema::tag<ComponentPropertyKind>);
const schema::EnumDesc& describe(schema::tag<InteractionTrigger>);
const schema::EnumDesc& describe(schema::tag<InteractionTransition>);
const schema::EnumDesc& describe(schema::tag<AlphaMode>);
const schema::EnumDesc& describe(schema::tag<TextureWrap>);
const schema::EnumDesc& describe(schema::tag<ChannelPath>);
const schema::EnumDesc& describe(schema::tag<Interpolation>);
const schema::EnumDesc& describe(schema::tag<ObjectAlign>);
const schema::EnumDesc& describe(schema::tag<PanelPlace>);

}  // namespace tsr
