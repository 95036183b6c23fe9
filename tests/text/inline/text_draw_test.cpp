#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "compositor/shapes.h"
#include "compositor/support.h"
#include "document/shape.h"
#include "raster/draw.h"
#include "text/composer/compose.h"
#include "text/composer/dejavu_reference.h"
#include "text/inline/text_draw.h"
#include "text/outline/outlines.h"

using namespace tsr;
using namespace tsr::test_shaping;

namespace {

constexpr std::uint32_t kW = 160, kH = 90;

Shape text_shape(std::string content, float px = 40, Pt origin = {10, 60}) {
    TypeRun run;
    run.font = kSans;
    run.content = std::move(content);
    run.px = px;
    run.origin = origin;
    Style style;
    style.fill.v = Rgba{0, 0, 0, 255};
    return Shape::create(Geom{geom::Text{std::move(run)}}, std::move(style));
}

const TypeRun& run_of(const Shape& s) { return *std::get<geom::Text>(s.geom.kind).run; }
TypeRun& run_of(Shape& s) { return *std::get<geom::Text>(s.geom.kind).run; }

// Solid colours as they are, everything else black: enough to tell runs apart.
inline_::TextDrawOptions options() {
    inline_::TextDrawOptions o;
    o.paint = [](const Fill& fill, const Geom&) {
        raster::Paint p;
        if (const auto* c = std::get_if<Rgba>(&fill.v)) p.shader = raster::Shader::solid(raster::Color::from_rgba8(c->r, c->g, c->b, c->a));
        return p;
    };
    return o;
}

raster::Pixmap blank() { return std::move(*raster::Pixmap::create(kW, kH)); }

raster::Pixmap drawn(const Shape& s, const inline_::TextDrawOptions& o = options()) {
    auto p = blank();
    auto done = inline_::draw_text(p, s, o);
    EXPECT_TRUE(done) << done.error();
    return p;
}

// The glyph outlines filled independently of the text renderer.
raster::Path outline_path(const TypeRun& run) {
    raster::PathBuilder b;
    for (const auto& line : text::text_outline_polylines(run)) {
        b.move_to(line[0].x, line[0].y);
        for (std::size_t i = 1; i < line.size(); ++i) b.line_to(line[i].x, line[i].y);
        b.close();
    }
    return *std::move(b).finish();
}

std::vector<std::uint8_t> alpha(const raster::Pixmap& p) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < p.height(); ++y)
        for (std::uint32_t x = 0; x < p.width(); ++x) out.push_back(p.pixel(x, y).a);
    return out;
}

std::uint64_t ink(const raster::Pixmap& p) {
    std::uint64_t sum = 0;
    for (std::uint8_t a : alpha(p)) sum += a;
    return sum;
}

class TextDraw : public DejaVuTest {};

TEST_F(TextDraw, FillCoverageIsTheGlyphOutlines) {
    struct Case {
        const char* content;
        float rotation;
        std::optional<AffineTransform> transform;
        bool vertical = false;
        std::optional<float> wrap = std::nullopt;
    };
    const Case cases[] = {
        {"Hag", 0, std::nullopt},
        {"W\u00e9", 0, AffineTransform{1, 0, 0.3f, 1, 5, 0}},
        {"Ty", 0.4f, std::nullopt},
        {"ab", 0, std::nullopt, true},
        {"wrap me", 0, std::nullopt, false, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Shape s = text_shape(c.content, c.wrap ? 20 : 40, c.vertical ? Pt{80, 20} : Pt{10, 60});
        s.rotation = c.rotation;
        run_of(s).transform = c.transform;
        run_of(s).vertical = c.vertical;
        run_of(s).wrap_width = c.wrap;
        const auto got = drawn(s);
        ASSERT_GT(ink(got), 255u * 200);

        auto want = blank();
        const Bounds b = s.geom.bounds();
        const auto turn = raster::Transform::rotate_about(c.rotation, (b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2);
        raster::fill_path(want, outline_path(run_of(s)), raster::Paint{}, raster::FillRule::NonZero,
                          c.rotation != 0 ? turn : raster::Transform{});
        EXPECT_EQ(alpha(got), alpha(want));
    }
}

TEST_F(TextDraw, SpansWithTheirOwnFillPaintAsRuns) {
    Shape s = text_shape("HH");
    CharSpan red;
    red.start = 0;
    red.end = 1;
    red.fill = HeldFill(Fill{Rgba{255, 0, 0, 255}});
    run_of(s).spans.push_back(red);
    const auto got = drawn(s);
    const ComposedLayout layout = composer::compose_text(run_of(s));
    ASSERT_EQ((*layout)[0].glyphs.size(), 2u);
    const float split = run_of(s).origin.x + (*layout)[0].glyphs[1].x;
    std::uint64_t red_ink = 0, black_ink = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const auto px = got.pixel(x, y);
            if (px.a == 0) continue;
            if (x + 1 < split) {
                EXPECT_EQ(px.g, 0);
                EXPECT_EQ(px.r, px.a) << x << "," << y;
                red_ink += px.a;
            } else if (x > split + 1) {
                EXPECT_EQ(px.r, 0) << x << "," << y;
                black_ink += px.a;
            }
        }
    EXPECT_GT(red_ink, 255u * 100);
    EXPECT_GT(black_ink, 255u * 100);
    // Together the runs cover exactly what the plain text covers.
    Shape plain = text_shape("HH");
    EXPECT_EQ(alpha(got), alpha(drawn(plain)));
}

TEST_F(TextDraw, StrokeIsItsOwnPassWithAlignment) {
    Shape s = text_shape("O");
    s.style.fill.v = Fill::None{};
    Stroke stroke;
    stroke.width = 2;
    stroke.color = {0, 0, 255, 255};
    s.style.stroke = stroke;
    const auto centred = drawn(s);

    auto want = blank();
    raster::Stroke params;
    params.width = 2;
    raster::stroke_path(want, outline_path(run_of(s)), raster::Paint{}, params, {});
    EXPECT_EQ(alpha(centred), alpha(want));

    // Inside: within the glyph only; outside: never within it.
    Shape filled = text_shape("O");
    const auto glyph = alpha(drawn(filled));
    for (auto alignment : {StrokeAlignment::Inside, StrokeAlignment::Outside}) {
        s.style.stroke->alignment = alignment;
        const auto a = alpha(drawn(s));
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            total += a[i];
            if (alignment == StrokeAlignment::Inside) {
                EXPECT_LE(a[i], glyph[i] + 1) << i;
            } else {
                EXPECT_LE(a[i], 256 - glyph[i]) << i;
            }
        }
        EXPECT_GT(total, 255u * 50);
    }
}

TEST_F(TextDraw, FillRevealShowsTheBottomOfTheText) {
    for (const bool runs : {false, true}) {
        SCOPED_TRACE(runs ? "painted as runs" : "one fill");
        Shape s = text_shape("HH");
        if (runs) {
            CharSpan red;
            red.start = 0;
            red.end = 1;
            red.fill = HeldFill(Fill{Rgba{255, 0, 0, 255}});
            run_of(s).spans.push_back(red);
        }
        const auto full = drawn(s);
        const auto box = inline_::text_shape_bounds(s);
        ASSERT_TRUE(box);
        const float mid = (box->min.y + box->max.y) / 2;

        auto o = options();
        o.fill_reveal = 0.5f;
        const auto half = drawn(s, o);
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                if (y + 1 < mid) EXPECT_EQ(half.pixel(x, y).a, 0) << x << "," << y;
                // The band's side edges meet the outermost glyph edges; inside them nothing differs.
                const bool inner = x > box->min.x + 1 && x + 1 < box->max.x;
                if (y > mid + 1 && inner) EXPECT_EQ(half.pixel(x, y).a, full.pixel(x, y).a) << x << "," << y;
            }
        o.fill_reveal = 0;
        EXPECT_EQ(ink(drawn(s, o)), 0u);
    }
}

TEST_F(TextDraw, StrokeRevealDrawsPartOfTheOutline) {
    Shape s = text_shape("I");
    s.style.fill.v = Fill::None{};
    Stroke stroke;
    stroke.width = 2;
    stroke.color = {0, 0, 0, 255};
    s.style.stroke = stroke;
    const std::uint64_t full = ink(drawn(s));
    auto o = options();
    o.stroke_reveal = 0.5f;
    const std::uint64_t half = ink(drawn(s, o));
    EXPECT_GT(half, full * 4 / 10);
    EXPECT_LT(half, full * 6 / 10);
    o.stroke_reveal = 0;
    EXPECT_EQ(ink(drawn(s, o)), 0u);
}

TEST(PartialOutline, FollowsTheClosedOutlineFromItsFirstPoint) {
    const std::vector<std::vector<Pt>> square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    EXPECT_EQ(inline_::partial_outline(square, 0.5f), (std::vector<std::vector<Pt>>{{{0, 0}, {10, 0}, {10, 10}}}));
    EXPECT_EQ(inline_::partial_outline(square, 0.25f + 0.125f),
              (std::vector<std::vector<Pt>>{{{0, 0}, {10, 0}, {10, 5}}}));
    // The closing edge counts; two contours share the length in order.
    const std::vector<std::vector<Pt>> two{{{0, 0}, {10, 0}}, {{0, 20}, {10, 20}}};
    EXPECT_EQ(inline_::partial_outline(two, 0.75f),
              (std::vector<std::vector<Pt>>{{{0, 0}, {10, 0}, {0, 0}}, {{0, 20}, {10, 20}}}));
    EXPECT_TRUE(inline_::partial_outline(square, 0).empty());
}

TEST_F(TextDraw, InlineSymbolSitsAboveTheBaselineAtItsGlyph) {
    Shape s = text_shape("a\uFFFCb", 40, {10, 100});
    TypeRun& run = run_of(s);
    run.inlines.push_back(InlineSymbol{1, 7, 1, 0});
    InlineBox box;
    box.anchor = 1;
    box.width = 20;
    box.height = 20;
    box.size = 40;
    box.artwork.push_back(InlineArtworkItem{HeldFill(Fill{Rgba{255, 0, 0, 255}}), {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}});
    run.inline_sizes.push_back(box);
    s.style.fill.v = Fill::None{};  // only the symbol
    auto target = std::move(*raster::Pixmap::create(kW, 120));
    ASSERT_TRUE(inline_::draw_text(target, s, options()));
    const ComposedLayout layout = composer::compose_text(run);
    const auto& glyphs = (*layout)[0].glyphs;
    const auto at = std::find_if(glyphs.begin(), glyphs.end(), [](const ComposedGlyph& g) { return g.char_index == 1; });
    ASSERT_NE(at, glyphs.end());
    const auto x = static_cast<std::uint32_t>(std::lround(run.origin.x + at->x + 10));
    EXPECT_EQ(target.pixel(x, 75).a, 0);
    EXPECT_EQ(target.pixel(x, 77), (raster::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(target.pixel(x, 95), (raster::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(target.pixel(x, 97).a, 0);

    // Without measured boxes no symbol is drawn.
    run.inline_sizes.clear();
    auto empty = std::move(*raster::Pixmap::create(kW, 120));
    ASSERT_TRUE(inline_::draw_text(empty, s, options()));
    EXPECT_EQ(ink(empty), 0u);
}

TEST_F(TextDraw, KindsWithoutALayoutAreRefused) {
    Shape svg = text_shape("x");
    run_of(svg).svg_text.emplace();
    auto p = blank();
    EXPECT_EQ(inline_::draw_text(p, svg, options()).error(), inline_::kSvgTypeNotRendered);

    Shape framed = text_shape("x");
    run_of(framed).frame.emplace();
    EXPECT_EQ(inline_::draw_text(p, framed, options()).error(), inline_::kPlacedTextNotRendered);
    // Area text that keeps its placed glyphs draws them.
    PlacedGlyphLayout placed;
    placed.polylines = {{{20, 20}, {60, 20}, {60, 60}, {20, 60}}};
    placed.paints = {PlacedGlyphPaint{std::nullopt, 0, 1}};
    run_of(framed).placed_glyphs = placed;
    ASSERT_TRUE(inline_::draw_text(p, framed, options()));
    EXPECT_EQ(p.pixel(40, 40), (raster::Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(p.pixel(70, 40).a, 0);
    EXPECT_EQ(ink(p), 255u * 40 * 40);
}

// Through the compositor: a document with text renders, and a text drawn offscreen (half
// opacity) is as large as its glyphs.
TEST_F(TextDraw, DocumentsWithTextRenderThroughTheCompositor) {
    Shape s = text_shape("Hamburg", 30, {5, 50});
    s.style.fill.v = Rgba{255, 255, 255, 255};
    Document doc = test::empty_document(kW, kH);
    Layer layer = Layer::with_name("text");
    layer.kind.v = LayerKind::Vector{{s}};
    doc.layers.push_back(layer);
    auto full = test::render_stack(doc, kW, kH);
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(alpha(*full), alpha(drawn(s)));

    std::get<LayerKind::Vector>(doc.layers.back().kind.v).shapes[0].opacity = 0.5f;
    auto faded = test::render_stack(doc, kW, kH);
    ASSERT_TRUE(faded) << faded.error();
    const auto a = alpha(*full), b = alpha(*faded);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i] > 0, b[i] > 0) << i % kW << "," << i / kW;
        EXPECT_NEAR(b[i], a[i] / 2.0, 1.5);
    }

    // SVG type text is refused with a clear reason instead of being left out.
    std::get<geom::Text>(std::get<LayerKind::Vector>(doc.layers.back().kind.v).shapes[0].geom.kind).run->svg_text.emplace();
    auto refused = test::render_stack(doc, kW, kH);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), inline_::kSvgTypeNotRendered);
}

}  // namespace
