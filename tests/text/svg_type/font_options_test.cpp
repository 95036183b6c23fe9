// The shared font database of SVG parses and the face selection through fc-match.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/test_font.h"
#include "text/svg_type/font_options.h"
#include "typography/font_registry.h"

namespace tsr::svg_type {
namespace {

FontRequest request(std::vector<FamilyListEntry> families, std::uint16_t weight = 400, FaceStyle style = FaceStyle::Normal) {
    FontRequest r;
    r.families = std::move(families);
    r.weight = weight;
    r.style = style;
    return r;
}

TEST(SvgTypeFontSelection, PatternsEscapeNamesAndNameWeightAndSlant) {
    EXPECT_EQ(fc_match_pattern(request({{false, "A:B-c"}, {false, R"(x\y,=z)"}}, 700, FaceStyle::Italic)),
              R"(A\:B\-c,x\\y\,\=z:weight=bold:slant=italic)");
    const std::pair<std::uint16_t, std::string_view> weights[] = {
        {100, "thin"},   {149, "thin"},     {150, "extralight"}, {300, "light"}, {400, "regular"},
        {500, "medium"}, {600, "demibold"}, {749, "bold"},       {800, "extrabold"}, {900, "black"}};
    for (const auto& [w, name] : weights)
        EXPECT_EQ(fc_match_pattern(request({{false, "F"}}, w)), "F:weight=" + std::string(name) + ":slant=roman") << w;
    EXPECT_EQ(fc_match_pattern(request({{false, "F"}}, 400, FaceStyle::Oblique)), "F:weight=regular:slant=oblique");
}

TEST(SvgTypeFontSelection, KnownAndGenericFamiliesNeverAskFcMatch) {
    FontDatabase db;
    FaceInfo face;
    face.families = {{"Mixed Case Sans"}};
    const FaceId id = db.push_face_info(face);
    int fallback_calls = 0;
    const FaceSelector fallback = [&](const FontRequest& r, const FontDatabase& d) {
        ++fallback_calls;
        return default_select_font(r, d);
    };
    const std::uint64_t runs = fc_match_runs();
    EXPECT_EQ(select_font(request({{false, "mixed case SANS"}}), db, fallback), id);
    EXPECT_EQ(select_font(request({{false, "Unknown Family"}, {true, "serif"}}), db, fallback), std::nullopt);
    EXPECT_EQ(fc_match_runs(), runs);
    EXPECT_EQ(fallback_calls, 2);

    // An unknown family asks once per pattern; the answer (or its absence) is kept.
    const auto unknown = request({{false, "Tessarine No Such Family 1"}});
    (void)select_font(unknown, db, fallback);
    (void)select_font(unknown, db, fallback);
    EXPECT_EQ(fc_match_runs(), runs + 1);
}

TEST(SvgTypeFontSelection, DefaultSelectionResolvesGenericFamilies) {
    FontDatabase db;
    FaceInfo a;
    a.families = {{"Body Serif"}};
    const FaceId serif = db.push_face_info(a);
    FaceInfo b;
    b.families = {{"Body Serif"}};
    b.weight = 700;
    const FaceId bold = db.push_face_info(b);
    db.set_generic(GenericFamily::Serif, "Body Serif");
    EXPECT_EQ(default_select_font(request({{true, "serif"}}), db), serif);
    EXPECT_EQ(default_select_font(request({{false, "Nope"}, {true, "serif"}}, 700), db), bold);
    EXPECT_EQ(default_select_font(request({{true, "monospace"}}), db), std::nullopt);
    EXPECT_EQ(db.generic(GenericFamily::Monospace), "Courier New");
}

TEST(SvgTypeFontDatabase, SharedUntilAFontFileIsAdded) {
    const FontOptions a = build_font_database();
    const std::uint64_t builds = font_database_builds();
    const FontOptions b = build_font_database();
    ASSERT_TRUE(a.database);
    EXPECT_EQ(a.database, b.database);
    EXPECT_EQ(font_database_builds(), builds);
    EXPECT_FALSE(b.fallback(U'x', *b.database));
    // Each generic family is the database default or a family some face carries.
    for (GenericFamily g : {GenericFamily::Serif, GenericFamily::SansSerif, GenericFamily::Monospace}) {
        const std::string& name = a.database->generic(g);
        bool carried = false;
        for (const FaceInfo& f : a.database->faces())
            for (const FamilyName& n : f.families) carried = carried || n.name == name;
        EXPECT_TRUE(carried || name == "Times New Roman" || name == "Arial" || name == "Courier New") << name;
    }

    const auto font = testing::system_test_font();
    if (!font) GTEST_SKIP() << "no font on this machine";
    const test_support::TempDir dir("tsr-svg-type-fonts");
    const std::string added = (dir / "Added.ttf").string();
    std::filesystem::copy_file(*font, added);
    text::add_font_file({"Added", added});
    const FontOptions c = build_font_database();
    EXPECT_NE(c.database, a.database);
    EXPECT_EQ(font_database_builds(), builds + 1);
    bool found = false;
    for (const FaceInfo& f : c.database->faces()) found = found || (f.source.path && *f.source.path == added);
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tsr::svg_type
