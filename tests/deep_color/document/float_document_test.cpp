#include "deep_color/document/float_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numbers>

#include "document/document.h"
#include "text/outline/measures.h"

namespace {
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

namespace tsr::deep_color {
namespace {

// A raster of w × h pixels whose native float samples are `samples` (straight RGBA).
Pixels native_pixels(std::uint32_t w, std::uint32_t h, std::vector<float> samples) {
    std::vector<std::uint8_t> bytes;
    for (float v : samples) bytes.push_back(float_to_byte(v));
    Pixels p = *Pixels::from_rgba_vec(w, h, std::move(bytes));
    p.native = tsr::NativePixels{std::nullopt, {}, 1, tsr::SampleDepth::F32, Shared<std::vector<float>>(std::move(samples))};
    return p;
}

Layer raster_layer(std::uint64_t id, Pixels pixels) {
    Layer l;
    l.id = id;
    l.name = "pixels";
    l.kind.v = LayerKind::Raster{.pixels = std::move(pixels)};
    return l;
}

Document document(float w, float h, std::vector<Layer> layers, tsr::SampleDepth depth = tsr::SampleDepth::F32) {
    Document d;
    d.width = w;
    d.height = h;
    d.color.depth = depth;
    d.layers = std::move(layers);
    return d;
}

Pixel at(const Raster& r, std::uint32_t x, std::uint32_t y) { return float_pixel(r, std::size_t{y} * r.w + x); }

void expect_pixel(const Pixel& got, const Pixel& want, float tol = 1e-6f) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << "channel " << c;
}

TEST(FloatDocument, NativeSamplesSurviveTheCompositor) {
    // Values an 8-bit or 16-bit path would round away.
    const std::vector<float> samples = {0.1234567f, 0.7654321f, 0.3333333f, 1, 2.5f, -0.25f, 0.5000001f, 1};
    const Document d = document(2, 1, {raster_layer(1, native_pixels(2, 1, samples))});
    auto r = render_native_float(d, 1, nullptr);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->native);
    const auto out = r->native->samples.values();
    ASSERT_EQ(out.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(out[i], samples[i]) << i;  // not clamped either
    EXPECT_EQ(r->native->depth, SampleDepth::F32);
}

TEST(FloatDocument, LayerFieldsReachTheWalk) {
    // White paper, a half-opaque grey raster in Multiply at opacity 0.5 inside a group of opacity 0.5.
    Layer group;
    group.id = 10;
    group.name = "group";
    group.is_group = true;
    group.opacity = 0.5f;
    Layer top = raster_layer(2, native_pixels(1, 1, {0.2f, 0.4f, 0.6f, 0.5f}));
    top.parent = 10;
    top.blend = BlendMode::Multiply;
    top.opacity = 0.5f;
    const Document d = document(1, 1, {group, top});
    auto r = render_native_float(d, 1, nullptr);
    ASSERT_TRUE(r) << r.error();
    // Inside the isolated group: over transparency, the source at alpha 0.25 keeps its colour.
    const float group_alpha = 0.25f;
    // The group over white at 0.5: alpha as = 0.125, colour = (1 − as)·1 + as·C.
    const float as = 0.5f * group_alpha;
    expect_pixel(at(*r, 0, 0), {(1 - as) + as * 0.2f, (1 - as) + as * 0.4f, (1 - as) + as * 0.6f, 1});
}

TEST(FloatDocument, ScaledRasterPlacement) {
    // A 1 × 1 raster placed over the right half of a 2 × 1 document, rendered at scale 2.
    Layer l = raster_layer(1, native_pixels(1, 1, {0.25f, 0.5f, 0.75f, 1}));
    auto& r = std::get<LayerKind::Raster>(l.kind.v);
    r.origin = {1, 0};
    r.size = {1, 1};
    const Document d = document(2, 1, {l});
    auto out = render_native_float(d, 2, nullptr);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->w, 4u);
    ASSERT_EQ(out->h, 2u);
    expect_pixel(at(*out, 0, 0), {1, 1, 1, 1});
    expect_pixel(at(*out, 1, 1), {1, 1, 1, 1});
    expect_pixel(at(*out, 2, 0), {0.25f, 0.5f, 0.75f, 1});
    expect_pixel(at(*out, 3, 1), {0.25f, 0.5f, 0.75f, 1});
}

Shape rect_shape(std::uint64_t id, float x, float y, float w, float h, Fill fill) {
    Shape s;
    s.id = id;
    s.geom = Geom{geom::Rect{{x, y}, {w, h}, 0}};
    s.style.fill = std::move(fill);
    return s;
}

Layer vector_layer(std::uint64_t id, std::vector<Shape> shapes) {
    Layer l;
    l.id = id;
    l.name = "vector";
    l.kind.v = LayerKind::Vector{std::move(shapes)};
    return l;
}

TEST(FloatDocument, VectorShapesKeepTheirOwnRotation) {
    // 4 × 2 at (0, 1), turned a quarter about its centre (2, 2): it then covers x 1..3, y 0..4.
    Shape s = rect_shape(5, 0, 1, 4, 2, Fill{Rgba{255, 0, 0, 255}});
    s.rotation = static_cast<float>(std::numbers::pi / 2);
    const Document d = document(4, 4, {vector_layer(1, {s})}, tsr::SampleDepth::U16);
    auto r = render_native_float(d, 1, nullptr);
    ASSERT_TRUE(r) << r.error();
    expect_pixel(at(*r, 0, 0), {1, 1, 1, 1}, 1e-5f);
    expect_pixel(at(*r, 1, 0), {1, 0, 0, 1}, 1e-5f);
    expect_pixel(at(*r, 2, 3), {1, 0, 0, 1}, 1e-5f);
    expect_pixel(at(*r, 3, 2), {1, 1, 1, 1}, 1e-5f);
}

TEST(FloatDocument, ShapeGradientsGetTheirDistanceField) {
    Gradient g;
    g.kind = GradientKind::Shape;
    g.to = {1, 0};
    g.stops = {{0, Rgba{0, 0, 0, 255}}, {1, Rgba{255, 255, 255, 255}}};
    Shape s = rect_shape(5, 0, 0, 32, 32, Fill{g});
    s.style.stroke = Stroke{.gradient = g, .width = 2};
    const Document d = document(32, 32, {vector_layer(1, {s})}, tsr::SampleDepth::U16);
    auto r = render_native_float(d, 1, nullptr);
    ASSERT_TRUE(r) << r.error();
    const Pixel centre = at(*r, 16, 16);
    const Pixel edge = at(*r, 1, 16);
    EXPECT_LT(centre[0], 0.15f);  // deep inside: near the first stop
    EXPECT_GT(edge[0], 0.8f);     // near the outline: near the last stop
}

TEST(FloatDocument, FramesClipTheirChildrenAndTextUsesItsGlyphOutlines) {
    Shape frame = rect_shape(10, 0, 0, 2, 4, Fill{Fill::None{}});
    frame.layout.frame = true;
    frame.layout.clip = true;
    Shape child = rect_shape(11, 0, 0, 4, 1, Fill{Rgba{0, 0, 255, 255}});
    child.layout.parent = 10;
    Shape loose = rect_shape(12, 0, 2, 4, 1, Fill{Rgba{0, 255, 0, 255}});
    Shape text;
    text.id = 13;
    TypeRun run;
    run.content = "I";
    run.outline_cache = {{{0, 3}, {4, 3}, {4, 4}, {0, 4}}};
    text.geom = Geom{geom::Text{run}};
    text.style.fill = Fill{Rgba{255, 0, 0, 255}};
    const Document d = document(4, 4, {vector_layer(1, {frame, child, loose, text})}, tsr::SampleDepth::U16);
    auto r = render_native_float(d, 1, nullptr);
    ASSERT_TRUE(r) << r.error();
    expect_pixel(at(*r, 1, 0), {0, 0, 1, 1}, 1e-5f);  // inside the frame
    expect_pixel(at(*r, 3, 0), {1, 1, 1, 1}, 1e-5f);  // cut by the frame
    expect_pixel(at(*r, 3, 2), {0, 1, 0, 1}, 1e-5f);  // outside any frame
    expect_pixel(at(*r, 2, 3), {1, 0, 0, 1}, 1e-5f);  // the glyph outline
}

TEST(FloatDocument, RefusalsAndDocumentChecks) {
    Layer a = raster_layer(1, native_pixels(1, 1, {0, 0, 0, 1}));
    Layer b = a;  // the same id twice
    auto dup = render_native_float(document(1, 1, {a, b}), 1, nullptr);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error(), "Duplicate layer identifiers");

    Shape t;
    t.id = 3;
    TypeRun run;
    run.content = "Hi";
    run.frame = TextFrame{};
    t.geom = Geom{geom::Text{run}};
    t.style.fill = Fill{Rgba{0, 0, 0, 255}};
    auto text = render_native_float(document(4, 4, {vector_layer(2, {t})}), 1, nullptr);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "Native source, frame and path text require a float paint renderer preserving their layout tree");

    run.frame.reset();  // plain text that was never laid out
    t.geom = Geom{geom::Text{run}};
    auto unlaid = render_native_float(document(4, 4, {vector_layer(2, {t})}), 1, nullptr);
    ASSERT_FALSE(unlaid);
    EXPECT_EQ(unlaid.error(), "Native text rendering needs the text's laid-out glyph outlines; save .tsr to keep the text");

    Layer filtered = raster_layer(4, native_pixels(1, 1, {0, 0, 0, 1}));
    filtered.svg_filter = SvgFilterGraph{.filters = {"f"}};
    auto graph = render_native_float(document(1, 1, {filtered}), 1, nullptr);
    ASSERT_FALSE(graph);
    EXPECT_EQ(graph.error(), "Native SVG filter graphs require a float effect renderer; save .tsr to retain the authored document.");

    Document motion = document(1, 1, {});
    motion.motion.compositions.emplace_back();
    auto refused = render_native_float_scaled(motion, nullptr, 1.5);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "MotionUnsupported: Native float compositor cannot preserve nested compositions or 3D artwork. Save .tsr or "
              ".tsrmotion, or export an explicit rendered animation.");

    auto cancelled = render_native_float(document(1, 1, {}), 1, [] { return std::expected<void, std::string>(std::unexpected("Cancelled")); });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "Cancelled");
}

}  // namespace
}  // namespace tsr::deep_color

namespace tsr::deep_color {
namespace {

// Text whose first character carries its own paint draws each run in its paint through the float
// path; text never laid out gets its outlines when it is rendered.
TEST(FloatDocument, TextRunsDrawInTheirCharacterPaints) {
    if (!std::filesystem::is_regular_file(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
    text::install_text_measures();
    TypeRun run;
    run.font = kDejaVuSans;
    run.content = "HH";
    run.px = 40;
    run.origin = {4, 40};
    CharSpan red;
    red.start = 0;
    red.end = 1;
    red.fill = HeldFill(Fill{Rgba{255, 0, 0, 255}});
    run.spans.push_back(red);
    Style style;
    style.fill.v = Rgba{0, 0, 255, 255};
    Layer layer;
    layer.id = 3;
    layer.name = "type";
    layer.kind.v = LayerKind::Vector{{Shape::create(Geom{geom::Text{run}}, std::move(style))}};
    Document d = document(64, 48, {std::move(layer)}, tsr::SampleDepth::U16);
    d.transparent = true;
    auto r = render_native_float(d, 1, nullptr);
    ASSERT_TRUE(r) << r.error();
    // The left glyph is red, the right one blue: sum the colour of the covered pixels by half.
    float left_red = 0, left_blue = 0, right_red = 0, right_blue = 0;
    for (std::uint32_t y = 0; y < r->h; ++y)
        for (std::uint32_t x = 0; x < r->w; ++x) {
            const Pixel p = at(*r, x, y);
            if (p[3] < 0.5f) continue;
            (x < 32 ? left_red : right_red) += p[0];
            (x < 32 ? left_blue : right_blue) += p[2];
        }
    EXPECT_GT(left_red, 20);
    EXPECT_LT(left_blue, 1);
    EXPECT_GT(right_blue, 20);
    EXPECT_LT(right_red, 1);
}

}  // namespace
}  // namespace tsr::deep_color
