#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "compositor/compositor.h"
#include "document/document.h"
#include "raster/draw.h"
#include "encoding/base64.h"
#include "svg/markup.h"
#include "svg/render.h"
#include "svg/scene.h"
#include "support/temp_dir.h"
#include "support.h"
#include "svg/oracle.h"

namespace tsr::svg {
namespace {

using test::mismatch;
using test::oracle;
using test::rect;
using test::vector_layer;
using test::worst_pixel;

// ---- helpers ----

Shape make_shape(std::uint64_t id, Geom g, Fill fill) {
    Shape s;
    s.id = id;
    s.geom = std::move(g);
    s.style.fill = std::move(fill);
    return s;
}

raster::Pixmap render(std::string_view svg, std::uint32_t w, std::uint32_t h) {
    auto tree = parse_tree(svg, parse_options());
    EXPECT_TRUE(tree) << (tree ? "" : tree.error());
    auto pm = raster::Pixmap::create(w, h);
    if (tree) render_tree(**tree, {}, *pm);
    return std::move(*pm);
}

void expect_pixel(const raster::Pixmap& pm, std::uint32_t x, std::uint32_t y, raster::Rgba8 want, int tol, const char* what) {
    const auto p = pm.pixel(x, y);
    EXPECT_LE(std::abs(p.r - want.r), tol) << what << " r at " << x << "," << y;
    EXPECT_LE(std::abs(p.g - want.g), tol) << what << " g at " << x << "," << y;
    EXPECT_LE(std::abs(p.b - want.b), tol) << what << " b at " << x << "," << y;
    EXPECT_LE(std::abs(p.a - want.a), tol) << what << " a at " << x << "," << y;
}

Document sample_document() {
    Document d;
    d.width = 64;
    d.height = 48;
    Shape red = make_shape(1, rect(4, 4, 20, 16), Fill{Rgba{255, 0, 0, 255}});
    Shape blue = make_shape(2, Geom{geom::Ellipse{{44, 14}, {12, 8}}}, Fill{Rgba{0, 0, 255, 255}});
    blue.style.stroke = Stroke{};
    blue.style.stroke->width = 2;
    blue.style.stroke->color = {0, 0, 0, 255};
    Shape grad = make_shape(3, rect(4, 28, 40, 16), Fill{Fill::Linear{{0, 0}, {1, 0}, {0, 0, 0, 255}, {255, 255, 255, 255}}});
    Shape tri = make_shape(4, Geom{geom::Path{{{{50, 28}}, {{62, 44}}, {{50, 44}}}, true}}, Fill{Rgba{0, 255, 0, 255}});
    Layer a = vector_layer(10, {red, blue});
    Layer b = vector_layer(11, {grad, tri});
    b.opacity = 0.5f;
    d.layers = {a, b};
    return d;
}

// ---- tests ----

TEST(SvgRender, DocumentMarkupRendersExpectedPixels) {
    auto svg = exchange_svg(sample_document());
    ASSERT_TRUE(svg) << svg.error();
    const auto pm = render(*svg, 64, 48);
    expect_pixel(pm, 14, 12, {255, 0, 0, 255}, 0, "red rect");
    expect_pixel(pm, 44, 14, {0, 0, 255, 255}, 0, "blue ellipse");
    expect_pixel(pm, 44, 6, {0, 0, 0, 255}, 40, "ellipse stroke");
    expect_pixel(pm, 2, 2, {0, 0, 0, 0}, 0, "outside");
    // Half-opacity layer: green at half coverage, premultiplied.
    expect_pixel(pm, 53, 42, {0, 128, 0, 128}, 2, "half-opacity triangle");
    // Gradient runs dark to light from left to right.
    const auto l = pm.pixel(6, 36), r = pm.pixel(42, 36);
    EXPECT_LT(l.r + 60, r.r);
    EXPECT_NEAR(l.a, 128, 2);
}

TEST(SvgRender, MatchesIndependentRenderer) {
    auto svg = exchange_svg(sample_document());
    ASSERT_TRUE(svg);
    auto ref = oracle(*svg);
    if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
    ASSERT_EQ(ref->width(), 64u);
    ASSERT_EQ(ref->height(), 48u);
    const auto pm = render(*svg, 64, 48);
    EXPECT_LT(mismatch(pm, *ref, 8), 0.01);
    expect_pixel(*ref, 14, 12, {255, 0, 0, 255}, 0, "oracle red");
    expect_pixel(*ref, 53, 42, {0, 128, 0, 128}, 2, "oracle triangle");
}

TEST(SvgRender, ComposedLayersArtworkMasksAndFramesMatchOracle) {
    Document d;
    d.width = 40;
    d.height = 40;
    Shape frame = make_shape(20, rect(0, 0, 20, 20), Fill{Rgba{255, 255, 0, 255}});
    frame.layout.frame = true;
    frame.layout.clip = true;
    Shape inside = make_shape(21, rect(10, 10, 20, 20), Fill{Rgba{0, 0, 255, 255}});
    inside.layout.parent = 20;
    Layer frames = vector_layer(10, {frame, inside});
    Layer source = vector_layer(11, {make_shape(22, rect(20, 20, 10, 20), Fill{Rgba{255, 255, 255, 255}})});
    Layer masked = vector_layer(12, {make_shape(23, rect(20, 20, 20, 20), Fill{Rgba{255, 0, 0, 255}})});
    ArtworkMask m;
    m.source.layer = 11;
    masked.artwork_masks = {m};
    masked.fill_opacity = 0.5f;  // composed
    d.layers = {frames, source, masked};
    auto svg = exchange_svg(d);
    ASSERT_TRUE(svg) << svg.error();
    const auto pm = render(*svg, 40, 40);
    expect_pixel(pm, 5, 5, {255, 255, 0, 255}, 0, "frame box");
    expect_pixel(pm, 15, 15, {0, 0, 255, 255}, 0, "child inside the frame");
    expect_pixel(pm, 25, 15, {0, 0, 0, 0}, 0, "child clipped by the frame");
    expect_pixel(pm, 25, 25, {128, 0, 0, 128}, 2, "masked red at fill opacity");
    expect_pixel(pm, 35, 25, {0, 0, 0, 0}, 0, "outside the mask source");
    auto ref = oracle(*svg);
    if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
    EXPECT_LT(mismatch(pm, *ref, 8), 0.01);
    expect_pixel(*ref, 25, 25, {128, 0, 0, 128}, 2, "oracle masked red");
    expect_pixel(*ref, 25, 15, {0, 0, 0, 0}, 0, "oracle clip");
}

TEST(SvgRender, RasterLayerWithPixelMaskMatchesOracle) {
    // A 4 x 4 raster, placed at (8, 8) and shown at 16 x 16, masked to its left half.
    std::vector<std::uint8_t> rgba, mask;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 80), 40, 200, 255});
            const std::uint8_t v = x < 2 ? 255 : 0;
            mask.insert(mask.end(), {v, v, v, 255});
        }
    Layer l;
    l.id = 7;
    l.name = "Photo";
    l.kind.v = layer_kind::Raster{*Pixels::from_rgba_vec(4, 4, rgba), {8, 8}, {16, 16}, 0, 0};
    l.mask = *Pixels::from_rgba_vec(4, 4, mask);
    Document d;
    d.width = 32;
    d.height = 32;
    d.layers = {l};
    auto svg = exchange_svg(d);
    ASSERT_TRUE(svg) << svg.error();
    const auto pm = render(*svg, 32, 32);
    expect_pixel(pm, 10, 20, {0, 40, 200, 255}, 12, "first column, unmasked");
    expect_pixel(pm, 22, 20, {0, 0, 0, 0}, 0, "masked half");
    expect_pixel(pm, 4, 4, {0, 0, 0, 0}, 0, "outside the image");
    auto ref = oracle(*svg);
    if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
    EXPECT_LT(mismatch(pm, *ref, 8), 0.01);
    expect_pixel(*ref, 22, 20, {0, 0, 0, 0}, 0, "oracle masked half");
}

TEST(SvgRender, MasksClipsAndGroupsMatchOracle) {
    const std::string svg =
        R"~(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 20 20">)~"
        R"~(<defs><clipPath id="c"><rect x="0" y="0" width="10" height="20"/></clipPath>)~"
        R"~(<mask id="m" maskUnits="userSpaceOnUse" x="0" y="0" width="20" height="20" mask-type="luminance"><rect x="0" y="10" width="20" height="10" fill="#FFFFFF"/></mask>)~"
        R"~(<pattern id="p" patternUnits="userSpaceOnUse" width="4" height="4"><rect width="2" height="4" fill="#00FF00"/></pattern></defs>)~"
        R"~(<g clip-path="url(#c)"><rect width="20" height="10" fill="#FF0000"/></g>)~"
        R"~(<g mask="url(#m)"><rect width="20" height="20" fill="#0000FF" opacity="0.5"/></g>)~"
        R"~(<rect x="12" y="0" width="8" height="8" fill="url(#p)"/></svg>)~";
    const auto pm = render(svg, 40, 40);
    expect_pixel(pm, 5, 5, {255, 0, 0, 255}, 0, "clipped in");
    expect_pixel(pm, 30, 30, {0, 0, 128, 128}, 2, "masked in");
    expect_pixel(pm, 5, 30, {0, 0, 128, 128}, 2, "masked in left");
    expect_pixel(pm, 21, 17, {0, 0, 0, 0}, 0, "neither");
    expect_pixel(pm, 25, 2, {0, 255, 0, 255}, 0, "pattern stripe");
    expect_pixel(pm, 29, 2, {0, 0, 0, 0}, 0, "pattern gap");
    auto ref = oracle(svg);
    if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
    EXPECT_LT(mismatch(pm, *ref, 8), 0.01);
}

TEST(SvgRender, ArcsAndRelativeCommandsMatchOracle) {
    const std::string svg =
        R"~(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48">)~"
        R"~(<path d="M4 24 a20 20 0 0 1 40 0 z" fill="#FF8000"/>)~"
        R"~(<path d="M10 30 h20 v10 h-20 Z" fill="none" stroke="#0000FF" stroke-width="2"/>)~"
        R"~(<path d="M34 30 A8 4 30 1 0 44 40" fill="none" stroke="#00A000" stroke-width="1.5"/></svg>)~";
    const auto pm = render(svg, 48, 48);
    expect_pixel(pm, 24, 10, {255, 128, 0, 255}, 0, "inside the half disc");
    expect_pixel(pm, 24, 2, {0, 0, 0, 0}, 0, "above the half disc");
    expect_pixel(pm, 20, 30, {0, 0, 255, 255}, 40, "rectangle stroke");
    auto ref = oracle(svg);
    if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
    EXPECT_LT(mismatch(pm, *ref, 8), 0.01);
}

TEST(SvgRender, FileImageReferencesAreNeverRead) {
    // A real red image at the referenced path: reading it would paint the whole canvas.
    const test_support::TempDir dir("tsr-svg-probe");
    const std::string path = (dir / "probe.png").string();
    std::vector<std::uint8_t> red;
    for (int i = 0; i < 16; ++i) red.insert(red.end(), {255, 0, 0, 255});
    auto png = encode_png_rgba(4, 4, red);
    ASSERT_TRUE(png);
    test_support::write_file(path, *png);
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><image href=\"" + path +
                            "\" width=\"4\" height=\"4\"/><image href=\"file://" + path +
                            "\" width=\"4\" height=\"4\"/><rect width=\"1\" height=\"1\" fill=\"#FFFFFF\"/></svg>";
    auto tree = parse_svg_source(svg);
    ASSERT_TRUE(tree);
    auto pm = raster::Pixmap::create(4, 4);
    render_tree(**tree, {}, *pm);
    expect_pixel(*pm, 0, 0, {255, 255, 255, 255}, 0, "rect");
    expect_pixel(*pm, 3, 3, {0, 0, 0, 0}, 0, "no image");
    // The same image as a data URL is drawn.
    const std::string inline_svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><image "
                                   "href=\"data:image/png;base64," + base64::encode(*png) + "\" width=\"4\" height=\"4\"/></svg>";
    expect_pixel(render(inline_svg, 4, 4), 3, 3, {255, 0, 0, 255}, 0, "data image");
}

TEST(SvgRender, PatternDocumentAndFill) {
    SvgPattern p;
    p.id = "s";
    p.opacity = 2;
    p.definitions = std::string(R"~(<pattern id="s" patternUnits="userSpaceOnUse" width="1" height="1"><rect width="1" height="1" fill="#FF0000"/></pattern>)~");
    raster::PathBuilder b;
    b.move_to(0, 0);
    b.line_to(10, 0);
    b.line_to(10, 10);
    b.close();
    const auto path = *std::move(b).finish();
    const auto box = *raster::Rect::from_ltrb(0, 0, 10, 10);
    const std::string doc = pattern_document(p, 12, 12, path, box, true);
    EXPECT_TRUE(doc.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\"><defs>")) << doc;
    EXPECT_TRUE(doc.ends_with("<path d=\"M0 0L10 0L10 10Z\" fill=\"url(#tsr-pattern-paint)\" fill-opacity=\"1\" "
                              "fill-rule=\"nonzero\"/></svg>"))
        << doc;
    EXPECT_NE(pattern_document(p, 12, 12, path, box, false).find("fill-rule=\"evenodd\""), std::string::npos);
    auto target = raster::Pixmap::create(12, 12);
    fill_path_with_pattern(p, *target, path, box, {}, 1, raster::BlendMode::Normal, nullptr, true);
    expect_pixel(*target, 8, 2, {255, 0, 0, 255}, 0, "inside the triangle");
    expect_pixel(*target, 2, 8, {0, 0, 0, 0}, 0, "outside the triangle");
}

TEST(SvgRender, PatternFillFromFileDefinitionsRendersInScene) {
    // Definitions as a file keeps them: xlink references relying on an outer declaration.
    SvgPattern p;
    p.id = "dots";
    p.definitions = std::string(
        R"~(<rect id="cell" width="0.125" height="1" fill="#00FF00"/><pattern id="dots" patternUnits="userSpaceOnUse" )~"
        R"~(width="0.25" height="1"><use xlink:href="#cell"/></pattern>)~");
    Shape s = make_shape(2, rect(0, 0, 32, 16), Fill{p});
    Document d;
    d.width = 32;
    d.height = 16;
    d.layers = {vector_layer(1, {s})};
    auto svg = scene_svg_markup(d, {});
    ASSERT_TRUE(svg) << svg.error();
    const auto pm = render(*svg, 32, 16);
    // The pattern is mapped into the shape's box: stripes 4 wide every 8.
    expect_pixel(pm, 2, 8, {0, 255, 0, 255}, 0, "stripe");
    expect_pixel(pm, 6, 8, {0, 0, 0, 0}, 0, "gap");
    expect_pixel(pm, 26, 8, {0, 255, 0, 255}, 0, "fourth stripe");
    auto ref = oracle(*svg);
    if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
    EXPECT_LT(mismatch(pm, *ref, 8), 0.02);
}

TEST(SvgSourceCache, HitsEvictionAndAdmission) {
    auto text = [](int i, std::size_t size) {
        std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"n" + std::to_string(i) + "\"><!--";
        std::string tail = "--></svg>";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    // Start from a cache whose entries are none of ours.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(parse_svg_source(text(1000 + i, 100)));
    auto a = parse_svg_source(text(0, 200));
    auto a2 = parse_svg_source(text(0, 200));
    ASSERT_TRUE(a && a2);
    EXPECT_EQ(a->get(), a2->get()) << "the second parse is a hit";
    for (int i = 1; i <= 8; ++i) ASSERT_TRUE(parse_svg_source(text(i, 200)));
    auto sizes = source_cache_sizes();
    EXPECT_EQ(sizes.size(), 8u);
    auto a3 = parse_svg_source(text(0, 200));
    EXPECT_NE(a->get(), a3->get()) << "the oldest of nine was evicted";

    // Admission: 524,288 bytes are cached, one byte more is not; "data:" never is.
    ASSERT_TRUE(parse_svg_source(text(20, 524288)));
    EXPECT_EQ(source_cache_sizes().front(), 524288u);
    ASSERT_TRUE(parse_svg_source(text(21, 524289)));
    EXPECT_EQ(source_cache_sizes().front(), 524288u);
    std::string with_data = text(22, 300);
    with_data.replace(with_data.find("xxxxx"), 5, "data:");
    ASSERT_TRUE(parse_svg_source(with_data));
    EXPECT_EQ(source_cache_sizes().front(), 524288u);

    // Budget: four of 16 MiB cost fill 64 MiB; a fifth drops the oldest of them.
    for (int i = 30; i < 34; ++i) ASSERT_TRUE(parse_svg_source(text(i, 524288)));
    EXPECT_EQ(source_cache_sizes(), (std::vector<std::size_t>{524288, 524288, 524288, 524288}));
    ASSERT_TRUE(parse_svg_source(text(34, 524288)));
    EXPECT_EQ(source_cache_sizes().size(), 4u);
    auto e = parse_svg_source(text(30, 524288));  // the dropped one parses again, taking the front
    ASSERT_TRUE(e);
    EXPECT_EQ(source_cache_sizes().size(), 4u);
}

TEST(SvgSourceCache, MalformedTextFailsEveryTime) {
    for (int i = 0; i < 2; ++i) {
        auto r = parse_svg_source("<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg>");
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("Invalid SVG vector source: ")) << r.error();
    }
}

}  // namespace
}  // namespace tsr::svg

namespace tsr::svg {
namespace {

std::string filter_document(std::string_view primitives, std::string_view units = "color-interpolation-filters=\"sRGB\"") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\" viewBox=\"0 0 64 48\"><defs>"
           "<filter id=\"f\" filterUnits=\"userSpaceOnUse\" x=\"2\" y=\"2\" width=\"58\" height=\"42\" " +
           std::string(units) + ">" + std::string(primitives) +
           "</filter></defs><g filter=\"url(#f)\"><rect x=\"12\" y=\"10\" width=\"24\" height=\"18\" fill=\"#E04020\"/>"
           "<circle cx=\"40\" cy=\"28\" r=\"9\" fill=\"#2060C0\" fill-opacity=\"0.7\"/></g></svg>";
}

TEST(SvgRenderFilters, PrimitivesMatchIndependentRenderer) {
    struct Case {
        const char* name;
        std::string svg;
    };
    const Case cases[] = {
        {"drop shadow",
         filter_document("<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"3\" result=\"b\"/><feOffset dx=\"4\" dy=\"3\" "
                         "result=\"o\"/><feFlood flood-color=\"#102030\" flood-opacity=\"0.6\"/><feComposite in2=\"o\" "
                         "operator=\"in\" result=\"s\"/><feMerge><feMergeNode in=\"s\"/><feMergeNode "
                         "in=\"SourceGraphic\"/></feMerge>")},
        {"even box sizes, one direction", filter_document("<feGaussianBlur stdDeviation=\"2.2 0\"/>")},
        {"odd box sizes", filter_document("<feGaussianBlur stdDeviation=\"3 2.6\"/>")},
        {"saturate and hue", filter_document("<feColorMatrix type=\"saturate\" values=\"0.3\" result=\"a\"/>"
                                             "<feColorMatrix in=\"a\" type=\"hueRotate\" values=\"90\"/>")},
        {"matrix", filter_document("<feColorMatrix type=\"matrix\" values=\"0 0 1 0 0  0 1 0 0 0  1 0 0 0 0  0 0 0 0.5 0\"/>")},
        {"dilate", filter_document("<feMorphology operator=\"dilate\" radius=\"2 1\"/>")},
        {"fractional offset", filter_document("<feOffset dx=\"2.50\" dy=\"-1.25\"/>")},
        {"erode", filter_document("<feMorphology operator=\"erode\" radius=\"1\"/>")},
        {"blend multiply", filter_document("<feFlood flood-color=\"#80C0FF\" result=\"f\"/><feBlend in=\"SourceGraphic\" "
                                           "in2=\"f\" mode=\"multiply\"/>")},
        {"arithmetic", filter_document("<feFlood flood-color=\"#00FF00\" flood-opacity=\"0.5\" result=\"g\"/><feComposite "
                                       "in=\"SourceGraphic\" in2=\"g\" operator=\"arithmetic\" k1=\"0\" k2=\"0.6\" k3=\"0.4\" "
                                       "k4=\"0\"/>")},
        {"linearRGB blur", filter_document("<feGaussianBlur stdDeviation=\"4\"/>", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pm = render(c.svg, 64, 48);
        auto ref = oracle(c.svg);
        if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
        EXPECT_LT(mismatch(pm, *ref, 6), 0.02);
    }
}

TEST(SvgRenderFilters, SmallDeviationsUseAGaussianKernel) {
    // Below 2 pixels the blur is a sampled Gaussian (the box approximation is too coarse there) with taps out to
    // ceil(3σ): across an opaque edge at x = 12 the first pixel inside keeps the taps at offsets 0 … 4.
    const std::string svg = filter_document("<feGaussianBlur stdDeviation=\"1.2 0\"/>");
    const auto pm = render(svg, 64, 48);
    double total = 0, inside = 0;
    for (int i = -4; i <= 4; ++i) {
        const double w = std::exp(-(i * i) / (2 * 1.2 * 1.2));
        total += w;
        if (i >= 0) inside += w;
    }
    EXPECT_NEAR(pm.pixel(12, 14).a, 255 * inside / total, 1.0);
    EXPECT_EQ(pm.pixel(12, 6).a, 0);  // no vertical spread
}

TEST(SvgRenderFilters, EffectFilterTextsMatchIndependentRenderer) {
    // Primitive groups in the form the effect writers give them: a shadow and an inner shadow chain, style
    // blocks (a zero morphology radius passes its input), transfers and a self-displacement.
    struct Case {
        const char* name;
        std::string primitives;
        std::uint32_t x = 20, y = 18;  // a pixel the effect paints
    };
    const Case cases[] = {
        {"shadow then blur",
         "<feGaussianBlur in=\"SourceGraphic\" stdDeviation=\"3.000\" result=\"a2\"/>\n<feOffset in=\"a2\" dx=\"4.00\" "
         "dy=\"3.00\" result=\"a3\"/>\n<feFlood flood-color=\"#FF0010\" flood-opacity=\"0.502\" result=\"a4\"/>\n"
         "<feComposite in=\"a4\" in2=\"a3\" operator=\"in\" result=\"a5\"/>\n<feComposite in=\"SourceGraphic\" "
         "in2=\"a5\" operator=\"over\" result=\"a1\"/>\n<feGaussianBlur in=\"a1\" stdDeviation=\"2.000\" "
         "result=\"a6\"/>\n"},
        {"inner shadow",
         "<feOffset in=\"SourceGraphic\" dx=\"3.00\" dy=\"2.00\" result=\"a2\"/>\n<feGaussianBlur in=\"a2\" "
         "stdDeviation=\"2.500\" result=\"a3\"/>\n<feComposite in=\"a3\" in2=\"SourceGraphic\" operator=\"arithmetic\" "
         "k2=\"-1\" k3=\"1\" result=\"a4\"/>\n<feFlood flood-color=\"#102030\" flood-opacity=\"0.800\"/>\n<feComposite "
         "in2=\"a4\" operator=\"in\" result=\"a1\"/>\n<feComposite in=\"a1\" in2=\"SourceGraphic\" operator=\"over\" "
         "result=\"a1\"/>\n"},
        {"outer glow block",
         "<feColorMatrix in=\"SourceGraphic\" type=\"matrix\" values=\"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0\" "
         "result=\"a1-alpha\"/><feMorphology in=\"a1-alpha\" operator=\"dilate\" radius=\"2\"/><feOffset dx=\"0\" "
         "dy=\"0\"/><feGaussianBlur stdDeviation=\"3\" result=\"a1-blur\"/><feFlood flood-color=\"#ffcc00\" "
         "flood-opacity=\"0.7\"/><feComposite in2=\"a1-blur\" operator=\"in\" result=\"a1\"/><feComposite in=\"a1\" "
         "in2=\"SourceGraphic\" operator=\"out\" result=\"a1\"/>",
         10, 18},
        {"colour overlay block",
         "<feColorMatrix in=\"SourceGraphic\" type=\"matrix\" values=\"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0\" "
         "result=\"a1-alpha\"/><feMorphology in=\"a1-alpha\" operator=\"dilate\" radius=\"0\"/><feOffset dx=\"0\" "
         "dy=\"0\"/><feGaussianBlur stdDeviation=\"0\" result=\"a1-blur\"/><feFlood flood-color=\"#3366cc\" "
         "flood-opacity=\"1\"/><feComposite in2=\"a1-blur\" operator=\"in\" result=\"a1\"/>"},
        {"contrast and invert",
         "<feComponentTransfer in=\"SourceGraphic\" result=\"a1\"><feFuncR type=\"linear\" slope=\"1.400\" "
         "intercept=\"-0.200\"/><feFuncG type=\"linear\" slope=\"1.400\" intercept=\"-0.200\"/><feFuncB type=\"linear\" "
         "slope=\"1.400\" intercept=\"-0.200\"/></feComponentTransfer>\n<feComponentTransfer in=\"a1\" result=\"a2\">"
         "<feFuncR type=\"linear\" slope=\"-0.600\" intercept=\"0.800\"/><feFuncG type=\"linear\" slope=\"-0.600\" "
         "intercept=\"0.800\"/><feFuncB type=\"linear\" slope=\"-0.600\" intercept=\"0.800\"/></feComponentTransfer>\n"},
        {"matrix and self displacement",
         "<feColorMatrix in=\"SourceGraphic\" type=\"matrix\" values=\"0.5000 0.2000 0.0000 0.0000 0.1000 0.0000 1.0000 "
         "0.0000 0.0000 0.0000 0.3000 0.0000 0.6000 0.0000 0.0000 0.0000 0.0000 0.0000 1.0000 0.0000 \" result=\"a1\"/>\n"
         "<feDisplacementMap in=\"a1\" in2=\"a1\" scale=\"0.00\" xChannelSelector=\"R\" yChannelSelector=\"A\" "
         "result=\"a2\"/>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = filter_document(c.primitives);
        const auto pm = render(svg, 64, 48);
        auto ref = oracle(svg);
        if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
        EXPECT_LT(mismatch(pm, *ref, 6), 0.02);
        EXPECT_GT(pm.pixel(c.x, c.y).a, 0);
    }
}

TEST(SvgRenderFilters, DropShadowIsTheChainItStandsFor) {
    // The oracle at hand predates feDropShadow, so the primitive is checked against its own definition.
    const auto shadow = render(filter_document("<feDropShadow dx=\"3\" dy=\"2\" stdDeviation=\"2.5\" flood-color=\"#203040\" "
                                               "flood-opacity=\"0.7\"/>"),
                               64, 48);
    const auto chain = render(filter_document("<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"2.5\"/><feOffset dx=\"3\" "
                                              "dy=\"2\" result=\"o\"/><feFlood flood-color=\"#203040\" flood-opacity=\"0.7\"/>"
                                              "<feComposite in2=\"o\" operator=\"in\" result=\"s\"/><feMerge><feMergeNode "
                                              "in=\"s\"/><feMergeNode in=\"SourceGraphic\"/></feMerge>"),
                              64, 48);
    EXPECT_EQ(mismatch(shadow, chain, 1), 0.0);
    EXPECT_GT(shadow.pixel(38, 31).a, 0);  // the shadow shows beyond the circle
}

TEST(SvgRenderFilters, RegionAndMissingReferences) {
    // The blur spreads colour only inside the filter region.
    const std::string svg = filter_document("<feGaussianBlur stdDeviation=\"6\"/>");
    const auto pm = render(svg, 64, 48);
    EXPECT_EQ(pm.pixel(1, 20).a, 0);   // left of x = 2
    EXPECT_GT(pm.pixel(8, 20).a, 0);   // blurred beyond the rectangle's edge at x = 12
    // Without user-space units the region is the element's box grown by 10 % on every side (or the given
    // fractions and percentages of it): the rectangle's box is 12…32 × 10…24.
    const std::string boxed =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"><defs><filter id=\"f\"><feGaussianBlur "
        "stdDeviation=\"4\"/></filter><filter id=\"g\" x=\"-5%\" y=\"0\" width=\"150%\" height=\"1\"><feGaussianBlur "
        "stdDeviation=\"4\"/></filter></defs><rect x=\"12\" y=\"10\" width=\"20\" height=\"14\" fill=\"#E04020\" "
        "filter=\"url(#f)\"/><rect x=\"12\" y=\"30\" width=\"20\" height=\"10\" fill=\"#E04020\" "
        "filter=\"url(#g)\"/></svg>";
    const auto b = render(boxed, 64, 48);
    EXPECT_EQ(b.pixel(9, 17).a, 0);   // left of 12 − 2
    EXPECT_GT(b.pixel(10, 17).a, 0);
    EXPECT_GT(b.pixel(33, 17).a, 0);
    EXPECT_EQ(b.pixel(34, 17).a, 0);  // right of 32 + 2
    EXPECT_EQ(b.pixel(20, 7).a, 0);   // above 10 − 1.4
    EXPECT_EQ(b.pixel(10, 35).a, 0);  // left of 12 − 1
    EXPECT_GT(b.pixel(11, 35).a, 0);
    EXPECT_GT(b.pixel(40, 35).a, 0);
    EXPECT_EQ(b.pixel(41, 35).a, 0);  // from 11, 150 % of 20 wide
    EXPECT_EQ(b.pixel(20, 29).a, 0);  // from y = 30 down, no margin
    EXPECT_GT(b.pixel(20, 30).a, 0);
    // An element whose filter names nothing is not drawn.
    const std::string missing =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\" "
        "filter=\"url(#nothing)\"/></svg>";
    EXPECT_EQ(render(missing, 8, 8).pixel(4, 4).a, 0);
}

// ---- effects against the 8-bit compositor ----

raster::Pixmap composite(const Document& d) {
    auto pm = raster::Pixmap::create(static_cast<std::uint32_t>(d.width), static_cast<std::uint32_t>(d.height));
    auto done = compositor::render_layer_stack(*pm, d, {}, {}, false, 0, {});
    EXPECT_TRUE(done) << (done ? "" : done.error());
    return std::move(*pm);
}

// Mean absolute channel difference over the pixels where either image draws.
double mean_difference(const raster::Pixmap& a, const raster::Pixmap& b) {
    const auto da = a.data(), db = b.data();
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < da.size(); i += 4) {
        if (da[i + 3] == 0 && db[i + 3] == 0) continue;
        for (int k = 0; k < 4; ++k) sum += std::abs(int(da[i + k]) - int(db[i + k]));
        n += 4;
    }
    return n ? sum / double(n) : 0;
}

// The document written as SVG and the one the compositor draws. The compositor does not draw
// shape effects, so a shape's effects are drawn natively as those of a layer holding that shape alone.
std::pair<Document, Document> effect_documents(std::vector<Fx> items, float fill_opacity, bool on_shape) {
    Document d;
    d.width = 64;
    d.height = 48;
    Shape a = make_shape(1, rect(12, 10, 22, 16), Fill{Rgba{224, 64, 32, 255}});
    Shape b = make_shape(2, Geom{geom::Ellipse{{42, 28}, {10, 9}}}, Fill{Rgba{32, 96, 192, 255}});
    Document native = d;
    if (on_shape) {
        Layer alone = vector_layer(10, {a});
        alone.filters.items = items;
        alone.fill_opacity = fill_opacity;
        native.layers = {alone, vector_layer(11, {b})};
        a.filters.items = std::move(items);
        a.fill_opacity = fill_opacity;
        d.layers = {vector_layer(10, {a, b})};
        return {d, native};
    }
    Layer l = vector_layer(10, {a, b});
    l.filters.items = std::move(items);
    l.fill_opacity = fill_opacity;
    d.layers = {l};
    return {d, d};
}

TEST(SvgRenderEffects, WrittenEffectsMatchTheCompositor) {
    Fx::Shadow shadow;
    shadow.dx = 4, shadow.dy = 3, shadow.blur = 2, shadow.color = {16, 32, 48, 200};
    Fx::Shadow spread_shadow = shadow;
    spread_shadow.spread = 2, spread_shadow.blend = BlendMode::Multiply, spread_shadow.opacity = 0.7f;
    Fx::InnerShadow inner;
    inner.dx = 3, inner.dy = 2, inner.blur = 1.5f, inner.color = {0, 0, 0, 255}, inner.opacity = 0.8f;
    Fx::OuterGlow glow;
    glow.blur = 3, glow.spread = 1, glow.color = {255, 204, 0, 255};
    Fx::InnerGlow inner_glow;
    inner_glow.blur = 2, inner_glow.choke = 1, inner_glow.color = {255, 255, 255, 255};
    Fx::ColorOverlay overlay;
    overlay.color = {0, 160, 80, 255}, overlay.opacity = 0.6f, overlay.blend = BlendMode::Multiply;
    Fx::ColorMatrix swap;
    swap.values = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    struct Case {
        const char* name;
        std::vector<Fx> items;
        float fill_opacity = 1;
        bool on_shape = false;
        double mean = 3;  // mean channel difference where anything draws (the native blur is a box approximation)
    };
    const Case cases[] = {
        {"blur", {Fx{Fx::Blur{2}}}, 1, false, 4.5},
        {"offset, saturate and hue", {Fx{Fx::Offset{3, -2}}, Fx{Fx::Saturate{0.4f}}, Fx{Fx::HueRotate{45}}}},
        {"contrast and matrix", {Fx{Fx::Contrast{1.3f}}, Fx{swap}}},
        {"dilate then invert", {Fx{Fx::Morphology{false, 2}}, Fx{Fx::Invert{1}}}},
        {"drop shadow", {Fx{shadow}}},
        {"spread shadow in multiply behind a blur", {Fx{Fx::Blur{1}}, Fx{spread_shadow}}},
        {"inner shadow", {Fx{inner}}},
        {"outer glow", {Fx{glow}}},
        {"inner glow", {Fx{inner_glow}}},
        {"colour overlay", {Fx{overlay}}},
        {"fill opacity with a shadow", {Fx{shadow}}, 0.4f},
        {"shape blur", {Fx{Fx::Blur{1.5f}}}, 1, true},
        {"shape shadow at fill opacity", {Fx{shadow}}, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [d, reference] = effect_documents(c.items, c.fill_opacity, c.on_shape);
        auto svg = exchange_svg(d);
        ASSERT_TRUE(svg) << svg.error();
        const auto native = composite(reference);
        // Each case's effects must matter more than the tolerance, or the comparison proves nothing.
        const auto bare = composite(effect_documents({}, 1, false).second);
        EXPECT_GT(mean_difference(bare, native), c.mean);
        const auto ours = render(*svg, 64, 48);
        EXPECT_LT(mean_difference(ours, native), c.mean) << worst_pixel(ours, native) << "\n" << *svg;
        EXPECT_LT(mismatch(ours, native, 24), 0.03) << worst_pixel(ours, native);
        auto ref = oracle(*svg);
        if (!ref) continue;
        // The oracle blurs small deviations much less than a Gaussian, so it is held to a looser bound.
        EXPECT_LT(mean_difference(*ref, native), 2.5 * c.mean) << "rsvg-convert " << worst_pixel(*ref, native);
        EXPECT_LT(mismatch(*ref, native, 48), 0.03) << "rsvg-convert " << worst_pixel(*ref, native);
    }
}

TEST(SvgRenderFilters, NoiseInAnOffsetRegionKeepsItsUserSpacePositions) {
    // Noise is a function of user-space position, so it must not move when the filter runs on its
    // region alone; outside the region nothing is drawn.
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"><defs><filter id=\"t\" "
        "filterUnits=\"userSpaceOnUse\" x=\"10\" y=\"8\" width=\"40\" height=\"30\" color-interpolation-filters=\"sRGB\">"
        "<feTurbulence type=\"fractalNoise\" baseFrequency=\"0.08\" numOctaves=\"2\" seed=\"3\"/></filter></defs>"
        "<g transform=\"translate(3 2)\"><rect width=\"64\" height=\"48\" fill=\"#000\" filter=\"url(#t)\"/></g></svg>";
    const auto pm = render(svg, 64, 48);
    EXPECT_EQ(pm.pixel(12, 20).a, 0);  // left of 3 + 10
    EXPECT_GT(pm.pixel(14, 20).a, 0);
    EXPECT_EQ(pm.pixel(30, 9).a, 0);   // above 2 + 8
    auto ref = oracle(svg);
    if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
    EXPECT_LT(mismatch(pm, *ref, 6), 0.02) << worst_pixel(pm, *ref);
}

}  // namespace
}  // namespace tsr::svg
