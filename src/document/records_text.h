#pragma once
// Field tables of the text records and the stored forms of their lists. Include it (it pulls
// in the whole record engine) only from .cpp files.
#include "document/records_schema.h"
#include "text/svg_type_records.h"
#include "text/type_run.h"

namespace tsr {

const schema::RecordDesc& describe(schema::tag<TextThread>);
const schema::RecordDesc& describe(schema::tag<Flow>);
const schema::RecordDesc& describe(schema::tag<CharSpan>);
const schema::RecordDesc& describe(schema::tag<HyphenSettings>);
const schema::RecordDesc& describe(schema::tag<RuntRule>);
const schema::RecordDesc& describe(schema::tag<ParagraphStyle>);
const schema::RecordDesc& describe(schema::tag<InlineSymbol>);
const schema::RecordDesc& describe(schema::tag<FlowSource>);
const schema::RecordDesc& describe(schema::tag<Scale>);
const schema::RecordDesc& describe(schema::tag<Scales>);
const schema::RecordDesc& describe(schema::tag<Position>);
const schema::RecordDesc& describe(schema::tag<Guides>);
const schema::EnumDesc& describe_variant(schema::tag<TextNode>);
namespace text_node {
const schema::RecordDesc& describe(schema::tag<Element>);
const schema::RecordDesc& describe(schema::tag<Characters>);
}  // namespace text_node

// Character positions and counts, read as unsigned integers named "usize".
struct UsizeCodec {
    static bool read(schema::De& de, std::uint64_t& v);
    static bool write(json::Emitter& e, std::uint64_t v);
};
// `[[[108,105,103,97],0]]`: pairs of a tag and a value, in stored order.
struct FeatureSettingsCodec {
    static bool read(schema::De& de, FeatureSettings& v);
    static bool write(json::Emitter& e, const FeatureSettings& v);
};
// Axis settings, checked and put in tag order on reading: at most 64, printable tags, finite
// coordinates, no tag twice.
struct FontVariationsCodec {
    static bool read(schema::De& de, AxisSettings& v);
    static bool write(json::Emitter& e, const AxisSettings& v);
};
struct OptionalFontVariationsCodec {
    static bool read(schema::De& de, std::optional<AxisSettings>& v);
    static bool write(json::Emitter& e, const std::optional<AxisSettings>& v);
};

namespace text {
// The checks and order of a font-variation list that was read.
std::expected<AxisSettings, std::string> validated_font_variations(AxisSettings list);
}  // namespace text

}  // namespace tsr

namespace tsr::schema {

template <>
struct Codec<HeldFill> {
    static bool read(De& de, HeldFill& v) { return Codec<Fill>::read(de, v.get()); }
    static bool write(json::Emitter& e, const HeldFill& v) { return Codec<Fill>::write(e, v.get()); }
};

}  // namespace tsr::schema
