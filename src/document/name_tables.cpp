#include "document/name_tables.h"

#include "document/records_schema.h"

namespace tsr {

using namespace schema;

#define TSR_UNIT_ENUM(E, N, ...)                                   \
    const EnumDesc& describe(tag<E>) {                             \
        static const UnitEnum<E, N> e(#E, {__VA_ARGS__});          \
        return e.desc;                                             \
    }

TSR_UNIT_ENUM(TextOnPathAlign, 4, "Baseline", "Center", "Top", "Bottom")
TSR_UNIT_ENUM(BreakMode, 4, "Normal", "Word", "BreakAll", "KeepAll")
TSR_UNIT_ENUM(KerningMode, 3, "Metrics", "Optical", "None")
TSR_UNIT_ENUM(VerticalAlign, 4, "Top", "Center", "Bottom", "Justify")
TSR_UNIT_ENUM(TextOverflow, 4, "Visible", "Clip", "Ellipsis", "Flow")
TSR_UNIT_ENUM(LastLineAlign, 4, "Start", "Center", "End", "Justify")
TSR_UNIT_ENUM(TrackSize, 3, "Fixed", "Hug", "Fraction")
TSR_UNIT_ENUM(ComponentPropertyKind, 5, "Text", "Visibility", "Fill", "Opacity", "Variant")
TSR_UNIT_ENUM(InteractionTrigger, 3, "Click", "Hover", "Press")
TSR_UNIT_ENUM(InteractionTransition, 4, "Instant", "Dissolve", "SlideLeft", "SlideRight")
TSR_UNIT_ENUM(AlphaMode, 3, "Opaque", "Mask", "Blend")
TSR_UNIT_ENUM(TextureWrap, 3, "Repeat", "Clamp", "Mirror")
TSR_UNIT_ENUM(ChannelPath, 3, "Translation", "Rotation", "Scale")
TSR_UNIT_ENUM(Interpolation, 3, "Step", "Linear", "CubicSpline")
TSR_UNIT_ENUM(ObjectAlign, 6, "Left", "CenterX", "Right", "Top", "CenterY", "Bottom")
TSR_UNIT_ENUM(PanelPlace, 5, "Left", "Right", "Top", "Bottom", "Floating")

#undef TSR_UNIT_ENUM

namespace text_align {
const RecordDesc& describe(tag<Justify>) {
    static const Record r{"TextAlign::Justify", field<&Justify::last>("last")};
    return r.desc;
}
}  // namespace text_align
const EnumDesc& describe_variant(tag<TextAlign>) {
    static const VariantEnum<decltype(TextAlign::v)> e("TextAlign", {"Start", "Center", "End", "Justify"});
    return e.desc;
}
namespace keep_together {
const RecordDesc& describe(tag<Edges>) {
    static const Record r{"KeepTogether::Edges", field<&Edges::first>("first"), field<&Edges::last>("last")};
    return r.desc;
}
}  // namespace keep_together
const EnumDesc& describe_variant(tag<KeepTogether>) {
    static const VariantEnum<decltype(KeepTogether::v)> e("KeepTogether", {"None", "All", "Edges"});
    return e.desc;
}

namespace {
struct PairVisitor final : SeqVisitor {
    AxisSetting& out;
    std::size_t i = 0;
    explicit PairVisitor(AxisSetting& o) : out(o) {
        limit = 2;
        expecting = "a tuple of size 2";
    }
    bool element(De& de) override {
        return i++ == 0 ? Codec<std::array<std::uint8_t, 4>>::read(de, out.tag) : Codec<float>::read(de, out.value);
    }
    bool end(De& de, std::size_t n) override { return n == 2 || de.fail_invalid_length(n, "a tuple of size 2"); }
};
struct ListVisitor final : SeqVisitor {
    AxisSettings& out;
    explicit ListVisitor(AxisSettings& o) : out(o) {}
    bool element(De& de) override {
        PairVisitor pv(out.emplace_back());
        return de.read_seq(pv);
    }
};
}  // namespace

bool AxisSettingsCodec::read(De& de, AxisSettings& v) {
    v.clear();
    ListVisitor lv(v);
    return de.read_seq(lv);
}

bool AxisSettingsCodec::write(json::Emitter& e, const AxisSettings& v) {
    if (!e.begin_array()) return false;
    for (const AxisSetting& s : v)
        if (!e.begin_array() || !Codec<std::array<std::uint8_t, 4>>::write(e, s.tag) || !e.f32(s.value) ||
            !e.end_array())
            return false;
    return e.end_array();
}

}  // namespace tsr
