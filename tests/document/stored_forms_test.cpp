// Written forms and reading errors of the document's stored records.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cmath>
#include <limits>
#include <string>

#include "document/cell.h"
#include "document/feature_scan.h"
#include "document/library_files.h"
#include "document/name_tables.h"
#include "document/records_schema.h"
#include "document/settings_records.h"
#include "document/stored_forms.h"
#include "encoding/base64.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "project/native.h"

using namespace tsr;

namespace {

constexpr const char* kOk = "";  // the read succeeds

// The error of a result that must have failed.
template <class E>
std::string error_of(const E& r) {
    return r ? std::string("<succeeded>") : std::string(r.error());
}

// The text reader's error without its position.
std::string strip_position(std::string e) {
    const auto at = e.rfind(" at line ");
    return at == std::string::npos ? e : e.substr(0, at);
}

template <class T>
std::string text_error(std::string_view text) {
    auto r = schema::from_text<T>(text);
    return r ? "" : strip_position(r.error());
}
template <class T>
std::string tree_error(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return "unparsable test input: " + v.error();
    auto r = schema::from_value<T>(*v);
    return r ? "" : r.error();
}
template <class T>
std::string content_error(std::string_view text) {
    auto c = json::parse_content(text);
    if (!c) return "unparsable test input: " + c.error();
    auto r = schema::from_content<T>(*c);
    return r ? "" : r.error();
}

struct ErrorCase {
    std::string input;
    std::string text;  // from JSON text
    std::string tree;  // from a value tree; "=" the same as text
};
template <class T>
void check_errors(const std::vector<ErrorCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(text_error<T>(c.input), c.text) << c.input;
        EXPECT_EQ(tree_error<T>(c.input), c.tree == "=" ? c.text : c.tree) << c.input;
    }
}

Rgba red() { return Rgba{255, 0, 0, 255}; }

Shape small_shape() {
    Shape s;
    s.id = 7;
    s.name = "R";
    s.geom = Geom{geom::Rect{{10, 20}, {100, 50}, 4}};
    s.style = Style{Fill{red()}, std::nullopt};
    return s;
}

std::string axis_text(const AxisSettings& list) {
    return schema::write_compact_erased(
        [](json::Emitter& e, const void* o) { return AxisSettingsCodec::write(e, *static_cast<const AxisSettings*>(o)); },
        &list);
}

// The keys of a written object, in written order.
std::vector<std::string> keys_of(std::string_view text) {
    std::vector<std::string> keys;
    json::TextReader r(text);
    if (r.peek() != '{') return keys;
    r.bump();
    while (r.peek() == '"') {
        std::string k;
        if (!r.read_string(k) || !r.read_colon() || !r.skip_value()) break;
        keys.push_back(k);
        if (r.peek() == ',') r.bump();
    }
    return keys;
}
using Keys = std::vector<std::string>;

}  // namespace

// ---------------------------------------------------------------------------------------
// Written forms

TEST(StoredForms, GoldenTexts) {
    Stroke stroke;
    stroke.color = Rgba{0, 0, 0, 255};
    stroke.width = 2;
    Stroke dashed = stroke;
    dashed.dash = std::array<float, 2>{4, 2};
    dashed.alignment = StrokeAlignment::Outside;

    SvgPattern pattern;
    pattern.definitions = Shared<std::string>(std::string("<defs/>"));
    pattern.id = "p";

    Gradient gradient;
    gradient.to = {1, 0};

    Pixels one;
    one.width = 1;
    one.height = 1;
    one.rgba = *PixelBuffer::copy_of(std::vector<std::uint8_t>{255, 0, 0, 255});

    ExportRow row;
    row.format = ExportFormat::Jpeg;
    row.suffix = "_2x";
    row.export_resolution = ExportResolution{decltype(ExportResolution::v){std::in_place_index<1>, 512.0}};
    row.export_quality = 80;
    ScreenExportSettings subfolders;
    subfolders.export_subfolders = true;

    Channel alpha;
    alpha.id = 3;
    alpha.name = "A";
    alpha.plane.width = 0;

    const struct {
        const char* what;
        std::string written;
        const char* expected;
    } cases[] = {
        {"colour", schema::to_text(Rgba{255, 128, 0, 255}), R"({"r":255,"g":128,"b":0,"a":255})"},
        {"none fill", schema::to_text(Fill{}), R"("None")"},
        {"solid fill", schema::to_text(Fill{red()}), R"({"Solid":{"r":255,"g":0,"b":0,"a":255}})"},
        {"pattern fill", schema::to_text(Fill{pattern}),
         R"({"Pattern":{"definitions":"<defs/>","id":"p","transform":[1.0,0.0,0.0,1.0,0.0,0.0],"opacity":1.0}})"},
        {"style without stroke", schema::to_text(Style{}), R"({"fill":"None","stroke":null})"},
        {"plain stroke", schema::to_text(stroke),
         R"({"alignment":"Center","color":{"r":0,"g":0,"b":0,"a":255},"width":2.0,"cap":"Butt","join":"Miter","dash":null,"dash_offset":0.0})"},
        {"dashed stroke", schema::to_text(dashed),
         R"({"alignment":"Outside","color":{"r":0,"g":0,"b":0,"a":255},"width":2.0,"cap":"Butt","join":"Miter","dash":[4.0,2.0],"dash_offset":0.0})"},
        {"gradient", schema::to_text(gradient),
         R"({"kind":"Linear","from":[0.0,0.0],"to":[1.0,0.0],"stops":[],"spread":"Pad","focal":[0.0,0.0],"inner_radius":0.0})"},
        {"rect", schema::to_text(Geom{geom::Rect{{10, 20}, {100, 50}, 4}}),
         R"({"Rect":{"origin":{"x":10.0,"y":20.0},"size":{"x":100.0,"y":50.0},"radius":4.0}})"},
        {"star", schema::to_text(Geom{geom::Star{{0, 0}, {1, 1}, 0.5f, 5}}),
         R"({"Star":{"center":{"x":0.0,"y":0.0},"outer":{"x":1.0,"y":1.0},"inner":0.5,"points":5}})"},
        {"empty path", schema::to_text(Geom{geom::Path{}}), R"({"Path":{"anchors":[],"closed":false}})"},
        {"poly", schema::to_text(Geom{geom::Poly{{{Pt{0, 0}, Pt{1, 0}}}, true}}),
         R"({"Poly":{"contours":[[{"x":0.0,"y":0.0},{"x":1.0,"y":0.0}]],"winding":true}})"},
        {"pixels", schema::to_text(one), R"({"w":1,"h":1,"data":[255,0,0,255]})"},
        {"catalog row", schema::to_text(row),
         R"({"id":1,"scale":1,"format":"Jpeg","suffix":"_2x","export_resolution":{"Width":512.0},"export_quality":80})"},
        {"catalog with subfolders", schema::to_text(subfolders),
         R"({"assets":[],"rows":[{"id":1,"scale":1,"format":"Png","suffix":""}],"prefix":"","export_subfolders":true})"},
        {"document colour", schema::to_text(DocumentColor{}),
         R"({"model":"Rgb","depth":"U8","icc_profile":[],"intent":0})"},
        {"filter stack", schema::to_text(FilterStack{}), R"({"enabled":true,"items":[]})"},
        {"camera", schema::to_text(Camera{}),
         R"({"position":[0.0,0.0,5.0],"target":[0.0,0.0,0.0],"up":[0.0,1.0,0.0],"projection":{"Perspective":{"fov":45.0}},"near":0.01,"far":10000.0})"},
        {"leading", schema::to_text(Leading{decltype(Leading::v){std::in_place_index<1>, 14.0f}}), R"({"Fixed":14.0})"},
        {"axis list", axis_text({AxisSetting{{119, 103, 104, 116}, 700}}), "[[[119,103,104,116],700.0]]"},
        {"empty axis list", axis_text({}), "[]"},
        {"text align", schema::to_text(TextAlign{text_align::Justify{LastLineAlign::Center}}),
         R"({"Justify":{"last":"Center"}})"},
        {"list cell", schema::to_text(Cell{Cell::List{}}), R"("List")"},
        {"variant cell", schema::to_text(Cell{Cell::Variant{std::in_place_index<2>, "Linear"}}), R"({"Variant":"Linear"})"},
        {"pixels cell", schema::to_text(Cell{Cell::Variant{std::in_place_index<3>, cell::Pixels{2, 3, "AAAA"}}}),
         R"({"Pixels":{"w":2,"h":3,"data":"AAAA"}})"},
        {"gesture", schema::to_text(Gesture{{{1.5f, -2.0f}}, false, false, false}),
         R"({"points":[[1.5,-2.0]],"alt":false,"shift":false,"ctrl":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

TEST(StoredForms, KeyOrderAndOmission) {
    Shape s = small_shape();
    s.text_wrap.offset = {10, 10, 10, 10};  // mode None: never stored
    EXPECT_EQ(keys_of(schema::to_text(s)),
              (Keys{"id", "name", "geom", "style", "rotation", "opacity", "fill_opacity", "blend_interior", "blend",
                    "visible", "locked", "guide", "filters", "corners"}));
    const auto back = schema::from_text<Shape>(schema::to_text(s));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->text_wrap, TextWrap{});

    Document doc;
    doc.screen_export = ScreenExportSettings{};
    EXPECT_EQ(keys_of(schema::to_text(doc)),
              (Keys{"color", "text_wrap_above_only", "name", "width", "height", "dpi", "layers", "guides", "ruler", "grid",
                    "transparent", "artboards", "artboardless", "show_bleed", "show_safe", "bleed", "motion"}));
    doc.color_tag = ColorTag::Lab;
    EXPECT_NE(schema::to_text(doc).find(R"("intent":0},"color_tag":"Lab","text_wrap_above_only")"), std::string::npos);

    Layer layer;
    layer.id = 5;
    layer.text_wrap = TextWrap{};
    EXPECT_EQ(keys_of(schema::to_text(layer)),
              (Keys{"id", "name", "visible", "locked", "opacity", "fill_opacity", "blend_interior", "blend", "mask",
                    "mask_origin", "mask_size", "kind", "parent", "is_group", "pass_through", "filters"}));
    layer.clipped = true;
    layer.text_wrap->mode = TextWrapMode::BoundingBox;
    const Keys with = keys_of(schema::to_text(layer));
    EXPECT_EQ(with[8], "clipped");
    EXPECT_EQ(with[with.size() - 2], "text_wrap");

    ExportRow bleed;
    bleed.export_bleed = -0.0f;
    EXPECT_EQ(keys_of(schema::to_text(bleed)).size(), 4u);
    bleed.export_bleed = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(schema::to_text(bleed).find(R"("export_bleed":null)"), std::string::npos);

    Appearance app;
    EXPECT_EQ(keys_of(schema::to_text(app)),
              (Keys{"style", "filters", "opacity", "fill_opacity", "blend", "blend_interior", "image"}));
    EXPECT_TRUE(schema::to_text(app).ends_with(R"("image":null})"));
}

TEST(StoredForms, NativePixelsAndSamplesText) {
    Pixels p;
    p.width = 1;
    p.height = 1;
    p.rgba = *PixelBuffer::copy_of(std::vector<std::uint8_t>{1, 2, 3, 4});
    p.native = NativePixels{};
    p.native->samples = Shared<std::vector<float>>(std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f});
    const std::string text = schema::to_text(p);
    EXPECT_EQ(keys_of(text), (Keys{"native", "w", "h", "data"}));
    const auto nat = text.substr(10, text.find("},\"w\"") - 10 + 1);
    EXPECT_EQ(keys_of(nat), (Keys{"intent", "depth", "samples"}));
    const auto back = schema::from_text<Pixels>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, p);
    EXPECT_EQ(*schema::count_project_size(p), text.size());

    // The empty list, and the decoder's refusals.
    EXPECT_EQ(*samples_text::decode(samples_text::encode({})), std::vector<float>{});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(error_of(samples_text::decode(samples_text::encode(std::vector<float>{1, nan}))), "Nonfinite native sample");
}

// ---------------------------------------------------------------------------------------
// Reading errors, by source

TEST(StoredErrors, ColourAndEnumerations) {
    check_errors<Rgba>({
        {R"({"a":255,"b":0,"g":0,"r":255})", kOk, "="},
        {"[255,0,0,255]", kOk, "="},
        {"[255,0,0]", "invalid length 3, expected struct Rgba with 4 elements", "="},
        {"[255,0,0,255,1]", "trailing characters", "invalid length 5, expected fewer elements in array"},
        {R"({"r":255})", "missing field `g`", "="},
        {R"({"r":1,"r":2,"g":0,"b":0,"a":0})", "duplicate field `r`", kOk},
        {R"({"r":0,"g":0,"b":0,"a":0,"alpha":9})", kOk, "="},
        {R"({"r":256,"g":0,"b":0,"a":0})", "invalid value: integer `256`, expected u8", "="},
        {R"({"r":255.0,"g":0,"b":0,"a":0})", "invalid type: floating point `255.0`, expected u8", "="},
    });
    check_errors<BlendMode>({
        {R"("Luminosity")", kOk, "="},
        {R"("luminosity")",
         "unknown variant `luminosity`, expected one of `Normal`, `Multiply`, `Screen`, `Overlay`, `Darken`, `Lighten`, "
         "`ColorDodge`, `ColorBurn`, `HardLight`, `SoftLight`, `Difference`, `Exclusion`, `Hue`, `Saturation`, `Color`, "
         "`Luminosity`",
         "="},
    });
    check_errors<Studio>({
        {R"("layout")", kOk, "="},
        {R"("Layout")", "unknown variant `Layout`, expected one of `design`, `pixel`, `photo`, `motion`, `layout`", "="},
    });
    check_errors<StackFlow>({
        {R"({"Grid":null})", kOk, "="},
        {R"({"Grid":null,"Wrap":null})", "expected value", "invalid value: map, expected map with a single key"},
        {"2", "expected value", "invalid type: integer `2`, expected string or map"},
    });
    check_errors<StackDirection>({{R"("Diagonal")", "unknown variant `Diagonal`, expected `Vertical` or `Horizontal`", "="}});
    check_errors<Leading>({
        {R"({"Fixed":12})", kOk, "="},
        {R"("Auto")", "invalid type: unit variant, expected newtype variant", "="},
        {R"({"Exact":12})", "unknown variant `Exact`, expected `Auto` or `Fixed`", "="},
    });
    check_errors<KeepTogether>({
        {R"({"Edges":{"first":2,"last":2,"more":1}})", kOk, "="},
        {R"({"Edges":{"first":2}})", "missing field `last`", "="},
        {R"({"Edges":{"first":300,"last":2}})", "invalid value: integer `300`, expected u8", "="},
    });
}

TEST(StoredErrors, FillStyleStroke) {
    const std::string black = R"({"r":0,"g":0,"b":0,"a":255})";
    const std::string list =
        "one of `Pattern`, `Gradient`, `None`, `Solid`, `Linear`, `Radial`";
    check_errors<Fill>({
        {R"("None")", kOk, "="},
        {R"({"None":null})", kOk, "="},
        {R"({"None":0})", "invalid type: integer `0`, expected unit", "="},
        {R"("Solid")", "invalid type: unit variant, expected newtype variant", "="},
        {R"("Linear")", "invalid type: unit variant, expected struct variant", "="},
        {R"({"Linear":{"from":{"x":0,"y":0},"to":[1,0],"c0":)" + black + ",\"c1\":" + black + "}}",
         "invalid type: map, expected an array of length 2", "="},
        {R"({"Linear":[[0,0],[1,1],)" + black + "," + black + "]}", kOk,
         "invalid type: sequence, expected struct variant"},
        {R"({"Radial":{"c0":)" + black + "}}", "missing field `c1`", "="},
        {R"({"Pattern":{"definitions":"d","id":"p","transform":[1,0,0,1,0,0]}})", "missing field `opacity`", "="},
        {R"({"Pattern":{"definitions":"d","id":"p","transform":[1,0,0,1,0],"opacity":1}})",
         "invalid length 5, expected an array of length 6", "="},
        {R"({"Fill":{}})", "unknown variant `Fill`, expected " + list, "="},
        {R"({"none":null})", "unknown variant `none`, expected " + list, "="},
        {R"({"None":null,"Solid":)" + black + "}", "expected value",
         "invalid value: map, expected map with a single key"},
    });
    check_errors<Style>({
        {R"({"fill":"None"})", kOk, "="},
        {R"({"stroke":null})", "missing field `fill`", "="},
        {R"(["None"])", "invalid length 1, expected struct Style with 2 elements", "="},
        {R"(["None",null])", kOk, "="},
        {R"({"fill":"None","stroke":{}})", "missing field `color`", "="},
    });
    const std::string base = R"("color":)" + black + R"(,"width":2,"cap":"Butt")";
    check_errors<Stroke>({
        {"{" + base + R"(,"join":"Miter"})", kOk, "="},
        {"{" + base + "}", "missing field `join`", "="},
        {R"({"cap":"Butt","join":"Miter"})", "missing field `color`", "="},
        {"{" + base + R"(,"join":"Miter","dash":[4]})", "invalid length 1, expected a tuple of size 2", "="},
        {"{" + base + R"(,"join":"Miter","dash":[4,2,1]})", "trailing characters",
         "invalid length 3, expected fewer elements in array"},
        {R"({"color":)" + black + R"(,"width":2,"cap":"round","join":"Miter"})",
         "unknown variant `round`, expected one of `Butt`, `Round`, `Square`", "="},
        {"[]", "invalid length 2, expected struct Stroke with 8 elements", "="},
        {R"(["Inside",null,)" + black + R"(,1,"Round","Bevel",null])", kOk, "="},
        {R"(["Inside",null,)" + black + R"(,1,"Round","Bevel"])",
         "invalid length 6, expected struct Stroke with 8 elements", "="},
    });
}

TEST(StoredErrors, ShapePixelsPlaneAppearance) {
    const std::string req =
        R"("id":1,"name":"a","geom":{"Line":{"a":{"x":0,"y":0},"b":{"x":1,"y":1}}},"style":{"fill":"None"},"rotation":0)";
    check_errors<Shape>({
        {"{" + req + R"(,"opacity":1})", kOk, "="},
        {R"({"id":1,"name":"a","opacity":1})", "missing field `geom`", "="},
        {"{" + req + R"(,"opacity":1,"mask":null,"mask":null})", "duplicate field `mask`", kOk},
        {R"({"id":1,"Name":"a"})", "missing field `name`", "="},
        {R"([1,"a",{"Line":{"a":[0,0],"b":[1,1]}},{"fill":"None"},0])",
         "invalid length 5, expected struct Shape with 18 elements", "="},
        {"{" + req + R"(,"opacity":1,"corners":[1,2,3]})", "invalid length 3, expected an array of length 4", "="},
        {"[]", "invalid length 0, expected struct Shape with 18 elements", "="},
    });
    check_errors<Pixels>({
        {R"({"w":1,"h":1,"data":[255,0,0,255]})", kOk, "="},
        {R"({"native":null,"w":1,"h":1,"data":[255,0,0,255]})", kOk, "="},
        {R"({"w":1,"h":1,"data":"iVBORw0KGgo="})", "invalid type: string \"iVBORw0KGgo=\", expected a sequence", "="},
        {R"({"w":1,"h":1,"data":[256]})", "invalid value: integer `256`, expected u8", "="},
        {R"([null,2,1,[0,0,0,0,0,0,0,0]])", kOk, "="},
        {"[null,2,1]", "invalid length 3, expected struct Pixels with 4 elements", "="},
        {"[]", "invalid length 1, expected struct Pixels with 4 elements", "="},
        {R"({"native":{"depth":"U8"},"w":1,"h":1,"data":[]})", "missing field `samples`", "="},
        {R"({"native":{"depth":"U32","samples":""},"w":1,"h":1,"data":[]})",
         "unknown variant `U32`, expected one of `U8`, `U16`, `F32`", "="},
        {R"({"native":{"cmyk":[0.5,1e39,0,0,1],"depth":"U8","samples":""},"w":1,"h":1,"data":[]})",
         "Nonfinite ink sample", "="},
    });
    check_errors<Plane>({
        {R"({"width":2,"height":1,"transform":[1,0,0,1,0],"samples":")" + samples_text::encode(std::vector<float>{1, 1}) + "\"}",
         "invalid length 5, expected an array of length 6", "="},
        {R"({"width":2,"height":1,"transform":[1,0,0,1,0,0],"samples":[0.5,0.5]})",
         "invalid type: sequence, expected a string", "="},
    });
    check_errors<Appearance>({
        {R"({"style":{"fill":"None"},"filters":{},"opacity":1,"fill_opacity":1,"blend":"Normal","blend_interior":false})",
         kOk, "="},
        {R"([{"fill":"None"},{},1,1,"Normal",false])", "invalid length 6, expected struct Appearance with 7 elements",
         "="},
    });
    check_errors<Fx>({
        {R"({"Shadow":{"dy":1,"blur":1,"color":{"r":0,"g":0,"b":0,"a":0}}})", "missing field `dx`", "="},
        {R"({"DarivUzodu":{"ior":3}})", kOk, "="},
        {R"({"ColorMatrix":{"values":[1,2]}})", "invalid length 2, expected an array of length 20", "="},
        {R"("Blur")", "invalid type: unit variant, expected struct variant", "="},
        {R"("DarivUzodu")", "invalid type: unit variant, expected newtype variant", "="},
        {R"({"Blur":[2.0]})", kOk, "invalid type: sequence, expected struct variant"},
        {R"({"Shadow":5})", "invalid type: integer `5`, expected struct variant Fx::Shadow",
         "invalid type: integer `5`, expected struct variant"},
        {R"({"DarivUzodu":5})", "invalid type: integer `5`, expected struct DarivUzodu", "="},
        {R"({"Shadow":[]})", "invalid length 4, expected struct variant Fx::Shadow with 8 elements",
         "invalid type: sequence, expected struct variant"},
        {R"({"Blur":[]})", "invalid length 0, expected struct variant Fx::Blur with 1 element",
         "invalid type: sequence, expected struct variant"},
        {R"({"DarivUzodu":[]})", kOk, "="},
    });
    check_errors<QuickMask>({
        {R"({"channel":{"id":1,"name":"q","plane":{"width":1,"height":1,"transform":[1,0,0,1,0,0],"samples":"KLUv/SAAAQAA"}},"unselected":false,"options":{"color":{"r":0,"g":0,"b":0,"a":0},"opacity":1}})",
         "missing field `indicates`", "="},
        {R"({"channel":{},"unselected":false,"options":{}})", "missing field `id`", "missing field `id`"},
    });
    check_errors<Channel>({
        {R"({"id":-1,"name":"a","plane":{}})", "invalid value: integer `-1`, expected u64", "="},
        {R"({"id":1,"name":"a","plane":{"width":1,"height":1,"transform":[1,0,0,1,0,0],"samples":"KLUv/SAAAQAA"},"spot":{"ink":[1,2]}})",
         "invalid length 2, expected an array of length 3", "="},
    });
}

TEST(StoredErrors, SettingsAndFileRecords) {
    check_errors<ExportRow>({
        {R"({"id":7,"scale":2,"format":"Jpeg","suffix":"s"})", kOk, "="},
        {R"({"id":7,"scale":2,"format":"Jpeg"})", "missing field `suffix`", "="},
        {R"({"id":7,"scale":2,"format":"Jpeg","suffix":"s","export_folder":null})",
         "invalid type: null, expected a string", "="},
        {R"([7,2,"Jpeg"])", "invalid length 3, expected struct Row with 9 elements", "="},
        {R"([7,2,"Jpeg","s"])", kOk, "="},
        {R"({"id":7,"scale":2,"format":"png","suffix":""})",
         "unknown variant `png`, expected one of `Png`, `Jpeg`, `Tiff`, `Svg`, `Psd`, `Psb`, `Pdf`, `Ora`, `Idml`", "="},
    });
    check_errors<Identity>({
        {"{}", "missing field `email`", "="},
        {R"({"email":""})", "missing field `name`", "="},
        {R"(["me","A"])", kOk, "="},
        {R"(["me"])", "invalid length 1, expected struct Identity with 4 elements", "="},
        {R"({"email":"me","name":"A","token":null})", "invalid type: null, expected a string", "="},
    });
    check_errors<GraphicStylesFile>({
        {R"({"library":{"entries":[],"next":1}})", "missing field `version`", "="},
        {R"({"version":1})", "missing field `library`", "="},
        {R"({"version":256,"library":{"entries":[],"next":1}})", "invalid value: integer `256`, expected u8", "="},
    });
    check_errors<Camera>({
        {"{}", kOk, "="},
        {"[[1,2,3]]", kOk, "="},
        {R"({"position":[0,0]})", "invalid length 2, expected an array of length 3", "="},
        {"[[0,0,5],[0,0,0],[0,1,0],{\"Perspective\":{\"fov\":45}},0.01,10000,1]", "trailing characters",
         "invalid length 7, expected fewer elements in array"},
    });
    check_errors<ExportOptions>({
        {"{}", kOk, "="},
        {R"({"upscale":{"factor":2,"model":"General"}})", "missing field `tile`", "="},
        {R"({"scope":"Artboard"})", "invalid type: unit variant, expected newtype variant", "="},
        {R"({"scale":4294967296})", "invalid value: integer `4294967296`, expected u32", "="},
    });
    check_errors<ModelNode>({
        {"{}", kOk, "="},
        {R"({"name":null})", "invalid type: null, expected a string", "="},
        {R"({"matrix":null,"mesh":2,"children":[1,2]})", kOk, "="},
    });
    EXPECT_EQ(tree_error<Collection>(R"({"version":1,"presets":[],"x":1})"),
              "unknown field `x`, expected `version` or `presets`");
    EXPECT_EQ(tree_error<Collection>(R"({"presets":[]})"), "missing field `version`");
    EXPECT_EQ(tree_error<Collection>("[1,[],3]"), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(tree_error<Collection>("[1]"), "invalid length 1, expected struct Collection with 2 elements");
    EXPECT_EQ(tree_error<Collection>(R"({"version":2.0,"presets":[]})"),
              "invalid type: floating point `2.0`, expected u32");
}

TEST(StoredErrors, CellsFromBufferedContent) {
    const struct {
        const char* input;
        const char* error;
    } cases[] = {
        {R"("List")", kOk},
        {R"({"List":null})", kOk},
        {R"({"List":{}})", kOk},
        {R"("Value")", "invalid type: unit variant, expected newtype variant"},
        {R"({"Value":{"a":1}})", kOk},
        {R"({"Pixels":[2,3,"AAAA"]})", kOk},
        {R"({"Pixels":[2,3]})", "invalid length 2, expected struct variant Cell::Pixels with 4 elements"},
        {R"({"Pixels":{"w":2,"h":3,"data":"AAAA","extra":0}})",
         "unknown field `extra`, expected one of `w`, `h`, `data`, `native`"},
        {R"({"Pixels":{"h":3,"data":"AAAA"}})", "missing field `w`"},
        {R"({"Object":1,"List":2})", "invalid value: map, expected map with a single key"},
        {"5", "invalid type: integer `5`, expected string or map"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_error<Cell>(c.input), c.error) << c.input;
}

// ---------------------------------------------------------------------------------------
// Packed pixels and the save check

namespace {
Pixels pixels_of(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> data) {
    Pixels p;
    p.width = w;
    p.height = h;
    p.rgba = *PixelBuffer::copy_of(data);
    return p;
}
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

TEST(PackedPixels, PngTextIsDecodedFirst) {
    const std::vector<std::uint8_t> raw{1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0};
    const Pixels p = pixels_of(3, 1, raw);
    const auto packed = document::pack_pixels(p);
    ASSERT_TRUE(packed) << packed.error();
    EXPECT_TRUE(packed->starts_with("iVBORw0KGgo"));
    Pixels loaded = pixels_of(3, 1, bytes_of(*packed));
    ASSERT_TRUE(document::unpack_pixels(loaded));
    EXPECT_EQ(loaded.rgba, p.rgba);

    // Packed text whose length happens to be w·h·4 is still a PNG: base64 texts grow by
    // four characters at most per added pixel, so some width meets the raw length exactly.
    bool met = false;
    for (std::uint32_t w = 1; w < 1000 && !met; ++w) {
        const Pixels src = pixels_of(w, 1, std::vector<std::uint8_t>(std::size_t{w} * 4, 77));
        const auto text = document::pack_pixels(src);
        ASSERT_TRUE(text);
        if (text->size() != std::size_t{w} * 4) continue;
        met = true;
        Pixels same = pixels_of(w, 1, bytes_of(*text));
        ASSERT_TRUE(document::unpack_pixels(same));
        EXPECT_EQ(same.rgba, src.rgba) << w;
    }
    EXPECT_TRUE(met);

    // Raw data of the right length stays; packed text must be a PNG of the stated size.
    Pixels plain = p;
    ASSERT_TRUE(document::unpack_pixels(plain));
    EXPECT_EQ(plain.rgba, p.rgba);
    Pixels wrong = pixels_of(2, 1, bytes_of(*packed));
    EXPECT_EQ(error_of(document::unpack_pixels(wrong)), "Packed pixels are 3x1, expected 2x1");
    Pixels junk = pixels_of(2, 1, std::vector<std::uint8_t>{'A', 'A', 'A', '='});
    EXPECT_TRUE(error_of(document::unpack_pixels(junk)).starts_with("Invalid PNG pixel data"));
    // Raw pixels that merely begin with the signature's letters, and are no PNG, stay raw.
    const std::string lookalike = "iVBORw0KGgoAAAAA";
    Pixels raw_like = pixels_of(2, 2, bytes_of(lookalike));
    ASSERT_TRUE(document::unpack_pixels(raw_like));
    EXPECT_EQ(raw_like.rgba, pixels_of(2, 2, bytes_of(lookalike)).rgba);
}

TEST(SaveCheck, RefusesNonFiniteFloats) {
    Document doc;
    doc.name = "d";
    EXPECT_TRUE(document::check_finite_for_save(doc));
    doc.layers.push_back(Layer{});
    doc.layers[0].opacity = std::numeric_limits<float>::infinity();
    const auto refused = document::check_finite_for_save(doc);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "The document cannot be saved: the number at /layers/0/opacity is not finite (NaN or infinity); the "
              "existing file was left unchanged");
}

// ---------------------------------------------------------------------------------------
// Feature scan

namespace {
std::uint32_t test_rule(std::string_view key, const FormatFeatureScan& v) {
    if (key == "quick_mask") return 33;
    if (key == "depth") return v.marker == std::optional<std::string_view>("U16") ? 19 : 1;
    if (key == "clipped") return v.boolean == true ? 35 : 1;
    return 1;
}
const FeatureScanRules kRules{&test_rule, nullptr, nullptr};

std::string nest_compositions(int levels) {
    std::string s = "{}";
    for (int i = 0; i < levels; ++i) s = R"({"compositions":[)" + s + "]}";
    return s;
}
std::string compositions(int n) {
    std::string s = R"({"compositions":[)";
    for (int i = 0; i < n; ++i) s += i ? ",{}" : "{}";
    return s + "]}";
}
std::string axes(int n) {
    std::string s = R"({"font_variations":[)";
    for (int i = 0; i < n; ++i) s += i ? ",1" : "1";
    return s + "]}";
}
}  // namespace

TEST(FeatureScan, SameResultFromEverySource) {
    const struct {
        std::string input;
        std::string error;  // empty: passes
        std::uint32_t revision = 0;
    } cases[] = {
        {axes(64), "", 1},
        {"[" + axes(65) + "]", std::string(kFontAxesLimit)},
        {compositions(128), "", 1},
        {R"({"compositions":[)" + compositions(29) + "," + compositions(99).substr(17), std::string(kCompositionLimit)},
        {R"({"compositions":[)" + compositions(28) + "," + compositions(99).substr(17), "", 1},
        {nest_compositions(8), "", 1},
        {nest_compositions(9), std::string(kCompositionDepth)},
        {R"({"compositions":[]})", "", 1},
        {R"({"collaboration":)" + compositions(129) + "}", std::string(kCompositionLimit)},
        {R"({"collaboration":{"x":)" + nest_compositions(8) + R"(},"y":)" + compositions(1) + "}", "", 1},
        {R"({"quick_mask":{},"depth":"U16"})", "", 33},
        {R"({"layers":[{"clipped":true}]})", "", 35},
        {R"({"icc_profile":[1]})", "", 20},
        {R"({"samples":"x","intent":2})", "", 20},
        {R"({"samples":"x","intent":1})", "", 1},
        {R"({"path":"/quick_mask","value":1})", "", 33},
        {R"({"path":"/motion/compositions","value":[{},{}]})", "", 1},
    };
    for (const auto& c : cases) {
        const auto text = scan_features_text(c.input, kRules);
        auto tree = json::parse(c.input);
        ASSERT_TRUE(tree);
        const auto borrowed = scan_features(*tree, kRules);
        const auto owned = scan_features(std::move(*tree), kRules);
        if (c.error.empty()) {
            ASSERT_TRUE(text) << c.input << ": " << text.error();
            EXPECT_EQ(text->revision, c.revision) << c.input;
            ASSERT_TRUE(borrowed && owned);
            EXPECT_EQ(*borrowed, *text) << c.input;
            EXPECT_EQ(*owned, *text) << c.input;
        } else {
            EXPECT_EQ(error_of(text), c.error) << c.input;
            EXPECT_EQ(error_of(borrowed), c.error) << c.input;
            EXPECT_EQ(error_of(owned), c.error) << c.input;
        }
    }
    // A whole document: the text of its written form and its tree agree.
    Document doc;
    doc.name = "d";
    doc.quick_mask = QuickMask{};
    const auto a = scan_features_text(schema::to_text(doc), kRules);
    const auto b = scan_features(schema::to_value(doc), kRules);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->revision, 33u);
    EXPECT_EQ(a->revision, b->revision);
    EXPECT_EQ(a->compositions, b->compositions);
}

TEST(FeatureScan, DeclaredVersionAndMarkers) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> declared;
    } versions[] = {{R"({"version":12})", 12}, {R"({"version":-1})", std::nullopt}, {R"({"version":1.5})", std::nullopt}};
    for (const auto& v : versions) {
        const auto s = scan_project_text(v.text);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->declared, v.declared) << v.text;
        EXPECT_EQ(s->needed, 1u);
    }
    EXPECT_EQ(error_of(scan_project_text("{} x")), "trailing characters at line 1 column 4");

    const struct {
        const char* text;
        const char* marker;  // nullptr: none
    } markers[] = {
        {"", nullptr},
        {"Cmyk", "Cmyk"},
        {"cmyk", nullptr},
        {"CMYK", nullptr},
        {"Baseline ", nullptr},
        {"CubicBezier", "CubicBezier"},
        {"/quick_mask", "quick_mask"},
        {"/a/quick_mask/b", "quick_mask"},
        {"/a/quick_mask", "quick_mask"},
        {"/screen_export/rows/0/export_folder", "export_folder"},
        {"/quick_mask_old", nullptr},
        {"/layers/0/name", nullptr},
    };
    for (const auto& m : markers) {
        const auto got = project::feature_marker(m.text);
        if (m.marker) {
            ASSERT_TRUE(got) << m.text;
            EXPECT_EQ(*got, m.marker);
        } else {
            EXPECT_FALSE(got) << m.text;
        }
    }
    const auto empty = scan_features_text(R"("")");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->non_empty);
    FeatureScanRules general;
    general.general_path = [](std::string_view) -> std::optional<std::string_view> { return "sources"; };
    EXPECT_EQ(project::feature_marker("/sources/0", general), std::optional<std::string_view>("sources"));
}

// ---------------------------------------------------------------------------------------
// Collaboration values

namespace {
json::Value tree(std::string_view text) {
    auto v = json::parse(text);
    if (!v) {
        ADD_FAILURE() << "test input does not parse: " << v.error() << "\n" << text;
        return json::Value();
    }
    return std::move(*v);
}

std::string source_record(std::string_view id, std::string_view data_b64) {
    return R"({"id":")" + std::string(id) + R"(","name":"n","format":"svg","sha256":"x","data":")" +
           std::string(data_b64) + R"("})";
}
}  // namespace

TEST(CollaborationCheck, LimitsSourcesAndWrites) {
    {
        collaboration::ChangeCheck change;
        EXPECT_TRUE(collaboration::validate_value_tree("/a", tree(R"({"Value":{"Value":[1,2]}})"), 0, change));
    }
    {
        collaboration::ChangeCheck change;
        const std::string list64 = compositions(64).substr(16, compositions(64).size() - 17);
        EXPECT_TRUE(collaboration::validate_value_tree("/motion/compositions", tree(list64), 0, change));
        EXPECT_TRUE(collaboration::validate_value_tree("/x/motion/compositions", tree(list64), 0, change));
        const auto refused = collaboration::validate_value_tree("/motion/compositions", tree("[{}]"), 0, change);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), kCompositionLimit);
    }
    {
        // Nested compositions lists written inside documents.
        std::string v = "{}";
        for (int i = 0; i < 8; ++i) v = R"({"document":{"motion":{"compositions":[)" + v + "]}}}";
        collaboration::ChangeCheck ok;
        EXPECT_TRUE(collaboration::validate_value_tree("", tree(v), 0, ok));
        v = R"({"document":{"motion":{"compositions":[)" + v + "]}}}";
        collaboration::ChangeCheck deep;
        const auto refused = collaboration::validate_value_tree("", tree(v), 0, deep);
        ASSERT_FALSE(refused) << v;
        EXPECT_EQ(refused.error(), kCompositionDepth);
    }
    {
        collaboration::ChangeCheck change;
        EXPECT_TRUE(collaboration::validate_value_tree("/sources", tree(R"([["a","b","c","d"]])"), 0, change));
        EXPECT_EQ(change.problem,
                  "Invalid retained source archive: invalid length 4, expected struct SourceAttachment with 5 elements");
    }
    {
        collaboration::ChangeCheck change;
        EXPECT_TRUE(collaboration::validate_value_tree("/sources", tree("{}"), 0, change));
        ASSERT_TRUE(change.problem);
        EXPECT_TRUE(change.problem->starts_with("Invalid retained source archive: invalid type: map"));
    }
    {
        // A write below a sources list is checked like the list; a partial record is refused.
        collaboration::ChangeCheck change;
        EXPECT_TRUE(collaboration::validate_value_tree("/sources/0/data", tree(R"("AAAA")"), 0, change));
        EXPECT_EQ(change.problem, "Invalid retained source archive: a retained source is written whole");
        collaboration::ChangeCheck one;
        EXPECT_TRUE(collaboration::validate_value_tree("/sources/0", tree(source_record("i", "AAAA")), 0, one));
        ASSERT_TRUE(one.problem);  // the digest does not match the data
    }
    {
        // An object with path and value beside other keys is not an inner write: all of it
        // is checked.
        collaboration::ChangeCheck change;
        const std::string v = R"({"path":"/a","value":1,"motion":{"compositions":)" +
                              compositions(129).substr(16, compositions(129).size() - 17) + "}}";
        EXPECT_EQ(error_of(collaboration::validate_value_tree("", tree(v), 0, change)), kCompositionLimit);
        collaboration::ChangeCheck inner;
        EXPECT_EQ(error_of(collaboration::validate_value_tree(
                      "", tree(R"({"path":"/motion/compositions","value":)" +
                               compositions(129).substr(16, compositions(129).size() - 17) + "}"),
                      0, inner)
                      ),
                  kCompositionLimit);
    }
    {
        collaboration::ChangeCheck change;
        change.hooks.pixel_payload = [](std::uint32_t w, std::uint32_t h,
                                        const json::Value* native) -> std::optional<std::string> {
            if (w == 2 && h == 3 && !native) return std::string("payload seen");
            return std::nullopt;
        };
        EXPECT_TRUE(collaboration::validate_value_tree("/p", tree(R"({"Pixels":{"w":2,"h":3,"data":"x"}})"), 0, change));
        EXPECT_EQ(change.problem, "payload seen");
    }
    {
        // Keys are escaped into the path: a sources list under "a/b" is not "/sources".
        collaboration::ChangeCheck change;
        EXPECT_TRUE(collaboration::validate_value_tree("", tree(R"({"a/sources":{},"~x":1})"), 0, change));
        EXPECT_FALSE(change.problem);
    }
}

// ---------------------------------------------------------------------------------------
// Files of the user's configuration

TEST(ConfigurationFiles, IdentityLibrariesOptionsAndCatalogue) {
    const Identity id{"me@x", "Me", "t", "https://c"};
    EXPECT_EQ(library_files::write_identity(id),
              "{\n  \"email\": \"me@x\",\n  \"name\": \"Me\",\n  \"token\": \"t\",\n  \"cloud_url\": \"https://c\"\n}");
    EXPECT_EQ(*library_files::read_identity(library_files::write_identity(id)), id);
    EXPECT_EQ(strip_position(error_of(library_files::read_identity("{\"email\":\"\",\"name\":\"\"} {}"))),
              "trailing characters");

    GraphicStylesFile styles;
    styles.library.entries.push_back(GraphicStyle{1, "s", Appearance{}});
    styles.library.next = 2;
    const auto written = library_files::write_graphic_styles(styles);
    ASSERT_TRUE(written);
    EXPECT_EQ(*library_files::read_graphic_styles(*written), styles);
    styles.library.entries[0].name.assign(4 * 1024 * 1024, 'x');
    EXPECT_EQ(error_of(library_files::write_graphic_styles(styles)), "Preset library exceeds 4 MiB");

    ExportOptions options;
    EXPECT_EQ(schema::to_pretty_text(options),
              "{\n  \"format\": \"Png\",\n  \"scale\": 1,\n  \"embed_fonts\": false,\n  \"ai\": false,\n  \"upscale\": {\n"
              "    \"factor\": 2.0,\n    \"model\": \"General\",\n    \"tile\": 192\n  },\n  \"scope\": \"Document\"\n}");
    options.scope.v.emplace<1>(42);
    EXPECT_NE(schema::to_text(options).find(R"("scope":{"Artboard":42})"), std::string::npos);
    EXPECT_EQ(*schema::from_text<ExportOptions>("{}"), ExportOptions{});

    CatalogEntry entry;
    entry.id = "e";
    entry.keywords = {"b", "a", "Z"};
    entry.develop.exposure = 0.5f;
    std::string line;
    ASSERT_TRUE(photo::write_catalog_entry(entry, line));
    EXPECT_EQ(line,
              R"({"id":"e","path":"","name":"","content_sha256":"","source_identity":{"size_bytes":0,"modified_seconds":0,"modified_nanos":0},"settings_path":"","rating":0,"keywords":["Z","a","b"],"stack":null,"develop":)" +
                  schema::to_text(entry.develop) + "}");
    EXPECT_NE(line.find(R"("stack":null,"develop":{"exposure":0.5,"temperature":0.0,)"), std::string::npos) << line;
    entry.path = "\xff";
    std::string bad;
    EXPECT_EQ(error_of(photo::write_catalog_entry(entry, bad)), "path contains invalid UTF-8 characters");

    const auto node = schema::from_value<ModelNode>(tree(R"({"name":"n","mesh":2})"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->rotation, (std::array<double, 4>{0, 0, 0, 1}));
    EXPECT_EQ(node->scale, (std::array<double, 3>{1, 1, 1}));
    EXPECT_EQ(node->mesh, 2u);
}

// ---------------------------------------------------------------------------------------
// One document holding every record kind, through text, value trees and every text sink.

TEST(StoredForms, WholeDocumentRoundTrip) {
    Document doc;
    doc.name = "all";
    doc.width = 800;
    doc.height = 600;
    doc.dpi = 72;
    doc.color_tag = ColorTag::Gray;
    doc.workspace = Studio::Layout;
    doc.color.depth = SampleDepth::U16;

    Plane plane;
    plane.width = 2;
    plane.height = 1;
    plane.samples = Shared<std::vector<float>>(std::vector<float>{0.5f, 1.0f});
    doc.active_selection = plane;
    Channel spot;
    spot.id = 9;
    spot.name = "Spot";
    spot.plane = plane;
    spot.spot = Spot{{1, 0, 0}, 0.5f};
    doc.saved_channels.push_back(spot);
    QuickMask qm;
    qm.channel = spot;
    qm.options.color = red();
    qm.options.opacity = 0.5f;
    doc.quick_mask = qm;

    ExportRow row;
    row.export_folder = "out";
    row.export_bleed = 0.5f;
    row.export_variant = ExportVariant::WebP;
    doc.screen_export.rows.push_back(row);
    doc.publishing.facing_pages = true;
    doc.publishing.swatches["b"] = red();

    LinkedStyle ls;
    ls.id = 4;
    ls.name = "look";
    ls.appearance.style.stroke = Stroke{};
    ls.appearance.filters.items.push_back(Fx{fx::Shadow{}});
    ls.appearance.filters.items.push_back(Fx{DarivUzodu{}});
    ImageFill image;
    image.data = Shared<std::string>(std::string("aW1n"));
    ls.appearance.image = image;
    doc.linked_styles.push_back(ls);

    Layer vec;
    vec.id = 1;
    vec.name = "v";
    Shape s = small_shape();
    Gradient g;
    g.kind = GradientKind::Conic;
    g.stops = {GradientStop{0, red()}, GradientStop{1, Rgba{}}};
    g.spread = Spread::Reflect;
    g.radial_axis = std::array<float, 2>{1, 1};
    s.style.fill = Fill{g};
    s.style.stroke = Stroke{StrokeAlignment::Inside, g, red(), 1, LineCap::Round, LineJoin::Bevel,
                            std::array<float, 2>{3, 1}, 1};
    s.text_wrap.mode = TextWrapMode::JumpObject;
    Shape lin = small_shape();
    lin.id = 8;
    lin.geom = Geom{geom::Paths{{PathContour{{Anchor{{0, 0}, {1, 1}, {2, 2}, 3}}, true}}, true}};
    lin.style.fill = Fill{Fill::Linear{{0, 0}, {1, 1}, red(), Rgba{}}};
    lin.filters.items.push_back(Fx{fx::InnerGlow{}});
    vec.kind = LayerKind{LayerKind::Vector{{s, lin}}};
    vec.clipped = true;
    doc.layers.push_back(vec);

    Layer ras;
    ras.id = 2;
    ras.name = "r";
    Pixels px;
    px.width = 1;
    px.height = 1;
    px.rgba = *PixelBuffer::copy_of(std::vector<std::uint8_t>{1, 2, 3, 4});
    px.native = NativePixels{};
    px.native->samples = Shared<std::vector<float>>(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
    px.native->cmyk = Shared<std::vector<float>>(std::vector<float>{0, 0, 0, 1, 1});
    px.native->icc_profile = Shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
    ras.kind = LayerKind{LayerKind::Raster{px}};
    ras.mask = px;
    ras.parent = 1;
    doc.layers.push_back(ras);

    const std::string text = schema::to_text(doc);
    const auto from_text = schema::from_text<Document>(text);
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, doc);
    const auto from_tree = schema::from_value<Document>(schema::to_value(doc));
    ASSERT_TRUE(from_tree) << from_tree.error();
    EXPECT_EQ(*from_tree, doc);
    auto content = json::parse_content(text);
    ASSERT_TRUE(content);
    const auto from_content = schema::from_content<Document>(*content);
    ASSERT_TRUE(from_content) << from_content.error();
    EXPECT_EQ(*from_content, doc);

    // Every text sink writes the same bytes.
    const auto size = schema::count_project_size(doc);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, text.size());
    EXPECT_EQ(*schema::count_idml_size(doc), text.size());
    std::string sized(text.size(), '\0');
    ASSERT_TRUE(schema::write_sized(doc, sized.data(), sized.size()));
    EXPECT_EQ(sized, text);
    EXPECT_TRUE(document::check_finite_for_save(doc));
}

TEST(StoredErrors, DocumentGeometryGradient) {
    const std::string req = R"("name":"d","width":800,"height":600,"dpi":72,"layers":[],"guides":[])";
    const std::string grid = R"("grid":{"visible":false,"snap":false,"size":8,"subdivisions":1})";
    check_errors<Document>({
        {"{}", "missing field `name`", "="},
        {"{" + req + "}", "missing field `grid`", "="},
        {"{" + req + "," + grid + "}", kOk, "="},
        {"{" + req + "," + grid + R"(,"width":"800"})", "duplicate field `width`",
         "invalid type: string \"800\", expected f32"},
        {R"({"width":"800"})", "invalid type: string \"800\", expected f32", "="},
        {"{" + req + "," + grid + R"(,"workspace":null,"cloud":null,"color_tag":null,"zoom":{"a":[1]},"zoom":2})", kOk,
         "="},
        {"{" + req + "," + grid + R"(,"workspace":"Design"})",
         "unknown variant `Design`, expected one of `design`, `pixel`, `photo`, `motion`, `layout`", "="},
        {"{" + req + "," + grid + R"(,"cloud":null,"cloud":{}})", "duplicate field `cloud`",
         "missing field `project_id`"},
        {"[]", "invalid length 9, expected struct Document with 31 elements", "="},
        {R"([null,null,[],{},[],{},{},null,false,"d"])", "invalid length 11, expected struct Document with 31 elements",
         "="},
        {"7", "invalid type: integer `7`, expected struct Document", "="},
        {"{" + req + "," + grid + R"(,"color":{"model":"Lab"}})", "unknown variant `Lab`, expected `Rgb` or `Cmyk`", "="},
        {"{" + req + "," + grid + R"(,"publishing":{"bleed":[1,2,3]}})", "invalid length 3, expected an array of length 4",
         "="},
    });
    check_errors<Pt>({
        {"[1,2]", kOk, "="},
        {"[1]", "invalid length 1, expected struct Pt with 2 elements", "="},
        {R"({"x":1})", "missing field `y`", "="},
        {R"({"x":1,"y":2,"z":3})", kOk, "="},
    });
    check_errors<Geom>({
        {R"("Rect")", "invalid type: unit variant, expected struct variant", "="},
        {R"({"Rect":{"origin":[0,0],"size":[1,1],"radius":0},"Line":{}})", "expected value",
         "invalid value: map, expected map with a single key"},
        {R"({"Paths":{"paths":[]}})", "missing field `winding`", "="},
        {R"({"Poly":{"contours":[]}})", kOk, "="},
        {R"({"Text":{"content":"a","px":12}})", "missing field `origin`", "="},
    });
    check_errors<Gradient>({
        {R"({"kind":"Linear","from":[0,0],"to":[1,0],"stops":[]})", kOk, "="},
        {R"({"kind":"linear","from":[0,0],"to":[1,0],"stops":[]})",
         "unknown variant `linear`, expected one of `Linear`, `Radial`, `Shape`, `Conic`", "="},
        {R"({"kind":{"Radial":null},"from":[0,0],"to":[1,0],"stops":[],"radial_axis":null,"silhouette":null})", kOk, "="},
        {R"({"kind":"Linear","from":{"x":0,"y":0},"to":[1,0],"stops":[]})",
         "invalid type: map, expected an array of length 2", "="},
        {R"({"kind":"Linear","from":[0,0],"to":[1,0],"stops":[],"inner_radius":null})",
         "invalid type: null, expected f32", "="},
        {R"(["Conic",[0,0],[1,1],[]])", kOk, "="},
        {R"(["Conic",[0,0],[1,1]])", "invalid length 3, expected struct Gradient with 9 elements", "="},
    });
    // Omitted settings read back as the value that made the writer leave them out.
    Document doc;
    doc.name = "d";
    const auto back = schema::from_text<Document>(schema::to_text(doc));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->screen_export, ScreenExportSettings{});
    EXPECT_EQ(back->screen_export.rows.size(), 1u);
    ScreenExportSettings no_rows;
    no_rows.rows.clear();
    EXPECT_EQ(schema::to_text(no_rows), R"({"assets":[],"rows":[],"prefix":""})");
    Publishing pub;
    pub.page_sides[10] = "b";
    pub.page_sides[9] = "a";
    EXPECT_NE(schema::to_text(pub).find(R"("page_sides":{"9":"a","10":"b"})"), std::string::npos);
}

TEST(StoredForms, PrettyAppearanceAndStudioNames) {
    EXPECT_EQ(schema::to_pretty_text(Appearance{}),
              "{\n  \"style\": {\n    \"fill\": \"None\",\n    \"stroke\": null\n  },\n  \"filters\": {\n"
              "    \"enabled\": true,\n    \"items\": []\n  },\n  \"opacity\": 1.0,\n  \"fill_opacity\": 1.0,\n"
              "  \"blend\": \"Normal\",\n  \"blend_interior\": false,\n  \"image\": null\n}");
    const struct {
        Studio studio;
        const char* name;
    } studios[] = {{Studio::Design, "design"}, {Studio::Pixel, "pixel"}, {Studio::Photo, "photo"},
                   {Studio::Motion, "motion"}, {Studio::Layout, "layout"}};
    for (const auto& s : studios) {
        EXPECT_EQ(studio_name(s.studio), s.name);
        EXPECT_EQ(schema::to_text(s.studio), "\"" + std::string(s.name) + "\"");
    }
}

TEST(StoredForms, AlphaChannelSpotByDestination) {
    Channel alpha;
    alpha.id = 3;
    alpha.name = "A";
    alpha.plane.width = 1;
    alpha.plane.height = 1;
    alpha.plane.samples = Shared<std::vector<float>>(std::vector<float>{1});
    EXPECT_EQ(keys_of(schema::to_text(alpha)), (Keys{"id", "name", "plane"}));
    const json::Value v = schema::to_value(alpha);
    ASSERT_NE(v.find("spot"), nullptr);
    EXPECT_TRUE(v.find("spot")->is_null());
    EXPECT_EQ(*schema::from_value<Channel>(v), alpha);
    EXPECT_EQ(*schema::from_text<Channel>(schema::to_text(alpha)), alpha);
    EXPECT_EQ(*schema::count_project_size(alpha), schema::to_text(alpha).size());
}

TEST(StoredForms, SinksAgreeOnSizes) {
    const struct {
        Rgba color;
        std::uint64_t size;
    } colours[] = {{Rgba{0, 0, 0, 0}, 25}, {Rgba{255, 255, 255, 255}, 33}, {Rgba{7, 42, 100, 255}, 30}};
    for (const auto& c : colours) {
        EXPECT_EQ(*schema::count_project_size(c.color), c.size);
        EXPECT_EQ(schema::to_text(c.color).size(), c.size);
    }
    EXPECT_EQ(schema::to_value(Rgba{255, 128, 0, 255}).to_text(), R"({"a":255,"b":0,"g":128,"r":255})");
    EXPECT_EQ(*schema::count_project_size(StackJustify::SpaceEvenly), 13u);
    EXPECT_EQ(*schema::count_project_size(StackAlign::Baseline), 10u);
    EXPECT_EQ(*schema::from_text<StackJustify>(schema::to_text(StackJustify::SpaceEvenly)), StackJustify::SpaceEvenly);
    EXPECT_EQ(*schema::from_value<StackAlign>(schema::to_value(StackAlign::Baseline)), StackAlign::Baseline);
    const auto blur = schema::from_value<Fx>(tree(R"({"Blur":{"std":2.0}})"));
    ASSERT_TRUE(blur);
    EXPECT_EQ(std::get<fx::Blur>(blur->v).std, 2.0f);
}
