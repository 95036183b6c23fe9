// SVG text drawn by the renderer: glyphs laid out with the system fonts, compared with
// rsvg-convert.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "svg/oracle.h"
#include "svg/render.h"
#include "svg/text_layout.h"
#include "text/svg_type/font_options.h"

namespace tsr::svg {
namespace {

using test::mismatch;
using test::oracle;
using test::worst_pixel;

raster::Pixmap render(std::string_view svg, std::uint32_t w, std::uint32_t h) {
    auto tree = parse_tree(svg, parse_options());
    EXPECT_TRUE(tree) << (tree ? "" : tree.error());
    auto pm = raster::Pixmap::create(w, h);
    if (tree) render_tree(**tree, {}, *pm);
    return std::move(*pm);
}

// Inked pixels (alpha above half) in the rectangle.
int ink(const raster::Pixmap& pm, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    int n = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) n += pm.pixel(x, y).a > 128;
    return n;
}

bool has_dejavu() { return ::access("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", R_OK) == 0; }

struct OracleCase {
    const char* name;
    const char* svg;
};

TEST(SvgText, PlainTextMatchesOracle) {
    if (!has_dejavu()) GTEST_SKIP() << "DejaVu Sans is not installed";
    const OracleCase cases[] = {
        {"plain", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="48">)svg"
                  R"svg(<text x="8" y="34" font-family="DejaVu Sans" font-size="28" fill="#1040c0">Hello</text></svg>)svg"},
        {"anchor and tspan", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="48">)svg"
                             R"svg(<text x="80" y="34" text-anchor="middle" font-family="DejaVu Sans" font-size="24">)svg"
                             R"svg(Ab<tspan fill="red" font-weight="bold">Cd</tspan>ef</text></svg>)svg"},
        {"positions", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="64">)svg"
                      R"svg(<g transform="translate(4 6)"><text x="10" y="30" font-family="DejaVu Sans")svg"
                      R"svg( font-size="22" style="fill:green">xy<tspan dx="8" dy="10">z</tspan> w)svg"
                      R"svg(<tspan x="20" y="52" font-size="12">next</tspan></text></g></svg>)svg"},
        {"spacing and anchor", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="48">)svg"
                               R"svg(<text x="190" y="32" text-anchor="end" letter-spacing="3")svg"
                               R"svg( font-family="DejaVu Sans" font-size="20" fill="#202020">to be seen</text></svg>)svg"},
    };
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto ref = oracle(c.svg);
        if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
        const auto pm = render(c.svg, ref->width(), ref->height());
        // Hinting and positioning of glyph edges differ slightly between the two renderers.
        EXPECT_LT(mismatch(pm, *ref, 64), 0.02) << worst_pixel(pm, *ref);
        const int ours = ink(pm, 0, 0, pm.width(), pm.height()), theirs = ink(*ref, 0, 0, ref->width(), ref->height());
        EXPECT_NEAR(ours, theirs, theirs / 10 + 4);
    }
}

TEST(SvgText, TextOnAPathFollowsItsSegments) {
    if (!has_dejavu()) GTEST_SKIP() << "DejaVu Sans is not installed";
    struct Case {
        const char* d;
        const char* start_offset;
        float distance;  // along the path where the first glyph starts
    };
    // The second subpath runs downwards; a move adds no length.
    const Case cases[] = {{"M10 20 L60 20 M100 20 L100 220", "60", 60}, {"M10 20 L60 20 M100 20 L100 220", "40%", 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_offset);
        const std::string svg = std::string(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="250"><defs><path id="p" d=")svg") +
                                c.d + R"svg("/></defs><text font-family="DejaVu Sans" font-size="20"><textPath href="#p" startOffset=")svg" +
                                c.start_offset + R"svg(">ab</textPath></text></svg>)svg";
        auto tree = parse_tree(svg, parse_options());
        ASSERT_TRUE(tree);
        const auto& nodes = text_nodes(**tree);
        ASSERT_EQ(nodes.size(), 1u);
        ASSERT_EQ(nodes[0].chunks.size(), 1u);
        EXPECT_TRUE(nodes[0].chunks[0].on_path);
        ASSERT_EQ(nodes[0].spans.size(), 1u);
        const auto& glyphs = nodes[0].spans[0].glyphs;
        ASSERT_EQ(glyphs.size(), 2u);
        float along = c.distance - 50;  // into the second subpath
        for (const TextGlyph& g : glyphs) {
            // Turned a quarter, the glyph's start and baseline on the vertical segment.
            EXPECT_NEAR(g.direction.x, 0, 1e-5);
            EXPECT_NEAR(g.direction.y, 1, 1e-5);
            EXPECT_NEAR(g.position.x, 100, 1e-3);
            EXPECT_NEAR(g.position.y, 20 + along, 1e-3);
            EXPECT_NEAR(g.transform.ky, g.font_size / g.units_per_em, 1e-6);
            along += g.advance;
        }
    }
}

TEST(SvgText, LayoutMapsGlyphsToCharacters) {
    if (!has_dejavu()) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="50">)svg"
                            R"svg(<text x="10" y="30" font-family="DejaVu Sans" font-size="20">  a  b<tspan x="100">c</tspan></text></svg>)svg";
    auto tree = parse_tree(svg, parse_options());
    ASSERT_TRUE(tree);
    const auto& nodes = text_nodes(**tree);
    ASSERT_EQ(nodes.size(), 1u);
    const TextNodeLayout& n = nodes[0];
    // Leading blanks dropped, inner runs collapsed.
    EXPECT_EQ(n.characters, U"a bc");
    ASSERT_EQ(n.chunks.size(), 2u);
    ASSERT_EQ(n.spans.size(), 2u);
    ASSERT_EQ(n.spans[0].glyphs.size(), 3u);
    EXPECT_EQ(n.spans[0].glyphs[0].cluster, "a");
    EXPECT_EQ(n.spans[0].glyphs[2].char_position, 2u);
    EXPECT_FLOAT_EQ(n.spans[0].glyphs[0].position.x, 10);
    EXPECT_FLOAT_EQ(n.spans[0].glyphs[0].position.y, 30);
    ASSERT_EQ(n.spans[1].glyphs.size(), 1u);
    EXPECT_EQ(n.spans[1].glyphs[0].chunk, 1u);
    EXPECT_FLOAT_EQ(n.spans[1].glyphs[0].position.x, 100);
    ASSERT_TRUE(n.bbox);
    EXPECT_GT(n.bbox->left(), 10);
    EXPECT_LT(n.bbox->right(), 115);
    EXPECT_FALSE(n.outlines.empty());
}

TEST(SvgText, SpacingWidensTheChunkButNotItsAnchor) {
    if (!has_dejavu()) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto first_x = [](std::string_view attributes) {
        const std::string svg = std::string(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="50"><text x="100" y="30")svg") +
                                std::string(attributes) + R"svg( font-family="DejaVu Sans" font-size="20">a b</text></svg>)svg";
        auto tree = parse_tree(svg, parse_options());
        EXPECT_TRUE(tree);
        std::vector<float> xs;
        for (const TextSpan& s : text_nodes(**tree)[0].spans)
            for (const TextGlyph& g : s.glyphs) xs.push_back(g.position.x);
        return xs;
    };
    const auto plain = first_x("");
    const auto spaced = first_x(R"svg( letter-spacing="2" word-spacing="5")svg");
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(spaced.size(), 3u);
    EXPECT_FLOAT_EQ(spaced[1] - plain[1], 2);
    EXPECT_FLOAT_EQ(spaced[2] - plain[2], 2 + 2 + 5);
    // Anchored at the end, the last glyph's right edge stays put: trailing spacing is left out.
    const auto end_plain = first_x(R"svg( text-anchor="end")svg");
    const auto end_spaced = first_x(R"svg( text-anchor="end" letter-spacing="2" word-spacing="5")svg");
    EXPECT_NEAR(end_spaced[2], end_plain[2], 1e-4);
    EXPECT_NEAR(end_plain[0] - end_spaced[0], 9, 1e-4);
}

TEST(SvgText, TextLengthStretchesGlyphsOrSpacing) {
    if (!has_dejavu()) GTEST_SKIP() << "DejaVu Sans is not installed";
    struct Glyphs {
        std::vector<float> x, width, advance;
    };
    auto lay_out = [](std::string_view text_attributes, std::string_view inner) {
        const std::string svg = std::string(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="50"><text y="30")svg") +
                                std::string(text_attributes.empty() ? R"svg( x="10")svg" : text_attributes) +
                                R"svg( font-family="DejaVu Sans" font-size="20">)svg" +
                                std::string(inner) + "</text></svg>";
        auto tree = parse_tree(svg, parse_options());
        EXPECT_TRUE(tree);
        Glyphs out;
        for (const TextSpan& s : text_nodes(**tree)[0].spans)
            for (const TextGlyph& g : s.glyphs) {
                out.x.push_back(g.position.x);
                out.width.push_back(std::hypot(g.transform.sx, g.transform.ky));
                out.advance.push_back(g.advance);
            }
        return out;
    };
    const Glyphs plain = lay_out("", "abcd");
    ASSERT_EQ(plain.x.size(), 4u);
    const float ab = plain.x[2] - plain.x[0];
    const float tail = plain.x[3] - plain.x[2];
    // Glyphs and spacing of "ab" stretched to twice their length; what follows moves along.
    const Glyphs stretched = lay_out("", R"svg(<tspan textLength=")svg" + std::to_string(2 * ab) +
                                             R"svg(" lengthAdjust="spacingAndGlyphs">ab</tspan>cd)svg");
    ASSERT_EQ(stretched.x.size(), 4u);
    EXPECT_NEAR(stretched.x[1] - stretched.x[0], 2 * (plain.x[1] - plain.x[0]), 1e-3);
    EXPECT_NEAR(stretched.x[2], 10 + 2 * ab, 1e-3);
    EXPECT_NEAR(stretched.x[3] - stretched.x[2], tail, 1e-3);
    EXPECT_NEAR(stretched.width[0], 2 * plain.width[0], 1e-6);
    EXPECT_NEAR(stretched.advance[1], 2 * plain.advance[1], 1e-3);
    EXPECT_FLOAT_EQ(stretched.width[2], plain.width[2]);
    // Spacing only: the extra length goes between the characters, the glyphs keep their size.
    const Glyphs spaced = lay_out("", R"svg(<tspan textLength=")svg" + std::to_string(ab + tail + 12) + R"svg(">abc</tspan>d)svg");
    EXPECT_NEAR(spaced.x[1] - plain.x[1], 6, 1e-3);
    EXPECT_NEAR(spaced.x[2] - plain.x[2], 12, 1e-3);
    EXPECT_NEAR(spaced.x[3] - plain.x[3], 12, 1e-3);
    EXPECT_FLOAT_EQ(spaced.width[1], plain.width[1]);
    // An inner length is fitted before the outer one measures its content.
    const Glyphs nested = lay_out("", R"svg(<tspan textLength=")svg" + std::to_string(2 * (ab + tail)) +
                                          R"svg(" lengthAdjust="spacingAndGlyphs"><tspan textLength=")svg" +
                                          std::to_string(2 * ab) + R"svg(" lengthAdjust="spacingAndGlyphs">ab</tspan>c</tspan>d)svg");
    EXPECT_NEAR(nested.x[2], 10 + 2 * ab * (2 * (ab + tail)) / (2 * ab + tail), 1e-2);
    EXPECT_NEAR(nested.x[3], 10 + 2 * (ab + tail), 1e-3);
    // The anchor sees the fitted length.
    const Glyphs ended = lay_out(R"svg( text-anchor="end" x="200")svg", R"svg(<tspan textLength="80" lengthAdjust="spacingAndGlyphs">abcd</tspan>)svg");
    EXPECT_NEAR(ended.x[0], 120, 1e-3);
}

TEST(SvgText, DeeplyNestedTextIsLeftOutWithoutFailing) {
    std::string svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">)svg";
    for (int i = 0; i < 20000; ++i) svg += "<g>";
    svg += "<text>deep</text>";
    for (int i = 0; i < 20000; ++i) svg += "</g>";
    svg += "<text>a";
    for (int i = 0; i < 20000; ++i) svg += "<tspan>";
    svg += "b";
    for (int i = 0; i < 20000; ++i) svg += "</tspan>";
    svg += "</text></svg>";
    auto tree = parse_tree(svg, parse_options());
    ASSERT_TRUE(tree);
    ASSERT_EQ(text_nodes(**tree).size(), 1u);
    EXPECT_EQ(text_nodes(**tree)[0].characters, U"a");
}

TEST(SvgText, MissingFontsDrawNothingAndDoNotFail) {
    svg_type::FontOptions none;
    none.database = std::make_shared<const svg_type::FontDatabase>();
    none.select = svg_type::default_select_font;
    ParseOptions options = parse_options();
    options.fonts = std::make_shared<const svg_type::FontOptions>(none);
    auto tree = parse_tree(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><text x="5" y="20">Hi</text></svg>)svg",
                           options);
    ASSERT_TRUE(tree);
    ASSERT_EQ(text_nodes(**tree).size(), 1u);
    EXPECT_TRUE(text_nodes(**tree)[0].outlines.empty());
    auto pm = raster::Pixmap::create(40, 40);
    render_tree(**tree, {}, *pm);
    EXPECT_EQ(ink(*pm, 0, 0, 40, 40), 0);
}

}  // namespace
}  // namespace tsr::svg
