// SVG type laid out through the SVG parser: the source, the layout pass, the shared memo and
// the paint-stripped trees.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "document/style.h"
#include "support/test_font.h"
#include "text/svg_type/support/type_text.h"
#include "svg/render.h"
#include "geom/geom.h"
#include "text/outline/measures.h"
#include "text/outline/outlines.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/paint_stripped.h"
#include "text/svg_type/layout/type_source.h"
#include "typography/font_registry.h"

namespace tsr::svg_type {
namespace {

using svg_type_fixture::chars;
using svg_type_fixture::element;

class SvgTypeLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto f = testing::system_test_font();
        if (!f) GTEST_SKIP() << "no font on this machine";
        font = f->string();
    }

    // A text object whose SVG type names `font` and lays `content` out at 20 px.
    TypeRun make_text(std::string content, std::vector<TextNode> children = {}) {
        return svg_type_fixture::text_at_20px(font, std::move(content), {{"x", "0"}, {"y", "20"}}, std::move(children));
    }
    static std::uint64_t count(std::string_view s) { return svg_type_fixture::character_count(s); }

    std::string font;
};

TEST_F(SvgTypeLayoutTest, SourceWrapsTheMarkupWithPlacementAndDefinitions) {
    TypeRun t = make_text("a<b");
    t.svg_text->viewport = {100, 20.5f};
    t.svg_text->definitions = R"x(<linearGradient id="g"><stop offset="0"/></linearGradient><script>x</script>)x";
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->starts_with(R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")x"
                                    R"x( width="100" height="20.5" overflow="visible" text-rendering="geometricPrecision"><defs>)x"))
        << *source;
    EXPECT_NE(source->find(R"x(<g transform="matrix(1 0 0 1 0 0)"><text fill="#000000" fill-opacity="1")x"), std::string::npos)
        << *source;
    EXPECT_NE(source->find("linearGradient"), std::string::npos);
    EXPECT_EQ(source->find("script"), std::string::npos);
    EXPECT_NE(source->find(">a&lt;b</text></g></svg>"), std::string::npos) << *source;

    // Definitions that are not XML are dropped; the text still has a source.
    t.svg_text->definitions = "<unclosed";
    EXPECT_NE(svg_type_source(t)->find("<defs></defs>"), std::string::npos);

    // A base size below 0.001 divides by 0.001; the transform and origin place the tree.
    t.svg_text->base_px = 0;
    t.px = 0.002f;
    t.origin = {5, 6};
    t.transform = AffineTransform{1, 0, 0, 1, 10, 0};
    EXPECT_NE(svg_type_source(t)->find("matrix(2 0 0 2 15 6)"), std::string::npos) << *svg_type_source(t);

    t.svg_text.reset();
    EXPECT_FALSE(svg_type_source(t));
    EXPECT_FALSE(layout_type_run(t));
}

TEST_F(SvgTypeLayoutTest, SpansAreWrittenAsStyledPieces) {
    TypeRun t = make_text("abcd");
    CharSpan s;
    s.start = 1;
    s.end = 3;
    s.px = 20;
    s.tracking = 50;
    s.fill = HeldFill(Fill{Rgba{255, 0, 0, 128}});
    s.kerning = KerningMode::Optical;
    t.spans = {s};
    const std::string markup = write_text_markup(t, 0, 4);
    EXPECT_NE(markup.find(R"x(a<tspan font-size="20" fill="rgba(255,0,0,0.502)" fill-opacity="1" letter-spacing="1")x"
                          R"x( style="font-kerning:none;font-feature-settings:&apos;kern&apos; 0;">bc</tspan>d</text>)x"),
              std::string::npos)
        << markup;
    // A range cutting through the leaf writes only its characters, but all elements.
    EXPECT_EQ(write_text_markup(t, 3, 4).find("bc"), std::string::npos);
    EXPECT_NE(write_text_markup(t, 3, 4).find(">d</text>"), std::string::npos);
}

TEST_F(SvgTypeLayoutTest, GradientFillsAreDefinedOnceInTheTextsSpace) {
    TypeRun t = make_text("abcdef");
    t.origin = {10, 0};
    Fill gradient{fill::Linear{{0, 0}, {1, 0}, Rgba{255, 0, 0, 255}, Rgba{0, 0, 255, 255}}};
    for (std::uint64_t i = 0; i < 3; ++i) {
        CharSpan s;
        s.start = 2 * i;
        s.end = 2 * i + 1;
        s.fill = HeldFill(gradient);
        t.spans.push_back(s);
    }
    CharSpan solid;
    solid.start = 5;
    solid.end = 6;
    solid.fill = HeldFill(Fill{Rgba{0, 255, 0, 255}});
    t.spans.push_back(solid);
    t = set_text_fill(t, gradient);
    t.outline_cache = {{{10, 0}, {50, 0}, {50, 20}}};
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    const std::string id = range_paint_id(gradient);
    std::size_t defined = 0;
    for (std::size_t at = source->find("id=\"" + id + "\""); at != std::string::npos; at = source->find("id=\"" + id + "\"", at + 1))
        ++defined;
    EXPECT_EQ(defined, 1u) << *source;
    EXPECT_EQ(source->find("<linearGradient", source->find("<linearGradient") + 1), std::string::npos);
    // The gradient runs across the outlines in document space, mapped back by the inverse
    // of the placement (a translation by the origin).
    EXPECT_NE(source->find(R"x(gradientTransform="matrix(1 0 0 1 -10 0)")x"), std::string::npos) << *source;
    EXPECT_NE(source->find(R"x(x1="10" y1="0" x2="50" y2="0")x"), std::string::npos) << *source;
    // The gradient-filled text draws red at its left and blue at its right.
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->runs[0].second.fill);  // a gradient span has no solid fill in its run
    ASSERT_TRUE(layout->runs[5].second.fill);
    auto pm = raster::Pixmap::create(200, 40);
    svg::render_tree(*layout->tree, {}, *pm);
    std::optional<raster::Rgba8> leftmost;
    bool bluish = false;
    for (std::uint32_t x = 0; x < 200; ++x)
        for (std::uint32_t y = 0; y < 40; ++y) {
            const auto p = pm->pixel(x, y);
            if (p.a < 200) continue;
            if (!leftmost) leftmost = p;
            bluish = bluish || p.b > p.r + 60;
        }
    ASSERT_TRUE(leftmost);
    EXPECT_GT(leftmost->r, leftmost->b + 60);
    EXPECT_TRUE(bluish);
}

// SVG type text measures through its layout: the outlines are the layout's, in document
// coordinates, and the bounds are the ones the layout reports.
TEST_F(SvgTypeLayoutTest, OutlinesAndBoundsComeFromTheLayout) {
    text::install_text_measures();
    const TypeRun t = make_text("Hello");
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    ASSERT_FALSE(layout->outlines.empty());
    EXPECT_EQ(text::text_outline_polylines(t), layout->outlines);
    const Bounds b = Geom{geom::Text{t}}.bounds();
    EXPECT_EQ(b, layout->bounds);
    EXPECT_GT(b.max.x - b.min.x, 20);
    EXPECT_LT(b.min.y, 20);  // glyphs rise above the baseline at y = 20
}

TEST(SvgTypeAttributeValues, ValuesAreWrittenExactly) {
    EXPECT_EQ(css_quote(R"x(a'b\c)x"), R"x('a\'b\\c')x");
    EXPECT_EQ(font_variation_settings_value({{{'w', 'g', 'h', 't'}, 650}, {{'a', 'b', '-', 'c'}, 0.5f}}),
              R"x('wght' 650, 'ab\2d c' 0.5)x");
    EXPECT_EQ(font_feature_settings_value({{{'l', 'i', 'g', 'a'}, 0}, {{'c', '2', 's', 'c'}, 1}, {{'a', '-', 'b', 'c'}, 1}}),
              "'liga' 0,'c2sc' 1");
    std::string out;
    write_default_fill({{"fill", "red"}}, out);
    EXPECT_EQ(out, R"x( fill-opacity="1")x");
    EXPECT_EQ(type_number(1), "1");
    EXPECT_EQ(type_number(-0.0f), "-0");
    EXPECT_EQ(type_number(0.1f), "0.1");
    // Equal fills, equal ids; the id is the prefix and 32 hexadecimal digits.
    const Fill red{Rgba{255, 0, 0, 255}};
    EXPECT_EQ(range_paint_id(red), range_paint_id(Fill{Rgba{255, 0, 0, 255}}));
    EXPECT_NE(range_paint_id(red), range_paint_id(Fill{Rgba{0, 0, 255, 255}}));
    EXPECT_EQ(range_paint_id(red).size(), std::string("tsr-range-paint-").size() + 32);
    EXPECT_TRUE(font_attributes("/no/such/font.ttf").starts_with(R"x( font-family="&apos;/no/such/font.ttf&apos;")x"));
}

TEST_F(SvgTypeLayoutTest, SetTextFillPaintsTheRoot) {
    const TypeRun t = make_text("ab");
    const TypeRun painted = set_text_fill(t, Fill{Rgba{0, 128, 255, 255}});
    const auto& attrs = std::get<text_node::Element>(painted.svg_text->root.v).attributes;
    EXPECT_EQ(attrs.at("fill"), "rgba(0,128,255,1.000)");
    EXPECT_EQ(attrs.at("fill-opacity"), "1");
    EXPECT_TRUE(attrs.contains("data-tsr-object-paint"));

    // Pattern opacity is clamped into the fill opacity.
    const std::pair<float, std::string_view> opacities[] = {{1.7f, "1"}, {-0.2f, "0"}, {0.25f, "0.25"}};
    for (const auto& [opacity, want] : opacities) {
        SvgPattern pattern;
        pattern.opacity = opacity;
        const TypeRun p = set_text_fill(t, Fill{pattern});
        const auto& pa = std::get<text_node::Element>(p.svg_text->root.v).attributes;
        EXPECT_EQ(pa.at("fill-opacity"), want);
        EXPECT_TRUE(pa.at("fill").starts_with("url(#tsr-range-paint-"));
    }
    // A quote in a font source survives both escapes.
    EXPECT_TRUE(font_attributes("it's").starts_with(R"x( font-family="&apos;it\&apos;s&apos;")x")) << font_attributes("it's");
}

TEST_F(SvgTypeLayoutTest, GlyphsMapBackToCharactersCaretsAndStyles) {
    const TypeRun t = make_text("Hello");
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->glyphs.size(), 5u);
    ASSERT_EQ(layout->runs.size(), 5u);
    for (std::uint64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(layout->runs[i].first, i);
        EXPECT_EQ(layout->runs[i].second.font, font);
        EXPECT_FLOAT_EQ(*layout->runs[i].second.px, 20);
        EXPECT_NEAR(*layout->runs[i].second.hscale, 100, 0.01);
        EXPECT_EQ(layout->runs[i].second.kerning, KerningMode::Metrics);
        EXPECT_FALSE(layout->runs[i].second.leading);  // one line: nothing to measure against
        EXPECT_EQ(layout->glyphs[i].index, i);
    }
    ASSERT_EQ(layout->caret_stops.size(), 6u);
    for (std::size_t i = 0; i + 1 < layout->caret_stops.size(); ++i) {
        EXPECT_EQ(layout->caret_stops[i].offset, i);
        EXPECT_LT(layout->caret_stops[i].point.x, layout->caret_stops[i + 1].point.x);
        EXPECT_FLOAT_EQ(layout->caret_stops[i].point.y, 20);
    }
    EXPECT_NEAR(layout->caret_stops[0].up.y, -20, 0.01);
    EXPECT_FALSE(layout->outlines.empty());
    EXPECT_GT(layout->bounds.max.x, layout->bounds.min.x);
    EXPECT_LT(layout->bounds.min.y, 20);
    EXPECT_TRUE(layout->ligatures.empty());
    EXPECT_EQ(layout->max_stroke_width, 0);
}

TEST_F(SvgTypeLayoutTest, LigatureCoversItsCharacters) {
    const TypeRun t = make_text("fi");
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    if (layout->glyphs.size() != 1) GTEST_SKIP() << "the test font forms no fi ligature";
    ASSERT_EQ(layout->ligatures.size(), 1u);
    EXPECT_EQ(layout->ligatures[0], (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
    ASSERT_EQ(layout->runs.size(), 2u);
    EXPECT_EQ(layout->runs[0].second.font, layout->runs[1].second.font);
    ASSERT_EQ(layout->caret_stops.size(), 3u);
    const float x0 = layout->caret_stops[0].point.x, x2 = layout->caret_stops[2].point.x;
    EXPECT_NEAR(layout->caret_stops[1].point.x, (x0 + x2) / 2, 0.01);
}

TEST_F(SvgTypeLayoutTest, SizesAndLinesComeFromTheTree) {
    // Two equal words at different sizes, the second on a line 30 px lower, and a stroke.
    TypeRun t = make_text("abab", {element("tspan", {{"font-size", "10"}}, {chars(2)}),
                                   element("tspan", {{"font-size", "20"}, {"x", "0"}, {"dy", "30"}, {"stroke", "red"},
                                                     {"stroke-width", "2"}},
                                           {chars(2)})});
    t.transform = AffineTransform{3, 0, 0, 1, 0, 0};
    auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->runs.size(), 4u);
    EXPECT_FLOAT_EQ(*layout->runs[0].second.px, 10);
    EXPECT_FLOAT_EQ(*layout->runs[3].second.px, 20);
    ASSERT_TRUE(layout->runs[0].second.leading);
    EXPECT_FLOAT_EQ(layout->runs[0].second.leading->distance(10), 30);
    EXPECT_FLOAT_EQ(layout->runs[3].second.leading->distance(20), 30);
    EXPECT_FLOAT_EQ(layout->max_stroke_width, 6);

    // Flowed text gets no leading.
    t.svg_text->flow = Flow{0, 0, 300, 100, 24};
    layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    for (const auto& [offset, run] : layout->runs) EXPECT_FALSE(run.leading) << offset;
}

TEST_F(SvgTypeLayoutTest, EmptyBodyGivesEmptyListsAtTheOrigin) {
    TypeRun t = make_text("", {});
    std::get<text_node::Element>(t.svg_text->root.v).children.clear();
    t.origin = {4, 5};
    t.transform = AffineTransform{2, 0, 0, 2, 1, 1};
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->runs.empty());
    EXPECT_TRUE(layout->caret_stops.empty());
    EXPECT_TRUE(layout->outlines.empty());
    EXPECT_EQ(layout->bounds, (Bounds{{9, 11}, {9, 11}}));
    EXPECT_EQ(layout->max_stroke_width, 0);
}

TEST_F(SvgTypeLayoutTest, LayoutsAreSharedUntilFontsChange) {
    const TypeRun t = make_text("Memo");
    const std::string source = *svg_type_source(t);
    const auto a = layout_svg_type(t, source, t.content);
    const auto b = layout_svg_type(t, source, t.content);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // A project font registered in between makes the text lay out again.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(testing::test_font_bytes(font, 4242));
    ASSERT_TRUE(text::register_project_font(bytes));
    const auto c = layout_svg_type(t, source, t.content);
    ASSERT_TRUE(c);
    EXPECT_NE(a, c);

    // A source that does not parse gives none and is not remembered.
    const std::size_t before = layout_memo_size();
    EXPECT_FALSE(layout_svg_type(t, "<svg", t.content));
    EXPECT_FALSE(layout_svg_type(t, "<svg", t.content));
    EXPECT_EQ(layout_memo_size(), before);
}

TEST_F(SvgTypeLayoutTest, TheMemoEmptiesWhenFull) {
    TypeRun t = make_text("x");
    std::size_t smallest = 1000;
    for (int i = 0; i < 70; ++i) {
        t.content = "x" + std::to_string(i);
        std::get<text_node::Element>(t.svg_text->root.v).children = {chars(count(t.content))};
        ASSERT_TRUE(layout_type_run(t));
        const std::size_t n = layout_memo_size();
        EXPECT_LE(n, 64u);
        smallest = std::min(smallest, n);
    }
    EXPECT_EQ(smallest, 1u);
}

TEST_F(SvgTypeLayoutTest, PaintStrippedTreesLoseOnePaint) {
    const std::string source = R"x(<svg xmlns="http://www.w3.org/2000/svg"><text x="1"><tspan fill="red" data-x="a>b">a</tspan>)x"
                               R"x(<tspan/></text></svg>)x";
    const auto fill = strip_paint(source, "fill");
    ASSERT_TRUE(fill);
    EXPECT_EQ(*fill, R"x(<svg xmlns="http://www.w3.org/2000/svg"><text x="1" fill="none"><tspan fill="none" data-x="a>b">a</tspan>)x"
                     R"x(<tspan fill="none"/></text></svg>)x");
    EXPECT_FALSE(strip_paint("<svg", "fill"));

    const TypeRun t = make_text("Strip");
    const std::size_t before = paint_stripped_memo_size();
    const auto no_fill = paint_stripped_tree(t, false);
    const auto no_stroke = paint_stripped_tree(t, true);
    ASSERT_TRUE(no_fill);
    ASSERT_TRUE(no_stroke);
    EXPECT_NE(no_fill, no_stroke);
    EXPECT_EQ(paint_stripped_tree(t, false), no_fill);
    EXPECT_GE(paint_stripped_memo_size(), std::min<std::size_t>(before + 2, 2));
    // Without its fill the text draws nothing.
    auto pm = raster::Pixmap::create(200, 40);
    svg::render_tree(*no_fill, {}, *pm);
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) ASSERT_EQ(pm->pixel(x, y).a, 0);
    auto drawn = raster::Pixmap::create(200, 40);
    svg::render_tree(*no_stroke, {}, *drawn);
    int inked = 0;
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) inked += drawn->pixel(x, y).a > 128;
    EXPECT_GT(inked, 20);
}

}  // namespace
}  // namespace tsr::svg_type
