// Where a layer's content pixels land in the document.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "document/layer.h"

namespace tsr {
namespace {

Layer raster(std::uint32_t w, std::uint32_t h, Pt origin, Pt size = {}, float rotation = 0, float shear = 0) {
    auto layer = Layer::new_blank_raster("Pixels", w, h);
    EXPECT_TRUE(layer) << layer.error();
    auto& r = *layer->kind.raster();
    r.origin = origin;
    r.size = size;
    r.rotation = rotation;
    r.shear = shear;
    return std::move(*layer);
}

Layer masked_vector(std::uint32_t mw, std::uint32_t mh, Pt origin, Pt size) {
    Layer layer = Layer::with_name("Shapes");
    auto mask = Pixels::create(mw, mh);
    EXPECT_TRUE(mask);
    layer.mask = std::move(*mask);
    layer.mask_origin = origin;
    layer.mask_size = size;
    return layer;
}

// The placement worked out point by point, in the order a user would describe it: place the
// pixel in the displayed rectangle, turn it about that rectangle's centre, then lean it.
struct Placement {
    Pt origin, size;
    float w, h, rotation, shear;

    Pt map(Pt p) const {
        double x = origin.x + p.x * size.x / w;
        double y = origin.y + p.y * size.y / h;
        if (rotation != 0) {
            const double cx = origin.x + size.x / 2.0, cy = origin.y + size.y / 2.0;
            const double dx = x - cx, dy = y - cy;
            x = cx + std::cos(rotation) * dx - std::sin(rotation) * dy;
            y = cy + std::sin(rotation) * dx + std::cos(rotation) * dy;
        }
        if (shear != 0) x += shear * (y - origin.y) / std::max(static_cast<double>(size.y), 1.0);
        return {static_cast<float>(x), static_cast<float>(y)};
    }
    // The six numbers read off the images of (0, 0), (1, 0) and (0, 1).
    AffineTransform matrix() const {
        const Pt o = map({0, 0}), ex = map({1, 0}), ey = map({0, 1});
        return {ex.x - o.x, ex.y - o.y, ey.x - o.x, ey.y - o.y, o.x, o.y};
    }
};

Pt apply(const AffineTransform& t, Pt p) { return {t.a * p.x + t.c * p.y + t.e, t.b * p.x + t.d * p.y + t.f}; }

void expect_near(const AffineTransform& got, const AffineTransform& want, const std::string& what) {
    const float g[6] = {got.a, got.b, got.c, got.d, got.e, got.f};
    const float w[6] = {want.a, want.b, want.c, want.d, want.e, want.f};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(g[k], w[k], 1e-4) << what << ", value " << k;
}

TEST(LayerContentTransform, RasterPlacements) {
    const float third = static_cast<float>(M_PI / 3);
    struct Case {
        const char* what;
        Layer layer;
        Placement want;  // independent form of the expected map
    } cases[] = {
        {"offset only, stored size 0 x 0 keeps the pixel size", raster(10, 5, {3, 4}), {{3, 4}, {10, 5}, 10, 5, 0, 0}},
        {"display size scales", raster(10, 5, {3, 4}, {20, 15}), {{3, 4}, {20, 15}, 10, 5, 0, 0}},
        {"a size component at 0.5 means the pixel size", raster(10, 5, {1, 2}, {20, 0.5f}),
         {{1, 2}, {10, 5}, 10, 5, 0, 0}},
        {"rotation about the displayed centre", raster(10, 5, {3, 4}, {20, 10}, third),
         {{3, 4}, {20, 10}, 10, 5, third, 0}},
        {"shear leans over the displayed height from the top edge", raster(10, 5, {3, 4}, {20, 10}, 0, 2),
         {{3, 4}, {20, 10}, 10, 5, 0, 2}},
        {"shear applies after rotation", raster(8, 6, {-5, 7}, {16, 24}, third, -3),
         {{-5, 7}, {16, 24}, 8, 6, third, -3}},
        {"horizontal flip", raster(10, 5, {30, 4}, {-20, 10}), {{30, 4}, {-20, 10}, 10, 5, 0, 0}},
        {"vertical flip, rotated", raster(10, 5, {3, 40}, {20, -10}, 0.5f), {{3, 40}, {20, -10}, 10, 5, 0.5f, 0}},
        {"horizontal flip, rotated and sheared", raster(4, 4, {12, 0}, {-8, 8}, -0.25f, 1.5f),
         {{12, 0}, {-8, 8}, 4, 4, -0.25f, 1.5f}},
        {"rotation of 0.000009 is ignored", raster(10, 5, {3, 4}, {}, 0.000009f), {{3, 4}, {10, 5}, 10, 5, 0, 0}},
        {"shear of 0.00009 is ignored", raster(10, 5, {3, 4}, {}, 0, 0.00009f), {{3, 4}, {10, 5}, 10, 5, 0, 0}},
        {"small display height leans over at least 1 unit", raster(10, 10, {0, 0}, {10, 0.75f}, 0, 1),
         {{0, 0}, {10, 0.75f}, 10, 10, 0, 1}},
    };
    for (const auto& c : cases) expect_near(c.layer.content_transform(), c.want.matrix(), c.what);
}

TEST(LayerContentTransform, ShearedCornersLandOnTheLeanedRectangle) {
    // 10 × 5 pixels shown at 20 × 10 from (3, 4), leaning 2 units to the right over its height.
    const AffineTransform t = raster(10, 5, {3, 4}, {20, 10}, 0, 2).content_transform();
    EXPECT_EQ(apply(t, {0, 0}), (Pt{3, 4}));
    EXPECT_EQ(apply(t, {10, 0}), (Pt{23, 4}));
    EXPECT_EQ(apply(t, {0, 5}), (Pt{5, 14}));
    EXPECT_EQ(apply(t, {10, 5}), (Pt{25, 14}));
}

TEST(LayerContentTransform, VectorLayersUseTheirMaskBox) {
    struct Case {
        const char* what;
        Layer layer;
        AffineTransform want;
    } cases[] = {
        {"no mask", Layer::with_name("Shapes"), {}},
        {"mask placed by its box", masked_vector(4, 2, {1, 1}, {8, 8}), {2, 0, 0, 4, 1, 1}},
        {"mask of zero width", masked_vector(4, 2, {1, 1}, {0, 8}), {}},
        {"mask of negative height", masked_vector(4, 2, {1, 1}, {8, -2}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.layer.content_transform(), c.want) << c.what;

    Layer unmasked = Layer::with_name("Shapes");
    unmasked.mask_origin = {4, 4};
    unmasked.mask_size = {10, 10};
    EXPECT_EQ(unmasked.content_transform(), AffineTransform{}) << "a mask box without a mask";
}

}  // namespace
}  // namespace tsr
