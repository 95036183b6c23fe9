// Stored forms of layers, layer content, channels, masks and the records layers carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/document.h"
#include "document/layer.h"
#include "document/layers_schema.h"
#include "document/records_schema.h"
#include "document/stored_forms.h"
#include "document/schema/schema.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "json/value.h"

using namespace tsr;

namespace {

std::string strip_position(const std::string& e) {
    const auto at = e.rfind(" at line ");
    return at == std::string::npos ? e : e.substr(0, at);
}

// The read of one text through JSON text, the value tree and buffered content.
template <class T>
struct ThreeReads {
    std::expected<T, std::string> text, value, content;
};

template <class T>
ThreeReads<T> read_all(const std::string& in) {
    ThreeReads<T> r{schema::from_text<T>(in), std::unexpected("unparsed"), std::unexpected("unparsed")};
    if (auto v = json::parse(in)) r.value = schema::from_value<T>(*v);
    if (auto c = json::parse_content(in)) r.content = schema::from_content<T>(*c);
    return r;
}

struct Case {
    std::string in;
    std::string error;  // empty: every source reads it
};

// Every source gives the same outcome; JSON text adds its position.
template <class T>
void run_same(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto r = read_all<T>(c.in);
        if (c.error.empty()) {
            EXPECT_TRUE(r.text) << c.in << " text: " << r.text.error();
            EXPECT_TRUE(r.value) << c.in << " value: " << r.value.error();
            EXPECT_TRUE(r.content) << c.in << " content: " << r.content.error();
            continue;
        }
        ASSERT_FALSE(r.text) << c.in;
        EXPECT_NE(r.text.error().find(" at line "), std::string::npos) << r.text.error();
        EXPECT_EQ(strip_position(r.text.error()), c.error) << c.in << " (text)";
        ASSERT_FALSE(r.value) << c.in;
        EXPECT_EQ(r.value.error(), c.error) << c.in << " (value)";
        ASSERT_FALSE(r.content) << c.in;
        EXPECT_EQ(r.content.error(), c.error) << c.in << " (content)";
    }
}

std::string pixels_text() { return schema::to_text(Pixels{}); }

const std::string kRequired =
    R"("id":7,"name":"Layer 1","visible":true,"locked":false,"opacity":1,"blend":"Normal","kind":{"Vector":{"shapes":[]}})";

const std::string kPlainLayer =
    R"({"id":7,"name":"Layer 1","visible":true,"locked":false,"opacity":1.0,"fill_opacity":1.0,)"
    R"("blend_interior":false,"blend":"Normal","mask":null,"mask_origin":{"x":0.0,"y":0.0},)"
    R"("mask_size":{"x":0.0,"y":0.0},"kind":{"Vector":{"shapes":[]}},"parent":null,"is_group":false,)"
    R"("pass_through":false,"filters":{"enabled":true,"items":[]}})";

// The first n array positions of a layer whose values are all given.
std::string layer_array(std::size_t n) {
    const std::vector<std::string> all = {
        "null", "null", "null", "7", "null", "\"L\"", "true", "false", "0.5", "1", "false", "\"Multiply\"",
        "true", "null", "[]", "[1,2]", "[3,4]", R"({"Vector":{"shapes":[]}})", "3", "false", "false",
        R"({"mode":"BoundingBox"})", R"({"enabled":false})"};
    std::string s = "[";
    for (std::size_t i = 0; i < n && i < all.size(); ++i) s += (i ? "," : "") + all[i];
    for (std::size_t i = all.size(); i < n; ++i) s += ",0";
    return s + "]";
}

}  // namespace

TEST(LayerRecord, PlainLayerGoldenAndDefaults) {
    auto r = read_all<Layer>("{" + kRequired + "}");
    for (auto* got : {&r.text, &r.value, &r.content}) {
        ASSERT_TRUE(*got) << got->error();
        const Layer& l = **got;
        EXPECT_EQ(l.fill_opacity, 1.0f);
        EXPECT_FALSE(l.clipped || l.blend_interior || l.is_group || l.pass_through);
        EXPECT_EQ(l.mask_origin, (Pt{0, 0}));
        EXPECT_FALSE(l.mask || l.parent || l.svg_filter || l.psd_smart || l.psd_type || l.source_attachment);
        EXPECT_TRUE(l.artwork_masks.empty());
        EXPECT_EQ(l.text_wrap.value_or(TextWrap{}), TextWrap{});
        EXPECT_EQ(l.filters, FilterStack{});
        EXPECT_EQ(schema::to_text(l), kPlainLayer);
    }
}

TEST(LayerRecord, ErrorsAlikeInEverySource) {
    run_same<Layer>({
        {"{}", "missing field `id`"},
        {R"({"id":1})", "missing field `name`"},
        {R"({"id":7,"name":"L","Visible":true,"locked":false,"opacity":1,"blend":"Normal","kind":{"Vector":{"shapes":[]}}})",
         "missing field `visible`"},
        {"{" + kRequired + R"(,"mask":null,"parent":null,"guide":true,"corners":[1])" + "}", ""},
        {R"({"id":1.0})", "invalid type: floating point `1.0`, expected u64"},
        {R"({"id":-1})", "invalid value: integer `-1`, expected u64"},
        {"{" + kRequired + R"(,"parent":2.5})", "invalid type: floating point `2.5`, expected u64"},
        {R"({"id":7,"name":"L","visible":true,"locked":false,"opacity":null})", "invalid type: null, expected f32"},
        {R"({"id":7,"name":"L","visible":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"{" + kRequired + R"(,"artwork_masks":{}})", "invalid type: map, expected a sequence"},
        {"{" + kRequired + R"(,"text_wrap":null})", "invalid type: null, expected struct TextWrap"},
        {"true", "invalid type: boolean `true`, expected struct Layer"},
        {layer_array(13), "invalid length 13, expected struct Layer with 23 elements"},
        {layer_array(18), ""},
        {layer_array(23), ""},
    });
}

TEST(LayerRecord, DuplicateKeysAndSurplusPerSource) {
    const std::string dup = "{" + kRequired + R"(,"name":"again"})";
    EXPECT_EQ(strip_position(schema::from_text<Layer>(dup).error()), "duplicate field `name`");
    EXPECT_EQ(schema::from_content<Layer>(*json::parse_content(dup)).error(), "duplicate field `name`");

    const std::string long_array = layer_array(24);
    EXPECT_EQ(strip_position(schema::from_text<Layer>(long_array).error()), "trailing characters");
    EXPECT_EQ(schema::from_value<Layer>(*json::parse(long_array)).error(),
              "invalid length 24, expected fewer elements in array");
    EXPECT_EQ(schema::from_content<Layer>(*json::parse_content(long_array)).error(),
              "invalid length 24, expected 23 elements in sequence");

    // The value tree walks its keys in ascending order: `blend` before `opacity`.
    const std::string two_bad =
        R"({"id":7,"name":"L","visible":true,"locked":false,"opacity":"x","blend":"Nope","kind":{"Vector":{"shapes":[]}}})";
    EXPECT_EQ(schema::from_value<Layer>(*json::parse(two_bad)).error().rfind("unknown variant `Nope`", 0), 0u);
}

TEST(LayerRecord, ShortArraysFailAtTheDocumentedPositions) {
    const struct {
        std::size_t len;
        int fails_at;  // -1: reads
    } cases[] = {{0, 3},  {3, 3},   {4, 5},   {5, 5},   {6, 6},   {7, 7},   {8, 8},   {9, 11},  {11, 11},
                 {12, 13}, {13, 13}, {14, 17}, {17, 17}, {18, -1}, {19, -1}, {21, -1}, {22, -1}, {23, -1}};
    for (const auto& c : cases) {
        auto r = read_all<Layer>(layer_array(c.len));
        if (c.fails_at < 0) {
            EXPECT_TRUE(r.text && r.value && r.content) << c.len;
            continue;
        }
        const std::string want =
            "invalid length " + std::to_string(c.fails_at) + ", expected struct Layer with 23 elements";
        ASSERT_FALSE(r.text) << c.len;
        EXPECT_EQ(strip_position(r.text.error()), want) << c.len;
        ASSERT_FALSE(r.content) << c.len;
        EXPECT_EQ(r.content.error(), want) << c.len;
    }
}

TEST(LayerRecord, WriterOmissionsAndRoundTrip) {
    Layer l;
    l.id = 9;
    l.name = "Masked \"one\"";
    l.clipped = true;
    l.parent = 4;
    l.text_wrap = TextWrap{TextWrapMode::None, {1, 2, 3, 4}, true, true};
    l.artwork_masks.push_back(ArtworkMask{{12, std::nullopt}, ArtworkMaskMode::Alpha});
    l.source_attachment = "abc";
    const std::string text = schema::to_text(l);
    EXPECT_NE(text.find(R"("clipped":true)"), std::string::npos);
    EXPECT_NE(text.find(R"("parent":4)"), std::string::npos);
    EXPECT_EQ(text.find("text_wrap"), std::string::npos);
    EXPECT_NE(text.find(R"("artwork_masks":[{"source":{"layer":12,"shape":null},"mode":"Alpha","transform":[1.0,0.0,0.0,1.0,0.0,0.0],"region":null,"region_transform":[1.0,0.0,0.0,1.0,0.0,0.0]}])"),
              std::string::npos);

    auto back = schema::from_text<Layer>(text);
    ASSERT_TRUE(back) << back.error();
    Layer expected = l;
    expected.text_wrap.reset();  // a wrap whose mode is None comes back as no wrap
    EXPECT_EQ(*back, expected);

    l.text_wrap = TextWrap{TextWrapMode::JumpObject, {1, 0, 0, 0}, false, true};
    l.clipped = false;
    const std::string wrapped = schema::to_text(l);
    EXPECT_EQ(wrapped.find("clipped"), std::string::npos);
    EXPECT_NE(wrapped.find(R"("text_wrap":{"mode":"JumpObject")"), std::string::npos);
    EXPECT_EQ(*schema::from_text<Layer>(wrapped), l);
}

TEST(LayerList, ValueTreeWriterSortsKeysAndRoundTrips) {
    Layer a;
    a.id = 1;
    a.name = "A";
    a.opacity = 0.1f;
    a.clipped = true;
    a.artwork_masks.push_back(ArtworkMask{{2, 3}, ArtworkMaskMode::Luminance});
    Layer b;
    b.id = 2;
    b.name = "B";
    b.kind.v = LayerKind::Raster{};
    b.text_wrap = TextWrap{TextWrapMode::BoundingBox, {0, 1, 2, 3}, true, false};

    json::Value object = json::Value::object();
    object.as_object()["layers"] = json::Value::string("stale");
    ASSERT_TRUE(write_layers_value(object, {a, b}));
    const json::Value* layers = object.find("layers");
    ASSERT_NE(layers, nullptr);
    ASSERT_EQ(layers->kind(), json::Value::Kind::Array);
    ASSERT_EQ(layers->as_array().size(), 2u);
    const std::string first = layers->as_array()[0].to_text();
    EXPECT_EQ(first.rfind(R"({"artwork_masks":[)", 0), 0u) << first;
    EXPECT_NE(first.find(R"("blend":"Normal","blend_interior":false,"clipped":true,"fill_opacity":1.0,"filters")"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find(R"("opacity":0.10000000149011612)"), std::string::npos) << first;

    for (std::size_t i = 0; i < 2; ++i) {
        auto back = schema::from_value<Layer>(layers->as_array()[i]);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, (i == 0 ? a : b));
    }
}

TEST(LayerKindRecord, FormsAndErrors) {
    const std::string px = pixels_text();
    auto only_pixels = read_all<LayerKind>(R"({"Raster":{"pixels":)" + px + R"(,"Origin":{"x":5,"y":5}}})");
    ASSERT_TRUE(only_pixels.text && only_pixels.value && only_pixels.content);
    const auto& raster = std::get<LayerKind::Raster>(only_pixels.text->v);
    EXPECT_EQ(raster.origin, (Pt{0, 0}));
    EXPECT_EQ(raster.rotation, 0.0f);

    auto two = schema::from_text<LayerKind>(R"({"Raster":[)" + px + R"(,{"x":1,"y":2}]})");
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ(std::get<LayerKind::Raster>(two->v).origin, (Pt{1, 2}));
    EXPECT_EQ(std::get<LayerKind::Raster>(two->v).size, (Pt{0, 0}));

    const struct {
        std::string in, text_error, tree_error;
    } cases[] = {
        {R"({"Vector":{}})", "missing field `shapes`", "missing field `shapes`"},
        {R"({"Pixels":{}})", "unknown variant `Pixels`, expected `Vector` or `Raster`",
         "unknown variant `Pixels`, expected `Vector` or `Raster`"},
        {"\"Raster\"", "invalid type: unit variant, expected struct variant",
         "invalid type: unit variant, expected struct variant"},
        {"12", "expected value", "invalid type: integer `12`, expected string or map"},
        {R"({"Vector":{"shapes":[]},"Raster":{}})", "expected value",
         "invalid value: map, expected map with a single key"},
        {"{}", "expected value", "invalid value: map, expected map with a single key"},
        {R"({"Raster":{"pixels":)" + px + R"(,"shear":0,"shear":1}})", "duplicate field `shear`",
         "duplicate field `shear`"},
        {R"({"Raster":3})", "invalid type: integer `3`, expected struct variant LayerKind::Raster",
         "invalid type: integer `3`, expected struct variant"},
    };
    for (const auto& c : cases) {
        auto t = schema::from_text<LayerKind>(c.in);
        ASSERT_FALSE(t) << c.in;
        EXPECT_EQ(strip_position(t.error()), c.text_error) << c.in;
        // A value tree holds one entry per key, so it never sees the repeated key.
        if (c.text_error != "duplicate field `shear`") {
            auto v = schema::from_value<LayerKind>(*json::parse(c.in));
            ASSERT_FALSE(v) << c.in;
            EXPECT_EQ(v.error(), c.tree_error) << c.in;
        }
        auto k = schema::from_content<LayerKind>(*json::parse_content(c.in));
        ASSERT_FALSE(k) << c.in;
        EXPECT_EQ(k.error(), c.tree_error) << c.in;
    }
    EXPECT_EQ(strip_position(schema::from_text<LayerKind>(R"({"Vector":[]})").error()),
              "invalid length 0, expected struct variant LayerKind::Vector with 1 element");
    EXPECT_EQ(strip_position(schema::from_text<LayerKind>(R"({"Raster":[]})").error()),
              "invalid length 0, expected struct variant LayerKind::Raster with 5 elements");

    LayerKind k;
    k.v = LayerKind::Raster{};
    EXPECT_EQ(schema::to_text(k), R"({"Raster":{"pixels":)" + px +
                                      R"(,"origin":{"x":0.0,"y":0.0},"size":{"x":0.0,"y":0.0},"rotation":0.0,"shear":0.0}})");
}

// A one-pixel plane as the writer writes it.
std::string plane_text() { return schema::to_text(Plane{1, 1, {1, 0, 0, 1, 0, 0}, Shared<std::vector<float>>({0.5f})}); }

TEST(ChannelRecords, ReadAndWrittenForms) {
    const std::string plane = plane_text();
    for (const std::string& in : {R"({"id":0,"name":"Alpha 1","plane":)" + plane + "}",
                                  R"({"id":0,"name":"Alpha 1","plane":)" + plane + R"(,"spot":null})",
                                  R"([0,"Alpha 1",)" + plane + "]", R"([0,"Alpha 1",)" + plane + ",null]"}) {
        auto r = read_all<Channel>(in);
        ASSERT_TRUE(r.text) << in << r.text.error();
        ASSERT_TRUE(r.value) << in << r.value.error();
        ASSERT_TRUE(r.content) << in << r.content.error();
        EXPECT_FALSE(r.text->spot);
        EXPECT_EQ(schema::to_text(*r.text).find("spot"), std::string::npos);
    }
    run_same<Channel>({
        {R"({"name":"x"})", "missing field `id`"},
        {R"({"id":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"id":0.5})", "invalid type: floating point `0.5`, expected u64"},
        {R"([1,"a"])", "invalid length 2, expected struct Channel with 4 elements"},
        {"null", "invalid type: null, expected struct Channel"},
    });
    run_same<QuickMaskOptions>({
        {R"({"color":{"r":1,"g":2,"b":3,"a":4},"opacity":1.5,"indicates":"Selected"})", ""},
        {R"({"color":[1,2,3,4],"opacity":0.5,"indicates":{"Selected":null}})", ""},
        {R"({"color":[1,2,3,4],"opacity":0.5,"indicates":"selected"})",
         "unknown variant `selected`, expected `Masked` or `Selected`"},
        {R"({"color":[1,2,3,4],"opacity":0.5})", "missing field `indicates`"},
        {R"([[1,2,3,4],0.5])", "invalid length 2, expected struct Options with 3 elements"},
        {"7", "invalid type: integer `7`, expected struct Options"},
    });
    QuickMaskOptions o{Rgba{1, 2, 3, 4}, 0.5f, MaskIndicates::Selected};
    EXPECT_EQ(schema::to_text(o), R"({"color":{"r":1,"g":2,"b":3,"a":4},"opacity":0.5,"indicates":"Selected"})");
    run_same<MaskSource>({
        {R"({"layer":3})", ""},
        {R"([3,null])", ""},
        {R"([3])", "invalid length 1, expected struct MaskSource with 2 elements"},
        {R"({"shape":3})", "missing field `layer`"},
        {R"({"layer":1.5})", "invalid type: floating point `1.5`, expected u64"},
    });
    EXPECT_EQ(schema::to_text(*schema::from_text<MaskSource>(R"({"layer":3})")), R"({"layer":3,"shape":null})");
}

TEST(QuickMaskAndSpot, RequiredFieldsAndInk) {
    const std::string channel = R"({"id":1,"name":"Quick Mask","plane":)" + plane_text() + "}";
    const std::string options = R"({"color":[255,0,0,128],"opacity":0.5,"indicates":"Masked"})";
    run_same<QuickMask>({
        {R"({"channel":)" + channel + R"(,"unselected":false,"options":)" + options + "}", ""},
        {"[" + channel + ",true," + options + "]", ""},
        {R"({"channel":)" + channel + R"(,"unselected":true})", "missing field `options`"},
        {R"({"unselected":true})", "missing field `channel`"},
        {R"({"channel":)" + channel + R"(,"unselected":1,"options":)" + options + "}",
         "invalid type: integer `1`, expected a boolean"},
        {"[" + channel + ",true]", "invalid length 2, expected struct QuickMask with 3 elements"},
    });
    run_same<Spot>({
        {R"({"ink":[1,0,0],"solidity":2})", ""},
        {R"({"ink":[1,0],"solidity":1})", "invalid length 2, expected an array of length 3"},
        {R"({"ink":[1,0,0]})", "missing field `solidity`"},
        {R"({"ink":[1,0,0],"solidity":null})", "invalid type: null, expected f32"},
        {R"([[1,0,0]])", "invalid length 1, expected struct Spot with 2 elements"},
    });
    EXPECT_EQ(schema::to_text(Spot{{1, 0, 0}, 2}), R"({"ink":[1.0,0.0,0.0],"solidity":2.0})");
}

TEST(InkSamples, FiniteF32ListCharged) {
    const std::string samples = samples_text::encode(std::vector<float>{});
    auto native = [&](const std::string& cmyk) {
        return R"({"cmyk":)" + cmyk + R"(,"depth":"F32","samples":")" + samples + "\"}";
    };
    run_same<NativePixels>({
        {native("[0.25,1,3]"), ""},
        {native("[]"), ""},
        {native("null"), ""},
        {native("[0.5,1e39]"), "Nonfinite ink sample"},
        {native("{}"), "invalid type: map, expected finite color samples"},
        {native(R"("abc")"), "invalid type: string \"abc\", expected finite color samples"},
        {native("[true]"), "invalid type: boolean `true`, expected f32"},
    });
    auto read = schema::from_text<NativePixels>(native("[0.25,1,3]"));
    ASSERT_TRUE(read && read->cmyk) << read.error();
    EXPECT_EQ(read->cmyk->get(), (std::vector<float>{0.25f, 1.0f, 3.0f}));
    // Copies share the samples.
    const NativePixels copy = *read;
    EXPECT_TRUE(copy.cmyk->shares_with(*read->cmyk));
    EXPECT_FALSE(schema::from_text<NativePixels>(native("null"))->cmyk);
}
