#include "text/span_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "document/style.h"
#include "text/svg_type/leading.h"

namespace tsr {
namespace {

CharSpan span(std::uint64_t start, std::uint64_t end, std::optional<float> px = std::nullopt) {
    CharSpan s;
    s.start = start;
    s.end = end;
    s.px = px;
    return s;
}

Leading auto_leading(float v) { return Leading{std::variant<float, float>{std::in_place_index<0>, v}}; }
Leading fixed_leading(float v) { return Leading{std::variant<float, float>{std::in_place_index<1>, v}}; }

std::vector<std::pair<std::uint64_t, std::uint64_t>> bounds_of(const std::vector<CharSpan>& list) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const CharSpan& s : list) out.emplace_back(s.start, s.end);
    return out;
}

TypeRun text_with(std::vector<CharSpan> spans, std::string content = "0123456789") {
    TypeRun t;
    t.content = std::move(content);
    t.px = 20;
    t.spans = std::move(spans);
    return t;
}

// ---------------------------------------------------------------------------------------
// The style at a character

TEST(ResolvedSpanStyle, CoveringSpanWithExclusiveEnd) {
    const TypeRun t = text_with({span(0, 3, 10.0f), span(3, 6, 30.0f)});
    const struct {
        std::uint64_t at;
        std::optional<float> px;
    } cases[] = {{0, 10.0f}, {2, 10.0f}, {3, 30.0f}, {5, 30.0f}, {6, std::nullopt}, {100, std::nullopt}};
    for (const auto& c : cases) {
        const CharSpan s = text::resolved_span_style(t, c.at);
        EXPECT_EQ(s.px, c.px) << c.at;
        EXPECT_EQ(s.start, 0u);
        EXPECT_EQ(s.end, 0u);
    }
}

TEST(ResolvedSpanStyle, EarlierOfOverlappingSpansWins) {
    const TypeRun t = text_with({span(2, 8, 11.0f), span(0, 10, 22.0f)});
    EXPECT_EQ(text::resolved_span_style(t, 1).px, 22.0f);
    EXPECT_EQ(text::resolved_span_style(t, 4).px, 11.0f);
}

TEST(ResolvedSpanStyle, UnstyledTextTakesTheTextDefaults) {
    const struct {
        float leading;
        Leading want;
    } cases[] = {{0, auto_leading(120)}, {0.5f, auto_leading(120)}, {0.75f, fixed_leading(0.75f)}, {30, fixed_leading(30)}};
    for (const auto& c : cases) {
        TypeRun t = text_with({});
        t.leading = c.leading;
        const CharSpan raw = text::resolved_span_style(t, 4);
        EXPECT_TRUE(raw.has_empty_style());
        const CharSpan s = text::span_style_with_defaults(t, raw);
        EXPECT_EQ(s.px, 20.0f);
        EXPECT_EQ(s.hscale, 100.0f);
        EXPECT_EQ(s.vscale, 100.0f);
        EXPECT_EQ(s.baseline_shift, 0.0f);
        EXPECT_EQ(s.leading, c.want) << c.leading;
        EXPECT_EQ(s.kerning, KerningMode::Metrics);
        EXPECT_FALSE(s.font);
        EXPECT_FALSE(s.fill);
        EXPECT_FALSE(s.font_variations);
    }
}

TEST(SpanStyleWithDefaults, TrackingTurnsIntoThousandthsOfAnEm) {
    const struct {
        float tracking, px, want;
    } cases[] = {{50, 20, 2500}, {50, 0.5f, 50000}, {50, 0, 50000}, {-10, 40, -250}};
    for (const auto& c : cases) {
        TypeRun t;
        t.tracking = c.tracking;
        t.px = c.px;
        EXPECT_EQ(text::span_style_with_defaults(t, CharSpan{}).tracking, c.want) << c.tracking << " " << c.px;
    }
}

TEST(SpanStyleWithDefaults, KeepsWhatTheStyleSets) {
    TypeRun t;
    t.px = 20;
    t.kern = false;
    CharSpan s;
    s.px = 9;
    s.tracking = 7;
    s.leading = auto_leading(150);
    s.hscale = 80;
    const CharSpan d = text::span_style_with_defaults(t, s);
    EXPECT_EQ(d.px, 9.0f);
    EXPECT_EQ(d.tracking, 7.0f);
    EXPECT_EQ(d.leading, auto_leading(150));
    EXPECT_EQ(d.hscale, 80.0f);
    EXPECT_EQ(d.vscale, 100.0f);
    EXPECT_EQ(d.kerning, KerningMode::None);
}

// A text with an SVG type form whose laid-out runs style characters 0 and 2.
TypeRun svg_type_text(float leading) {
    TypeRun t = text_with({}, "abcd");
    t.leading = leading;
    t.svg_text = SvgText{};
    SvgTypeLayout layout;
    CharSpan run;
    run.px = 40;
    run.fill = HeldFill(Fill{Rgba{1, 2, 3, 255}});
    run.font = "Serif";
    run.leading = auto_leading(200);
    run.publishing_style = "from layout";
    layout.runs = {{0, run}, {2, run}};
    t.svg_layout = std::make_shared<const SvgTypeLayout>(std::move(layout));
    return t;
}

TEST(ResolvedSpanStyle, SvgTypeRunsFillOnlyWhatTheSpanLeavesUnset) {
    TypeRun t = svg_type_text(0);
    t.spans = {span(0, 4, 12.0f)};
    const CharSpan at0 = text::resolved_span_style(t, 0);
    EXPECT_EQ(at0.px, 12.0f);
    ASSERT_TRUE(at0.fill);
    EXPECT_EQ(at0.fill->get(), (Fill{Rgba{1, 2, 3, 255}}));
    EXPECT_EQ(at0.font, "Serif");
    EXPECT_EQ(at0.leading, auto_leading(200));
    EXPECT_FALSE(at0.publishing_style);  // only from the covering span

    const CharSpan at1 = text::resolved_span_style(t, 1);  // no run starts here
    EXPECT_EQ(at1.px, 12.0f);
    EXPECT_FALSE(at1.fill);
    EXPECT_FALSE(at1.font);
    EXPECT_FALSE(at1.leading);  // not flowed: the tree gives no line height

    // A text-level leading above 0.5 wins over the layout's.
    TypeRun fixed = svg_type_text(18);
    EXPECT_EQ(text::resolved_span_style(fixed, 2).leading, fixed_leading(18));

    // Without the SVG type form the layout is not consulted.
    TypeRun plain = svg_type_text(0);
    plain.svg_text.reset();
    EXPECT_FALSE(text::resolved_span_style(plain, 0).fill);
}

TEST(LeadingAt, FlowedTreeLineHeights) {
    TypeRun t;
    t.content = "abcdefgh";
    SvgText svg;
    text_node::Element inner{"tspan", {{"line-height", "1.5"}}, {TextNode{text_node::Characters{3}}}};
    text_node::Element root{"text",
                            {{"line-height", "normal"}},
                            {TextNode{text_node::Characters{2}}, TextNode{inner}, TextNode{text_node::Characters{10}}}};
    svg.root = TextNode{root};
    t.svg_text = svg;

    EXPECT_FALSE(svg_type::leading_at(t, 0));  // not flowed
    t.svg_text->flow = Flow{0, 0, 100, 100, 12};
    const struct {
        std::uint64_t at;
        std::optional<Leading> want;
    } cases[] = {{0, auto_leading(120)}, {2, auto_leading(150)}, {4, auto_leading(150)},
                 {5, auto_leading(120)}, {7, auto_leading(120)}, {8, auto_leading(120)},  // the tree's count holds
                 {15, fixed_leading(12)}};  // past the tree: the flow's leading
    for (const auto& c : cases) EXPECT_EQ(svg_type::leading_at(t, c.at), c.want) << c.at;

    t.spans = {span(0, 1)};
    t.spans[0].leading = fixed_leading(9);
    EXPECT_EQ(svg_type::leading_at(t, 0), fixed_leading(9));
    t.leading = 22;
    EXPECT_EQ(svg_type::leading_at(t, 3), fixed_leading(22));
    t.svg_text.reset();
    EXPECT_FALSE(svg_type::leading_at(t, 0));
}

// ---------------------------------------------------------------------------------------
// Spans of a range, splicing, normalising

TEST(SpansInRange, TilesTheRange) {
    const TypeRun t = text_with({span(4, 6, 10.0f)});
    const auto got = text::spans_in_range(t, 2, 10);
    EXPECT_EQ(bounds_of(got), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 4}, {4, 6}, {6, 10}}));
    EXPECT_TRUE(got[0].has_empty_style());
    EXPECT_EQ(got[1].px, 10.0f);
    EXPECT_TRUE(got[2].has_empty_style());

    EXPECT_TRUE(text::spans_in_range(t, 5, 5).empty());
    EXPECT_TRUE(text::spans_in_range(t, 7, 3).empty());

    // Trimmed at both ends; spans outside contribute nothing.
    const TypeRun many = text_with({span(0, 3, 1.0f), span(3, 8, 2.0f), span(9, 20, 3.0f)});
    const auto mid = text::spans_in_range(many, 1, 10);
    EXPECT_EQ(bounds_of(mid), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}, {3, 8}, {8, 9}, {9, 10}}));
    EXPECT_EQ(mid[3].px, 3.0f);
    EXPECT_EQ(bounds_of(text::spans_in_range(many, 4, 6)), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{4, 6}}));
    EXPECT_EQ(bounds_of(text::spans_in_range(text_with({}), 0, 3)),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}}));
}

TEST(SpliceSpans, CutsAndRejoins) {
    TypeRun t = text_with({span(0, 10, 14.0f)});
    text::splice_spans(t, 3, 5, {});
    EXPECT_EQ(bounds_of(t.spans), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}, {5, 10}}));
    EXPECT_EQ(t.spans[1].px, 14.0f);

    TypeRun same = text_with({span(0, 10, 14.0f)});
    text::splice_spans(same, 3, 5, {span(3, 5, 14.0f)});
    EXPECT_EQ(bounds_of(same.spans), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 10}}));

    TypeRun other = text_with({span(0, 4, 14.0f), span(6, 10, 16.0f)});
    text::splice_spans(other, 2, 8, {span(2, 8, 30.0f)});
    EXPECT_EQ(bounds_of(other.spans), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}, {2, 8}, {8, 10}}));
    EXPECT_EQ(other.spans[1].px, 30.0f);

    // An empty-style new span clears the range.
    TypeRun cleared = text_with({span(0, 10, 14.0f)});
    text::splice_spans(cleared, 0, 10, {span(0, 10)});
    EXPECT_TRUE(cleared.spans.empty());
}

TEST(SetSpans, NormalisesInGivenOrder) {
    const struct {
        const char* name;
        std::vector<CharSpan> in;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> want;
    } cases[] = {
        {"touching equal styles merge", {span(0, 3, 5.0f), span(3, 6, 5.0f)}, {{0, 6}}},
        {"a gap keeps both", {span(0, 3, 5.0f), span(4, 6, 5.0f)}, {{0, 3}, {4, 6}}},
        {"different styles stay", {span(0, 3, 5.0f), span(3, 6, 6.0f)}, {{0, 3}, {3, 6}}},
        {"empty and reversed drop", {span(2, 2, 5.0f), span(5, 3, 5.0f), span(1, 2, 5.0f)}, {{1, 2}}},
        {"empty style drops", {span(0, 3), span(3, 6, 5.0f)}, {{3, 6}}},
        {"chains merge", {span(0, 1, 5.0f), span(1, 2, 5.0f), span(2, 4, 5.0f)}, {{0, 4}}},
        {"no sorting", {span(5, 8, 5.0f), span(0, 2, 5.0f)}, {{5, 8}, {0, 2}}},
        {"NaN never merges", {span(0, 1, NAN), span(1, 2, NAN)}, {{0, 1}, {1, 2}}},
    };
    for (const auto& c : cases) {
        TypeRun t;
        t.set_spans(c.in);
        EXPECT_EQ(bounds_of(t.spans), c.want) << c.name;
    }
}

TEST(CharSpanCompare, BoundsAndStyles) {
    CharSpan a = span(0, 3, 12.0f);
    CharSpan b = span(5, 9, 12.0f);
    EXPECT_FALSE(CharSpan::eq(a, b));
    EXPECT_TRUE(CharSpan::style_eq(a, b));
    EXPECT_TRUE(CharSpan::eq(a, a.clone()));
    b.features.push_back(FeatureSetting{{'l', 'i', 'g', 'a'}, 0});
    EXPECT_FALSE(CharSpan::style_eq(a, b));

    const CharSpan nan = span(0, 3, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(CharSpan::eq(nan, nan));
    EXPECT_FALSE(CharSpan::style_eq(nan, nan));

    // A clone owns its fill.
    CharSpan painted = span(0, 1);
    painted.fill = HeldFill(Fill{Rgba{1, 1, 1, 1}});
    CharSpan copy = painted.clone();
    copy.fill->get() = Fill{Rgba{2, 2, 2, 2}};
    EXPECT_EQ(painted.fill->get(), (Fill{Rgba{1, 1, 1, 1}}));
    EXPECT_FALSE(CharSpan::style_eq(painted, copy));
}

TEST(SpanFontVariations, SpanTextOrNone) {
    TypeRun t = text_with({span(0, 2), span(2, 4), span(4, 6, 9.0f)});
    t.font_variations = {AxisSetting{{'w', 'g', 'h', 't'}, 700}};
    t.spans[0].font = "Other.ttf";
    t.spans[1].font_variations = AxisSettings{AxisSetting{{'w', 'd', 't', 'h'}, 75}};
    EXPECT_TRUE(text::span_font_variations(t, 1).empty());  // own font, no variations
    EXPECT_EQ(text::span_font_variations(t, 3), *t.spans[1].font_variations);
    EXPECT_EQ(text::span_font_variations(t, 5), t.font_variations);  // neither: the text's
    EXPECT_EQ(text::span_font_variations(t, 8), t.font_variations);  // no span
    t.spans[1].font_variations = AxisSettings{};
    EXPECT_TRUE(text::span_font_variations(t, 2).empty());
}

// ---------------------------------------------------------------------------------------
// Character paint

TEST(CharacterPaint, SpansAndPlacedGlyphs) {
    TypeRun t = text_with({span(0, 2, 12.0f)});
    t.spans[0].font = "A.ttf";
    EXPECT_FALSE(text::has_character_paint(t));
    t.placed_glyphs = PlacedGlyphLayout{};
    t.placed_glyphs->paints = {PlacedGlyphPaint{std::nullopt, 0, 1}};
    EXPECT_FALSE(text::has_character_paint(t));
    t.placed_glyphs->paints.push_back(PlacedGlyphPaint{HeldFill(Fill{Rgba{0, 0, 0, 255}}), 1, 2});
    EXPECT_TRUE(text::has_character_paint(t));
    t.placed_glyphs.reset();
    t.spans[0].fill = HeldFill(Fill{});
    EXPECT_TRUE(text::has_character_paint(t));
}

TEST(PlacedGlyphPaintsEq, ComparesThePrefix) {
    const PlacedGlyphPaint plain{std::nullopt, 0, 2};
    const PlacedGlyphPaint red{HeldFill(Fill{Rgba{255, 0, 0, 255}}), 2, 3};
    const PlacedGlyphPaint blue{HeldFill(Fill{Rgba{0, 0, 255, 255}}), 2, 3};
    const PlacedGlyphPaint moved{HeldFill(Fill{Rgba{255, 0, 0, 255}}), 2, 4};
    const std::vector<PlacedGlyphPaint> a{plain, red};
    EXPECT_TRUE(text::placed_glyph_paints_eq(a, {plain, red, blue}, 2));
    EXPECT_TRUE(text::placed_glyph_paints_eq(a, {plain, blue}, 1));
    EXPECT_FALSE(text::placed_glyph_paints_eq(a, {plain, blue}, 2));
    EXPECT_FALSE(text::placed_glyph_paints_eq(a, {plain, moved}, 2));
    EXPECT_FALSE(text::placed_glyph_paints_eq(a, {red, red}, 1));  // absent against present
    EXPECT_TRUE(text::placed_glyph_paints_eq({}, {}, 0));
}

}  // namespace
}  // namespace tsr
