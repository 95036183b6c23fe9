// Field tables of the document records: names and declaration order, presence, omission
// rules and the codecs of stored forms that differ from the value in memory.
#include "document/records_schema.h"
#include "document/raw_list.h"
#include "document/stored_forms.h"

#include "encoding/base64.h"
#include "json/value.h"

namespace tsr {

using namespace schema;

// ---------------------------------------------------------------------------------------
// Codecs

bool Base64Bytes::read(De& de, Shared<std::vector<std::uint8_t>>& v) {
    // Retained sources are at most 512 MiB; longer text is refused before decoding.
    constexpr std::size_t kMaxText = 715'827'884;
    constexpr std::size_t kMaxBytes = 536'870'912;
    std::string text;
    if (!de.read_string(text)) return false;
    if (text.size() > kMaxText) return de.fail("Original source exceeds 512 MiB");
    auto bytes = base64::decode(text);
    if (bytes && bytes->size() > kMaxBytes) return de.fail("Original source exceeds 512 MiB");
    if (!bytes) return de.fail(std::move(bytes.error()));
    v = Shared<std::vector<std::uint8_t>>(std::move(*bytes));
    return true;
}

bool Base64Bytes::write(json::Emitter& e, const Shared<std::vector<std::uint8_t>>& v) {
    return e.string(base64::encode(v.get()));
}

namespace {
// Enumerations named only by their names: a bare number is no variant in any source.
const EnumDesc& by_name_only(EnumDesc& d) {
    d.names_only = true;
    return d;
}

// A field whose omission depends on more than one member's emptiness.
constexpr FieldDesc omit_when(FieldDesc f, bool (*omit)(const void*)) {
    f.omit = omit;
    return f;
}

// Two numbers written as a list and read only from a list of exactly two.
struct TuplePair {
    struct Visitor final : SeqVisitor {
        std::array<float, 2>& out;
        std::size_t i = 0;
        explicit Visitor(std::array<float, 2>& o) : out(o) {
            limit = 2;
            expecting = "a tuple of size 2";
        }
        bool element(De& de) override { return Codec<float>::read(de, out[i++]); }
        bool end(De& de, std::size_t n) override { return n == 2 || de.fail_invalid_length(n, "a tuple of size 2"); }
    };
    static bool read(De& de, std::optional<std::array<float, 2>>& v) {
        bool some;
        if (!de.read_option(some)) return false;
        if (!some) {
            v.reset();
            return true;
        }
        Visitor vis(v.emplace());
        return de.read_seq(vis);
    }
    static bool write(json::Emitter& e, const std::optional<std::array<float, 2>>& v) {
        return v ? Codec<std::array<float, 2>>::write(e, *v) : e.null();
    }
};
// A layer's wrap is defaulted, not nullable: an absent key gives no wrap and null is refused.
struct LayerWrap {
    static bool read(De& de, std::optional<TextWrap>& v) { return Codec<TextWrap>::read(de, v.emplace()); }
    static bool write(json::Emitter& e, const std::optional<TextWrap>& v) {
        return Codec<TextWrap>::write(e, v.value_or(TextWrap{}));
    }
};
// The encoded image of an image fill, bounded on reading. Exports paste the text into
// "data:" URLs and markup, so only base64 is let in.
struct ImageData {
    static constexpr std::size_t kMax = 134'217'732;
    static constexpr std::size_t kCheckPiece = 1 << 16;
    static bool read(De& de, Shared<std::string>& v) {
        std::string text;
        if (!de.read_string(text)) return false;
        if (text.size() > kMax) return de.fail("Image fill exceeds the supported encoded size");
        // Checked in pieces so a large image costs no decoded copy.
        base64::Decoder check([](std::span<const std::uint8_t>) {});
        std::expected<void, std::string> ok;
        for (std::size_t at = 0; ok && at < text.size(); at += kCheckPiece)
            ok = check.update(std::string_view(text).substr(at, kCheckPiece));
        if (ok) ok = check.finish();
        if (!ok) return de.fail("Image fill data is not base64: " + ok.error());
        v = Shared<std::string>(std::move(text));
        return true;
    }
    static bool write(json::Emitter& e, const Shared<std::string>& v) { return e.string(v.get()); }
};
}  // namespace

namespace schema {

bool Codec<PixelBuffer>::read(De& de, PixelBuffer& v) {
    std::vector<std::uint8_t> bytes;
    if (!Codec<std::vector<std::uint8_t>>::read(de, bytes)) return false;
    auto buffer = PixelBuffer::from_vec(std::move(bytes));
    if (!buffer) return de.fail(std::move(buffer.error()));
    v = std::move(*buffer);
    return true;
}

bool Codec<PixelBuffer>::write(json::Emitter& e, const PixelBuffer& v) {
    if (!e.begin_array()) return false;
    for (const std::uint8_t b : v.bytes())
        if (!e.u64(b)) return false;
    return e.end_array();
}

namespace {
struct BlockVisitor final : SeqVisitor {
    RetainedBlock& out;
    std::size_t i = 0;
    explicit BlockVisitor(RetainedBlock& o) : out(o) { limit = 2; }
    bool element(De& de) override {
        return i++ == 0 ? Codec<std::array<std::uint8_t, 4>>::read(de, out.key)
                        : Codec<std::vector<std::uint8_t>>::read(de, out.data);
    }
    bool end(De& de, std::size_t n) override { return n == 2 || de.fail_invalid_length(n, "a tuple of size 2"); }
};

struct AffineVisitor final : SeqVisitor {
    std::array<float, 6> values{};
    std::size_t i = 0;
    AffineVisitor() { limit = 6; }
    bool element(De& de) override { return Codec<float>::read(de, values[i++]); }
    bool end(De& de, std::size_t n) override { return n == 6 || de.fail_invalid_length(n, array_length_text(6)); }
};
}  // namespace

bool Codec<RetainedBlock>::read(De& de, RetainedBlock& v) {
    BlockVisitor vis(v);
    return de.read_seq(vis);
}

bool Codec<RetainedBlock>::write(json::Emitter& e, const RetainedBlock& v) {
    return e.begin_array() && Codec<std::array<std::uint8_t, 4>>::write(e, v.key) &&
           Codec<std::vector<std::uint8_t>>::write(e, v.data) && e.end_array();
}

bool Codec<Channel>::write(json::Emitter& e, const Channel& v) {
    if (!e.begin_object() || !write_record_fields(e, describe(tag<Channel>{}), &v)) return false;
    if (!v.spot && dynamic_cast<json::ValueBuilder*>(&e) && (!e.key("spot") || !e.null())) return false;
    return e.end_object();
}

bool Codec<AffineTransform>::read(De& de, AffineTransform& v) {
    AffineVisitor vis;
    if (!de.read_seq(vis)) return false;
    const auto& a = vis.values;
    v = AffineTransform{a[0], a[1], a[2], a[3], a[4], a[5]};
    return true;
}

bool Codec<AffineTransform>::write(json::Emitter& e, const AffineTransform& v) {
    const std::array<float, 6> a{v.a, v.b, v.c, v.d, v.e, v.f};
    return Codec<std::array<float, 6>>::write(e, a);
}

}  // namespace schema

// ---------------------------------------------------------------------------------------
// Geometry

const RecordDesc& describe(tag<Pt>) {
    static const Record r{"Pt", field<&Pt::x>("x"), field<&Pt::y>("y")};
    return r.desc;
}
const RecordDesc& describe(tag<Bounds>) {
    static const Record r{"Bounds", field<&Bounds::min>("min"), field<&Bounds::max>("max")};
    return r.desc;
}
const RecordDesc& describe(tag<Anchor>) {
    static const Record r{"Anchor", field<&Anchor::pt>("pt"), field<&Anchor::h_in>("h_in"),
                          field<&Anchor::h_out>("h_out"), field<&Anchor::radius, dflt>("radius")};
    return r.desc;
}
const RecordDesc& describe(tag<PathContour>) {
    static const Record r{"PathContour", field<&PathContour::anchors>("anchors"),
                          field<&PathContour::closed>("closed")};
    return r.desc;
}

namespace geom {
const RecordDesc& describe(tag<Rect>) {
    static const Record r{"Geom::Rect", field<&Rect::origin>("origin"), field<&Rect::size>("size"),
                          field<&Rect::radius>("radius")};
    return r.desc;
}
const RecordDesc& describe(tag<Ellipse>) {
    static const Record r{"Geom::Ellipse", field<&Ellipse::center>("center"), field<&Ellipse::radii>("radii")};
    return r.desc;
}
const RecordDesc& describe(tag<Polygon>) {
    static const Record r{"Geom::Polygon", field<&Polygon::center>("center"), field<&Polygon::radii>("radii"),
                          field<&Polygon::sides>("sides")};
    return r.desc;
}
const RecordDesc& describe(tag<Star>) {
    static const Record r{"Geom::Star", field<&Star::center>("center"), field<&Star::outer>("outer"),
                          field<&Star::inner>("inner"), field<&Star::points>("points")};
    return r.desc;
}
const RecordDesc& describe(tag<Line>) {
    static const Record r{"Geom::Line", field<&Line::a>("a"), field<&Line::b>("b")};
    return r.desc;
}
const RecordDesc& describe(tag<Path>) {
    static const Record r{"Geom::Path", field<&Path::anchors>("anchors"), field<&Path::closed>("closed")};
    return r.desc;
}
const RecordDesc& describe(tag<Paths>) {
    static const Record r{"Geom::Paths", field<&Paths::paths>("paths"), field<&Paths::winding>("winding")};
    return r.desc;
}
const RecordDesc& describe(tag<Poly>) {
    static const Record r{"Geom::Poly", field<&Poly::contours>("contours"), field<&Poly::winding, dflt>("winding")};
    return r.desc;
}
}  // namespace geom

const EnumDesc& describe_variant(tag<Geom>) {
    static const VariantEnum<GeomKind> e("Geom",
                                         {"Rect", "Ellipse", "Polygon", "Star", "Line", "Path", "Text", "Paths", "Poly"});
    return e.desc;
}


// ---------------------------------------------------------------------------------------
// Paint and effects

const EnumDesc& describe(tag<BlendMode>) {
    static const UnitEnum<BlendMode, 16> e("BlendMode",
                                           {"Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten", "ColorDodge",
                                            "ColorBurn", "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",
                                            "Saturation", "Color", "Luminosity"});
    return e.desc;
}
const RecordDesc& describe(tag<Rgba>) {
    static const Record r{"Rgba", field<&Rgba::r>("r"), field<&Rgba::g>("g"), field<&Rgba::b>("b"),
                          field<&Rgba::a>("a")};
    return r.desc;
}
const EnumDesc& describe(tag<GradientKind>) {
    static UnitEnum<GradientKind, 4> e("GradientKind", {"Linear", "Radial", "Shape", "Conic"});
    static const EnumDesc& d = by_name_only(e.desc);
    return d;
}
const EnumDesc& describe(tag<GradientSpread>) {
    static UnitEnum<GradientSpread, 3> e("GradientSpread", {"Pad", "Repeat", "Reflect"});
    static const EnumDesc& d = by_name_only(e.desc);
    return d;
}
const RecordDesc& describe(tag<GradientStop>) {
    static const Record r{"GradientStop", field<&GradientStop::offset>("offset"), field<&GradientStop::color>("color")};
    return r.desc;
}
const RecordDesc& describe(tag<DistanceSilhouette>) {
    static const Record r{"DistanceSilhouette", field<&DistanceSilhouette::paths>("paths"),
                          field<&DistanceSilhouette::winding>("winding")};
    return r.desc;
}
const RecordDesc& describe(tag<Gradient>) {
    static const Record r{"Gradient",
                          field<&Gradient::kind>("kind"),
                          field<&Gradient::from>("from"),
                          field<&Gradient::to>("to"),
                          field<&Gradient::stops>("stops"),
                          field<&Gradient::radial_axis, dflt | omit_none>("radial_axis"),
                          field<&Gradient::spread, dflt>("spread"),
                          field<&Gradient::focal, dflt>("focal"),
                          field<&Gradient::inner_radius, dflt>("inner_radius"),
                          field<&Gradient::silhouette, dflt | omit_none>("silhouette")};
    return r.desc;
}
const RecordDesc& describe(tag<SvgPattern>) {
    static const Record r{"SvgPattern", field<&SvgPattern::definitions>("definitions"), field<&SvgPattern::id>("id"),
                          field<&SvgPattern::transform>("transform"), field<&SvgPattern::opacity>("opacity")};
    return r.desc;
}
namespace fill {
const RecordDesc& describe(tag<Fill::Linear>) {
    static const Record r{"Fill::Linear", field<&Fill::Linear::from>("from"), field<&Fill::Linear::to>("to"),
                          field<&Fill::Linear::c0>("c0"), field<&Fill::Linear::c1>("c1")};
    return r.desc;
}
const RecordDesc& describe(tag<Fill::Radial>) {
    static const Record r{"Fill::Radial", field<&Fill::Radial::c0>("c0"), field<&Fill::Radial::c1>("c1")};
    return r.desc;
}
}  // namespace fill
const EnumDesc& describe_variant(tag<Fill>) {
    static VariantEnum<Fill::Variant> e("Fill", {"Pattern", "Gradient", "None", "Solid", "Linear", "Radial"});
    static const EnumDesc& d = by_name_only(e.desc);
    return d;
}
const EnumDesc& describe(tag<StrokeAlignment>) {
    static UnitEnum<StrokeAlignment, 3> e("StrokeAlignment", {"Center", "Inside", "Outside"});
    static const EnumDesc& d = by_name_only(e.desc);
    return d;
}
const EnumDesc& describe(tag<LineCap>) {
    static UnitEnum<LineCap, 3> e("StrokeCap", {"Butt", "Round", "Square"});
    static const EnumDesc& d = by_name_only(e.desc);
    return d;
}
const EnumDesc& describe(tag<LineJoin>) {
    static UnitEnum<LineJoin, 3> e("StrokeJoin", {"Miter", "Round", "Bevel"});
    static const EnumDesc& d = by_name_only(e.desc);
    return d;
}
const RecordDesc& describe(tag<Stroke>) {
    static const Record r{"Stroke",
                          field<&Stroke::alignment, dflt>("alignment"),
                          field<&Stroke::gradient, dflt | omit_none>("gradient"),
                          field<&Stroke::color>("color"),
                          field<&Stroke::width>("width"),
                          field<&Stroke::cap>("cap"),
                          field<&Stroke::join>("join"),
                          field<&Stroke::dash, 0, TuplePair>("dash"),
                          field<&Stroke::dash_offset, dflt>("dash_offset")};
    return r.desc;
}
const RecordDesc& describe(tag<Style>) {
    static const Record r{"Style", field<&Style::fill>("fill"), field<&Style::stroke>("stroke")};
    return r.desc;
}

const EnumDesc& describe(tag<GlowSource>) {
    static const UnitEnum<GlowSource, 2> e("GlowSource", {"Edge", "Center"});
    return e.desc;
}
const RecordDesc& describe(tag<DarivUzodu>) {
    using G = DarivUzodu;
    static const Record r{"DarivUzodu",
                          field<&G::ior, dflt>("ior"),
                          field<&G::chromatic, dflt>("chromatic"),
                          field<&G::edge_width, dflt>("edge_width"),
                          field<&G::spec_power, dflt>("spec_power"),
                          field<&G::spec_intensity, dflt>("spec_intensity"),
                          field<&G::fresnel_intensity, dflt>("fresnel_intensity"),
                          field<&G::blur, dflt>("blur"),
                          field<&G::split, dflt>("split"),
                          field<&G::split_angle, dflt>("split_angle"),
                          field<&G::falloff, dflt>("falloff")};
    return r.desc;
}
namespace fx {
const RecordDesc& describe(tag<Fx::Blur>) {
    static const Record r{"Fx::Blur", field<&Fx::Blur::std>("std")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::Shadow>) {
    using S = Fx::Shadow;
    static const Record r{"Fx::Shadow",
                          field<&S::blend, dflt>("blend"),
                          field<&S::opacity, dflt>("opacity"),
                          field<&S::knockout, dflt>("knockout"),
                          field<&S::spread, dflt>("spread"),
                          field<&S::dx>("dx"),
                          field<&S::dy>("dy"),
                          field<&S::blur>("blur"),
                          field<&S::color>("color")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::InnerShadow>) {
    using S = Fx::InnerShadow;
    static const Record r{"Fx::InnerShadow",
                          field<&S::blend, dflt>("blend"),
                          field<&S::opacity, dflt>("opacity"),
                          field<&S::choke, dflt>("choke"),
                          field<&S::dx>("dx"),
                          field<&S::dy>("dy"),
                          field<&S::blur>("blur"),
                          field<&S::color>("color")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::OuterGlow>) {
    using S = Fx::OuterGlow;
    static const Record r{"Fx::OuterGlow", field<&S::blur>("blur"), field<&S::spread, dflt>("spread"),
                          field<&S::color>("color"), field<&S::blend, dflt>("blend"),
                          field<&S::opacity, dflt>("opacity")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::InnerGlow>) {
    using S = Fx::InnerGlow;
    static const Record r{"Fx::InnerGlow",         field<&S::blur>("blur"),
                          field<&S::choke, dflt>("choke"), field<&S::color>("color"),
                          field<&S::blend, dflt>("blend"), field<&S::opacity, dflt>("opacity"),
                          field<&S::source, dflt>("source")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::ColorOverlay>) {
    using S = Fx::ColorOverlay;
    static const Record r{"Fx::ColorOverlay", field<&S::color>("color"), field<&S::blend, dflt>("blend"),
                          field<&S::opacity, dflt>("opacity")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::Offset>) {
    static const Record r{"Fx::Offset", field<&Fx::Offset::dx>("dx"), field<&Fx::Offset::dy>("dy")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::Morphology>) {
    static const Record r{"Fx::Morphology", field<&Fx::Morphology::erode>("erode"),
                          field<&Fx::Morphology::radius>("radius")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::Saturate>) {
    static const Record r{"Fx::Saturate", field<&Fx::Saturate::amount>("amount")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::HueRotate>) {
    static const Record r{"Fx::HueRotate", field<&Fx::HueRotate::degrees>("degrees")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::Brightness>) {
    static const Record r{"Fx::Brightness", field<&Fx::Brightness::amount>("amount")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::Contrast>) {
    static const Record r{"Fx::Contrast", field<&Fx::Contrast::amount>("amount")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::Invert>) {
    static const Record r{"Fx::Invert", field<&Fx::Invert::amount>("amount")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::ColorMatrix>) {
    static const Record r{"Fx::ColorMatrix", field<&Fx::ColorMatrix::values>("values")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::Turbulence>) {
    using S = Fx::Turbulence;
    static const Record r{"Fx::Turbulence", field<&S::fractal>("fractal"), field<&S::base>("base"),
                          field<&S::octaves>("octaves"), field<&S::seed>("seed")};
    return r.desc;
}
const RecordDesc& describe(tag<Fx::Displacement>) {
    using S = Fx::Displacement;
    static const Record r{"Fx::Displacement", field<&S::scale>("scale"), field<&S::x_ch>("x_ch"),
                          field<&S::y_ch>("y_ch")};
    return r.desc;
}
}  // namespace fx
const EnumDesc& describe_variant(tag<Fx>) {
    static const VariantEnum<Fx::Variant> e(
        "Fx", {"Blur", "Shadow", "InnerShadow", "OuterGlow", "InnerGlow", "ColorOverlay", "Offset", "Morphology",
               "Saturate", "HueRotate", "Brightness", "Contrast", "Invert", "ColorMatrix", "Turbulence", "Displacement",
               "DarivUzodu"});
    return e.desc;
}
const RecordDesc& describe(tag<FilterStack>) {
    static const Record r{"FilterStack", field<&FilterStack::legacy_composite, dflt | omit_false>("legacy_composite"),
                          field<&FilterStack::enabled, dflt>("enabled"), field<&FilterStack::items, dflt>("items")};
    return r.desc;
}

// ---------------------------------------------------------------------------------------
// Masks, wraps and layout

const EnumDesc& describe(tag<ImageFit>) {
    static UnitEnum<ImageFit, 3> e("ImageFit", {"Cover", "Contain", "Stretch"});
    static const EnumDesc& d = by_name_only(e.desc);
    return d;
}
const RecordDesc& describe(tag<ImageFill>) {
    static const Record r{"ImageFill", field<&ImageFill::data, 0, ImageData>("data"),
                          field<&ImageFill::fit, dflt>("fit"), field<&ImageFill::focal, dflt>("focal")};
    return r.desc;
}
const EnumDesc& describe(tag<TextWrapMode>) {
    static const UnitEnum<TextWrapMode, 4> e("TextWrapMode", {"None", "BoundingBox", "ObjectShape", "JumpObject"});
    return e.desc;
}
const RecordDesc& describe(tag<TextWrap>) {
    static const Record r{"TextWrap", field<&TextWrap::mode, dflt>("mode"), field<&TextWrap::offset, dflt>("offset"),
                          field<&TextWrap::invert, dflt>("invert"),
                          field<&TextWrap::ignore_locked, dflt>("ignore_locked")};
    return r.desc;
}
const RecordDesc& describe(tag<MaskSource>) {
    static const Record r{"MaskSource", field<&MaskSource::layer>("layer"), field<&MaskSource::shape>("shape")};
    return r.desc;
}
const EnumDesc& describe(tag<ArtworkMaskMode>) {
    static const UnitEnum<ArtworkMaskMode, 2> e("ArtworkMaskMode", {"Alpha", "Luminance"});
    return e.desc;
}
const RecordDesc& describe(tag<ArtworkMask>) {
    static const Record r{"ArtworkMask", field<&ArtworkMask::source>("source"), field<&ArtworkMask::mode>("mode"),
                          field<&ArtworkMask::transform>("transform"), field<&ArtworkMask::region>("region"),
                          field<&ArtworkMask::region_transform>("region_transform")};
    return r.desc;
}
const EnumDesc& describe(tag<FrameSizing>) {
    static const UnitEnum<FrameSizing, 3> e("FrameSizing", {"Fixed", "Hug", "Fill"});
    return e.desc;
}
const EnumDesc& describe(tag<FrameConstraint>) {
    static const UnitEnum<FrameConstraint, 5> e("FrameConstraint", {"Start", "End", "Stretch", "Center", "Scale"});
    return e.desc;
}
const RecordDesc& describe(tag<GridPlacement>) {
    static const Record r{"GridPlacement", field<&GridPlacement::column, dflt | omit_none>("column"),
                          field<&GridPlacement::row, dflt | omit_none>("row"),
                          field<&GridPlacement::column_span, dflt>("column_span"),
                          field<&GridPlacement::row_span, dflt>("row_span")};
    return r.desc;
}
const RecordDesc& describe(tag<TokenBindings>) {
    static const Record r{"TokenBindings", field<&TokenBindings::fill, dflt | omit_none>("fill"),
                          field<&TokenBindings::stroke, dflt | omit_none>("stroke"),
                          field<&TokenBindings::gap, dflt | omit_none>("gap"),
                          field<&TokenBindings::padding, dflt | omit_none>("padding"),
                          field<&TokenBindings::radius, dflt | omit_none>("radius")};
    return r.desc;
}
const RecordDesc& describe(tag<FrameLayout>) {
    using F = FrameLayout;
    static const Record r{"FrameLayout",
                          field<&F::frame, dflt>("frame"),
                          field<&F::parent, dflt | omit_none>("parent"),
                          field<&F::stack, dflt | omit_none>("stack"),
                          field<&F::constraint_x, dflt>("constraint_x"),
                          field<&F::constraint_y, dflt>("constraint_y"),
                          field<&F::placeholder, dflt>("placeholder"),
                          field<&F::width, dflt>("width"),
                          field<&F::height, dflt>("height"),
                          field<&F::min_width, dflt | omit_none>("min_width"),
                          field<&F::max_width, dflt | omit_none>("max_width"),
                          field<&F::min_height, dflt | omit_none>("min_height"),
                          field<&F::max_height, dflt | omit_none>("max_height"),
                          field<&F::absolute, dflt>("absolute"),
                          field<&F::grid, dflt | omit_default>("grid"),
                          field<&F::clip, dflt>("clip"),
                          field<&F::text_size, dflt | omit_none>("text_size"),
                          field<&F::aspect_ratio, dflt | omit_none>("aspect_ratio"),
                          field<&F::image, dflt | omit_none>("image"),
                          field<&F::breakpoints, dflt | omit_empty>("breakpoints"),
                          field<&F::tokens, dflt | omit_default>("tokens"),
                          field<&F::component, dflt | omit_none>("component"),
                          field<&F::interactions, dflt | omit_empty>("interactions")};
    return r.desc;
}

// ---------------------------------------------------------------------------------------
// Motion

const EnumDesc& describe(tag<AnimatedProperty>) {
    static const UnitEnum<AnimatedProperty, 15> e(
        "AnimatedProperty", {"X", "Y", "Rotation", "Scale", "Opacity", "StrokeReveal", "FillReveal", "GradientAngle",
                             "Width", "Height", "StrokeWidth", "Fill", "Dash", "Gap", "DashLength"});
    return e.desc;
}
namespace ease {
const RecordDesc& describe(tag<Ease::CubicBezier>) {
    using C = Ease::CubicBezier;
    static const Record r{"Ease::CubicBezier", field<&C::x1>("x1"), field<&C::y1>("y1"), field<&C::x2>("x2"),
                          field<&C::y2>("y2")};
    return r.desc;
}
}  // namespace ease
const EnumDesc& describe_variant(tag<Ease>) {
    static const VariantEnum<Ease::Variant> e("Ease",
                                              {"Linear", "EaseIn", "EaseOut", "EaseInOut", "Hold", "CubicBezier"});
    return e.desc;
}
const RecordDesc& describe(tag<Key>) {
    static const Record r{"Key", field<&Key::t>("t"), field<&Key::value>("value"), field<&Key::ease>("ease"),
                          field<&Key::color, omit_none>("color")};
    return r.desc;
}
const RecordDesc& describe(tag<Track>) {
    static const Record r{"Track", field<&Track::shape>("shape"), field<&Track::prop>("prop"),
                          field<&Track::keys>("keys")};
    return r.desc;
}
const RecordDesc& describe(tag<Expression>) {
    static const Record r{"Expression", field<&Expression::shape>("shape"), field<&Expression::prop>("prop"),
                          field<&Expression::source>("source"), field<&Expression::enabled, dflt>("enabled")};
    return r.desc;
}
const RecordDesc& describe(tag<Composition>) {
    using C = Composition;
    static const Record r{"Composition",
                          field<&C::id>("id"),
                          field<&C::name>("name"),
                          field<&C::document>("document"),
                          field<&C::start, dflt>("start"),
                          field<&C::end>("end"),
                          field<&C::source_start, dflt>("source_start"),
                          field<&C::time_remap, dflt>("time_remap"),
                          field<&C::speed, dflt>("speed"),
                          field<&C::looped, dflt>("looped"),
                          field<&C::position, dflt>("position"),
                          field<&C::anchor, dflt>("anchor"),
                          field<&C::scale, dflt>("scale"),
                          field<&C::rotation, dflt>("rotation"),
                          field<&C::opacity, dflt>("opacity"),
                          field<&C::visible, dflt>("visible")};
    return r.desc;
}
const RecordDesc& describe(tag<Motion>) {
    static const Record r{"Motion",
                          field<&Motion::duration>("duration"),
                          field<&Motion::fps>("fps"),
                          field<&Motion::looped, dflt>("looped"),
                          field<&Motion::tracks>("tracks"),
                          field<&Motion::expressions, dflt | omit_empty>("expressions"),
                          field<&Motion::compositions, dflt | omit_empty>("compositions"),
                          field<&Motion::scene3d, omit_none>("scene3d")};
    return r.desc;
}

// ---------------------------------------------------------------------------------------
// Channels, export, styles, publishing, colour

const RecordDesc& describe(tag<Plane>) {
    static const Record r{"Plane", field<&Plane::width>("width"), field<&Plane::height>("height"),
                          field<&Plane::transform>("transform"), field<&Plane::samples, 0, SamplesText>("samples")};
    return r.desc;
}
const RecordDesc& describe(tag<Spot>) {
    static const Record r{"Spot", field<&Spot::ink>("ink"), field<&Spot::solidity>("solidity")};
    return r.desc;
}
const RecordDesc& describe(tag<Channel>) {
    static const Record r{"Channel", field<&Channel::id>("id"), field<&Channel::name>("name"),
                          field<&Channel::plane>("plane"), field<&Channel::spot, dflt | omit_none>("spot")};
    return r.desc;
}
const EnumDesc& describe(tag<MaskIndicates>) {
    static const UnitEnum<MaskIndicates, 2> e("MaskIndicates", {"Masked", "Selected"});
    return e.desc;
}
const RecordDesc& describe(tag<QuickMaskOptions>) {
    static const Record r{"Options", field<&QuickMaskOptions::color>("color"),
                          field<&QuickMaskOptions::opacity>("opacity"),
                          field<&QuickMaskOptions::indicates>("indicates")};
    return r.desc;
}
const RecordDesc& describe(tag<QuickMask>) {
    static const Record r{"QuickMask", field<&QuickMask::channel>("channel"),
                          field<&QuickMask::unselected>("unselected"), field<&QuickMask::options>("options")};
    return r.desc;
}

const EnumDesc& describe(tag<ExportFormat>) {
    static const UnitEnum<ExportFormat, 9> e("Format",
                                             {"Png", "Jpeg", "Tiff", "Svg", "Psd", "Psb", "Pdf", "Ora", "Idml"});
    return e.desc;
}
const EnumDesc& describe(tag<ExportVariant>) {
    static const UnitEnum<ExportVariant, 3> e("ExportVariant", {"Png8", "WebP", "Gif"});
    return e.desc;
}
const EnumDesc& describe_variant(tag<ExportResolution>) {
    static const VariantEnum<decltype(ExportResolution::v)> e("Resolution", {"Scale", "Width", "Height", "Ppi"});
    return e.desc;
}
const RecordDesc& describe(tag<ExportObject>) {
    static const Record r{"Object", field<&ExportObject::layer>("layer"), field<&ExportObject::shape>("shape")};
    return r.desc;
}
const RecordDesc& describe(tag<ExportAsset>) {
    static const Record r{"Asset", field<&ExportAsset::id>("id"), field<&ExportAsset::name>("name"),
                          field<&ExportAsset::objects>("objects")};
    return r.desc;
}
const RecordDesc& describe(tag<ExportRow>) {
    using R = ExportRow;
    static const Record r{"Row",
                          field<&R::id>("id"),
                          field<&R::scale>("scale"),
                          field<&R::format>("format"),
                          field<&R::suffix>("suffix"),
                          field<&R::export_resolution, dflt | omit_none>("export_resolution"),
                          field<&R::export_folder, dflt | omit_empty>("export_folder"),
                          omit_when(field<&R::export_bleed, dflt>("export_bleed"),
                                    [](const void* o) { return static_cast<const R*>(o)->export_bleed == 0.0f; }),
                          field<&R::export_quality, dflt | omit_none>("export_quality"),
                          field<&R::export_variant, dflt | omit_none>("export_variant")};
    return r.desc;
}
const RecordDesc& describe(tag<ScreenExportSettings>) {
    using S = ScreenExportSettings;
    static const Record r{"Catalog", field<&S::assets, dflt>("assets"), field<&S::rows, dflt>("rows"),
                          field<&S::prefix, dflt>("prefix"),
                          field<&S::export_subfolders, dflt | omit_false>("export_subfolders")};
    return r.desc;
}

const RecordDesc& describe(tag<Appearance>) {
    using A = Appearance;
    static const Record r{"Appearance",
                          field<&A::style>("style"),
                          field<&A::filters>("filters"),
                          field<&A::opacity>("opacity"),
                          field<&A::fill_opacity>("fill_opacity"),
                          field<&A::blend>("blend"),
                          field<&A::blend_interior>("blend_interior"),
                          field<&A::image>("image")};
    return r.desc;
}
const RecordDesc& describe(tag<LinkedStyle>) {
    static const Record r{"LinkedStyle", field<&LinkedStyle::id>("id"), field<&LinkedStyle::name>("name"),
                          field<&LinkedStyle::appearance>("appearance"),
                          field<&LinkedStyle::members, dflt>("members")};
    return r.desc;
}
const RecordDesc& describe(tag<PublishingStyle>) {
    static const Record r{"PublishingStyle", field<&PublishingStyle::id>("id"), field<&PublishingStyle::name>("name"),
                          field<&PublishingStyle::kind>("kind"),
                          field<&PublishingStyle::attributes>("attributes")};
    return r.desc;
}
const RecordDesc& describe(tag<MasterSpread>) {
    static const Record r{"MasterSpread", field<&MasterSpread::id>("id"), field<&MasterSpread::name>("name"),
                          field<&MasterSpread::xml>("xml")};
    return r.desc;
}
const RecordDesc& describe(tag<Publishing>) {
    using P = Publishing;
    static const Record r{"Publishing",
                          field<&P::facing_pages, dflt>("facing_pages"),
                          field<&P::swatches, dflt>("swatches"),
                          field<&P::bleed, dflt>("bleed"),
                          field<&P::styles, dflt>("styles"),
                          field<&P::masters, dflt>("masters"),
                          field<&P::master_stories, dflt>("master_stories"),
                          field<&P::master_layers, dflt>("master_layers"),
                          field<&P::master_assets, dflt>("master_assets"),
                          field<&P::page_sides, dflt>("page_sides"),
                          field<&P::page_masters, dflt>("page_masters"),
                          field<&P::links, dflt>("links"),
                          field<&P::inherited_layers, dflt>("inherited_layers"),
                          field<&P::inherited_fingerprints, dflt>("inherited_fingerprints"),
                          field<&P::inherited_pages, dflt>("inherited_pages")};
    return r.desc;
}
const EnumDesc& describe(tag<ColorModel>) {
    static const UnitEnum<ColorModel, 2> e("ColorModel", {"Rgb", "Cmyk"});
    return e.desc;
}
const EnumDesc& describe(tag<SampleDepth>) {
    static const UnitEnum<SampleDepth, 3> e("SampleDepth", {"U8", "U16", "F32"});
    return e.desc;
}
const RecordDesc& describe(tag<DocumentColor>) {
    static const Record r{"DocumentColor", field<&DocumentColor::model, dflt>("model"),
                          field<&DocumentColor::depth, dflt>("depth"),
                          field<&DocumentColor::icc_profile, dflt>("icc_profile"),
                          field<&DocumentColor::intent, dflt>("intent")};
    return r.desc;
}

// ---------------------------------------------------------------------------------------
// Attachments, links, comments, tokens, imports

const RecordDesc& describe(tag<SourceAttachment>) {
    using S = SourceAttachment;
    static const Record r{"SourceAttachment", field<&S::id>("id"), field<&S::name>("name"),
                          field<&S::format>("format"), field<&S::sha256>("sha256"),
                          field<&S::data, 0, Base64Bytes>("data")};
    return r.desc;
}
const RecordDesc& describe(tag<CloudLink>) {
    using C = CloudLink;
    static const Record r{"CloudLink",
                          field<&C::project_id>("project_id"),
                          field<&C::document_id>("document_id"),
                          field<&C::enabled, dflt>("enabled"),
                          field<&C::collaborators, dflt | omit_empty>("collaborators"),
                          field<&C::published, dflt>("published"),
                          field<&C::gallery_id, dflt | omit_empty>("gallery_id")};
    return r.desc;
}
const RecordDesc& describe(tag<CommentMsg>) {
    static const Record r{"CommentMsg", field<&CommentMsg::author>("author"), field<&CommentMsg::body>("body"),
                          field<&CommentMsg::created>("created")};
    return r.desc;
}
const RecordDesc& describe(tag<CommentPin>) {
    using C = CommentPin;
    static const Record r{"CommentPin",
                          field<&C::id>("id"),
                          field<&C::frame_id, omit_none>("frame_id"),
                          field<&C::pos>("pos"),
                          field<&C::author>("author"),
                          field<&C::created>("created"),
                          field<&C::resolved, dflt>("resolved"),
                          field<&C::thread, dflt | omit_empty>("thread")};
    return r.desc;
}
const EnumDesc& describe_variant(tag<TokenValue>) {
    static const VariantEnum<TokenValue::Variant> e("TokenValue", {"Color", "Number"});
    return e.desc;
}
const RecordDesc& describe(tag<DesignToken>) {
    static const Record r{"DesignToken", field<&DesignToken::id>("id"), field<&DesignToken::name>("name"),
                          field<&DesignToken::value>("value")};
    return r.desc;
}
const RecordDesc& describe(tag<SmartObject>) {
    using S = SmartObject;
    static const Record r{"SmartObject",
                          field<&S::descriptor>("descriptor"),
                          field<&S::quad>("quad"),
                          field<&S::size>("size"),
                          field<&S::preview_transform>("preview_transform"),
                          field<&S::external_link, dflt | omit_none>("external_link"),
                          field<&S::edit_path, dflt | omit_none>("edit_path"),
                          field<&S::retained_blocks, dflt | omit_empty>("retained_blocks")};
    return r.desc;
}
const RecordDesc& describe(tag<TypeData>) {
    static const Record r{"TypeData", field<&TypeData::text>("text"), field<&TypeData::warp>("warp"),
                          field<&TypeData::bounds>("bounds")};
    return r.desc;
}
const RecordDesc& describe(tag<SvgFilterGraph>) {
    using S = SvgFilterGraph;
    static const Record r{"SvgFilterGraph", field<&S::definitions>("definitions"),
                          field<&S::original_definitions>("original_definitions"), field<&S::filters>("filters"),
                          field<&S::transform>("transform"), field<&S::reductions, dflt>("reductions")};
    return r.desc;
}

// ---------------------------------------------------------------------------------------
// Page records

const RecordDesc& describe(tag<Guide>) {
    static const Record r{"Guide", field<&Guide::vertical>("vertical"), field<&Guide::pos>("pos")};
    return r.desc;
}
const EnumDesc& describe(tag<MeasureUnit>) {
    static const UnitEnum<MeasureUnit, 5> e("MeasureUnit", {"Pixels", "Millimeters", "Centimeters", "Inches", "Points"});
    return e.desc;
}
const RecordDesc& describe(tag<RulerSettings>) {
    static const Record r{"RulerSettings", field<&RulerSettings::origin, dflt>("origin"),
                          field<&RulerSettings::unit, dflt>("unit"),
                          field<&RulerSettings::guides_visible, dflt>("guides_visible"),
                          field<&RulerSettings::guides_locked, dflt>("guides_locked")};
    return r.desc;
}
const RecordDesc& describe(tag<Grid>) {
    static const Record r{"Grid", field<&Grid::visible>("visible"), field<&Grid::snap>("snap"),
                          field<&Grid::size>("size"), field<&Grid::subdivisions>("subdivisions")};
    return r.desc;
}
const RecordDesc& describe(tag<Artboard>) {
    static const Record r{"Artboard", field<&Artboard::id>("id"), field<&Artboard::name>("name"),
                          field<&Artboard::origin>("origin"), field<&Artboard::size>("size"),
                          field<&Artboard::rotation, dflt>("rotation")};
    return r.desc;
}

// ---------------------------------------------------------------------------------------
// Pixels, shapes, layers, document

const RecordDesc& describe(tag<NativePixels>) {
    using N = NativePixels;
    static const Record r{"NativePixels", field<&N::cmyk, dflt | omit_none, InkSamples>("cmyk"),
                          omit_when(field<&N::icc_profile, dflt>("icc_profile"),
                                    [](const void* o) { return static_cast<const N*>(o)->icc_profile->empty(); }),
                          field<&N::intent, dflt>("intent"),
                          field<&N::depth>("depth"), field<&N::samples, 0, SamplesText>("samples")};
    return r.desc;
}
const RecordDesc& describe(tag<Pixels>) {
    static const Record r{"Pixels", field<&Pixels::native, dflt | omit_none>("native"), field<&Pixels::width>("w"),
                          field<&Pixels::height>("h"), field<&Pixels::rgba>("data")};
    return r.desc;
}
const RecordDesc& describe(tag<Shape>) {
    static const Record r{"Shape",
                          field<&Shape::id>("id"),
                          field<&Shape::name>("name"),
                          field<&Shape::geom>("geom"),
                          field<&Shape::style>("style"),
                          field<&Shape::rotation>("rotation"),
                          field<&Shape::opacity>("opacity"),
                          field<&Shape::fill_opacity, dflt>("fill_opacity"),
                          field<&Shape::blend_interior, dflt>("blend_interior"),
                          field<&Shape::blend, dflt>("blend"),
                          field<&Shape::visible, dflt>("visible"),
                          field<&Shape::locked, dflt>("locked"),
                          field<&Shape::guide, dflt>("guide"),
                          field<&Shape::filters, dflt>("filters"),
                          field<&Shape::corners, dflt>("corners"),
                          field<&Shape::mask, dflt | omit_none>("mask"),
                          field<&Shape::artwork_masks, dflt | omit_empty>("artwork_masks"),
                          field<&Shape::layout, dflt | omit_default>("layout"),
                          omit_when(field<&Shape::text_wrap, dflt>("text_wrap"), [](const void* o) {
                              return static_cast<const Shape*>(o)->text_wrap.mode == TextWrapMode::None;
                          })};
    return r.desc;
}
namespace layer_kind {
const RecordDesc& describe(tag<LayerKind::Vector>) {
    static const Record r{"LayerKind::Vector", field<&LayerKind::Vector::shapes>("shapes")};
    return r.desc;
}
const RecordDesc& describe(tag<LayerKind::Raster>) {
    using R = LayerKind::Raster;
    static const Record r{"LayerKind::Raster", field<&R::pixels>("pixels"), field<&R::origin, dflt>("origin"),
                          field<&R::size, dflt>("size"), field<&R::rotation, dflt>("rotation"),
                          field<&R::shear, dflt>("shear")};
    return r.desc;
}
}  // namespace layer_kind
const EnumDesc& describe_variant(tag<LayerKind>) {
    static const VariantEnum<LayerKind::Variant> e("LayerKind", {"Vector", "Raster"});
    return e.desc;
}
const RecordDesc& describe(tag<Layer>) {
    static const Record r{"Layer",
                          field<&Layer::svg_filter, dflt | omit_none>("svg_filter"),
                          field<&Layer::psd_smart, dflt | omit_none>("psd_smart"),
                          field<&Layer::psd_type, dflt | omit_none>("psd_type"),
                          field<&Layer::id>("id"),
                          field<&Layer::source_attachment, dflt | omit_none>("source_attachment"),
                          field<&Layer::name>("name"),
                          field<&Layer::visible>("visible"),
                          field<&Layer::locked>("locked"),
                          field<&Layer::opacity>("opacity"),
                          field<&Layer::fill_opacity, dflt>("fill_opacity"),
                          field<&Layer::blend_interior, dflt>("blend_interior"),
                          field<&Layer::blend>("blend"),
                          field<&Layer::clipped, dflt | omit_false>("clipped"),
                          field<&Layer::mask>("mask"),
                          field<&Layer::artwork_masks, dflt | omit_empty>("artwork_masks"),
                          field<&Layer::mask_origin, dflt>("mask_origin"),
                          field<&Layer::mask_size, dflt>("mask_size"),
                          field<&Layer::kind>("kind"),
                          field<&Layer::parent, dflt>("parent"),
                          field<&Layer::is_group, dflt>("is_group"),
                          field<&Layer::pass_through, dflt>("pass_through"),
                          omit_when(field<&Layer::text_wrap, dflt, LayerWrap>("text_wrap"),
                                    [](const void* o) {
                                        const auto& w = static_cast<const Layer*>(o)->text_wrap;
                                        return !w || w->mode == TextWrapMode::None;
                                    }),
                          field<&Layer::filters, dflt>("filters")};
    return r.desc;
}

const EnumDesc& describe(tag<ColorTag>) {
    static const UnitEnum<ColorTag, 2> e("ColorTag", {"Gray", "Lab"});
    return e.desc;
}
const EnumDesc& describe(tag<Studio>) {
    static const UnitEnum<Studio, 5> e("Studio", {"design", "pixel", "photo", "motion", "layout"});
    return e.desc;
}
const RecordDesc& describe(tag<Document>) {
    using D = Document;
    static const Record r{"Document",
                          field<&D::quick_mask, dflt | omit_none>("quick_mask"),
                          field<&D::active_selection, dflt | omit_none>("active_selection"),
                          field<&D::saved_channels, dflt | omit_empty>("saved_channels"),
                          field<&D::screen_export, dflt | omit_default>("screen_export"),
                          field<&D::linked_styles, dflt | omit_empty>("linked_styles"),
                          field<&D::publishing, dflt | omit_default>("publishing"),
                          field<&D::color, dflt>("color"),
                          field<&D::color_tag, dflt | omit_none>("color_tag"),
                          field<&D::text_wrap_above_only, dflt>("text_wrap_above_only"),
                          field<&D::name>("name"),
                          field<&D::workspace, dflt | omit_none>("workspace"),
                          field<&D::width>("width"),
                          field<&D::height>("height"),
                          field<&D::dpi>("dpi"),
                          field<&D::layers>("layers"),
                          field<&D::import_notes, dflt | omit_empty>("import_notes"),
                          field<&D::sources, dflt | omit_empty>("sources"),
                          field<&D::guides>("guides"),
                          field<&D::ruler, dflt>("ruler"),
                          field<&D::grid>("grid"),
                          field<&D::transparent, dflt>("transparent"),
                          field<&D::artboards, dflt, document::RawList<Artboard>>("artboards"),
                          field<&D::artboardless, dflt>("artboardless"),
                          field<&D::show_bleed, dflt>("show_bleed"),
                          field<&D::show_safe, dflt>("show_safe"),
                          field<&D::bleed, dflt>("bleed"),
                          field<&D::motion, dflt>("motion"),
                          field<&D::cloud, dflt | omit_none>("cloud"),
                          field<&D::collaboration, dflt | omit_none>("collaboration"),
                          field<&D::comments, dflt | omit_empty>("comments"),
                          field<&D::layout_tokens, dflt | omit_empty>("layout_tokens")};
    return r.desc;
}

}  // namespace tsr
