#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <limits>
#include <vector>

#include "document/document.h"
#include "geom/geom.h"
#include "geom/text_bounds.h"
#include "svg/scene.h"
#include "text/composer/compose.h"
#include "text/composer/dejavu_reference.h"
#include "text/metrics/composed_size.h"
#include "text/outline/glyph_path.h"
#include "text/outline/measures.h"
#include "text/outline/outlines.h"
#include "text/outline/paint_groups.h"
#include "text_geometry/glyph_polylines.h"

using namespace tsr;
using namespace tsr::test_shaping;

namespace {

const std::string kNoFont = "tsrtype:00000000000000000000000000000000";

struct Box {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(float x, float y) {
        x0 = std::fmin(x0, x);
        y0 = std::fmin(y0, y);
        x1 = std::fmax(x1, x);
        y1 = std::fmax(y1, y);
    }
};

Box box_of(const text::Polylines& lines) {
    Box b;
    for (const auto& l : lines)
        for (const Pt p : l) b.add(p.x, p.y);
    return b;
}

// The unscaled control box of a character's glyph, read straight from FreeType.
Box font_box(const std::string& path, char32_t c) {
    FT_Library lib;
    FT_Face face;
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, path.c_str(), 0, &face);
    FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE);
    FT_BBox cb;
    FT_Outline_Get_CBox(&face->glyph->outline, &cb);
    Box b;
    b.add(static_cast<float>(cb.xMin), static_cast<float>(cb.yMin));
    b.add(static_cast<float>(cb.xMax), static_cast<float>(cb.yMax));
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return b;
}

Fill solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Fill{Rgba{r, g, b, 255}}; }

class TextOutlines : public DejaVuTest {};

TEST(TextOutlinesWithoutFont, PlaceholderBoxes) {
    struct Case {
        const char* content;
        std::vector<Pt> box;
    };
    const std::vector<Case> cases = {
        {"ab\ncde", {{100, 40}, {116.5f, 40}, {116.5f, 60}, {100, 60}}},
        {"", {{100, 40}, {105.5f, 40}, {105.5f, 50}, {100, 50}}},
        {"ab\n", {{100, 40}, {111, 40}, {111, 60}, {100, 60}}},
    };
    for (const Case& c : cases) {
        TypeRun t = text_in(kNoFont, c.content, 10, {100, 50});
        t.transform = AffineTransform{2, 0, 0, 2, 10, 0};  // not applied to the placeholder
        EXPECT_EQ(text::text_outline_polylines(t), (text::Polylines{c.box})) << c.content;
    }
}

TEST_F(TextOutlines, PlainTextOutlinesSitAtTheGlyphPositions) {
    const float px = 20;
    const TypeRun t = text_in(kSans, "l", px, {10, 50});
    const auto lines = text::text_outline_polylines(t);
    ASSERT_EQ(lines.size(), 1u);
    Reference ref(kSans);
    const float s = px / ref.upem();
    const Box f = font_box(kSans, U'l');
    const Box b = box_of(lines);
    EXPECT_NEAR(b.x0, 10 + f.x0 * s, 1e-3f);
    EXPECT_NEAR(b.x1, 10 + f.x1 * s, 1e-3f);
    EXPECT_NEAR(b.y0, 50 - f.y1 * s, 1e-3f);
    EXPECT_NEAR(b.y1, 50 - f.y0 * s, 1e-3f);

    // The second glyph of "ll" is one advance further right.
    const auto two = text::text_outline_polylines(text_in(kSans, "ll", px, {10, 50}));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(box_of({two[1]}).x0, b.x0 + ref.advance(U'l') * s, 1e-3f);

    // A transform doubles every point and moves it 10 to the right.
    TypeRun moved = t;
    moved.transform = AffineTransform{2, 0, 0, 2, 10, 0};
    const auto mapped = text::text_outline_polylines(moved);
    ASSERT_EQ(mapped.size(), lines.size());
    for (std::size_t i = 0; i < lines[0].size(); ++i) {
        EXPECT_FLOAT_EQ(mapped[0][i].x, 2 * lines[0][i].x + 10);
        EXPECT_FLOAT_EQ(mapped[0][i].y, 2 * lines[0][i].y);
    }

    EXPECT_TRUE(text::text_outline_polylines(text_in(kSans, "", px)).empty());
    EXPECT_TRUE(text::text_outline_polylines(text_in(kSans, "   ", px)).empty());
}

TEST_F(TextOutlines, KindsWithoutALayoutGiveNoOutlines) {
    TypeRun svg = text_in(kSans, "abc", 20);
    svg.svg_text = SvgText{};
    TypeRun on_path = text_in(kSans, "abc", 20);
    on_path.on_path = TextOnPath{};
    TypeRun area = text_in(kSans, "abc", 20);
    area.frame = TextFrame{};
    // SVG type without a source to lay out has no outlines; that is no error.
    EXPECT_TRUE(text::text_outline_polylines(svg).empty());
    ASSERT_TRUE(text::text_outline_polylines_checked(svg).has_value());
    for (const TypeRun* t : {&on_path, &area}) {
        EXPECT_TRUE(text::text_outline_polylines(*t).empty());
        EXPECT_EQ(text::text_outline_polylines_checked(*t).error(), text::kPlacedLayoutUnavailable);
    }
}

// Wrapping text without a matrix: the box from the top of the first line with the composed
// size, joined with the outlines; once the measures are installed, not before.
TEST_F(TextOutlines, WrappedTextBoundsUseComposedSizeAndOutlines) {
    TypeRun t = text_in(kSans, "Wrapped lines of text", 20, {30, 60});
    t.wrap_width = 80;
    const Geom g{geom::Text{t}};
    geom::install_text_measures({});
    const Bounds estimate = g.bounds();
    text::install_text_measures();
    const Bounds b = g.bounds();
    EXPECT_NE(b, estimate);

    const text::ComposedSize size = text::composed_text_size(t);
    ASSERT_GT(size.height, 20);  // it wrapped
    float min_x = 30, min_y = 60 - 0.85f * 20, max_x = 30 + std::max(size.width, 1.0f),
          max_y = min_y + std::max(size.height, 1.0f);
    const auto lines = text::text_outline_polylines(t);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines)
        for (const Pt p : line) {
            min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x), max_y = std::max(max_y, p.y);
        }
    EXPECT_FLOAT_EQ(b.min.x, min_x);
    EXPECT_FLOAT_EQ(b.min.y, min_y);
    EXPECT_FLOAT_EQ(b.max.x, max_x);
    EXPECT_FLOAT_EQ(b.max.y, max_y);

    // With a matrix the composed box does not apply: cached outlines or the estimate.
    TypeRun turned = t;
    turned.transform = AffineTransform{1, 0, 0, 1, 5, 0};
    const Bounds fallback = Geom{geom::Text{turned}}.bounds();
    EXPECT_FLOAT_EQ(fallback.min.x, 30);
    EXPECT_FLOAT_EQ(fallback.min.y, 40);
}

// SVG export lays text out again on its copy: a text written as outlines (vertical text here)
// whose outlines were never kept still reaches the file as its glyph outlines, and the
// document itself is left as it was.
TEST_F(TextOutlines, SvgExportWritesTextAsCurrentOutlines) {
    Document doc;
    doc.width = 200;
    doc.height = 100;
    doc.dpi = 72;
    Layer layer = Layer::with_name("type");
    Style style;
    style.fill.v = Rgba{10, 20, 30, 255};
    // Vertical, which SVG export writes as outlines.
    TypeRun run = text_in(kSans, "Hi", 40, {20, 60});
    run.vertical = true;
    Shape shape = Shape::create(Geom{geom::Text{run}}, std::move(style));
    const std::string id = "tsr-" + std::to_string(shape.id);
    layer.kind.v = LayerKind::Vector{{std::move(shape)}};
    doc.layers.push_back(std::move(layer));

    geom::install_text_measures({});
    const auto before = svg::export_svg(doc);
    ASSERT_TRUE(before) << before.error();
    EXPECT_EQ(before->svg.find("id=\"" + id + "\""), std::string::npos);

    text::install_text_measures();
    const auto after = svg::export_svg(doc);
    ASSERT_TRUE(after) << after.error();
    const std::size_t at = after->svg.find("<path id=\"" + id + "\" d=\"M");
    EXPECT_NE(at, std::string::npos) << after->svg;
    EXPECT_TRUE(std::get<geom::Text>(doc.layers[0].kind.vector()->shapes[0].geom.kind).run->outline_cache.empty());
}

TEST_F(TextOutlines, TheCacheIsCurrentOnlyWhenItMatchesAFreshOutline) {
    Geom g{geom::Text{TypeRun{text_in(kSans, "Ok", 20, {5, 30})}}};
    TypeRun& t = *std::get<geom::Text>(g.kind).run;
    EXPECT_FALSE(TypeRun::outline_cache_is_current(t));
    text::refresh_outline_cache(g);
    EXPECT_FALSE(t.outline_cache.empty());
    EXPECT_TRUE(TypeRun::outline_cache_is_current(t));
    EXPECT_TRUE(text::text_glyph_path(t).has_value());

    TypeRun stale = t;
    stale.outline_cache[0][0].x += 0.5f;
    EXPECT_FALSE(TypeRun::outline_cache_is_current(stale));
    EXPECT_FALSE(text::text_glyph_path(stale).has_value());
    stale = t;
    stale.outline_cache[0][0].x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(TypeRun::outline_cache_is_current(stale));

    // Never current for empty, area, path or SVG type text, whatever the cache holds.
    TypeRun area = t;
    area.frame = TextFrame{};
    TypeRun path = t;
    path.on_path = TextOnPath{};
    TypeRun svg = t;
    svg.svg_text = SvgText{};
    TypeRun empty = text_in(kSans, "", 20);
    for (const TypeRun* x : {&area, &path, &svg, &empty}) EXPECT_FALSE(TypeRun::outline_cache_is_current(*x));

    // Other geometries are left alone.
    Geom rect{geom::Rect{}};
    const Geom before = rect;
    text::refresh_outline_cache(rect);
    EXPECT_EQ(rect, before);
}

TEST_F(TextOutlines, GlyphPathsFollowTheOutlinesAndTurnInColumns) {
    TypeRun t = text_in(kSans, "l", 20, {10, 50});
    t.outline_cache = text::text_outline_polylines(t);
    const auto path = text::text_glyph_path(t);
    ASSERT_TRUE(path.has_value());
    const Box outline = box_of(t.outline_cache);
    EXPECT_NEAR(path->bounds().left(), outline.x0, 1e-3f);
    EXPECT_NEAR(path->bounds().bottom(), outline.y1, 1e-3f);

    // Upright and sideways glyphs are centred on their position; sideways ones are turned.
    const ComposedGlyph plain = (*composer::compose_text(t))[0].glyphs[0];
    const float w = outline.x1 - outline.x0, h = outline.y1 - outline.y0;
    for (std::uint8_t orientation : {1, 2}) {
        SCOPED_TRACE(int{orientation});
        ComposedGlyph g = plain;
        g.x = 40;
        g.y = 70;
        g.orientation = orientation;
        raster::PathBuilder b;
        text::append_glyph_outline(b, t, g);
        const auto p = std::move(b).finish();
        ASSERT_TRUE(p.has_value());
        const float pw = p->bounds().right() - p->bounds().left(), ph = p->bounds().bottom() - p->bounds().top();
        EXPECT_NEAR(pw, orientation == 1 ? w : h, 1e-3f);
        EXPECT_NEAR(ph, orientation == 1 ? h : w, 1e-3f);
        EXPECT_NEAR((p->bounds().left() + p->bounds().right()) / 2, 50, 1e-3f);  // position + origin
        EXPECT_NEAR((p->bounds().top() + p->bounds().bottom()) / 2, 120, 1e-3f);
        // The flattened form agrees.
        const Box pb = box_of(text_geometry::glyph_polylines(t, g));
        EXPECT_NEAR((pb.x0 + pb.x1) / 2, 50, 1e-3f);
        EXPECT_NEAR(pb.x1 - pb.x0, pw, 1e-3f);
    }

    // A glyph standing for an inline object draws nothing.
    TypeRun with_inline = t;
    with_inline.inlines = {InlineSymbol{0, 1, 1, 0}};
    raster::PathBuilder none;
    text::append_glyph_outline(none, with_inline, plain);
    EXPECT_FALSE(std::move(none).finish().has_value());
    EXPECT_TRUE(text_geometry::glyph_polylines(with_inline, plain).empty());
}

TEST_F(TextOutlines, PaintGroupsFollowRunsOfEqualFills) {
    const Fill black = solid(0, 0, 0), red = solid(255, 0, 0);
    TypeRun t = text_in(kSans, "one two six", 20);
    CharSpan r;
    r.start = 4;
    r.end = 7;
    r.fill = HeldFill{red};
    t.spans = {r};
    const auto groups = text::paint_groups(t, black);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].fill, black);
    EXPECT_EQ(groups[1].fill, red);
    EXPECT_EQ(groups[2].fill, black);
    EXPECT_EQ(groups[1].polylines.size(), text::text_outline_polylines(text_in(kSans, "two", 20)).size());

    // Stale cache: closed polygons; current cache: curves of the same glyphs.
    const auto polygons = text::paint_paths(t, black);
    ASSERT_EQ(polygons.size(), 3u);
    for (const auto& p : polygons)
        for (raster::PathVerb v : p.path.verbs()) EXPECT_TRUE(v != raster::PathVerb::Quad && v != raster::PathVerb::Cubic);
    t.outline_cache = text::text_outline_polylines(t);
    const auto curves = text::paint_paths(t, black);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[1].fill, red);
    const auto verbs = curves[0].path.verbs();
    EXPECT_TRUE(std::find(verbs.begin(), verbs.end(), raster::PathVerb::Quad) != verbs.end());

    // Equal fills of different sizes make one group.
    TypeRun sizes = text_in(kSans, "abcd", 20);
    CharSpan a;
    a.start = 0;
    a.end = 2;
    a.fill = HeldFill{red};
    CharSpan b = a;
    b.start = 2;
    b.end = 4;
    b.px = 30;
    sizes.spans = {a, b};
    EXPECT_EQ(text::paint_groups(sizes, black).size(), 1u);
}

TEST_F(TextOutlines, PlacedGlyphsAreGroupedAsTheyAre) {
    const Fill black = solid(0, 0, 0), red = solid(255, 0, 0);
    TypeRun t = text_in(kSans, "abc", 20);
    t.frame = TextFrame{};
    PlacedGlyphLayout placed;
    placed.polylines = {{{0, 0}, {1, 0}, {1, 1}}, {{2, 0}, {3, 0}, {3, 1}}, {{4, 0}, {5, 0}, {5, 1}}};
    placed.paints = {PlacedGlyphPaint{std::nullopt, 0, 1}, PlacedGlyphPaint{HeldFill{black}, 1, 2},
                     PlacedGlyphPaint{HeldFill{red}, 2, 3}};
    t.placed_glyphs = placed;
    const auto groups = text::paint_groups(t, black);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].polylines, (text::Polylines{placed.polylines[0], placed.polylines[1]}));
    EXPECT_EQ(groups[1].fill, red);
    const auto paths = text::paint_paths(t, black);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].path.verbs().size(), 8u);  // two triangles: move, two lines, close
}

TEST_F(TextOutlines, InlineGlyphsJoinGroupsWithoutGeometry) {
    const Fill black = solid(0, 0, 0);
    TypeRun t = text_in(kSans, "a\xEF\xBF\xBC" "b", 20);
    t.inlines = {InlineSymbol{1, 1, 1, 0}};
    const auto groups = text::paint_groups(t, black);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].polylines.size(), text::text_outline_polylines(text_in(kSans, "ab", 20)).size());
}

}  // namespace
