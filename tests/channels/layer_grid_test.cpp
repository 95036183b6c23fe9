// Layer placement, layer grids and the grid a new selection lands on.
#include "channels/layer_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "channels/fixtures.h"

namespace tsr::masking {
namespace {

using channels_test::document_of;
using channels_test::raster_layer;

Layer vector_layer() { return Layer::with_name("Shapes"); }

Layer masked_vector_layer(std::uint32_t mw, std::uint32_t mh, Pt origin, Pt size) {
    Layer layer = vector_layer();
    auto mask = Pixels::create(mw, mh);
    EXPECT_TRUE(mask);
    layer.mask = std::move(*mask);
    layer.mask_origin = origin;
    layer.mask_size = size;
    return layer;
}

Layer group_layer(bool locked) {
    Layer g = Layer::with_name("Group");
    g.is_group = true;
    g.locked = locked;
    return g;
}

TEST(LayerPixelGrid, PlacedByTheContentTransform) {
    auto sheared = raster_layer(10, 5, {3, 4}, {20, 10});
    sheared.kind.raster()->shear = 2;
    auto barely_rotated = raster_layer(10, 5, {3, 4});
    barely_rotated.kind.raster()->rotation = 0.000009f;
    auto barely_sheared = raster_layer(10, 5, {3, 4});
    barely_sheared.kind.raster()->shear = 0.00009f;
    struct Case {
        const char* what;
        Layer layer;
        channels::Placement want;
    } cases[] = {
        {"stored size 0 x 0 keeps the pixel size", raster_layer(10, 5, {3, 4}), {1, 0, 0, 1, 3, 4}},
        {"displayed size scales", raster_layer(10, 5, {3, 4}, {20, 10}), {2, 0, 0, 2, 3, 4}},
        {"a size component at 0.5 means the pixel size", raster_layer(10, 5, {0, 0}, {20, 0.5f}), {1, 0, 0, 1, 0, 0}},
        // k = 2 / 10 leans from the top edge (y = 4).
        {"shear", std::move(sheared), {2, 0.4f, 0, 2, 3, 4}},
        {"rotation of 0.000009 is ignored", std::move(barely_rotated), {1, 0, 0, 1, 3, 4}},
        {"shear of 0.00009 is ignored", std::move(barely_sheared), {1, 0, 0, 1, 3, 4}},
        {"vector layer without a mask", vector_layer(), {1, 0, 0, 1, 0, 0}},
        {"vector mask placed by its box", masked_vector_layer(4, 2, {1, 1}, {8, 8}), {2, 0, 0, 4, 1, 1}},
        {"vector mask of zero size", masked_vector_layer(4, 2, {1, 1}, {0, 8}), {1, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto grid = layer_pixel_grid(document_of(50, 50, {c.layer}), 0);
        ASSERT_TRUE(grid) << c.what;
        const auto got = grid->transform;
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-5) << c.what << " value " << k;
    }
}

TEST(LayerPixelGrid, RotatesAboutTheDisplayedCentre) {
    auto layer = raster_layer(4, 2, {10, 20});
    layer.kind.raster()->rotation = static_cast<float>(M_PI / 2);
    const auto grid = layer_pixel_grid(document_of(50, 50, {layer}), 0);
    ASSERT_TRUE(grid);
    const auto t = channels::to_raster_transform(grid->transform);
    // The centre (12, 21) stays; the top-left corner turns a quarter clockwise on screen.
    const auto centre = t.map({2, 1});
    EXPECT_NEAR(centre.x, 12, 1e-4);
    EXPECT_NEAR(centre.y, 21, 1e-4);
    const auto corner = t.map({0, 0});
    EXPECT_NEAR(corner.x, 13, 1e-4);
    EXPECT_NEAR(corner.y, 19, 1e-4);
}

TEST(RasterSize, StoredOrPixelSize) {
    EXPECT_FALSE(raster_size(vector_layer()));
    auto placed = raster_layer(10, 5, {1, 2}, {30, 15});
    placed.kind.raster()->rotation = 0.5f;
    EXPECT_EQ(raster_size(placed), (RasterPlacement{{1, 2}, {30, 15}, 0.5f}));
    EXPECT_EQ(raster_size(raster_layer(10, 5, {1, 2}, {-0.5f, 15})), (RasterPlacement{{1, 2}, {10, 5}, 0}));
}

TEST(DocumentGrid, RoundsUpAndSaturates) {
    struct Case {
        float w, h;
        std::uint32_t gw, gh;
    } cases[] = {
        {0.2f, 0.2f, 1, 1},
        {10.5f, 3, 11, 3},
        {std::numeric_limits<float>::quiet_NaN(), -4, 1, 1},
        {1e12f, 0, std::numeric_limits<std::uint32_t>::max(), 1},
    };
    for (const auto& c : cases) {
        const PixelGrid g = document_grid(document_of(c.w, c.h));
        EXPECT_EQ(g, (PixelGrid{{1, 0, 0, 1, 0, 0}, c.gw, c.gh})) << c.w << " x " << c.h;
    }
}

TEST(LayerPixelGrid, Table) {
    auto locked = raster_layer(4, 4);
    locked.locked = true;
    Layer locked_group = group_layer(true);
    locked_group.id = 900;
    auto inside_locked = raster_layer(4, 4);
    inside_locked.parent = 900;
    Layer mask_size_only = vector_layer();
    mask_size_only.mask_size = {4.2f, 3};
    Document doc = document_of(30.5f, 20, {});
    doc.layers.push_back(raster_layer(5, 3, {2, 1}));                   // 0
    doc.layers.push_back(std::move(locked));                            // 1
    doc.layers.push_back(std::move(locked_group));                      // 2
    doc.layers.push_back(std::move(inside_locked));                     // 3
    doc.layers.push_back(std::move(mask_size_only));                    // 4
    doc.layers.push_back(masked_vector_layer(6, 2, {1, 1}, {12, 4}));  // 5
    doc.layers.push_back(vector_layer());                               // 6
    struct Case {
        std::size_t index;
        std::optional<PixelGrid> want;
    } cases[] = {
        {0, PixelGrid{{1, 0, 0, 1, 2, 1}, 5, 3}},
        {1, std::nullopt},
        {3, std::nullopt},
        {4, PixelGrid{{1, 0, 0, 1, 0, 0}, 5, 3}},
        {5, PixelGrid{{2, 0, 0, 2, 1, 1}, 6, 2}},
        {6, PixelGrid{{1, 0, 0, 1, 0, 0}, 31, 20}},
        {7, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(layer_pixel_grid(doc, c.index), c.want) << "layer " << c.index;
}

TEST(NewSelectionGrid, FollowsTheActiveOrTopmostEditableRaster) {
    const PixelGrid doc_grid{{1, 0, 0, 1, 0, 0}, 1, 1};
    // 0.2 × 0.2 units: a 1 × 1 document grid.
    EXPECT_EQ(new_selection_grid(document_of(0.2f, 0.2f), std::nullopt), doc_grid);

    auto hidden = raster_layer(8, 8, {5, 5});
    hidden.visible = false;
    Document doc = document_of(0.2f, 0.2f, {});
    doc.layers.push_back(raster_layer(3, 2, {1, 0}));  // editable, lower
    doc.layers.push_back(std::move(hidden));
    doc.layers.push_back(vector_layer());
    // An active layer that is hidden gives the document grid, even with an editable raster below.
    EXPECT_EQ(new_selection_grid(doc, 1), doc_grid);
    EXPECT_EQ(new_selection_grid(doc, 2), doc_grid);
    EXPECT_EQ(new_selection_grid(doc, 9), doc_grid);
    EXPECT_EQ(new_selection_grid(doc, 0), (PixelGrid{{1, 0, 0, 1, 1, 0}, 3, 2}));
    // No active layer: the topmost visible, unlocked, editable raster layer.
    EXPECT_EQ(new_selection_grid(doc, std::nullopt), (PixelGrid{{1, 0, 0, 1, 1, 0}, 3, 2}));
}

TEST(SelectionGrid, RefusesOnlyAHugeDocumentGrid) {
    EXPECT_FALSE(selection_grid(document_of(8001, 8000), std::nullopt));
    EXPECT_EQ(selection_grid(document_of(8000, 8000), std::nullopt), (PixelGrid{{1, 0, 0, 1, 0, 0}, 8000, 8000}));
    Document doc = document_of(8001, 8000, {});
    doc.layers.push_back(raster_layer(2, 2));
    EXPECT_EQ(selection_grid(doc, std::nullopt), (PixelGrid{{1, 0, 0, 1, 0, 0}, 2, 2}));
}

TEST(DocumentToLayerPixel, InverseOfThePlacement) {
    Document doc = document_of(100, 100, {});
    doc.layers.push_back(raster_layer(10, 10, {4, 6}, {20, 20}));
    EXPECT_EQ(document_to_layer_pixel(doc, 0, {14, 16}), (Pt{5, 5}));
    EXPECT_EQ(document_to_layer_pixel(doc, 3, {14, 16}), (Pt{14, 16}));
}

}  // namespace
}  // namespace tsr::masking
