#include "typography/run_face.h"

#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>
#include <vector>

#include "typography/font_fixture.h"
#include "typography/font_registry.h"

using namespace tsr;
namespace tf = tsr::test_fonts;

namespace {

AxisSetting axis(const char (&tag)[5], float value) {
    return {{static_cast<std::uint8_t>(tag[0]), static_cast<std::uint8_t>(tag[1]), static_cast<std::uint8_t>(tag[2]),
             static_cast<std::uint8_t>(tag[3])},
            value};
}

// DejaVu Sans with a variation table: wght 100..900 (400) and wdth 50..200 (100).
std::optional<std::vector<std::uint8_t>> variable_font() {
    auto base = tf::dejavu();
    if (!base) return std::nullopt;
    auto tables = tf::tables_of(*base);
    std::vector<std::uint8_t> fvar;
    for (std::uint32_t v : {1u, 0u, 16u, 2u, 2u, 20u, 0u, 12u}) tf::put16(fvar, v);
    auto axis_record = [&](const char* tag, int min, int def, int max) {
        for (int i = 0; i < 4; ++i) fvar.push_back(static_cast<std::uint8_t>(tag[i]));
        for (int v : {min, def, max}) {
            tf::put16(fvar, static_cast<std::uint32_t>(v));
            tf::put16(fvar, 0);
        }
        tf::put16(fvar, 0);
        tf::put16(fvar, 256);
    };
    axis_record("wght", 100, 400, 900);
    axis_record("wdth", 50, 100, 200);
    tables[font_catalog::table_tag("fvar")] = fvar;
    // FreeType only offers the axes of a TrueType font that also has glyph variations: an
    // empty table will do.
    const auto& maxp = tables[font_catalog::table_tag("maxp")];
    const std::uint32_t glyphs = tf::be16(maxp, 4);
    std::vector<std::uint8_t> gvar;
    for (std::uint32_t v : {1u, 0u, 2u, 0u, 0u, 20u, glyphs, 0u, 0u, 20u + 2 * (glyphs + 1)}) tf::put16(gvar, v);
    gvar.resize(gvar.size() + 2 * (glyphs + 1), 0);
    tables[font_catalog::table_tag("gvar")] = gvar;
    auto out = font_catalog::assemble_sfnt(tf::be32(*base, 0), tables);
    if (!out) return std::nullopt;
    return *out;
}

text::FontBytes shared(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

std::uint16_t glyph_of(const text::FontFace& face, char32_t c) {
    return static_cast<std::uint16_t>(FT_Get_Char_Index(face.ft_face(), c));
}

}  // namespace

TEST(RunFace, CollectionsGiveTheirFirstFace) {
    auto bold = tf::dejavu("DejaVuSans-Bold.ttf");
    auto plain = tf::dejavu();
    if (!bold || !plain) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto face = text::face_with_variations(shared(tf::collection({*bold, *plain})), {});
    ASSERT_TRUE(face.has_value());
    EXPECT_STREQ(face->ft_face()->style_name, "Bold");
    EXPECT_EQ(face->units_per_em(), 2048);
    EXPECT_FALSE(text::face_with_variations(shared({1, 2, 3, 4}), {}).has_value());
    EXPECT_FALSE(text::face_with_variations(nullptr, {}).has_value());
}

TEST(RunFace, VariationSettingsApplyInListOrder) {
    auto font = variable_font();
    if (!font) GTEST_SKIP() << "DejaVu Sans is not installed";
    struct Case {
        AxisSettings settings;
        std::vector<float> coords;
    };
    const std::vector<Case> cases = {
        {{}, {400, 100}},
        {{axis("wght", 700), axis("XXXX", 5)}, {700, 100}},
        {{axis("wght", 300), axis("wdth", 75), axis("wght", 600)}, {600, 75}},
        {{axis("wdth", NAN), axis("wght", INFINITY)}, {400, 100}},
    };
    for (const Case& c : cases) {
        auto face = text::face_with_variations(shared(*font), c.settings);
        ASSERT_TRUE(face.has_value());
        EXPECT_EQ(face->variation_coordinates(), c.coords);
    }
    // A font without axes takes any settings and stays as it is.
    auto plain = text::face_with_variations(shared(*tf::dejavu()), {axis("wght", 700)});
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->variation_coordinates().empty());
}

TEST(RunFace, GlyphOutlineInASourceAtASize) {
    auto bytes = tf::dejavu();
    if (!bytes) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    auto face = text::face_with_variations(shared(*bytes), {});
    const std::uint16_t h = glyph_of(*face, U'H'), o = glyph_of(*face, U'o'), space = glyph_of(*face, U' ');

    auto outline = text::glyph_outline_in(path, {}, 24, h);
    ASSERT_TRUE(outline.has_value());
    EXPECT_FLOAT_EQ(outline->scale, 24.0f / 2048.0f);
    // H is one closed contour of straight lines standing on the baseline.
    ASSERT_FALSE(outline->segments.empty());
    float min_y = 1e9f, max_y = -1e9f;
    for (const auto& s : outline->segments) {
        EXPECT_EQ(s.kind, PathSegmentKind::Line);
        min_y = std::min({min_y, s.pts[0].y, s.pts[1].y});
        max_y = std::max({max_y, s.pts[0].y, s.pts[1].y});
    }
    EXPECT_EQ(min_y, 0.0f);
    EXPECT_EQ(max_y, 1493.0f);
    EXPECT_EQ(outline->segments.front().pts[0], outline->segments.back().end_point());
    for (std::size_t i = 1; i < outline->segments.size(); ++i)
        EXPECT_EQ(outline->segments[i].pts[0], outline->segments[i - 1].end_point());

    auto round = text::glyph_outline_in(path, {}, 0.25f, o);
    ASSERT_TRUE(round.has_value());
    EXPECT_FLOAT_EQ(round->scale, 1.0f / 2048.0f);  // sizes below 1 count as 1
    EXPECT_TRUE(std::any_of(round->segments.begin(), round->segments.end(),
                            [](const auto& s) { return s.kind == PathSegmentKind::Quad; }));

    EXPECT_FALSE(text::glyph_outline_in(path, {}, 24, space).has_value());
    const auto salted = shared(tsr::testing::test_font_bytes(path, 401));
    const std::string key = text::project_font_key(*salted);
    EXPECT_FALSE(text::glyph_outline_in(key, {}, 24, h).has_value());
    ASSERT_TRUE(text::register_project_font(key, "Salted", salted).has_value());
    auto registered = text::glyph_outline_in(key, {}, 12, h);
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(registered->segments, outline->segments);
}
