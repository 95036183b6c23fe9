// Shapes nested in layout frames.
#include "compositor/layout_frames.h"

#include <gtest/gtest.h>

#include "compositor/shapes.h"
#include "document/object_id.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

Shape rect(float x, float y, float w, float h, std::optional<Rgba> fill) {
    Shape s;
    s.id = document::next_object_id();
    s.geom.kind = geom::Rect{{x, y}, {w, h}, 0};
    if (fill) s.style.fill.v = *fill;
    else s.style.fill.v = Fill::None{};
    return s;
}

Shape frame(float x, float y, float w, float h, bool clip = false) {
    Shape f = rect(x, y, w, h, std::nullopt);
    f.layout.frame = true;
    f.layout.clip = clip;
    return f;
}

Shape inside(Shape s, const Shape& parent) {
    s.layout.parent = parent.id;
    return s;
}

raster::Pixmap draw(const std::vector<Shape>& shapes, std::uint32_t w, std::uint32_t h) {
    Document doc = test::empty_document(static_cast<float>(w), static_cast<float>(h));
    auto target = test::transparent_pixmap(w, h);
    auto done = render_vector_layer(target, shapes, {}, raster::BlendMode::SourceOver, false, 1, 0, doc, {},
                                    std::nullopt, {});
    EXPECT_TRUE(done) << (done ? "" : done.error());
    return target;
}

TEST(LayoutFrames, HalfOpaqueFrameCompositesItsChildrenAsOneGroup) {
    Shape f = frame(0, 0, 10, 2);
    f.opacity = 0.5f;
    const auto out = draw({f, inside(rect(0, 0, 6, 2, Rgba{255, 0, 0, 255}), f),
                           inside(rect(4, 0, 6, 2, Rgba{255, 0, 0, 255}), f)},
                          10, 2);
    EXPECT_NEAR(out.pixel(2, 1).a, 128, 1);
    EXPECT_EQ(out.pixel(5, 1), out.pixel(2, 1)) << "the overlap is not darker";
}

TEST(LayoutFrames, ClipAndCulling) {
    Shape clipping = frame(0, 0, 5, 2, true);
    auto clipped = draw({clipping, inside(rect(0, 0, 10, 2, Rgba{0, 255, 0, 255}), clipping)}, 10, 2);
    EXPECT_EQ(clipped.pixel(3, 1), (Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(clipped.pixel(7, 1), (Rgba8{}));

    Shape away = frame(-20, 0, 5, 2, true);
    auto culled = draw({away, inside(rect(2, 0, 2, 2, Rgba{0, 0, 255, 255}), away)}, 10, 2);
    EXPECT_EQ(culled.pixel(3, 1), (Rgba8{})) << "a clipping frame off the target is skipped with its children";
    Shape open = frame(-20, 0, 5, 2, false);
    auto drawn = draw({open, inside(rect(2, 0, 2, 2, Rgba{0, 0, 255, 255}), open)}, 10, 2);
    EXPECT_EQ(drawn.pixel(3, 1), (Rgba8{0, 0, 255, 255}));
}

TEST(LayoutFrames, BlendedChildrenIsolateTheirFrames) {
    Shape outer = frame(0, 0, 10, 2);
    Shape inner = inside(frame(0, 0, 10, 2), outer);
    Shape child = inside(rect(0, 0, 4, 2, Rgba{255, 255, 0, 255}), inner);
    child.blend = BlendMode::Multiply;
    const std::vector<Shape> shapes{outer, inner, child, rect(0, 0, 1, 1, Rgba{1, 1, 1, 255})};
    Document doc = test::empty_document(10, 2);
    const auto c = FrameContext::build(shapes, false, 0, doc, {}, {});
    EXPECT_TRUE(c.isolation.contains(outer.id));
    EXPECT_TRUE(c.isolation.contains(inner.id));
    EXPECT_EQ(c.children.at(kRootContainer).size(), 2u);
    auto out = draw(shapes, 10, 2);
    EXPECT_EQ(out.pixel(2, 1), (Rgba8{255, 255, 0, 255}));
}

TEST(LayoutFrames, NestingStopsAtSixtyFourLevels) {
    std::vector<Shape> chain;
    std::optional<std::uint64_t> outer;
    for (int i = 0; i < 66; ++i) {
        Shape f = frame(0, 0, 70, 1);
        f.style.fill.v = Rgba{0, 0, 0, 0};
        f.layout.parent = outer;
        outer = f.id;
        chain.push_back(f);
        Shape mark = inside(rect(static_cast<float>(i), 0, 1, 1, Rgba{255, 0, 0, 255}), f);
        chain.push_back(mark);
    }
    // Frame k is drawn at depth k; its mark at depth k + 1.
    auto out = draw(chain, 70, 1);
    EXPECT_EQ(out.pixel(62, 0).a, 255);
    EXPECT_EQ(out.pixel(63, 0).a, 0) << "the mark of the frame at depth 63 sits at depth 64";
}

}  // namespace
}  // namespace tsr::compositor
