#include "deep_color/composite/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace tsr::composite {
namespace {

using deep_color::Raster;
using deep_color::SampleDepth;

std::shared_ptr<const raster::Path> rect_path(float l, float t, float r, float b) {
    raster::PathBuilder pb;
    pb.push_rect(*raster::Rect::from_ltrb(l, t, r, b));
    return std::make_shared<const raster::Path>(*std::move(pb).finish());
}

FloatShape rect_shape(std::uint64_t id, float l, float t, float r, float b, paint::Rgba8 color) {
    FloatShape s;
    s.id = id;
    s.geom = GeomKind::Rect;
    s.bounds = {{l, t}, {r, b}};
    s.render_path = rect_path(l, t, r, b);
    s.fill = paint::Fill{color};
    return s;
}

FloatLayer vector_layer(std::uint64_t id, std::vector<FloatShape> shapes) {
    FloatLayer l;
    l.id = id;
    l.is_vector = true;
    l.shapes = std::move(shapes);
    return l;
}

FloatDocument doc_of(float w, float h, std::vector<FloatLayer> layers) {
    FloatDocument d;
    d.width = w;
    d.height = h;
    d.layers = std::move(layers);
    return d;
}

std::expected<Raster, std::string> render(const FloatDocument& d, std::uint32_t scale = 1) {
    return deep_color::render_native_float(d, scale, nullptr);
}

Pixel at(const Raster& r, std::uint32_t x, std::uint32_t y) { return deep_color::float_pixel(r, std::size_t{y} * r.w + x); }

void expect_pixel(const Pixel& got, const Pixel& want, float tol = 1e-5f) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << "channel " << c;
}

const paint::Rgba8 kRed{255, 0, 0, 255};
const paint::Rgba8 kBlue{0, 0, 255, 255};

TEST(ShapeFrameTransform, NestedAndCyclicFrames) {
    FloatShape outer = rect_shape(1, 0, 0, 10, 10, kRed);
    outer.frame = true;
    outer.rotation = static_cast<float>(-std::numbers::pi / 2);
    FloatShape inner = rect_shape(2, 2, 2, 6, 6, kRed);
    inner.frame = true;
    inner.parent = 1;
    inner.rotation = static_cast<float>(std::numbers::pi / 2);
    FloatShape child = rect_shape(3, 3, 3, 4, 4, kRed);
    child.parent = 2;
    const std::vector<FloatLayer> layers = {vector_layer(7, {outer, inner, child})};
    const raster::Transform t = compositor::shape_frame_transform(layers, 0, 3);
    EXPECT_NEAR(t.sx, 1, 1e-6f);
    EXPECT_NEAR(t.kx, 0, 1e-6f);
    EXPECT_NEAR(t.ky, 0, 1e-6f);
    EXPECT_NEAR(t.sy, 1, 1e-6f);
    EXPECT_GT(std::hypot(t.tx, t.ty), 1.0f);  // different centres leave a translation

    EXPECT_EQ(compositor::shape_frame_transform(layers, 0, 99), raster::Transform{});
    EXPECT_EQ(compositor::shape_frame_transform(layers, 5, 3), raster::Transform{});

    FloatShape self = rect_shape(4, -1, -1, 1, 1, kRed);  // centred on the origin
    self.parent = 4;
    self.rotation = 0.1f;
    const std::vector<FloatLayer> cyclic = {vector_layer(7, {self})};
    const raster::Transform c = compositor::shape_frame_transform(cyclic, 0, 4);
    EXPECT_NEAR(c.sx, std::cos(6.4f), 1e-4f);
    EXPECT_NEAR(std::fabs(c.kx), std::fabs(std::sin(6.4f)), 1e-4f);
}

TEST(VectorLayer, FillsWithExactCoverageAndShapeOpacity) {
    FloatShape s = rect_shape(1, 1, 0, 2.5f, 2, kRed);
    const Raster r = *render(doc_of(4, 2, {vector_layer(1, {s})}));
    expect_pixel(at(r, 0, 0), {1, 1, 1, 1});
    expect_pixel(at(r, 1, 1), {1, 0, 0, 1});
    expect_pixel(at(r, 2, 0), {1, 0.5f, 0.5f, 1});  // half covered over white

    s.opacity = 0.5f;
    s.fill_opacity = 0.5f;
    const Raster quarter = *render(doc_of(4, 2, {vector_layer(1, {s})}));
    expect_pixel(at(quarter, 1, 0), {1, 0.75f, 0.75f, 1});

    FloatLayer l = vector_layer(1, {rect_shape(1, 0, 0, 4, 2, kRed)});
    l.opacity = 0.5f;
    l.blend = BlendMode::Multiply;
    FloatLayer below;
    below.id = 2;
    below.pixels = *deep_color::from_float_rgba(1, 1, SampleDepth::F32, *deep_color::FloatStorage::from_vec({0.5f, 0.5f, 0.5f, 1}));
    below.content_transform = Affine{4, 0, 0, 2, 0, 0};
    const Raster multiplied = *render(doc_of(4, 2, {below, l}));
    expect_pixel(at(multiplied, 0, 0), {0.5f, 0.25f, 0.25f, 1});
}

TEST(VectorLayer, NothingDrawableLeavesTheTarget) {
    FloatShape hidden = rect_shape(1, 0, 0, 2, 2, kRed);
    hidden.visible = false;
    FloatShape guide = rect_shape(2, 0, 0, 2, 2, kRed);
    guide.guide = true;
    FloatShape clear = rect_shape(3, 0, 0, 2, 2, kRed);
    clear.opacity = 0;
    const Raster r = *render(doc_of(2, 2, {vector_layer(1, {hidden, guide, clear})}));
    for (std::uint32_t i = 0; i < 4; ++i) expect_pixel(deep_color::float_pixel(r, i), {1, 1, 1, 1});
}

TEST(VectorLayer, Refusals) {
    FloatShape pattern = rect_shape(1, 0, 0, 1, 1, kRed);
    pattern.fill = paint::Fill{paint::PatternFill{}};
    pattern.visible = false;
    FloatShape frame = rect_shape(1, 0, 0, 1, 1, kRed);
    frame.frame = true;
    frame.opacity = 0.5f;
    FloatShape inside = rect_shape(1, 0, 0, 1, 1, kRed);
    inside.stroke = StrokeStyle{1, raster::LineCap::Butt, raster::LineJoin::Miter, StrokeAlignment::Inside};
    FloatShape nonfinite = rect_shape(1, 0, 0, 1, 1, kRed);
    nonfinite.rotation = NAN;
    FloatShape text = rect_shape(1, 0, 0, 1, 1, kRed);
    text.geom = GeomKind::Text;
    text.text_layout_tree = true;
    FloatShape masked = rect_shape(1, 0, 0, 1, 1, kRed);
    masked.mask = *deep_color::from_float_rgba(1, 1, SampleDepth::F32, *deep_color::FloatStorage::from_vec({1, 1, 1, 1.5f}));
    FloatShape both = rect_shape(1, 0, 0, 1, 1, kRed);
    both.mask = *deep_color::raster_from_rgba(1, 1, {255, 255, 255, 255});
    both.stroke = StrokeStyle{1};
    struct Case {
        FloatShape shape;
        const char* error;
    };
    const Case cases[] = {
        {pattern, "Native vector patterns require a float paint renderer"},
        {frame, "Native frame subtree opacity, blend and masks require float appearance isolation"},
        {inside, "Native inside/outside stroke alignment requires a float clip renderer"},
        {nonfinite, "Native vector appearance has nonfinite opacity or placement"},
        {text, "Native source, frame and path text require a float paint renderer preserving their layout tree"},
        {masked, "Native shape-mask coverage requires samples in the unit interval; original samples are unchanged"},
        {both, "Masked fill/stroke and character-paint combinations require joint float appearance isolation"},
    };
    for (const Case& c : cases) {
        auto r = render(doc_of(2, 2, {vector_layer(1, {c.shape})}));
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }

    FloatShape a = rect_shape(5, 0, 0, 1, 1, kRed);
    FloatShape b = rect_shape(5, 1, 1, 2, 2, kBlue);
    EXPECT_TRUE(render(doc_of(2, 2, {vector_layer(1, {a, b})})).has_value());
    b.parent = 9;
    auto dup = render(doc_of(2, 2, {vector_layer(1, {a, b})}));
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error(), "Native frame clips require unique shape identifiers");
}

TEST(VectorLayer, ClippingFramesCutTheirChildren) {
    FloatShape frame = rect_shape(1, 0, 0, 2, 4, paint::Rgba8{0, 0, 0, 0});
    frame.frame = true;
    frame.clip = true;
    FloatShape child = rect_shape(2, 0, 0, 4, 4, kBlue);
    child.parent = 1;
    const Raster clipped = *render(doc_of(4, 4, {vector_layer(1, {frame, child})}));
    expect_pixel(at(clipped, 1, 1), {0, 0, 1, 1});
    expect_pixel(at(clipped, 3, 1), {1, 1, 1, 1});
    frame.clip = false;
    const Raster open = *render(doc_of(4, 4, {vector_layer(1, {frame, child})}));
    expect_pixel(at(open, 3, 1), {0, 0, 1, 1});
}

TEST(VectorLayer, FrameDepthLimits) {
    auto chain = [](int frames, bool clip) {
        std::vector<FloatShape> shapes;
        for (int i = 0; i < frames; ++i) {
            FloatShape f = rect_shape(static_cast<std::uint64_t>(i + 1), 0, 0, 1, 1, paint::Rgba8{});
            f.frame = true;
            f.clip = clip;
            if (i > 0) f.parent = static_cast<std::uint64_t>(i);
            shapes.push_back(f);
        }
        return doc_of(1, 1, {vector_layer(1, shapes)});
    };
    EXPECT_TRUE(render(chain(64, true)).has_value());
    auto clips = render(chain(65, true));
    ASSERT_FALSE(clips.has_value());
    EXPECT_EQ(clips.error(), "Native frame clips exceed the supported hierarchy depth");
    EXPECT_TRUE(render(chain(64, false)).has_value());
    auto deep = render(chain(65, false));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "Native frame traversal exceeds the supported hierarchy depth");
}

TEST(VectorLayer, FillRules) {
    // A pentagram: its centre is covered twice.
    raster::PathBuilder pb;
    const float cx = 10, cy = 10, r = 9;
    for (int k = 0; k < 5; ++k) {
        const double a = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
        const float x = cx + r * static_cast<float>(std::cos(a)), y = cy + r * static_cast<float>(std::sin(a));
        k == 0 ? pb.move_to(x, y) : pb.line_to(x, y);
    }
    pb.close();
    FloatShape star = rect_shape(1, 0, 0, 20, 20, kRed);
    star.render_path = std::make_shared<const raster::Path>(*std::move(pb).finish());
    star.geom = GeomKind::Path;
    const Raster evenodd = *render(doc_of(20, 20, {vector_layer(1, {star})}));
    expect_pixel(at(evenodd, 10, 10), {1, 1, 1, 1});
    expect_pixel(at(evenodd, 10, 6), {1, 0, 0, 1});  // inside the top arm
    star.geom = GeomKind::Paths;
    star.winding = true;
    const Raster nonzero = *render(doc_of(20, 20, {vector_layer(1, {star})}));
    expect_pixel(at(nonzero, 10, 10), {1, 0, 0, 1});
}

TEST(VectorLayer, StrokesAndOpenPaths) {
    raster::PathBuilder pb;
    pb.move_to(1, 2);
    pb.line_to(7, 2);
    FloatShape line;
    line.id = 1;
    line.geom = GeomKind::Line;
    line.closed = false;
    line.bounds = {{1, 2}, {7, 2}};
    line.render_path = std::make_shared<const raster::Path>(*std::move(pb).finish());
    line.fill = paint::Fill{kRed};  // an open path paints only its stroke
    line.stroke = StrokeStyle{2, raster::LineCap::Butt, raster::LineJoin::Miter, StrokeAlignment::Inside};
    line.stroke->color = kBlue;
    const Raster r = *render(doc_of(8, 4, {vector_layer(1, {line})}));
    expect_pixel(at(r, 3, 1), {0, 0, 1, 1});
    expect_pixel(at(r, 3, 2), {0, 0, 1, 1});
    expect_pixel(at(r, 3, 0), {1, 1, 1, 1});
    expect_pixel(at(r, 0, 1), {1, 1, 1, 1});
    expect_pixel(at(r, 7, 2), {1, 1, 1, 1});
}

TEST(VectorLayer, WhiteShapeMaskChangesNothingInsideIt) {
    FloatShape plain = rect_shape(1, 0, 0, 4, 4, kRed);
    FloatShape masked = plain;
    masked.mask = *deep_color::raster_from_rgba(2, 2, std::vector<std::uint8_t>(16, 255));
    const Raster a = *render(doc_of(4, 4, {vector_layer(1, {plain})}));
    const Raster b = *render(doc_of(4, 4, {vector_layer(1, {masked})}));
    for (std::uint32_t i = 0; i < 16; ++i) expect_pixel(deep_color::float_pixel(b, i), deep_color::float_pixel(a, i));
    FloatShape dark = plain;
    dark.mask = *deep_color::raster_from_rgba(1, 1, {0, 0, 0, 255});
    const Raster c = *render(doc_of(4, 4, {vector_layer(1, {dark})}));
    expect_pixel(at(c, 2, 2), {1, 1, 1, 1});
}

TEST(VectorLayer, ShapeGradientsNeedTheShapeField) {
    paint::Gradient g;
    g.kind = paint::GradientKind::Shape;
    g.stops = {{0, {0, 0, 0, 255}}, {1, {255, 255, 255, 255}}};
    FloatShape s = rect_shape(1, 0, 0, 2, 1, kRed);
    s.fill = paint::Fill{g};
    auto refused = render(doc_of(2, 1, {vector_layer(1, {s})}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Native shape gradient field could not be prepared");
    s.shape_field = std::make_shared<const paint::ShapeField>([](float x, float) { return x / 2; });
    auto r = render(doc_of(2, 1, {vector_layer(1, {s})}));
    ASSERT_TRUE(r.has_value()) << r.error();
    expect_pixel(at(*r, 1, 0), {0.75f, 0.75f, 0.75f, 1});  // sampled at the pixel centre x = 1.5
}

TEST(VectorLayer, CmykDocuments) {
    FloatDocument d = doc_of(2, 1, {vector_layer(1, {rect_shape(1, 0, 0, 1, 1, paint::Rgba8{255, 0, 0, 255})})});
    d.color = deep_color::ColorSettings{{}, 1, true, SampleDepth::F32};
    auto r = render(d);
    ASSERT_TRUE(r.has_value()) << r.error();
    const auto inks = r->native->cmyk->values();
    const float want[10] = {0, 1, 1, 0, 1, 0, 0, 0, 0, 1};  // red, then paper white
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(inks[i], want[i], 1e-6f) << i;

    d.layers[0].shapes[0].mask = *deep_color::raster_from_rgba(1, 1, {255, 255, 255, 255});
    auto refused = render(d);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "CMYK vector clips and shape masks require an ink-aware float coverage compositor; save .tsr to preserve their original samples.");
}

}  // namespace
}  // namespace tsr::composite
