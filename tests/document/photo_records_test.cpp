#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "document/photo_records.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "json/text_reader.h"

using namespace tsr;

namespace {

// JSON text (position cut off) and value tree; an empty error: the read succeeds.
template <class T>
std::expected<T, std::string> read(bool tree, const std::string& in) {
    if (tree) {
        auto v = json::parse(in);
        if (!v) return std::unexpected("unparsed: " + in);
        return schema::from_value<T>(*v);
    }
    auto r = schema::from_text<T>(in);
    if (r) return r;
    return std::unexpected(r.error().substr(0, r.error().find(" at line ")));
}

struct Case {
    std::string in;
    std::string error;
    std::optional<std::string> tree_error = std::nullopt;
};

template <class T>
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        for (bool tree : {false, true}) {
            const std::string want = tree && c.tree_error ? *c.tree_error : c.error;
            auto got = read<T>(tree, c.in);
            if (want.empty()) {
                EXPECT_TRUE(got.has_value()) << c.in << " -> " << got.error();
            } else {
                ASSERT_FALSE(got.has_value()) << c.in;
                EXPECT_EQ(got.error(), want) << (tree ? "tree: " : "text: ") << c.in;
            }
        }
}

template <class T>
T read_both(const std::string& in) {
    auto a = read<T>(false, in);
    auto b = read<T>(true, in);
    EXPECT_TRUE(a.has_value()) << in << " -> " << a.error();
    EXPECT_TRUE(b.has_value()) << in << " -> " << b.error();
    if (!a || !b) return T{};
    EXPECT_TRUE(*a == *b) << in;
    return *a;
}

}  // namespace

TEST(LocalAdjustmentRecord, DefaultsAndWrittenForm) {
    for (const char* in : {"{}", "[]"}) EXPECT_EQ(read_both<LocalAdjustment>(in), LocalAdjustment{});
    EXPECT_EQ(schema::to_text(LocalAdjustment{}),
              R"({"name":"Local adjustment","enabled":true,"mask":{"kind":"radial","center":[0.5,0.5],)"
              R"("radius":[0.25,0.25],"angle":0.0,"feather":0.5},"invert":false,"opacity":1.0,"exposure":0.0,)"
              R"("temperature":0.0,"tint":0.0,"contrast":1.0,"saturation":1.0,"highlights":0.0,"shadows":0.0})");
    const LocalAdjustment one = read_both<LocalAdjustment>(R"({"exposure":1})");
    EXPECT_EQ(one.exposure, 1.0f);
    EXPECT_EQ(one.contrast, 1.0f);
    const LocalAdjustment off = read_both<LocalAdjustment>(R"(["Sky",false])");
    EXPECT_EQ(off.name, "Sky");
    EXPECT_FALSE(off.enabled);

    const LocalAdjustment grad = read_both<LocalAdjustment>(R"({"mask":{"end":[1,1],"kind":"gradient","start":[0,0]}})");
    EXPECT_EQ(std::get<local_mask::Gradient>(grad.mask.v).end, (NormPoint{1, 1}));

    LocalAdjustment brush;
    brush.mask.v = local_mask::Brush{{BrushStroke{{{0.1f, 0.2f}}, 0.05f, 1, 0.5f, true}}};
    const std::string text = schema::to_text(brush);
    EXPECT_NE(text.find(R"("mask":{"kind":"brush","strokes":[{"points":[[0.1,0.2]],"radius":0.05,"hardness":1.0,)"
                        R"("flow":0.5,"erase":true}]})"),
              std::string::npos)
        << text;
    EXPECT_EQ(read_both<LocalAdjustment>(text), brush);
    auto back = schema::from_value<LocalAdjustment>(schema::to_value(brush));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, brush);
}

TEST(LocalAdjustmentRecord, Errors) {
    const std::string twelve = "`name`, `enabled`, `mask`, `invert`, `opacity`, `exposure`, `temperature`, `tint`, "
                               "`contrast`, `saturation`, `highlights`, `shadows`";
    check<LocalAdjustment>({
        {R"({"feather":1})", "unknown field `feather`, expected one of " + twelve},
        {R"({"Name":"x"})", "unknown field `Name`, expected one of " + twelve},
        {R"({"name":"a","name":"b"})", "duplicate field `name`", ""},
        {R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"opacity":"1"})", "invalid type: string \"1\", expected f32"},
        {R"({"opacity":null})", "invalid type: null, expected f32"},
        {R"({"mask":{"start":[0,0],"end":[1,1]}})", "missing field `kind`"},
        {R"({"mask":[]})", "missing field `kind`"},
        {R"({"mask":{"kind":"ring"}})", "unknown variant `ring`, expected one of `radial`, `gradient`, `brush`"},
        {R"({"mask":{"kind":"radial","center":[0.5,0.5],"radius":[1,1],"angle":0}})", "missing field `feather`"},
        {R"({"mask":{"kind":"radial","center":[0.5],"radius":[1,1],"angle":0,"feather":0}})",
         "invalid length 1, expected an array of length 2"},
        {R"({"mask":{"kind":"radial","center":{"x":0,"y":0},"radius":[1,1],"angle":0,"feather":0}})",
         "invalid type: map, expected an array of length 2"},
        {R"({"mask":{"kind":"gradient","start":[0,0],"end":[1,1],"mid":[0,0]}})",
         "unknown field `mid`, expected `start` or `end`"},
        {R"({"mask":{"kind":"brush","strokes":[{"points":[],"radius":1,"hardness":1,"flow":1}]}})",
         "missing field `erase`"},
        {R"({"mask":{"kind":"brush","strokes":[]}})", ""},
        {"3", "invalid type: integer `3`, expected struct LocalAdjustment"},
    });
    // The array form of a mask: the tag first, then the members by position.
    auto radial = read<LocalAdjustment>(false, R"({"mask":["radial",[0.5,0.5],[0.2,0.3],45,0]})");
    ASSERT_TRUE(radial) << radial.error();
    EXPECT_EQ(std::get<local_mask::Radial>(radial->mask.v).angle, 45.0f);
    auto short_mask = read<LocalAdjustment>(false, R"({"mask":["radial",[0.5,0.5]]})");
    ASSERT_FALSE(short_mask);
    EXPECT_EQ(short_mask.error(), "invalid length 1, expected struct variant LocalMask::Radial with 4 elements");
    auto short_stroke =
        read<LocalAdjustment>(false, R"({"mask":{"kind":"brush","strokes":[[[[0,0]],1,1,1]]}})");
    ASSERT_FALSE(short_stroke);
    EXPECT_EQ(short_stroke.error(), "invalid length 4, expected struct BrushStroke with 5 elements");
}

TEST(OpticalSettingsRecord, DefaultsAndErrors) {
    for (const char* in : {"{}", "[]"}) EXPECT_EQ(read_both<OpticalSettings>(in), OpticalSettings{});
    EXPECT_FALSE(read_both<OpticalSettings>("[false]").enabled);
    const OpticalSettings five = read_both<OpticalSettings>("[true,{},[0.1,0],2,1.5]");
    EXPECT_EQ(five.perspective, (std::array<float, 2>{0.1f, 0}));
    EXPECT_EQ(five.straighten, 2.0f);
    EXPECT_EQ(five.scale, 1.5f);
    const OpticalSettings named = read_both<OpticalSettings>(R"({"profile":{"name":"Mine"}})");
    EXPECT_TRUE(named.enabled);
    EXPECT_EQ(named.profile.name, "Mine");
    EXPECT_EQ(named.profile.center, (std::array<float, 2>{0.5f, 0.5f}));
    EXPECT_EQ(schema::to_text(OpticalSettings{}),
              R"({"enabled":true,"profile":{"name":"Manual calibration","camera":"","lens":"","focal_length":0.0,)"
              R"("aperture":0.0,"center":[0.5,0.5],"distortion":[0.0,0.0,0.0],"chromatic_aberration":[0.0,0.0],)"
              R"("vignette":[0.0,0.0]},"perspective":[0.0,0.0],"straighten":0.0,"scale":1.0})");

    check<OpticalSettings>({
        {R"({"crop":1})",
         "unknown field `crop`, expected one of `enabled`, `profile`, `perspective`, `straighten`, `scale`"},
        {R"({"profile":{"model":""}})",
         "unknown field `model`, expected one of `name`, `camera`, `lens`, `focal_length`, `aperture`, `center`, "
         "`distortion`, `chromatic_aberration`, `vignette`"},
        {R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"profile":{"center":[1]}})", "invalid length 1, expected an array of length 2"},
        {R"({"profile":{"distortion":[1,2]}})", "invalid length 2, expected an array of length 3"},
        {R"({"straighten":5})", ""},
        {"[true,{},[0,0],0,1,0]", "trailing characters", "invalid length 6, expected fewer elements in array"},
    });
}

TEST(HslBandRecord, Forms) {
    EXPECT_EQ(read_both<HslBand>(R"({"hue":1,"sat":2,"luma":3,"extra":[1]})"), (HslBand{1, 2, 3}));
    check<HslBand>({
        {R"({"hue":1,"sat":2})", "missing field `luma`"},
        {"[1,2]", "invalid length 2, expected struct HslBand with 3 elements"},
        {"true", "invalid type: boolean `true`, expected struct HslBand"},
    });
}

namespace {
// The 21 keys that every object form must carry, from "exposure" to "rotate".
const std::string kRequired =
    R"("exposure":0,"temperature":0,"tint":0,"contrast":1,"highlights":0,"shadows":0,"whites":0,"blacks":0,)"
    R"("clarity":0,"saturation":1,"vibrance":1,"grain":0,"vignette":0,"dehaze":0,"hue":0,"split_shadow":[0,0,0],)"
    R"("split_highlight":[0,0,0],"split_balance":0,"curve":[0,0.25,0.5,0.75,1],)"
    R"("hsl":[[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0]],"rotate":0)";
std::string positional(int n) {
    const std::string all[] = {"0", "0", "0", "1", "0", "0", "0", "0", "0", "1", "1", "0", "0", "0", "0",
                               "[0,0,0]", "[0,0,0]", "0", "[0,0.25,0.5,0.75,1]",
                               "[[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0]]", "0", "null",
                               "{}", "[]", "0"};
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + all[i];
    return s + "]";
}
}  // namespace

TEST(DevelopParamsRecord, ReadsTheRequiredKeysAndDefaultsTheRest) {
    const DevelopParams d = read_both<DevelopParams>("{" + kRequired + R"(,"Exposure":3,"version":1})");
    EXPECT_EQ(d, DevelopParams{});
    EXPECT_FALSE(d.crop);
    EXPECT_EQ(read_both<DevelopParams>(positional(22)), DevelopParams{});
    EXPECT_EQ(read_both<DevelopParams>(positional(24)), DevelopParams{});
    const std::string without_rotate = kRequired.substr(0, kRequired.rfind(",\"rotate\""));
    EXPECT_EQ(read_both<DevelopParams>("{" + without_rotate + R"(,"rotate":45})").rotate, 45u);

    // Default optics and an empty list are left out; a crop is always written.
    const std::string text = schema::to_text(DevelopParams{});
    EXPECT_TRUE(text.starts_with(R"({"exposure":0.0,"temperature":0.0,"tint":0.0,"contrast":1.0,)")) << text;
    EXPECT_TRUE(text.ends_with(R"("rotate":0,"crop":null})")) << text;
    DevelopParams edited;
    edited.crop = std::array<float, 4>{0.1f, 0.1f, 0.9f, 0.9f};
    edited.optics.enabled = false;
    edited.local_adjustments.push_back(LocalAdjustment{});
    edited.hsl[2].hue = 30;
    const std::string full = schema::to_text(edited);
    EXPECT_NE(full.find(R"("crop":[0.1,0.1,0.9,0.9],"optics":{"enabled":false,)"), std::string::npos) << full;
    EXPECT_NE(full.find(R"(,"local_adjustments":[{"name":"Local adjustment",)"), std::string::npos);
    EXPECT_EQ(read_both<DevelopParams>(full), edited);
    auto tree = schema::from_value<DevelopParams>(schema::to_value(edited));
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(*tree, edited);
}

TEST(DevelopParamsRecord, Errors) {
    std::string without_rotate = kRequired.substr(0, kRequired.rfind(",\"rotate\""));
    check<DevelopParams>({
        {"{}", "missing field `exposure`"},
        {"{" + without_rotate + "}", "missing field `rotate`"},
        {"{" + kRequired + R"(,"tint":1})", "duplicate field `tint`", ""},
        {"{" + without_rotate + R"(,"rotate":90.0})", "invalid type: floating point `90.0`, expected u32"},
        {"{" + without_rotate + R"(,"rotate":-90})", "invalid value: integer `-90`, expected u32"},
        {"{" + kRequired + R"(,"crop":[0,0,1]})", "invalid length 3, expected an array of length 4"},
        {"{" + kRequired + R"(,"crop":null})", ""},
        {"{" + kRequired + R"(,"optics":{"crop":1}})",
         "unknown field `crop`, expected one of `enabled`, `profile`, `perspective`, `straighten`, `scale`"},
        {positional(21), "invalid length 21, expected struct DevelopParams with 24 elements"},
        {positional(25), "trailing characters", "invalid length 25, expected fewer elements in array"},
        {"\"bright\"", "invalid type: string \"bright\", expected struct DevelopParams"},
    });
    std::string seven_bands = "{" + kRequired + "}";
    seven_bands.replace(seven_bands.find("[[0,0,0],"), 9, "[");
    check<DevelopParams>({{seven_bands, "invalid length 7, expected an array of length 8"}});
    std::string short_split = "{" + kRequired + "}";
    short_split.replace(short_split.find("\"split_shadow\":[0,0,0]"), 22, "\"split_shadow\":[0,0]");
    check<DevelopParams>({{short_split, "invalid length 2, expected an array of length 3"}});
}
