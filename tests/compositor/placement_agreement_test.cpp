// A sheared, rotated raster layer sits in the same place whether it is rendered, written as SVG
// or used as the grid of a selection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "channels/layer_grid.h"
#include "compositor/compositor.h"
#include "support.h"
#include "svg/scene.h"

namespace tsr {
namespace {

Pt apply(const AffineTransform& t, Pt p) { return {t.a * p.x + t.c * p.y + t.e, t.b * p.x + t.d * p.y + t.f}; }

Document sheared_document() {
    Layer layer = test::solid_raster_layer("Pixels", 8, 8, {200, 40, 10, 255});
    auto& r = *layer.kind.raster();
    r.origin = {14, 12};
    r.size = {16, 20};
    r.rotation = 0.3f;
    r.shear = 6;
    Document doc = test::empty_document(64, 64);
    doc.layers.push_back(std::move(layer));
    return doc;
}

constexpr Pt kCorners[4] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};

TEST(PlacementAgreement, CompositorDrawsInsideTheContentTransform) {
    const Document doc = sheared_document();
    const AffineTransform t = doc.layers[0].content_transform();
    const auto inverse = compositor::raster_transform(t).invert();
    ASSERT_TRUE(inverse);
    auto out = test::render_stack(doc, 64, 64);
    ASSERT_TRUE(out) << out.error();
    int inside = 0, outside = 0;
    for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            const raster::Point p = inverse->map({x + 0.5f, y + 0.5f});
            const std::uint8_t alpha = out->pixel(x, y).a;
            // One source pixel of slack on each side of the edge for the bilinear fade.
            if (p.x > 1 && p.x < 7 && p.y > 1 && p.y < 7) {
                EXPECT_EQ(alpha, 255) << "inside at " << x << ", " << y;
                ++inside;
            } else if (p.x < -1 || p.x > 9 || p.y < -1 || p.y > 9) {
                EXPECT_EQ(alpha, 0) << "outside at " << x << ", " << y;
                ++outside;
            }
        }
    }
    EXPECT_GT(inside, 50);
    EXPECT_GT(outside, 50);
}

TEST(PlacementAgreement, SvgImageAndSelectionGridMapCornersAlike) {
    const Document doc = sheared_document();
    const AffineTransform t = doc.layers[0].content_transform();

    auto written = svg::write_scene_svg(doc, {});
    ASSERT_TRUE(written) << written.error();
    const std::string& s = written->svg;
    const auto image = s.find("<image ");
    ASSERT_NE(image, std::string::npos) << s;
    const auto at = s.find("transform=\"matrix(", image);
    ASSERT_NE(at, std::string::npos) << s;
    AffineTransform m;
    ASSERT_EQ(std::sscanf(s.c_str() + at + 18, "%f %f %f %f %f %f", &m.a, &m.b, &m.c, &m.d, &m.e, &m.f), 6);

    const auto grid = masking::layer_pixel_grid(doc, 0);
    ASSERT_TRUE(grid);
    const auto g = channels::to_raster_transform(grid->transform);

    for (const Pt c : kCorners) {
        const Pt want = apply(t, c);
        const Pt from_svg = apply(m, c);
        EXPECT_NEAR(from_svg.x, want.x, 1e-3) << c;
        EXPECT_NEAR(from_svg.y, want.y, 1e-3) << c;
        const raster::Point from_grid = g.map({c.x, c.y});
        EXPECT_NEAR(from_grid.x, want.x, 1e-4) << c;
        EXPECT_NEAR(from_grid.y, want.y, 1e-4) << c;
        const Pt back = masking::document_to_layer_pixel(doc, 0, want);
        EXPECT_NEAR(back.x, c.x, 1e-3) << c;
        EXPECT_NEAR(back.y, c.y, 1e-3) << c;
    }
    // The left edge turns by the rotation, then leans right by 6 units per 20 units of height.
    const Pt top = apply(t, {0, 0}), bottom = apply(t, {0, 8});
    const float cs = std::cos(0.3f), sn = std::sin(0.3f);
    EXPECT_NEAR(bottom.y - top.y, 20 * cs, 1e-4);
    EXPECT_NEAR(bottom.x - top.x, -20 * sn + 6 * cs, 1e-4);
}

}  // namespace
}  // namespace tsr
