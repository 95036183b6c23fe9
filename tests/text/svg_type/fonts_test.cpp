#include "text/svg_type/fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/svg_type/family_list.h"
#include "typography/font_fixture.h"
#include "typography/font_registry.h"

namespace tsr::svg_type {
namespace {

using test_fonts::collection;
using test_fonts::dejavu;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::array<std::uint8_t, 4> tag(const char* t) {
    return {static_cast<std::uint8_t>(t[0]), static_cast<std::uint8_t>(t[1]), static_cast<std::uint8_t>(t[2]),
            static_cast<std::uint8_t>(t[3])};
}

std::string register_bytes(std::vector<std::uint8_t> bytes) {
    auto key = text::register_project_font(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
    EXPECT_TRUE(key.has_value());
    return key.value_or("");
}

std::size_t faces_named(const FontDatabase& db, std::string_view family) {
    std::size_t n = 0;
    for (const FaceInfo& f : db.faces())
        for (const FamilyName& name : f.families)
            if (name.name == family) {
                ++n;
                break;
            }
    return n;
}

// DejaVu Sans with an `fvar` table of one axis.
std::optional<std::vector<std::uint8_t>> with_axis(const char* axis, float lo, float def, float hi) {
    auto base = dejavu();
    if (!base) return std::nullopt;
    auto tables = test_fonts::tables_of(*base);
    std::vector<std::uint8_t> fvar;
    for (std::uint32_t v : {1u, 0u, 16u, 2u, 1u, 20u, 0u, 8u}) test_fonts::put16(fvar, v);
    for (int i = 0; i < 4; ++i) fvar.push_back(static_cast<std::uint8_t>(axis[i]));
    for (float f : {lo, def, hi}) {
        const auto fx = static_cast<std::uint32_t>(static_cast<std::int32_t>(f * 65536));
        test_fonts::put16(fvar, fx >> 16);
        test_fonts::put16(fvar, fx & 0xffff);
    }
    test_fonts::put16(fvar, 0);
    test_fonts::put16(fvar, 256);
    tables[font_catalog::table_tag("fvar")] = fvar;
    auto out = font_catalog::assemble_sfnt(test_fonts::be32(*base, 0), tables);
    if (!out) return std::nullopt;
    return *out;
}

TEST(SvgTypeFonts, TextFontsLoadUnderTheirOwnKeys) {
    auto plain = dejavu();
    if (!plain) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto salted = *plain;
    salted.insert(salted.end(), 1701, 0);
    const std::string key = register_bytes(salted);
    auto in_tree = *plain;
    in_tree.insert(in_tree.end(), 1702, 0);
    const std::string tree_key = register_bytes(in_tree);

    TypeRun text;
    text.font = kDejaVu;  // a file path
    text.content = "abcdef";
    CharSpan a;
    a.start = 0;
    a.end = 2;
    a.font = key;  // a project key, named twice
    a.font_variations = AxisSettings{{tag("wght"), 700}};
    CharSpan b = a;
    b.start = 2;
    b.end = 4;
    CharSpan missing;
    missing.start = 4;
    missing.end = 6;
    missing.font = "tsrtype:00000000000000000000000000000000";  // never registered
    text.spans = {a, b, missing};
    SvgText svg;
    svg.root = TextNode{text_node::Element{
        "text",
        {{"font-family", "'" + tree_key + "', \"Plain Family\", serif"}},
        {TextNode{text_node::Characters{6}}}}};
    text.svg_text = svg;

    FontDatabase db;
    load_text_fonts(text, db);
    EXPECT_EQ(db.faces().size(), 3u);
    EXPECT_EQ(faces_named(db, kDejaVu), 1u);
    EXPECT_EQ(faces_named(db, key), 1u);
    EXPECT_EQ(faces_named(db, tree_key), 1u);
    EXPECT_EQ(faces_named(db, "DejaVu Sans"), 0u);  // every name was replaced by the key
    EXPECT_EQ(faces_named(db, "Plain Family"), 0u);

    const std::vector<std::string> wanted{key};
    const auto found = db.query(wanted, 400, 5, FaceStyle::Normal);
    ASSERT_TRUE(found.has_value());
    const FaceInfo* face = db.face(*found);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->families.front().language, 0x0409);
    ASSERT_NE(face->source.bytes, nullptr);
    EXPECT_EQ(face->source.bytes->size(), salted.size());
}

TEST(SvgTypeFonts, CollectionFacesAnswerToOneKey) {
    auto plain = dejavu();
    auto bold = dejavu("DejaVuSans-Bold.ttf");
    if (!plain || !bold) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto ttc = collection({*plain, *bold});
    ttc.insert(ttc.end(), 17, 0);
    const std::string key = register_bytes(ttc);

    TypeRun text;
    text.font = key;
    FontDatabase db;
    load_text_fonts(text, db);
    ASSERT_EQ(faces_named(db, key), 2u);

    const std::vector<std::string> wanted{key};
    const FaceInfo* heavy = db.face(*db.query(wanted, 700, 5, FaceStyle::Normal));
    const FaceInfo* light = db.face(*db.query(wanted, 400, 5, FaceStyle::Normal));
    EXPECT_EQ(heavy->index, 1u);
    EXPECT_EQ(light->index, 0u);

    // The second face comes back as a file of its own, equal to the bold font's tables.
    auto data = load_face_data(db, heavy->id);
    ASSERT_TRUE(data && data->has_value());
    EXPECT_EQ(test_fonts::tables_of(**data), test_fonts::tables_of(*bold));
}

TEST(SvgTypeFonts, FaceDataFromAFilePath) {
    if (!dejavu()) GTEST_SKIP() << "DejaVu Sans is not installed";
    FontDatabase db;
    const auto ids = db.load_font_file(kDejaVu);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(db.face(ids[0])->source.bytes, nullptr);
    auto data = load_face_data(db, ids[0]);
    ASSERT_TRUE(data && data->has_value());
    EXPECT_EQ(**data, *dejavu());
    EXPECT_FALSE(load_face_data(db, 999).has_value());

    FaceInfo gone = *db.face(ids[0]);
    gone.source.path = "/nonexistent/font.ttf";
    const FaceId id = db.push_face_info(gone);
    EXPECT_FALSE(load_face_data(db, id).has_value());
}

TEST(SvgTypeFonts, ExtractFaceChecksTheDirectory) {
    auto plain = dejavu();
    if (!plain) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string bad = "The selected font has an invalid table directory";
    EXPECT_EQ(extract_face(0, *plain).value(), *plain);
    EXPECT_EQ(extract_face(1, *plain).error(), bad);

    auto ttc = collection({*plain});
    EXPECT_TRUE(extract_face(0, ttc).has_value());
    EXPECT_EQ(extract_face(1, ttc).error(), bad);  // beyond the face count

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    const std::vector<Case> cases = {
        {"header cut short", [](auto& b) { b.resize(10); }},
        {"offset entry missing", [](auto& b) { b.resize(14); }},
        {"directory beyond the data", [](auto& b) { test_fonts::put32_at(b, 12, 0x7fffffff); }},
        {"table beyond the data", [](auto& b) { test_fonts::put32_at(b, 16 + 12 + 12, 0x7fffffff); }},
        {"tag twice", [](auto& b) {
             for (int i = 0; i < 4; ++i) b[16 + 12 + 16 + i] = b[16 + 12 + i];
         }},
    };
    for (const Case& c : cases) {
        auto damaged = ttc;
        c.damage(damaged);
        auto out = extract_face(0, damaged);
        ASSERT_FALSE(out.has_value()) << c.what;
        EXPECT_EQ(out.error(), bad) << c.what;
    }
}

TEST(SvgTypeFonts, AxisTags) {
    auto axis = with_axis("opsz", 14, 14, 72);
    if (!axis) GTEST_SKIP() << "DejaVu Sans is not installed";
    EXPECT_EQ(face_axis_tags(0, *axis), (std::vector<std::array<std::uint8_t, 4>>{tag("opsz")}));
    EXPECT_EQ(face_axis_tags(0, *dejavu()), (std::vector<std::array<std::uint8_t, 4>>{}));
    const std::vector<std::uint8_t> junk(64, 7);
    EXPECT_FALSE(face_axis_tags(0, junk).has_value());
}

TEST(SvgTypeFonts, FaceInstances) {
    auto axis = with_axis("opsz", 14, 14, 72);
    if (!axis) GTEST_SKIP() << "DejaVu Sans is not installed";
    const AxisSettings none;
    struct Case {
        const char* what;
        SpanVariations span;
        float size;
        std::optional<AxisSettings> expected;
    };
    const std::vector<Case> cases = {
        {"small size clamps to the minimum", {none, true}, 12, AxisSettings{{tag("opsz"), 14}}},
        {"large size clamps to the maximum", {none, true}, 90, AxisSettings{{tag("opsz"), 72}}},
        {"size within the axis", {none, true}, 20, AxisSettings{{tag("opsz"), 20}}},
        {"automatic size off", {none, false}, 12, AxisSettings{}},
        {"span's own opsz wins", {{{tag("opsz"), 30}}, true}, 12, AxisSettings{{tag("opsz"), 30}}},
        {"sorted with other axes", {{{tag("wght"), 700}, {tag("wdth"), 80}}, true}, 12,
         AxisSettings{{tag("opsz"), 14}, {tag("wdth"), 80}, {tag("wght"), 700}}},
        {"invalid settings", {{{tag("wght"), std::nanf("")}}, false}, 12, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = face_instance(c.span, c.size, 0, *axis);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->units_per_em, 2048) << c.what;
        EXPECT_EQ(got->variations.entries, *c.expected) << c.what;
    }
    // An axis whose range is upside down adds nothing.
    auto upside_down = with_axis("opsz", 72, 20, 14);
    EXPECT_EQ(face_instance({none, true}, 12, 0, *upside_down)->variations.entries, AxisSettings{});
    EXPECT_FALSE(face_instance({none, true}, 12, 1, *axis).has_value());
}

TEST(SvgTypeFonts, VariationValidation) {
    const std::string limits = "Font axes need at most 64 printable tags with finite coordinates";
    AxisSettings many;
    for (int i = 0; i < 65; ++i)
        many.push_back({{static_cast<std::uint8_t>('a' + i % 26), static_cast<std::uint8_t>('a' + i / 26), 'x', 'x'}, 1});
    struct Case {
        const char* what;
        AxisSettings list;
        std::string error;
    };
    const std::vector<Case> bad = {
        {"65 entries", many, limits},
        {"control byte", {{{'w', 'g', 0x07, 't'}, 1}}, limits},
        {"NaN", {{tag("wght"), std::nanf("")}}, limits},
        {"infinity", {{tag("wght"), std::numeric_limits<float>::infinity()}}, limits},
        {"tag twice", {{tag("wght"), 1}, {tag("wdth"), 2}, {tag("wght"), 3}}, "Font axis tags must be unique"},
    };
    for (const Case& c : bad) EXPECT_EQ(FontVariations::validated(c.list).error(), c.error) << c.what;
    many.pop_back();
    EXPECT_TRUE(FontVariations::validated(many).has_value());
    EXPECT_EQ(FontVariations::validated({{tag("wght"), 700}, {tag("wdth"), 80}})->entries,
              (AxisSettings{{tag("wdth"), 80}, {tag("wght"), 700}}));
}

TEST(SvgTypeFonts, ImportedFaceKeys) {
    auto plain = dejavu();
    if (!plain) GTEST_SKIP() << "DejaVu Sans is not installed";
    EXPECT_EQ(embedded_font_name(), "Embedded SVG font");

    FontDatabase db;
    EXPECT_FALSE(face_font_key(db, 1).has_value());

    auto bytes = *plain;
    bytes.insert(bytes.end(), 1703, 0);
    const auto shared = std::make_shared<const std::vector<std::uint8_t>>(bytes);
    const FaceId id = db.load_font_data(shared).at(0);
    const auto key = face_font_key(db, id);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, text::project_font_key(bytes));
    EXPECT_TRUE(text::is_font_registered(*key));

    // A face already named by a registered key keeps it.
    FaceInfo keyed = *db.face(id);
    keyed.families = {{*key, 0x0409}};
    keyed.source.bytes = std::make_shared<const std::vector<std::uint8_t>>(*plain);
    EXPECT_EQ(face_font_key(db, db.push_face_info(keyed)), *key);

    // Restricted embedding: the family name, or the fallback name without one.
    auto restricted = *plain;
    auto tables = test_fonts::tables_of(restricted);
    auto& os2 = tables[font_catalog::table_tag("OS/2")];
    os2[8] = 0;
    os2[9] = 2;
    auto locked = font_catalog::assemble_sfnt(test_fonts::be32(restricted, 0), tables);
    ASSERT_TRUE(locked.has_value());
    const FaceId locked_id = db.load_font_data(std::make_shared<const std::vector<std::uint8_t>>(*locked)).at(0);
    EXPECT_EQ(face_font_key(db, locked_id), "DejaVu Sans");
    FaceInfo unnamed = *db.face(locked_id);
    unnamed.families.clear();
    EXPECT_EQ(face_font_key(db, db.push_face_info(unnamed)), "Embedded SVG font");
}

TEST(SvgTypeFamilyList, ParsesCssFamilyLists) {
    using E = FamilyListEntry;
    struct Case {
        const char* value;
        std::optional<std::vector<E>> expected;
    };
    const std::vector<Case> cases = {
        {"'A', \"B\"", std::vector<E>{{false, "A"}, {false, "B"}}},
        {"  Open   Sans , SANS-SERIF", std::vector<E>{{false, "Open Sans"}, {true, "sans-serif"}}},
        {"'It\\'s'", std::vector<E>{{false, "It's"}}},
        {"'serif'", std::vector<E>{{false, "serif"}}},
        {"/usr/share/fonts/a.ttf", std::nullopt},
        {"'/usr/share/fonts/a.ttf'", std::vector<E>{{false, "/usr/share/fonts/a.ttf"}}},
        {"A,,B", std::nullopt},
        {"", std::nullopt},
        {"'open", std::nullopt},
        {"inherit", std::nullopt},
        {"12px", std::nullopt},
        {"'A' B", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_family_list(c.value), c.expected) << c.value;
}

TEST(SvgTypeFamilyList, CollectsFamiliesAndSources) {
    const std::string key = "tsrtype:0123456789abcdef0123456789abcdef";
    TextNode root{text_node::Element{
        "text",
        {{"font-family", "'" + key + "', Plain, serif"}},
        {TextNode{text_node::Element{"tspan", {{"font-family", "'/no/such/font.ttf', Other"}}, {}}},
         TextNode{text_node::Element{"tspan", {{"font-family", "'broken"}}, {}}}}}};
    std::set<std::string> families;
    collect_font_families(root, families);
    EXPECT_EQ(families, (std::set<std::string>{key, "Plain", "serif", "/no/such/font.ttf", "Other"}));
    std::set<std::string> sources;
    collect_font_sources(root, sources);
    EXPECT_EQ(sources, std::set<std::string>{key});
}

}  // namespace
}  // namespace tsr::svg_type
