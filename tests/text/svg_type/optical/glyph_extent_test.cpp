// Glyph placement matrices and outline extents of laid-out SVG type, and optical kerns.
#include <gtest/gtest.h>

#include <cmath>

#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/line_spacing/layout_positions.h"
#include "text/svg_type/line_spacing/svg_type_text.h"
#include "text/svg_type/optical/glyph_extent.h"
#include "text/svg_type/optical/optical_kerning.h"
#include "typography/glyph_metrics.h"

namespace tsr::svg_type {
namespace {

Pt map(const GlyphMatrix& m, Pt p) { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }

// A glyph laid out at `position` with one font unit per em and no rotation.
SvgTypeGlyph plain_glyph(Pt position) {
    SvgTypeGlyph g;
    g.units_per_em = 1;
    g.transform = {1, 0, 0, -1, position.x, position.y};  // font units (y up) to user space
    g.position = position;
    g.cluster_terms = {1, 0, 0, 1};
    return g;
}

TEST(GlyphTransformTest, KeepsTheLayoutMatrixUnlessARotatedGlyphIsScaled) {
    SvgTypeGlyph g = plain_glyph({10, 20});
    const GlyphMatrix layout{1, 0, 0, 1, 10, 20};  // em units, y down
    EXPECT_EQ(glyph_transform(g), layout);
    g.inline_factor = 0.5f;
    EXPECT_EQ(glyph_transform(g), layout) << "no rotation";
    g.rotate = 90;
    g.linear = false;
    EXPECT_EQ(glyph_transform(g), layout) << "on a text path";
    g.linear = true;
    // Turned by 90 degrees: the baseline scale is undone and the scale applied along the
    // glyph's own axis, about the pivot: x doubles, y halves.
    const GlyphMatrix m = glyph_transform(g);
    const Pt p = map(m, {1, 1});
    EXPECT_NEAR(p.x, 10 + 2, 1e-5);
    EXPECT_NEAR(p.y, 20 + 0.5, 1e-5);
    const Pt pivot = map(m, {0, 0});
    EXPECT_NEAR(pivot.x, 10, 1e-5);
    EXPECT_NEAR(pivot.y, 20, 1e-5);
}

class OutlineExtentTest : public testing::SvgTypeTextTest {};

TEST_F(OutlineExtentTest, MeasuresTheOuterCrossingsOfAnO) {
    const TypeRun t = lines_text({{10, 50, "o"}}, 40);
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    const SvgTypeGlyph* o = glyph_at(*layout, 0);
    ASSERT_NE(o, nullptr);
    // The ink box of the outline as placed.
    TypeRun face;
    face.font = *o->font_key;
    const auto outline = metrics::glyph_outline(face, o->glyph_id);
    ASSERT_FALSE(outline->empty());
    const GlyphMatrix m = glyph_transform(*o);
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (const auto& polygon : *outline)
        for (Pt p : polygon) {
            const Pt q = map(m, p);
            left = std::min(left, q.x), right = std::max(right, q.x);
            top = std::min(top, q.y), bottom = std::max(bottom, q.y);
        }
    const SvgTypeGlyph* glyphs[] = {o};
    const auto middle = outline_extent_at(glyphs, {1, 0}, {0, 1}, (top + bottom) / 2);
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->min, left, 0.05);
    EXPECT_NEAR(middle->max, right, 0.05);
    // Along the opposite axis the coordinates turn round.
    const auto reversed = outline_extent_at(glyphs, {-1, 0}, {0, 1}, (top + bottom) / 2);
    ASSERT_TRUE(reversed);
    EXPECT_NEAR(reversed->min, -right, 0.05);
    EXPECT_FALSE(outline_extent_at(glyphs, {1, 0}, {0, 1}, top - 1)) << "above the glyph";
    EXPECT_FALSE(outline_extent_at({}, {1, 0}, {0, 1}, 40));
}

class OpticalKerningTest : public testing::SvgTypeTextTest {
protected:
    std::map<std::uint64_t, float> kerns(TypeRun t, std::vector<CharSpan> spans) {
        const auto layout = layout_type_run(t);  // laid out before the spans ask for kerning
        EXPECT_TRUE(layout);
        if (!layout) return {};
        t.spans = std::move(spans);
        const std::u32string content(t.content.begin(), t.content.end());  // ASCII
        return optical_kerns(t, 0, content, *layout, layout_positions(*layout));
    }
    static CharSpan optical(std::uint64_t start, std::uint64_t end) {
        CharSpan s;
        s.start = start;
        s.end = end;
        s.kerning = KerningMode::Optical;
        return s;
    }
};

TEST_F(OpticalKerningTest, KernsPairsWithinTheLimit) {
    const auto k = kerns(lines_text({{0, 50, "AVo o"}}, 20), {optical(0, 5)});
    ASSERT_TRUE(k.contains(1));
    // A and V overlap in their gaps: drawn closer, never by more than 0.15 em.
    EXPECT_LT(k.at(1), 0.0f);
    EXPECT_GE(k.at(1), -0.15f * 20);
    EXPECT_FALSE(k.contains(0)) << "nothing before the first character";
    EXPECT_FALSE(k.contains(3)) << "a space is never kerned";
    EXPECT_FALSE(k.contains(4)) << "the character after a space is never kerned";
}

TEST_F(OpticalKerningTest, OnlyOpticalSpansAndPairsInOneChunk) {
    EXPECT_TRUE(kerns(lines_text({{0, 50, "AV"}}, 20), {}).empty());
    // The span covers only A: V, the kerned character, is not optical.
    EXPECT_TRUE(kerns(lines_text({{0, 50, "AV"}}, 20), {optical(0, 1)}).empty());
    // A quote high above a full stop: no scan line has ink on both sides.
    EXPECT_TRUE(kerns(lines_text({{0, 50, "'."}}, 20), {optical(0, 2)}).empty());
    // Same baseline, but V starts a chunk of its own.
    EXPECT_TRUE(kerns(lines_text({{0, 50, "A"}, {14, 50, "V"}}, 20), {optical(0, 2)}).empty());
}

}  // namespace
}  // namespace tsr::svg_type
