// Enumerations, effect stacks and the settings records read alike from JSON text, value
// trees, buffered content and the generic value tree, and are written in their fixed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/records_enums.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "document/settings_records.h"
#include "document/stored_forms.h"
#include "document/svg_filter_graph.h"
#include "json/content.h"
#include "json/emitter.h"
#include "json/text_reader.h"
#include "json/value.h"

using namespace tsr;
using C = json::Content;
using K = json::Content::Kind;

namespace {

constexpr const char* kOk = "";
constexpr const char* kSame = "=";  // the same text as the column before

std::string strip_position(std::string e) {
    const auto at = e.rfind(" at line ");
    return at == std::string::npos ? e : e.substr(0, at);
}

template <class R>
std::string outcome(const R& r) {
    return r ? std::string() : std::string(r.error());
}

template <class T>
std::string text_error(const std::string& in) {
    auto r = schema::from_text<T>(in);
    return r ? "" : strip_position(r.error());
}
template <class T>
std::string tree_error(const std::string& in) {
    auto v = json::parse(in);
    if (!v) return "unparsable: " + in;
    return outcome(schema::from_value<T>(*v));
}
template <class T>
std::string content_error(const std::string& in) {
    auto c = json::parse_content(in);
    if (!c) return "unparsable: " + in;
    return outcome(schema::from_content<T>(*c));
}

// One input read from JSON text, a value tree and buffered content.
struct Case {
    std::string in;
    std::string text, tree = kSame, content = kSame;
};
template <class T>
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const std::string& tree = c.tree == kSame ? c.text : c.tree;
        const std::string& content = c.content == kSame ? tree : c.content;
        EXPECT_EQ(text_error<T>(c.in), c.text) << "text: " << c.in;
        EXPECT_EQ(tree_error<T>(c.in), tree) << "tree: " << c.in;
        EXPECT_EQ(content_error<T>(c.in), content) << "content: " << c.in;
    }
}

// Reads `in` from every source and expects the same value from each.
template <class T>
T read_all(const std::string& in) {
    auto text = schema::from_text<T>(in);
    auto tree = json::parse(in);
    auto content = json::parse_content(in);
    EXPECT_TRUE(text) << in << " -> " << text.error();
    EXPECT_TRUE(tree && content) << in;
    if (!text || !tree || !content) return T{};
    auto t = schema::from_value<T>(*tree);
    auto c = schema::from_content<T>(*content);
    EXPECT_TRUE(t) << in << " -> " << t.error();
    EXPECT_TRUE(c) << in << " -> " << c.error();
    if (t) {
        EXPECT_TRUE(*t == *text) << in;
    }
    if (c) {
        EXPECT_TRUE(*c == *text) << in;
    }
    return *text;
}

C one(C key, C value) { return C::map({std::move(key), std::move(value)}); }
C str(const char* s) { return C::string(s); }

// A field position, -1 for a key that names no field, -2 for a refused key.
int pos(const Fx::FieldKey& k) { return !k ? -2 : *k ? static_cast<int>(**k) : -1; }
int pos(const std::optional<std::size_t>& k) { return k ? static_cast<int>(*k) : -1; }
// The glow source read, -1 at the end of the sequence, -2 for an error.
int glow(const std::expected<std::optional<GlowSource>, std::string>& r) {
    return !r ? -2 : *r ? static_cast<int>(**r) : -1;
}

const std::string kBlendNames =
    "one of `Normal`, `Multiply`, `Screen`, `Overlay`, `Darken`, `Lighten`, `ColorDodge`, `ColorBurn`, "
    "`HardLight`, `SoftLight`, `Difference`, `Exclusion`, `Hue`, `Saturation`, `Color`, `Luminosity`";
const std::string kFormatNames = "one of `Png`, `Jpeg`, `Tiff`, `Svg`, `Psd`, `Psb`, `Pdf`, `Ora`, `Idml`";
const std::string kColor = R"({"r":1,"g":2,"b":3,"a":4})";

}  // namespace

// ---------------------------------------------------------------------------------------
// Kerning and leading

TEST(TextSettingEnums, OptionalKerningAndLeading) {
    using OK = std::optional<KerningMode>;
    using OL = std::optional<Leading>;
    EXPECT_EQ(read_all<OK>("null"), OK());
    EXPECT_EQ(read_all<OK>(R"("None")"), OK(KerningMode::None));
    EXPECT_EQ(read_all<OK>(R"({"Optical":null})"), OK(KerningMode::Optical));
    EXPECT_EQ(schema::to_text(OK(KerningMode::None)), R"("None")");
    EXPECT_EQ(schema::to_text(OK()), "null");
    const Leading fixed{decltype(Leading::v){std::in_place_index<1>, 14.0f}};
    EXPECT_EQ(read_all<OL>(R"({"Fixed":14})"), OL(fixed));
    EXPECT_EQ(read_all<OL>(R"({"Fixed":14.0})"), OL(fixed));
    EXPECT_EQ(read_all<OL>("null"), OL());
    EXPECT_EQ(schema::to_text(fixed), R"({"Fixed":14.0})");
    EXPECT_EQ(schema::to_text(Leading{decltype(Leading::v){std::in_place_index<0>, 120.0f}}), R"({"Auto":120.0})");
    EXPECT_EQ((Leading{decltype(Leading::v){std::in_place_index<0>, 120.0f}}.distance(10)), 12.0f);
    EXPECT_EQ(fixed.distance(10), 14.0f);

    check<OK>({
        {R"("metrics")", "unknown variant `metrics`, expected one of `Metrics`, `Optical`, `None`"},
        {R"({"Optical":1})", "invalid type: integer `1`, expected unit"},
        {R"({"Metrics":{}})", "invalid type: map, expected unit", kSame, kOk},
        {"2", "expected value", "invalid type: integer `2`, expected string or map"},
    });
    check<OL>({
        {R"("Auto")", "invalid type: unit variant, expected newtype variant"},
        {R"({"Auto":null})", "invalid type: null, expected f32"},
        {R"({"Auto":"120"})", "invalid type: string \"120\", expected f32"},
        {R"({"Auto":1,"Fixed":2})", "expected value", "invalid value: map, expected map with a single key"},
        {R"({"Exact":1})", "unknown variant `Exact`, expected `Auto` or `Fixed`"},
    });
}

TEST(TextSettingEnums, BufferedContentByPosition) {
    EXPECT_EQ(kerning::read_content(one(C::uint(K::U8, 2), C::unit())), KerningMode::None);
    EXPECT_EQ(kerning::read_content(one(C::uint(K::U64, 0), C::map())), KerningMode::Metrics);
    EXPECT_EQ(kerning::read_content(one(str("Optical"), C::map())), KerningMode::Optical);
    auto fixed = Leading::read_content(one(C::uint(K::U8, 1), C::sint(K::I32, 12)));
    ASSERT_TRUE(fixed) << fixed.error();
    EXPECT_EQ(fixed->v.index(), 1u);
    EXPECT_EQ(std::get<1>(fixed->v), 12.0f);
    const struct {
        C in;
        bool leading;
        std::string error;
    } cases[] = {
        {one(C::uint(K::U16, 1), C::unit()), false, "invalid type: integer `1`, expected variant identifier"},
        {one(C::uint(K::U32, 1), C::unit()), false, "invalid type: integer `1`, expected variant identifier"},
        {one(C::character(U'N'), C::unit()), false, "invalid type: character `N`, expected variant identifier"},
        {one(C::uint(K::U8, 3), C::unit()), false, "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        {one(str("Metrics"), C::uint(K::U8, 1)), false, "invalid type: integer `1`, expected unit"},
        {C::uint(K::U8, 1), false, "invalid type: integer `1`, expected string or map"},
        {C::bytes("None"), false, "invalid type: byte array, expected string or map"},
        {one(C::uint(K::U8, 2), C::f64(1)), true, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
        {str("Fixed"), true, "invalid type: unit variant, expected newtype variant"},
        {one(str("Fixed"), C::unit()), true, "invalid type: null, expected f32"},
        {one(str("Fixed"), str("1")), true, "invalid type: string \"1\", expected f32"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.leading ? outcome(Leading::read_content(c.in)) : outcome(kerning::read_content(c.in)), c.error);
}

TEST(TextSettingEnums, GenericValueTree) {
    auto justify = TextAlign::read_generic_tree(one(str("Justify"), C::map({str("last"), str("End"), str("extra"), C::uint(K::U8, 1)})));
    ASSERT_TRUE(justify) << justify.error();
    EXPECT_EQ(std::get<text_align::Justify>(justify->v).last, LastLineAlign::End);
    EXPECT_EQ(last_line_align::read_generic_tree(str("Justify")), LastLineAlign::Justify);
    EXPECT_EQ(vertical_align::read_generic_tree(str("Justify")), VerticalAlign::Justify);
    EXPECT_EQ(break_mode::read_generic_tree(one(C::uint(K::U16, 3), C::unit())), BreakMode::KeepAll);
    EXPECT_EQ(outcome(kerning::read_generic_tree(one(C::character(U'N'), C::unit()))),
              "Unknown variant N. Expected one of Metrics, Optical, None");
    auto fixed = Leading::read_generic_tree(one(str("Fixed"), C::uint(K::U64, 12)));
    ASSERT_TRUE(fixed) << fixed.error();
    EXPECT_EQ(std::get<1>(fixed->v), 12.0f);
    auto edges = KeepTogether::read_generic_tree(one(str("Edges"), C::map({str("first"), C::uint(K::U8, 2), str("last"), C::uint(K::U64, 1)})));
    ASSERT_TRUE(edges) << edges.error();
    EXPECT_EQ(std::get<keep_together::Edges>(edges->v), (keep_together::Edges{2, 1}));

    const struct {
        std::string got;
        std::string error;
    } cases[] = {
        {outcome(TextAlign::read_generic_tree(str("Justify"))),
         "Invalid type unit variant. Expected struct variant"},
        {outcome(TextAlign::read_generic_tree(one(str("Justify"), C::map()))),
         "Missing field last"},
        {outcome(TextAlign::read_generic_tree(one(str("Justify"), C::seq({str("End")})))),
         "Invalid type sequence. Expected struct variant"},
        {outcome(TextAlign::read_generic_tree(one(C::uint(K::U32, 4), C::unit()))),
         "Invalid value integer `4`. Expected variant index 0 <= i < 4"},
        {outcome(TextAlign::read_generic_tree(str("justify"))),
         "Unknown variant justify. Expected one of Start, Center, End, Justify"},
        {outcome(KeepTogether::read_generic_tree(one(str("Edges"), C::map({str("first"), C::uint(K::U8, 2), str("last"), C::uint(K::U16, 300)})))),
         "Invalid value integer `300`. Expected u8"},
        {outcome(KeepTogether::read_generic_tree(one(str("Edges"), C::map({str("last"), C::uint(K::U8, 1)})))),
         "Missing field first"},
        {outcome(KeepTogether::read_generic_tree(one(str("Edges"), C::map({str("0"), C::uint(K::U8, 1)})))),
         "Missing field first"},
        {outcome(KeepTogether::read_generic_tree(one(str("All"), C::uint(K::U8, 0)))),
         "Invalid type integer `0`. Expected unit"},
        {outcome(Leading::read_generic_tree(str("Auto"))),
         "Invalid type unit variant. Expected newtype variant"},
        {outcome(Leading::read_generic_tree(one(str("Auto"), str("x")))),
         "Invalid type string \"x\". Expected f32"},
        {outcome(Leading::read_generic_tree(one(C::uint(K::U8, 2), C::f64(1)))),
         "Invalid value integer `2`. Expected variant index 0 <= i < 2"},
        {outcome(kerning::read_generic_tree(one(C::uint(K::U8, 3), C::unit()))),
         "Invalid value integer `3`. Expected variant index 0 <= i < 3"},
        {outcome(vertical_align::read_generic_tree(C::seq())),
         "Invalid type sequence. Expected string or map"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.error);

    // "None" is a different position in each enumeration.
    EXPECT_EQ(KeepTogether::variant_from_string("None"), 0u);
    EXPECT_EQ(KeepTogether::variant_from_string("Edges"), 2u);
    EXPECT_EQ(kerning::read_generic_tree(str("None")), KerningMode::None);
    EXPECT_EQ(outcome(KeepTogether::variant_from_string("edges")),
              "unknown variant `edges`, expected one of `None`, `All`, `Edges`");
}

// ---------------------------------------------------------------------------------------
// Blend modes and thread purposes

TEST(BlendModes, EveryNameRoundTrips) {
    for (std::size_t i = 0; i < 16; ++i) {
        const auto mode = static_cast<BlendMode>(i);
        const std::string name(blend_mode::name(mode));
        EXPECT_EQ(read_all<BlendMode>("\"" + name + "\""), mode);
        EXPECT_EQ(schema::to_text(mode), "\"" + name + "\"");
        EXPECT_EQ(blend_mode::from_name(name), mode);
        EXPECT_EQ(blend_mode::read_generic_tree(C::string(name)), mode);
    }
    EXPECT_EQ(read_all<BlendMode>(R"({"Overlay":null})"), BlendMode::Overlay);
    EXPECT_EQ(blend_mode::from_name("Hue"), BlendMode::Hue);
}

TEST(BlendModes, RefusedForms) {
    const std::string unknown = ", expected " + kBlendNames;
    check<BlendMode>({
        {R"("colorDodge")", "unknown variant `colorDodge`" + unknown},
        {R"("color-dodge")", "unknown variant `color-dodge`" + unknown},
        {R"("Color Dodge")", "unknown variant `Color Dodge`" + unknown},
        {R"(" Hue")", "unknown variant ` Hue`" + unknown},
        {R"({"Overlay":true})", "invalid type: boolean `true`, expected unit"},
        {R"({"Overlay":null,"Screen":null})", "expected value", "invalid value: map, expected map with a single key"},
        {"15", "expected value", "invalid type: integer `15`, expected string or map"},
        {"null", "expected value", "invalid type: null, expected string or map"},
        {"[\"Screen\"]", "expected value", "invalid type: sequence, expected string or map"},
    });
    EXPECT_EQ(outcome(blend_mode::from_name("hue")), "unknown variant `hue`" + unknown);
    const struct {
        C in;
        std::string error;
    } generic[] = {
        {one(str("Screen"), C::unit()), ""},
        {one(C::uint(K::U8, 2), C::unit()), ""},
        {one(C::uint(K::U32, 2), C::unit()), ""},
        {one(C::character(U'X'), C::unit()), "Unknown variant X. Expected one of Normal, Multiply, Screen, Overlay, Darken, "
                                              "Lighten, ColorDodge, ColorBurn, HardLight, SoftLight, Difference, "
                                              "Exclusion, Hue, Saturation, Color, Luminosity"},
        {one(C::bytes("Screen"), C::unit()), ""},
        {one(C::uint(K::U64, 16), C::unit()), "Invalid value integer `16`. Expected variant index 0 <= i < 16"},
        {one(C::sint(K::I32, 2), C::unit()), "Invalid type integer `2`. Expected variant identifier"},
        {one(str("Screen"), C::uint(K::U8, 1)), "Invalid type integer `1`. Expected unit"},
        {C::map({str("Screen"), C::unit(), str("Hue"), C::unit()}), "Invalid value map. Expected map with a single key"},
        {C::map(), "Invalid value map. Expected map with a single key"},
        {C::uint(K::U8, 3), "Invalid type integer `3`. Expected string or map"},
        {C::character(U'H'), "Invalid type character `H`. Expected string or map"},
        {C::bytes("Hue"), "Invalid type byte array. Expected string or map"},
    };
    for (const auto& c : generic) {
        auto r = blend_mode::read_generic_tree(c.in);
        EXPECT_EQ(outcome(r), c.error);
        if (r) {
            EXPECT_EQ(*r, BlendMode::Screen);
        }
    }
}

TEST(BlendModes, FieldWriterInEveryFamily) {
    struct Rec {
        std::uint64_t id = 3;
        BlendMode blend = BlendMode::Luminosity;
    };
    auto write = [](json::Emitter& e, const void* o) {
        const Rec& r = *static_cast<const Rec*>(o);
        return e.begin_object() && e.key("id") && e.u64(r.id) && blend_mode::write_field(e, r.blend) &&
               prop::write_field(e, Prop::StrokeReveal) && e.end_object();
    };
    const Rec rec;
    const std::string compact = R"({"id":3,"blend":"Luminosity","prop":"StrokeReveal"})";
    EXPECT_EQ(schema::write_compact_erased(write, &rec), compact);
    EXPECT_EQ(schema::write_pretty_erased(write, &rec),
              "{\n  \"id\": 3,\n  \"blend\": \"Luminosity\",\n  \"prop\": \"StrokeReveal\"\n}");
    EXPECT_EQ(schema::write_library_erased(write, &rec), compact);
    auto count = schema::count_project_erased(write, &rec);
    ASSERT_TRUE(count);
    ASSERT_EQ(*count, compact.size());
    std::string sized(*count, '\0');
    ASSERT_TRUE(schema::write_sized_erased(write, &rec, sized.data(), sized.size()));
    EXPECT_EQ(sized, compact);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(schema::write_fd_erased(write, &rec, fileno(file)));
    std::rewind(file);
    std::string from_file(compact.size() + 1, '\0');
    from_file.resize(std::fread(from_file.data(), 1, from_file.size(), file));
    std::fclose(file);
    EXPECT_EQ(from_file, compact);
}

TEST(ThreadPurposes, Names) {
    EXPECT_EQ(schema::from_text<ThreadPurpose>(R"("Learn")"), ThreadPurpose::Learn);
    EXPECT_EQ(schema::from_text<ThreadPurpose>(R"({"Create":null})"), ThreadPurpose::Create);
    EXPECT_EQ(schema::to_text(ThreadPurpose::Create), R"("Create")");
    EXPECT_EQ(text_error<ThreadPurpose>(R"("learn")"), "unknown variant `learn`, expected `Learn` or `Create`");
    EXPECT_EQ(text_error<ThreadPurpose>("0"), "expected value");
}

// ---------------------------------------------------------------------------------------
// Effect stacks

TEST(FilterStacks, ShortFormsAndDefaults) {
    EXPECT_EQ(read_all<FilterStack>("{}"), FilterStack{});
    EXPECT_EQ(read_all<FilterStack>("[]"), FilterStack{});
    EXPECT_EQ(read_all<FilterStack>(R"({"items":[]})"), FilterStack{});
    EXPECT_EQ(read_all<FilterStack>("[true]"), (FilterStack{true, true, {}}));
    EXPECT_EQ(read_all<FilterStack>("[false,false]"), (FilterStack{false, false, {}}));
    EXPECT_EQ(read_all<FilterStack>(R"({"enabled":false})"), (FilterStack{false, false, {}}));
    EXPECT_EQ(schema::to_text(FilterStack{}), R"({"enabled":true,"items":[]})");
    EXPECT_EQ(schema::to_text(read_all<FilterStack>(R"({"legacy_composite":false,"enabled":true})")),
              R"({"enabled":true,"items":[]})");
    EXPECT_EQ(schema::to_text(FilterStack{true, false, {}}), R"({"legacy_composite":true,"enabled":false,"items":[]})");

    const std::string two = R"({"items":[{"Offset":{"dx":1,"dy":2}},{"Blur":{"std":3}}]})";
    const FilterStack s = read_all<FilterStack>(two);
    ASSERT_EQ(s.items.size(), 2u);
    EXPECT_EQ(s.items[0].v.index(), 6u);
    EXPECT_EQ(s.items[1].v.index(), 0u);
    EXPECT_EQ(schema::to_text(s), R"({"enabled":true,"items":[{"Offset":{"dx":1.0,"dy":2.0}},{"Blur":{"std":3.0}}]})");
}

TEST(FilterStacks, Errors) {
    const std::string kinds =
        "one of `Blur`, `Shadow`, `InnerShadow`, `OuterGlow`, `InnerGlow`, `ColorOverlay`, `Offset`, `Morphology`, "
        "`Saturate`, `HueRotate`, `Brightness`, `Contrast`, `Invert`, `ColorMatrix`, `Turbulence`, `Displacement`, "
        "`DarivUzodu`";
    check<FilterStack>({
        {"[false,true,[],1]", "trailing characters", "invalid length 4, expected fewer elements in array",
         "invalid length 4, expected 3 elements in sequence"},
        {R"({"enabled":null})", "invalid type: null, expected a boolean"},
        {R"({"legacy_composite":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"items":null})", "invalid type: null, expected a sequence"},
        {R"({"items":{}})", "invalid type: map, expected a sequence"},
        {R"({"enabled":true,"enabled":true})", "duplicate field `enabled`", kOk, "duplicate field `enabled`"},
        {R"({"items":["Blur"]})", "invalid type: unit variant, expected struct variant"},
        {R"({"items":["DarivUzodu"]})", "invalid type: unit variant, expected newtype variant"},
        {R"({"items":["Glow"]})", "unknown variant `Glow`, expected " + kinds},
        {R"({"items":[{"Blur":{"std":1},"Offset":{"dx":1,"dy":1}}]})", "expected value",
         "invalid value: map, expected map with a single key"},
        {R"({"items":[3]})", "expected value", "invalid type: integer `3`, expected string or map"},
        {R"({"items":[{"Blur":{}}]})", "missing field `std`"},
        {R"({"items":[{"Blur":{"std":1}},{"Blur":{"std":"x"}}]})", "invalid type: string \"x\", expected f32"},
        {"7", "invalid type: integer `7`, expected struct FilterStack"},
    });
}

TEST(FilterStacks, FieldWritersCountWhatTheyWrite) {
    FilterStack stack{true, true, {Fx{fx::Blur{2}}, Fx{fx::InnerShadow{BlendMode::Multiply, 0.5f, 0, 1, 2, 3, Rgba{1, 2, 3, 4}}},
                                   Fx{DarivUzodu{}}}};
    struct Holder {
        const FilterStack* stack;
    } h{&stack};
    auto counting = [](json::Emitter& e, const void* o) {
        return e.begin_object() && e.key("id") && e.u64(1) &&
               FilterStack::serialize_counting(e, *static_cast<const Holder*>(o)->stack) && e.end_object();
    };
    auto sized = [](json::Emitter& e, const void* o) {
        return e.begin_object() && e.key("id") && e.u64(1) &&
               FilterStack::serialize_sized(e, *static_cast<const Holder*>(o)->stack) && e.end_object();
    };
    const std::string want = R"({"id":1,"filters":)" + schema::to_text(stack) + "}";
    EXPECT_NE(want.find(R"("filters":{"legacy_composite":true,"enabled":true,"items":[{"Blur":{"std":2.0}},)"
                        R"({"InnerShadow":{"blend":"Multiply","opacity":0.5,"choke":0.0,"dx":1.0,"dy":2.0,"blur":3.0,)"
                        R"("color":{"r":1,"g":2,"b":3,"a":4}}},{"DarivUzodu":{"ior":2.0,"chromatic":0.13,)"),
              std::string::npos)
        << want;
    auto count = schema::count_project_erased(counting, &h);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, want.size());
    std::string out(*count, '\0');
    ASSERT_TRUE(schema::write_sized_erased(sized, &h, out.data(), out.size()));
    EXPECT_EQ(out, want);
    auto items = [](json::Emitter& e, const void* o) {
        return Fx::serialize_items_sized(e, static_cast<const FilterStack*>(o)->items);
    };
    EXPECT_EQ(schema::write_compact_erased(items, &stack), schema::to_text(stack.items));
}

// ---------------------------------------------------------------------------------------
// Effect records on the plug-in road

TEST(EffectFields, KeysOfTheGenericValueTree) {
    EXPECT_EQ(pos(Fx::deserialize_offset_field(C::uint(K::U8, 1))), 1);
    EXPECT_EQ(pos(Fx::deserialize_offset_field(C::uint(K::U16, 2))), -1);
    EXPECT_EQ(pos(Fx::deserialize_shadow_field(str("knockout"))), 2);
    EXPECT_EQ(pos(Fx::deserialize_shadow_field(C::bytes("color"))), 7);
    EXPECT_EQ(pos(Fx::deserialize_blur_field(str("radius"))), -1);
    EXPECT_EQ(pos(Fx::deserialize_hue_rotate_field(C::character(U'x'))), -1);
    EXPECT_EQ(pos(Fx::deserialize_inner_glow_field(str("source"))), 5);
    EXPECT_EQ(pos(Fx::deserialize_dariv_uzodu_field(str("falloff"))), 9);
    EXPECT_EQ(pos(Fx::deserialize_dariv_uzodu_field(C::uint(K::U64, 10))), -1);
    EXPECT_EQ(pos(Fx::deserialize_turbulence_field(str("seed"))), 3);
    EXPECT_EQ(pos(Fx::deserialize_displacement_field(str("y_ch"))), 2);
    EXPECT_EQ(outcome(Fx::deserialize_offset_field(C::sint(K::I8, -1))),
              "Invalid type integer `-1`. Expected field identifier");
    EXPECT_EQ(outcome(Fx::deserialize_offset_field(C::boolean(true))),
              "Invalid type boolean `true`. Expected field identifier");
    EXPECT_EQ(outcome(Fx::deserialize_offset_field(C::unit())), "Invalid type unit value. Expected field identifier");

    const std::string glow = "blend";
    const std::vector<std::uint8_t> bytes(glow.begin(), glow.end());
    EXPECT_EQ(pos(Fx::visit_outer_glow_field("blend")), 3);
    EXPECT_EQ(pos(Fx::visit_outer_glow_field_bytes(bytes)), 3);
    EXPECT_EQ(pos(Fx::visit_inner_glow_field_bytes(bytes)), 3);
    EXPECT_EQ(pos(Fx::visit_inner_glow_field("choke")), 1);
    EXPECT_EQ(pos(Fx::visit_outer_glow_field("choke")), -1);
    EXPECT_EQ(pos(Fx::visit_outer_glow_field_value_tree("Blend")), -1);
    EXPECT_EQ(pos(Fx::visit_inner_glow_field_value_tree("source")), 5);
    const std::string oct = "octaves";
    EXPECT_EQ(pos(Fx::visit_turbulence_field_bytes(std::vector<std::uint8_t>(oct.begin(), oct.end()))), 2);

    EXPECT_EQ(pos(fx::InnerShadow::field_index("dx")), 3);
    EXPECT_EQ(pos(fx::InnerShadow::field_index("Opacity")), -1);
    EXPECT_EQ(pos(fx::InnerShadow::field_index(std::uint64_t{3})), 3);
    EXPECT_EQ(pos(fx::InnerShadow::field_index(std::uint64_t{7})), -1);
}

TEST(EffectFields, GlassColourMatrixAndGlowSources) {
    std::vector<C> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back(C::f64(i + 1));
    auto glass = DarivUzodu::deserialize_value_tree(C::seq(eleven));
    ASSERT_TRUE(glass) << glass.error();
    EXPECT_EQ(glass->ior, 1.0f);
    EXPECT_EQ(glass->falloff, 10.0f);
    auto partial = DarivUzodu::deserialize_value_tree(C::map({str("split"), C::uint(K::U8, 1), str("nope"), C::seq()}));
    ASSERT_TRUE(partial) << partial.error();
    DarivUzodu want;
    want.split = 1;
    EXPECT_EQ(*partial, want);
    EXPECT_EQ(outcome(DarivUzodu::deserialize_value_tree(C::f64(1))),
              "Invalid type floating point `1.0`. Expected struct DarivUzodu");
    EXPECT_EQ(outcome(DarivUzodu::deserialize_value_tree(
                  C::map({str("ior"), C::f64(1), C::uint(K::U8, 0), C::f64(2)}))),
              "Duplicate field ior");

    auto matrix = [](int n) {
        std::vector<C> v;
        for (int i = 0; i < n; ++i) v.push_back(C::f32(static_cast<float>(i)));
        return C::seq(v);
    };
    auto m21 = Fx::deserialize_color_matrix_values(matrix(21));
    ASSERT_TRUE(m21) << m21.error();
    EXPECT_EQ((*m21)[19], 19.0f);
    EXPECT_EQ(outcome(Fx::deserialize_color_matrix_values(matrix(19))), "Invalid length 19. Expected an array of length 20");
    EXPECT_EQ(outcome(Fx::deserialize_color_matrix_values(str("x"))),
              "Invalid type string \"x\". Expected an array of length 20");
    // The document roads keep their length error for a 21st number.
    std::string values = "[0";
    for (int i = 1; i < 21; ++i) values += ",0";
    EXPECT_EQ(text_error<Fx>(R"({"ColorMatrix":{"values":)" + values + "]}}"), "trailing characters");
    EXPECT_EQ(tree_error<Fx>(R"({"ColorMatrix":{"values":)" + values + "]}}"),
              "invalid length 21, expected fewer elements in array");


    const C seq = C::seq({str("Center"), one(C::uint(K::U8, 0), C::unit()), str("Rim")});
    std::size_t next = 0;
    EXPECT_EQ(glow(glow_source::next_seq_element(seq, next)), static_cast<int>(GlowSource::Center));
    EXPECT_EQ(glow(glow_source::next_seq_element(seq, next)), static_cast<int>(GlowSource::Edge));
    EXPECT_EQ(outcome(glow_source::next_seq_element(seq, next)), "Unknown variant Rim. Expected one of Edge, Center");
    EXPECT_EQ(glow(glow_source::next_seq_element(seq, next)), -1);

    // An inner glow given by position reads its source from the sixth element.
    auto g = schema::from_generic<Fx>(one(str("InnerGlow"), C::map({str("blur"), C::f64(1), str("color"),
                                                                     C::seq({C::uint(K::U8, 1), C::uint(K::U8, 2),
                                                                             C::uint(K::U8, 3), C::uint(K::U8, 4)}),
                                                                     C::uint(K::U8, 5), str("Center")})));
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(std::get<fx::InnerGlow>(g->v).source, GlowSource::Center);
}

TEST(EffectFields, InnerShadowForms) {
    const std::string four = R"({"InnerShadow":{"dx":1,"dy":2,"blur":3,"color":)" + kColor + "}}";
    const Fx f = read_all<Fx>(four);
    const auto& s = std::get<fx::InnerShadow>(f.v);
    EXPECT_EQ(s.blend, BlendMode::Normal);
    EXPECT_EQ(s.opacity, 1.0f);
    EXPECT_EQ(s.choke, 0.0f);
    EXPECT_EQ(schema::to_text(f), R"({"InnerShadow":{"blend":"Normal","opacity":1.0,"choke":0.0,"dx":1.0,"dy":2.0,)"
                                  R"("blur":3.0,"color":{"r":1,"g":2,"b":3,"a":4}}})");
    const std::string len = "invalid length 3, expected struct variant Fx::InnerShadow with 7 elements";
    check<Fx>({
        {R"({"InnerShadow":{"dx":1,"dy":2,"color":)" + kColor + "}}", "missing field `blur`"},
        {R"({"InnerShadow":{"dy":2,"blur":1}})", "missing field `dx`"},
        {R"({"InnerShadow":{"DX":1,"dy":2,"blur":1,"color":)" + kColor + "}}", "missing field `dx`"},
        {R"({"InnerShadow":{"Opacity":0.5,"dx":1,"dy":2,"blur":1,"color":)" + kColor + "}}", kOk},
        {R"({"InnerShadow":["Multiply",0.5,1]})", len, "invalid type: sequence, expected struct variant", len},
        {R"({"InnerShadow":[]})", len, "invalid type: sequence, expected struct variant", len},
        {R"({"InnerShadow":["Multiply",0.5,1,1,2,3]})", "invalid length 6, expected struct variant Fx::InnerShadow with 7 elements",
         "invalid type: sequence, expected struct variant",
         "invalid length 6, expected struct variant Fx::InnerShadow with 7 elements"},
        {R"({"InnerShadow":["Multiply",0.5,1,1,2,3,)" + kColor + "]}", kOk, "invalid type: sequence, expected struct variant", kOk},
    });
}

// ---------------------------------------------------------------------------------------
// Export rows, formats, scopes and the catalog

TEST(ExportRows, FormsAndDefaults) {
    const ExportRow row = read_all<ExportRow>(R"({"suffix":"","format":"Png","scale":2,"id":5,"other":[1,{}]})");
    EXPECT_EQ(row.id, 5u);
    EXPECT_EQ(row.scale, 2u);
    EXPECT_FALSE(row.export_resolution || row.export_quality || row.export_variant);
    EXPECT_EQ(schema::to_text(row), R"({"id":5,"scale":2,"format":"Png","suffix":""})");
    EXPECT_EQ(read_all<ExportRow>(R"([5,2,"Png",""])"), row);
    ExportRow full = read_all<ExportRow>(
        R"({"id":1,"scale":1,"format":"Jpeg","suffix":"@1","export_resolution":{"Width":1920},"export_folder":"w",)"
        R"("export_bleed":2,"export_quality":80,"export_variant":{"Gif":null}})");
    EXPECT_EQ(full.export_resolution, (ExportResolution{decltype(ExportResolution::v){std::in_place_index<1>, 1920.0}}));
    EXPECT_EQ(schema::to_text(full),
              R"({"id":1,"scale":1,"format":"Jpeg","suffix":"@1","export_resolution":{"Width":1920.0},"export_folder":"w",)"
              R"("export_bleed":2.0,"export_quality":80,"export_variant":"Gif"})");
    full.export_bleed = -0.0f;
    EXPECT_EQ(schema::to_text(full).find("export_bleed"), std::string::npos);
    EXPECT_EQ(read_all<ExportRow>(R"({"id":1,"scale":1,"format":"Png","suffix":"","export_resolution":null})")
                  .export_resolution,
              std::nullopt);

    check<ExportRow>({
        {R"([7,2,"Jpeg"])", "invalid length 3, expected struct Row with 9 elements"},
        {R"({"id":7,"scale":2,"format":"Jpeg"})", "missing field `suffix`"},
        {R"({"id":7,"scale":2.0,"format":"Jpeg","suffix":""})", "invalid type: floating point `2.0`, expected u32"},
        {R"({"id":-7,"scale":2,"format":"Jpeg","suffix":""})", "invalid value: integer `-7`, expected u64"},
        {R"({"id":7,"scale":1,"format":"png","suffix":""})", "unknown variant `png`, expected " + kFormatNames},
        {R"({"id":7,"scale":1,"format":"Png","suffix":"","export_resolution":"Width"})",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"id":7,"scale":1,"format":"Png","suffix":"","export_resolution":{"Dpi":3}})",
         "unknown variant `Dpi`, expected one of `Scale`, `Width`, `Height`, `Ppi`"},
        {R"({"id":7,"scale":1,"format":"Png","suffix":"","export_quality":300})",
         "invalid value: integer `300`, expected u8"},
        {R"({"id":7,"scale":1,"format":"Png","suffix":"","export_quality":0})", kOk},
        {R"({"id":7,"scale":1,"format":"Png","suffix":"","export_bleed":null})", "invalid type: null, expected f32"},
        {R"({"id":7,"scale":1,"format":"Png","suffix":"","export_variant":"Png24"})",
         "unknown variant `Png24`, expected one of `Png8`, `WebP`, `Gif`"},
        {R"({"id":7,"id":7,"scale":1,"format":"Png","suffix":""})", "duplicate field `id`", kOk, "duplicate field `id`"},
        {R"({"id":7,"scale":1,"format":"Png","suffix":"","export_variant":null,"export_variant":null})",
         "duplicate field `export_variant`", kOk, "duplicate field `export_variant`"},
        {R"([1,1,"Png","",null,"",0,null,null,1])", "trailing characters",
         "invalid length 10, expected fewer elements in array", "invalid length 10, expected 9 elements in sequence"},
    });
    check<std::vector<ExportRow>>({{"null", "invalid type: null, expected a sequence"}, {"[]", kOk}});
}

TEST(ExportRows, CatalogValueRules) {
    auto row = [](ExportFormat f, std::uint32_t scale = 1) {
        ExportRow r;
        r.format = f;
        r.scale = scale;
        return r;
    };
    auto res = [](std::size_t kind, double v) {
        ExportResolution r;
        switch (kind) {
            case 0: r.v.emplace<0>(v); break;
            case 1: r.v.emplace<1>(v); break;
            case 2: r.v.emplace<2>(v); break;
            default: r.v.emplace<3>(v); break;
        }
        return r;
    };
    const std::string collections = "Export collections support 256 assets and 1–16 format rows";
    const std::string rule1 = "Use unique export rows, a scale from 1× to 8× and a portable suffix";
    const std::string rule2 = "Layered and vector export rows use 1×; PNG, JPEG and TIFF support 1×–8×";
    const std::string rule3 = "Export bleed must be between 0 and 1000";
    const std::string rule4 = "Export quality is 1–100 and applies to JPEG rows";
    const std::string rule5 = "PNG-8, WebP and GIF variants apply to PNG rows";
    const std::string size = "Export size must be positive and finite";
    const std::string raster = "Custom export sizes apply to PNG, JPEG and TIFF";
    struct Rule {
        std::vector<ExportRow> rows;
        std::string error;
    };
    ExportRow gif = row(ExportFormat::Png);
    gif.export_variant = ExportVariant::Gif;
    ExportRow jpeg_gif = gif;
    jpeg_gif.format = ExportFormat::Jpeg;
    ExportRow png_quality = gif;
    png_quality.export_quality = 80;
    ExportRow jpeg_quality_gif = jpeg_gif;
    jpeg_quality_gif.export_quality = 80;
    ExportRow jpeg_q = row(ExportFormat::Jpeg);
    auto with = [](ExportRow r, auto f) {
        f(r);
        return r;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Rule> rules = {
        {{}, collections},
        {std::vector<ExportRow>(17, row(ExportFormat::Png)), collections},
        {{gif}, ""},
        {{jpeg_gif}, rule5},
        {{png_quality}, rule4},
        {{jpeg_quality_gif}, rule5},
        {{with(jpeg_q, [](ExportRow& r) { r.export_quality = 0; })}, rule4},
        {{with(jpeg_q, [](ExportRow& r) { r.export_quality = 100; })}, ""},
        {{with(jpeg_q, [](ExportRow& r) { r.export_quality = 200; })}, rule4},
        {{row(ExportFormat::Svg, 2)}, rule2},
        {{row(ExportFormat::Tiff, 8)}, ""},
        {{row(ExportFormat::Png, 9)}, rule1},
        {{row(ExportFormat::Png, 0)}, rule1},
        {{with(row(ExportFormat::Svg), [&](ExportRow& r) { r.export_resolution = res(0, 2); })}, raster},
        {{with(row(ExportFormat::Png), [&](ExportRow& r) { r.export_resolution = res(3, 300); })}, ""},
        {{with(row(ExportFormat::Png), [&](ExportRow& r) { r.export_resolution = res(1, 0); })}, size},
        {{with(row(ExportFormat::Idml), [&](ExportRow& r) { r.export_resolution = res(2, -1); })}, size},
        {{with(row(ExportFormat::Png), [&](ExportRow& r) { r.export_resolution = res(1, INFINITY); })}, size},
        {{row(ExportFormat::Png), with(row(ExportFormat::Jpeg), [](ExportRow& r) { r.suffix = "b"; })}, rule1},
        {{with(row(ExportFormat::Png), [](ExportRow& r) { r.id = 0; })}, rule1},
        {{with(row(ExportFormat::Png), [](ExportRow& r) { r.id = UINT64_MAX - 200001; })}, ""},
        {{with(row(ExportFormat::Png), [](ExportRow& r) { r.id = UINT64_MAX - 200000; })}, rule1},
        {{with(row(ExportFormat::Png), [](ExportRow& r) { r.export_folder = "a/b"; })}, rule1},
        {{with(row(ExportFormat::Png), [](ExportRow& r) { r.export_folder = "out."; })}, rule1},
        {{with(row(ExportFormat::Png), [](ExportRow& r) { r.suffix = "@2x"; })}, ""},
        {{with(row(ExportFormat::Png), [](ExportRow& r) { r.export_bleed = 1000; })}, ""},
        {{with(row(ExportFormat::Png), [](ExportRow& r) { r.export_bleed = 1000.5f; })}, rule3},
        {{with(row(ExportFormat::Png), [](ExportRow& r) { r.export_bleed = -1; })}, rule3},
        {{with(row(ExportFormat::Png), [&](ExportRow& r) { r.export_bleed = nan; })}, rule3},
    };
    for (std::size_t i = 0; i < rules.size(); ++i) {
        Catalog c;
        c.rows = rules[i].rows;
        EXPECT_EQ(outcome(c.validate()), rules[i].error) << "case " << i;
    }
}

TEST(ExportRows, CatalogAssetsAndPrefix) {
    auto asset = [](std::uint64_t id, std::string name, std::vector<ExportObject> objects = {{1, 0}}) {
        return ExportAsset{id, std::move(name), std::move(objects)};
    };
    const std::string names = "Export asset names and identifiers must be unique and portable";
    const std::string refs = "Export assets require 1–1024 distinct artwork references, at most 16384 total";
    struct Rule {
        std::vector<ExportAsset> assets;
        std::string prefix;
        std::string error;
    };
    std::vector<ExportObject> many(1025);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = ExportObject{1, i};
    std::vector<ExportObject> limit(1024);
    for (std::size_t i = 0; i < limit.size(); ++i) limit[i] = ExportObject{1, i};
    std::vector<ExportAsset> sixteen_k;
    for (std::uint64_t i = 1; i <= 16; ++i) sixteen_k.push_back(asset(i, "a" + std::to_string(i), limit));
    std::vector<ExportAsset> over = sixteen_k;
    over.push_back(asset(99, "z"));
    const std::vector<Rule> rules = {
        {{asset(1, "Logo"), asset(2, "Icon")}, "", ""},
        {{asset(1, "Logo"), asset(2, "logo")}, "", names},
        {{asset(1, "\xc3\x84rger"), asset(2, "\xc3\xa4rger")}, "", names},
        {{asset(1, "\xd0\x9b\xd0\xbe\xd0\xb3\xd0\xbe"), asset(2, "\xd0\xbb\xd0\xbe\xd0\xb3\xd0\xbe")}, "", names},
        {{asset(1, "\xc5\x81\xc3\xb3" "d\xc5\xba"), asset(2, "\xc5\x82\xc3\xb3" "d\xc5\xba")}, "", names},
        {{asset(1, "\xc3\xa4"), asset(2, "\xc3\xa5")}, "", ""},
        {{asset(1, "Logo"), asset(1, "Icon")}, "", names},
        {{asset(0, "Logo")}, "", names},
        {{asset(1, "")}, "", names},
        {{asset(1, " Logo")}, "", names},
        {{asset(1, "Lo:go")}, "", names},
        {{asset(1, "Logo", {})}, "", refs},
        {{asset(1, "Logo", {{0, 4}})}, "", refs},
        {{asset(1, "Logo", {{1, 4}, {1, 4}})}, "", refs},
        {{asset(1, "Logo", many)}, "", refs},
        {{asset(1, "Logo", std::vector<ExportObject>(1'000'000, ExportObject{1, 1}))}, "", refs},
        {sixteen_k, "", ""},
        {over, "", refs},
        {{asset(1, "Logo")}, "web-", ""},
        {{asset(1, "Logo")}, std::string(81, 'p'), "Use a portable export prefix of at most 80 bytes"},
        {{asset(1, "Lo:go")}, "bad/", "Use a portable export prefix of at most 80 bytes"},
        {std::vector<ExportAsset>(257, asset(1, "x")), "", "Export collections support 256 assets and 1–16 format rows"},
    };
    for (std::size_t i = 0; i < rules.size(); ++i) {
        Catalog c;
        c.assets = rules[i].assets;
        c.prefix = rules[i].prefix;
        EXPECT_EQ(outcome(c.validate()), rules[i].error) << "case " << i;
    }
    // The document check runs the catalog's.
    Document doc;
    doc.screen_export.rows.clear();
    EXPECT_EQ(outcome(doc.validate()), "Export collections support 256 assets and 1–16 format rows");
}

TEST(ExportRows, PortableFileStems) {
    const struct {
        std::string text;
        bool allow_empty, valid;
    } cases[] = {
        {"", true, true},
        {"", false, false},
        {"Logo@2x", false, true},
        {std::string(80, 'a'), false, true},
        {std::string(81, 'a'), false, false},
        {"é" + std::string(78, 'a'), false, true},
        {"é" + std::string(79, 'a'), false, false},
        {" a", false, false},
        {"a\t", false, false},
        {"a\xc2\xa0", false, false},
        {"\xe3\x80\x80" "a", false, false},
        {"a b", false, true},
        {"a.", false, false},
        {"a.b", false, true},
        {"a\x7f", false, false},
        {"a\xc2\x85" "b", false, false},
        {"a\x01", false, false},
        {"a/b", false, false},
        {"a\\b", false, false},
        {"a:b", false, false},
        {"a*b", false, false},
        {"a?b", false, false},
        {"a\"b", false, false},
        {"a<b", false, false},
        {"a>b", false, false},
        {"a|b", false, false},
        {"\xff", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(export_::is_valid_file_stem(c.text, c.allow_empty), c.valid) << c.text;
    EXPECT_EQ(file_extension(ExportFormat::Jpeg), "jpg");
    EXPECT_EQ(file_extension(ExportFormat::Tiff), "tif");
    EXPECT_EQ(file_extension(ExportFormat::Idml), "idml");
    EXPECT_EQ(file_extension(ExportVariant::WebP), "webp");
}

TEST(ExportCatalog, FormsAndOmission) {
    EXPECT_EQ(read_all<Catalog>("{}"), Catalog{});
    EXPECT_EQ(read_all<Catalog>("[]"), Catalog{});
    const Catalog empty_rows = read_all<Catalog>(R"({"rows":[]})");
    EXPECT_TRUE(empty_rows.rows.empty());
    const Catalog positional = read_all<Catalog>(R"([[],[],"p\"\\\u0001"])");
    EXPECT_TRUE(positional.assets.empty() && positional.rows.empty());
    EXPECT_EQ(positional.prefix, "p\"\\\x01");
    EXPECT_EQ(schema::to_text(positional), R"({"assets":[],"rows":[],"prefix":"p\"\\\u0001"})");
    check<Catalog>({
        {R"(["x"])", "invalid type: string \"x\", expected a sequence"},
        {R"([[],[],"",false,1])", "trailing characters", "invalid length 5, expected fewer elements in array",
         "invalid length 5, expected 4 elements in sequence"},
        {"null", "invalid type: null, expected struct Catalog"},
        {R"({"prefix":null})", "invalid type: null, expected a string"},
        {R"({"export_subfolders":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"whatever":{"a":[1,2,{}]}})", kOk},
    });

    Document doc;
    doc.name = "d";
    EXPECT_EQ(schema::to_text(doc).find("screen_export"), std::string::npos);
    doc.screen_export.export_subfolders = true;
    const std::string with = schema::to_text(doc);
    EXPECT_NE(with.find(R"("screen_export":{"assets":[],"rows":[{"id":1,"scale":1,"format":"Png","suffix":""}],)"
                        R"("prefix":"","export_subfolders":true})"),
              std::string::npos);
    doc.screen_export.export_subfolders = false;
    EXPECT_EQ(schema::to_text(doc).find("screen_export"), std::string::npos);
    doc.screen_export = empty_rows;
    const std::string rows_gone = schema::to_text(doc);
    EXPECT_NE(rows_gone.find(R"("screen_export":{"assets":[],"rows":[],"prefix":""})"), std::string::npos);
    auto back = schema::from_text<Document>(rows_gone);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(back->screen_export.rows.empty());
}

TEST(ExportScopes, Forms) {
    const auto artboard = [](std::uint64_t id) {
        ExportScope s;
        s.v.emplace<1>(id);
        return s;
    };
    EXPECT_EQ(schema::from_text<ExportScope>(R"({"Artboard":42})"), artboard(42));
    EXPECT_EQ(schema::from_text<ExportScope>(R"({"Artboard":18446744073709551615})"), artboard(UINT64_MAX));
    EXPECT_EQ(schema::to_text(artboard(UINT64_MAX)), R"({"Artboard":18446744073709551615})");
    EXPECT_EQ(schema::to_pretty_text(artboard(42)), "{\n  \"Artboard\": 42\n}");
    EXPECT_EQ(schema::from_text<ExportScope>(R"({"Selection":null})")->v.index(), 2u);
    EXPECT_EQ(schema::to_text(*schema::from_text<ExportScope>(R"("Document")")), R"("Document")");
    const std::vector<std::pair<std::string, std::string>> errors = {
        {R"("Artboard")", "invalid type: unit variant, expected newtype variant"},
        {R"({"Artboard":null})", "invalid type: null, expected u64"},
        {R"({"Artboard":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"Artboard":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"Artboard":"1"})", "invalid type: string \"1\", expected u64"},
        {R"({"Selection":0})", "invalid type: integer `0`, expected unit"},
        {R"("Page")", "unknown variant `Page`, expected one of `Document`, `Artboard`, `Selection`"},
        {"{}", "expected value"},
    };
    for (const auto& [in, error] : errors) EXPECT_EQ(text_error<ExportScope>(in), error) << in;
    for (std::size_t i = 0; i < 9; ++i) {
        const auto f = static_cast<ExportFormat>(i);
        EXPECT_EQ(read_all<ExportFormat>(schema::to_text(f)), f);
    }
    EXPECT_EQ(read_all<ExportFormat>(R"({"Psb":null})"), ExportFormat::Psb);
    check<ExportFormat>({{R"("psb")", "unknown variant `psb`, expected " + kFormatNames},
                         {R"({"Psb":1})", "invalid type: integer `1`, expected unit"}});
}

TEST(ExportResolutions, BufferedContent) {
    auto ppi = Resolution::read_content(one(str("Ppi"), C::uint(K::U16, 300)));
    ASSERT_TRUE(ppi) << ppi.error();
    EXPECT_EQ(ppi->v.index(), 3u);
    EXPECT_EQ(std::get<3>(ppi->v), 300.0);
    auto width = Resolution::read_content(one(C::uint(K::U8, 1), C::sint(K::I64, 800)));
    ASSERT_TRUE(width) << width.error();
    EXPECT_EQ(width->v.index(), 1u);
    EXPECT_EQ(std::get<1>(width->v), 800.0);
    const struct {
        C in;
        std::string error;
    } cases[] = {
        {one(str("Ppi"), str("300")), "invalid type: string \"300\", expected f64"},
        {str("Scale"), "invalid type: unit variant, expected newtype variant"},
        {one(C::uint(K::U32, 1), C::f64(800)), "invalid type: integer `1`, expected variant identifier"},
        {one(C::uint(K::U64, 4), C::f64(800)), "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {one(str("Dpi"), C::f64(800)), "unknown variant `Dpi`, expected one of `Scale`, `Width`, `Height`, `Ppi`"},
        {C::map(), "invalid value: map, expected map with a single key"},
        {C::f64(3), "invalid type: floating point `3.0`, expected string or map"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(Resolution::read_content(c.in)), c.error);
    EXPECT_EQ(light_kind::variant_from_string("Spot"), 2u);
    EXPECT_EQ(outcome(light_kind::variant_from_string("spot")),
              "unknown variant `spot`, expected one of `Directional`, `Point`, `Spot`");
    EXPECT_EQ(stroke_cap::variant_from_string("Square"), 2u);
    EXPECT_EQ(outcome(stroke_cap::variant_from_string("Flat")),
              "unknown variant `Flat`, expected one of `Butt`, `Round`, `Square`");
}

// ---------------------------------------------------------------------------------------
// Ruler, grid, colour, guides, filter graphs, tokens and motion properties

TEST(SettingsRecords, RulerForms) {
    const std::string defaults = R"({"origin":{"x":0.0,"y":0.0},"unit":"Pixels","guides_visible":true,"guides_locked":true})";
    EXPECT_EQ(schema::to_text(read_all<RulerSettings>("{}")), defaults);
    EXPECT_EQ(schema::to_text(read_all<RulerSettings>("[]")), defaults);
    const RulerSettings inches = read_all<RulerSettings>(R"({"unit":"Inches","guides_locked":false})");
    EXPECT_EQ(inches, (RulerSettings{Pt{0, 0}, RulerUnit::Inches, true, false}));
    EXPECT_EQ(read_all<RulerSettings>(R"([[10,20],"Points"])"), (RulerSettings{Pt{10, 20}, RulerUnit::Points, true, true}));
    EXPECT_EQ(read_all<RulerSettings>(R"({"unit":{"Millimeters":null}})").unit, RulerUnit::Millimeters);
    const RulerSettings odd{Pt{0.1f, -3.5f}, RulerUnit::Centimeters, false, true};
    EXPECT_EQ(read_all<RulerSettings>(schema::to_text(odd)), odd);
    check<RulerSettings>({
        {R"([[0,0],"Pixels",true,true,1])", "trailing characters", "invalid length 5, expected fewer elements in array",
         "invalid length 5, expected 4 elements in sequence"},
        {R"({"origin":{"x":1}})", "missing field `y`"},
        {R"({"unit":"inches"})", "unknown variant `inches`, expected one of `Pixels`, `Millimeters`, `Centimeters`, "
                                 "`Inches`, `Points`"},
        {R"({"unit":"Feet"})", "unknown variant `Feet`, expected one of `Pixels`, `Millimeters`, `Centimeters`, "
                               "`Inches`, `Points`"},
        {R"({"guides_visible":null})", "invalid type: null, expected a boolean"},
        {"null", "invalid type: null, expected struct RulerSettings"},
    });
    EXPECT_EQ(outcome(schema::from_content<RulerUnit>(one(C::uint(K::U8, 5), C::unit()))),
              "invalid value: integer `5`, expected variant index 0 <= i < 5");
    EXPECT_EQ(schema::from_content<RulerUnit>(one(C::uint(K::U8, 4), C::unit())), RulerUnit::Points);
}

TEST(SettingsRecords, GridForms) {
    const Grid g = read_all<Grid>(R"({"subdivisions":4,"size":8,"snap":true,"visible":false})");
    EXPECT_EQ(schema::to_text(g), R"({"visible":false,"snap":true,"size":8.0,"subdivisions":4})");
    EXPECT_EQ(read_all<Grid>(R"([false,true,8,4])"), g);
    EXPECT_EQ(read_all<Grid>(R"([true,true,10,4294967295])").subdivisions, 4294967295u);
    check<Grid>({
        {R"({"visible":true,"snap":true,"size":10})", "missing field `subdivisions`"},
        {R"({"visible":true,"subdivisions":1})", "missing field `snap`"},
        {R"({"visible":true,"snap":true,"size":10,"subdivisions":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"visible":true,"snap":true,"size":10,"subdivisions":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"visible":true,"snap":true,"size":10,"subdivisions":2.5})",
         "invalid type: floating point `2.5`, expected u32"},
        {R"({"visible":1,"snap":true,"size":10,"subdivisions":2})", "invalid type: integer `1`, expected a boolean"},
        {R"({"visible":true,"snap":true,"size":"10","subdivisions":2})", "invalid type: string \"10\", expected f32"},
        {"[true,true,10]", "invalid length 3, expected struct Grid with 4 elements"},
        {"[true,true,10,1,1]", "trailing characters", "invalid length 5, expected fewer elements in array",
         "invalid length 5, expected 4 elements in sequence"},
        {"\"grid\"", "invalid type: string \"grid\", expected struct Grid"},
    });
    Document doc;
    doc.name = "d";
    std::string text = schema::to_text(doc);
    const auto at = text.find(R"(,"grid":)");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(text.find(R"("ruler":{"origin":{"x":0.0,"y":0.0},"unit":"Pixels","guides_visible":true,"guides_locked":true},"grid":)"),
              std::string::npos);
    text.erase(at, text.find('}', at) - at + 1);
    EXPECT_EQ(text_error<Document>(text), "missing field `grid`");
}

TEST(SettingsRecords, DocumentColourRules) {
    auto profile = [](std::size_t n, const char* space) {
        std::vector<std::uint8_t> p(n, 0);
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
        std::copy_n("acsp", 4, p.begin() + 36);
        std::copy_n(space, 4, p.begin() + 16);
        return p;
    };
    const std::string bad = "Embedded ICC profile is invalid or does not match the document color model";
    const std::string intent = "Invalid document color rendering intent";
    struct Case {
        ColorModel model;
        std::vector<std::uint8_t> icc;
        std::uint32_t intent;
        std::string error;
    };
    auto wrong_size = profile(200, "RGB ");
    wrong_size[3] = 1;
    auto no_magic = profile(200, "RGB ");
    no_magic[36] = 'x';
    const std::vector<Case> cases = {
        {ColorModel::Rgb, {}, 0, ""},
        {ColorModel::Rgb, {}, 3, ""},
        {ColorModel::Rgb, {}, 4, intent},
        {ColorModel::Rgb, profile(128, "RGB "), 0, ""},
        {ColorModel::Cmyk, profile(128, "CMYK"), 3, ""},
        {ColorModel::Cmyk, profile(128, "RGB "), 0, bad},
        {ColorModel::Rgb, profile(128, "RGB "), 9, intent},
        {ColorModel::Rgb, profile(127, "RGB "), 9, bad},
        {ColorModel::Rgb, wrong_size, 0, bad},
        {ColorModel::Rgb, no_magic, 0, bad},
        {ColorModel::Rgb, profile(16'777'216, "RGB "), 0, ""},
        {ColorModel::Rgb, profile(16'777'217, "RGB "), 0, bad},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        DocumentColor c{cases[i].model, SampleDepth::U8, cases[i].icc, cases[i].intent};
        EXPECT_EQ(outcome(c.validate()), cases[i].error) << "case " << i;
    }
    check<DocumentColor>({
        {R"({"depth":"U32"})", "unknown variant `U32`, expected one of `U8`, `U16`, `F32`"},
        {R"({"intent":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"icc_profile":[256]})", "invalid value: integer `256`, expected u8"},
        {R"({"icc_profile":"AAA"})", "invalid type: string \"AAA\", expected a sequence"},
        {R"(["Cmyk","F32",[],1,0])", "trailing characters", "invalid length 5, expected fewer elements in array",
         "invalid length 5, expected 4 elements in sequence"},
    });
    EXPECT_EQ(read_all<DocumentColor>(R"(["Cmyk","F32",[],1])"),
              (DocumentColor{ColorModel::Cmyk, ColorDepth::F32, {}, 1}));
    EXPECT_EQ(outcome(schema::from_content<std::optional<ColorTag>>(one(C::uint(K::U8, 2), C::unit()))),
              "invalid value: integer `2`, expected variant index 0 <= i < 2");
    EXPECT_EQ(outcome(schema::from_content<ColorDepth>(one(C::uint(K::U8, 3), C::unit()))),
              "invalid value: integer `3`, expected variant index 0 <= i < 3");
    EXPECT_EQ(text_error<ColorTag>(R"("Grey")"), "unknown variant `Grey`, expected `Gray` or `Lab`");

    Document doc;
    doc.name = "d";
    doc.color_tag = ColorTag::Lab;
    EXPECT_NE(schema::to_text(doc).find(R"("intent":0},"color_tag":"Lab",)"), std::string::npos);
    doc.color_tag.reset();
    EXPECT_EQ(schema::to_text(doc).find("color_tag"), std::string::npos);
}

TEST(SettingsRecords, GuideLists) {
    using Guides = std::vector<Guide>;
    const Guides g = read_all<Guides>(R"([{"pos":5,"vertical":false},[true,12],{"vertical":true,"pos":120.5,"id":3}])");
    EXPECT_EQ(g, (Guides{{false, 5}, {true, 12}, {true, 120.5f}}));
    EXPECT_EQ(schema::to_text(Guides{{true, 120.5f}, {false, 64}}),
              R"([{"vertical":true,"pos":120.5},{"vertical":false,"pos":64.0}])");
    EXPECT_EQ(read_all<Guides>(schema::to_text(Guides{{true, 0.1f}})), (Guides{{true, 0.1f}}));
    // An unknown key is skipped however deep its value nests, but must still be well-formed.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    EXPECT_EQ(schema::from_text<Guides>(R"([{"note":)" + deep + R"(,"vertical":true,"pos":3}])"), (Guides{{true, 3}}));
    EXPECT_EQ(text_error<Guides>(R"([{"note":[1,],"vertical":true,"pos":3}])"), "trailing comma");
    check<Guides>({
        {R"([{"pos":1}])", "missing field `vertical`"},
        {R"([{}])", "missing field `vertical`"},
        {R"([[true]])", "invalid length 1, expected struct Guide with 2 elements"},
        {R"([[]])", "invalid length 0, expected struct Guide with 2 elements"},
        {R"([[true,1,2]])", "trailing characters", "invalid length 3, expected fewer elements in array",
         "invalid length 3, expected 2 elements in sequence"},
        {R"([{"vertical":true,"pos":null}])", "invalid type: null, expected f32"},
        {R"(["guide"])", "invalid type: string \"guide\", expected struct Guide"},
        {R"([{"vertical":true,"vertical":false,"pos":1}])", "duplicate field `vertical`", kOk,
         "duplicate field `vertical`"},
        {"null", "invalid type: null, expected a sequence"},
    });
}

TEST(SettingsRecords, DesignTokensAndArtboards) {
    const DesignToken t = read_all<DesignToken>(R"({"id":1,"name":"Size","value":{"Number":12}})");
    EXPECT_EQ(schema::to_text(t), R"({"id":1,"name":"Size","value":{"Number":12.0}})");
    EXPECT_EQ(schema::to_text(read_all<DesignToken>(R"([3,"Fill",{"Color":[255,64,0,255]}])")),
              R"({"id":3,"name":"Fill","value":{"Color":{"r":255,"g":64,"b":0,"a":255}}})");
    check<DesignToken>({
        {R"({"id":1,"name":"x","value":{"Color":{"r":256,"g":0,"b":0,"a":255}}})",
         "invalid value: integer `256`, expected u8"},
        {R"({"id":1,"name":"x"})", "missing field `value`"},
        {R"({"id":1,"name":"x","value":"Number"})", "invalid type: unit variant, expected newtype variant"},
        {R"([1,"x"])", "invalid length 2, expected struct DesignToken with 3 elements"},
    });
    Document doc;
    doc.name = "d";
    EXPECT_EQ(schema::to_text(doc).find("layout_tokens"), std::string::npos);
    EXPECT_EQ(outcome(schema::from_content<std::vector<Artboard>>(
                  *json::parse_content(R"([[7,"A1",[0,0],[80,60],0,1]])"))),
              "invalid length 6, expected 5 elements in sequence");
    EXPECT_EQ(read_all<Artboard>(R"([7,"A1",[0,0],[80,60]])").rotation, 0.0f);
}

TEST(SettingsRecords, SvgFilterGraphs) {
    using Graph = std::optional<SvgFilterGraph>;
    const std::string id = "[1,0,0,1,0,0]";
    const Graph g = read_all<Graph>(R"({"definitions":"<d/>","original_definitions":"o","filters":["a","a",""],"x":{},"transform":)" + id + "}");
    ASSERT_TRUE(g);
    EXPECT_EQ(schema::to_text(*g),
              R"({"definitions":"<d/>","original_definitions":"o","filters":["a","a",""],"transform":[1.0,0.0,0.0,1.0,0.0,0.0],"reductions":[]})");
    EXPECT_EQ(read_all<Graph>("null"), Graph());
    check<Graph>({
        {R"({"definitions":null,"original_definitions":"","filters":[],"transform":)" + id + "}",
         "invalid type: null, expected a string"},
        {R"({"definitions":"","original_definitions":"","transform":)" + id + "}", "missing field `filters`"},
        {R"({"definitions":"","original_definitions":"","filters":[],"filters":[],"transform":)" + id + "}",
         "duplicate field `filters`", kOk, "duplicate field `filters`"},
        {R"(["","",[],[1,0,0,1,0]])", "invalid length 5, expected an array of length 6"},
        {R"(["","",[],[1,0,0,1,0,0,0]])", "trailing characters", "invalid length 7, expected fewer elements in array",
         "invalid length 7, expected 6 elements in sequence"},
        {R"(["","",[]])", "invalid length 3, expected struct SvgFilterGraph with 5 elements"},
        {R"(["","",[1],)" + id + "]", "invalid type: integer `1`, expected a string"},
    });
    // Copies share the definitions text until one of them replaces it.
    SvgFilterGraph a = *g;
    SvgFilterGraph b = a;
    EXPECT_TRUE(a.definitions.shares_with(b.definitions));
    b.definitions = Shared<std::string>(std::string("<e/>"));
    EXPECT_EQ(*a.definitions, "<d/>");
}

TEST(SettingsRecords, MotionPropertyNames) {
    const char* names[] = {"X", "Y", "Rotation", "Scale", "Opacity", "StrokeReveal", "FillReveal", "GradientAngle",
                           "Width", "Height", "StrokeWidth", "Fill", "Dash", "Gap", "DashLength"};
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(schema::to_text(static_cast<Prop>(i)), "\"" + std::string(names[i]) + "\"");
        EXPECT_EQ(read_all<Prop>("\"" + std::string(names[i]) + "\""), static_cast<Prop>(i));
    }
    EXPECT_EQ(outcome(schema::from_content<Prop>(one(C::uint(K::U8, 15), C::unit()))),
              "invalid value: integer `15`, expected variant index 0 <= i < 15");
}

// ---------------------------------------------------------------------------------------
// Round trips through every written and read form

namespace {
template <class T>
void round_trip(const T& v) {
    const std::string text = schema::to_text(v);
    auto from_text = schema::from_text<T>(text);
    ASSERT_TRUE(from_text) << text << " -> " << from_text.error();
    EXPECT_TRUE(*from_text == v) << text;
    auto from_tree = schema::from_value<T>(schema::to_value(v));
    ASSERT_TRUE(from_tree) << text << " -> " << from_tree.error();
    EXPECT_TRUE(*from_tree == v) << text;
    auto content = json::parse_content(text);
    ASSERT_TRUE(content);
    auto from_content = schema::from_content<T>(*content);
    ASSERT_TRUE(from_content) << text << " -> " << from_content.error();
    EXPECT_TRUE(*from_content == v) << text;
    auto from_pretty = schema::from_text<T>(schema::to_pretty_text(v));
    ASSERT_TRUE(from_pretty) << from_pretty.error();
    EXPECT_TRUE(*from_pretty == v) << text;
}
}  // namespace

TEST(EnumRecords, RoundTripThroughEveryForm) {
    const Rgba c{9, 8, 7, 6};
    FilterStack stack{true, false, {}};
    std::array<float, 20> m{};
    m[0] = 0.1f;
    m[19] = -2.5f;
    stack.items = {Fx{fx::Blur{0.1f}},
                   Fx{fx::Shadow{BlendMode::Hue, 0.25f, false, 1, 2, 3, 4, c}},
                   Fx{fx::InnerShadow{BlendMode::Color, 0.5f, 1, 2, 3, 4, c}},
                   Fx{fx::OuterGlow{1, 2, c, BlendMode::Screen, 0.75f}},
                   Fx{fx::InnerGlow{1, 2, c, BlendMode::Darken, 0.5f, GlowSource::Center}},
                   Fx{fx::ColorOverlay{c, BlendMode::Luminosity, 0.5f}},
                   Fx{fx::Offset{-1, 1}},
                   Fx{fx::Morphology{true, 2}},
                   Fx{fx::Saturate{0.5f}},
                   Fx{fx::HueRotate{90}},
                   Fx{fx::Brightness{1.5f}},
                   Fx{fx::Contrast{0.5f}},
                   Fx{fx::Invert{1}},
                   Fx{fx::ColorMatrix{m}},
                   Fx{fx::Turbulence{true, 0.05f, 4, 4294967295u}},
                   Fx{fx::Displacement{10, 3, 255}},
                   Fx{DarivUzodu{}}};
    round_trip(stack);

    Catalog catalog;
    catalog.assets = {ExportAsset{3, "Logo \"main\"", {ExportObject{1, 0}, ExportObject{2, 9}}}};
    ExportRow row;
    row.id = 2;
    row.scale = 2;
    row.format = ExportFormat::Png;
    row.suffix = "@2x";
    row.export_resolution = ExportResolution{decltype(ExportResolution::v){std::in_place_index<3>, 72.5}};
    row.export_folder = "hi";
    row.export_bleed = 0.1f;
    row.export_quality = 7;
    row.export_variant = ExportVariant::WebP;
    catalog.rows.push_back(row);
    catalog.prefix = "p-";
    catalog.export_subfolders = true;
    round_trip(catalog);

    round_trip(RulerSettings{Pt{0.1f, -7}, RulerUnit::Millimeters, false, false});
    round_trip(Grid{true, false, 0.1f, 7});
    round_trip(DocumentColor{ColorModel::Cmyk, ColorDepth::U16, {0, 17, 255}, 2});
    round_trip(std::vector<Guide>{{true, 0.1f}, {false, -3}});
    round_trip(DesignToken{4, "Gap", TokenValue{0.5f}});
    round_trip(std::optional<KerningMode>(KerningMode::Optical));
    round_trip(std::optional<Leading>(Leading{decltype(Leading::v){std::in_place_index<1>, 14.5f}}));
    round_trip(TextAlign{text_align::Justify{LastLineAlign::Center}});
    round_trip(KeepTogether{keep_together::Edges{2, 255}});

    // A value tree keeps keys in byte order and widens 32-bit floats exactly.
    EXPECT_EQ(schema::to_text(schema::to_value(Grid{true, false, 0.1f, 7})),
              R"({"size":0.10000000149011612,"snap":false,"subdivisions":7,"visible":true})");
    EXPECT_EQ(schema::to_text(schema::to_value(FilterStack{})), R"({"enabled":true,"items":[]})");
}
