// Installing, clearing and reading the pixel selection.
#include "channels/selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "channels/adjust.h"
#include "channels/fixtures.h"

namespace tsr::masking {
namespace {

using channels_test::document_of;
using channels_test::expect_values;
using channels_test::grid_of;
using channels_test::raster_layer;
using channels_test::rows_of;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

SelectionCoverage coverage_of(std::vector<float> values) { return SelectionCoverage(std::move(values)); }

TEST(CheckedInstall, RefusalsKeepThePreviousSelection) {
    struct Case {
        const char* what;
        std::vector<float> values;
        PixelGrid grid;
        const char* message;
    } cases[] = {
        {"width 0", {}, grid_of(0, 2), "Pixel dimensions must be positive"},
        {"overflow", {}, grid_of(0xFFFFFFFFu, 0xFFFFFFFFu), "Pixel dimensions overflow addressable memory"},
        {"one value short", {1, 1, 1}, grid_of(2, 2), "Selection dimensions or placement changed"},
        {"determinant 0", {1, 1, 1, 1}, grid_of(2, 2, {1, 2, 2, 4, 0, 0}), "Selection dimensions or placement changed"},
        {"not finite placement", {1, 1, 1, 1}, grid_of(2, 2, {1, 0, 0, 1, kNaN, 0}),
         "Selection dimensions or placement changed"},
        {"above 1", {1, 1.0000001f, 0, 0}, grid_of(2, 2), "Selection coverage must be finite and between zero and one"},
        {"negative", {1, -0.0001f, 0, 0}, grid_of(2, 2), "Selection coverage must be finite and between zero and one"},
        {"NaN", {1, kNaN, 0, 0}, grid_of(2, 2), "Selection coverage must be finite and between zero and one"},
    };
    for (auto& c : cases) {
        PixelSelection sel;
        std::string status;
        ASSERT_TRUE(set_pixel_selection_coverage(sel, status, coverage_of({1, 0}), grid_of(2, 1)));
        const SelectionCoverage before = *sel.coverage;
        EXPECT_FALSE(set_pixel_selection_coverage(sel, status, coverage_of(c.values), c.grid)) << c.what;
        EXPECT_EQ(status, c.message) << c.what;
        EXPECT_TRUE(sel.coverage->shares_with(before)) << c.what;
        EXPECT_EQ(sel.grid, grid_of(2, 1)) << c.what;
        EXPECT_EQ(sel.generation, 1u) << c.what;
    }
}

TEST(CheckedInstall, CountsSelectedPixels) {
    PixelSelection sel;
    std::string status;
    EXPECT_TRUE(set_pixel_selection_coverage(sel, status, coverage_of({0, 0, 0, 0}), grid_of(2, 2)));
    EXPECT_EQ(status, "0 pixels selected");
    EXPECT_TRUE(set_pixel_selection_coverage(sel, status, coverage_of({0, 1, 1e-7f, 1, 0, 0.5f}), grid_of(3, 2)));
    EXPECT_EQ(status, "4 pixels selected");
    EXPECT_EQ(sel.generation, 2u);
}

TEST(Clear, RaisesTheGenerationEvenWhenNothingIsSelected) {
    PixelSelection sel;
    std::string status;
    const Document doc = document_of(4, 4);
    set_pixel_selection(sel, status, doc, std::nullopt, std::nullopt);
    EXPECT_EQ(status, "Pixel selection cleared");
    EXPECT_EQ(sel.generation, 1u);
    EXPECT_FALSE(sel.coverage);
    EXPECT_FALSE(sel.grid);
}

TEST(MaskInstall, LandsOnTheGridForANewSelection) {
    Document doc = document_of(0.2f, 0.2f, {});
    doc.layers.push_back(raster_layer(3, 1, {2, 0}));
    PixelSelection sel;
    std::string status;
    const std::uint8_t mask[] = {0, 128, 255};
    set_pixel_selection(sel, status, doc, std::nullopt, std::span<const std::uint8_t>(mask));
    EXPECT_EQ(status, "2 pixels selected");
    EXPECT_EQ(sel.grid, (PixelGrid{{1, 0, 0, 1, 2, 0}, 3, 1}));
    expect_values(sel.coverage->get(), {0, 128.0f / 255.0f, 1}, "bytes over 255");
    // The hidden active layer sends it to the 1 × 1 document grid.
    doc.layers[0].visible = false;
    const std::uint8_t one[] = {255};
    set_pixel_selection(sel, status, doc, 0, std::span<const std::uint8_t>(one));
    EXPECT_EQ(sel.grid, grid_of(1, 1));
    EXPECT_EQ(sel.generation, 2u);
}

TEST(SelectAll, FillsTheSelectionGrid) {
    Document doc = document_of(50, 50, {});
    doc.layers.push_back(raster_layer(3, 2));
    PixelSelection sel;
    std::string status;
    EXPECT_TRUE(select_all_pixels(sel, status, doc, std::nullopt));
    EXPECT_EQ(status, "6 pixels selected");
    expect_values(sel.coverage->get(), std::vector<float>(6, 1.0f), "select all");

    PixelSelection untouched;
    std::string quiet = "before";
    EXPECT_FALSE(select_all_pixels(untouched, quiet, document_of(8001, 8000), std::nullopt));
    EXPECT_EQ(quiet, "before");
    EXPECT_EQ(untouched.generation, 0u);
    EXPECT_FALSE(untouched.coverage);
}

// Document 6 × 4; the layers read it on their own grids.
struct CoverageCase {
    const char* what;
    std::vector<float> selection;
    Layer layer;
    std::vector<float> want;
    bool borrowed;
};

std::vector<float> shifted(const std::vector<float>& doc, std::uint32_t dx, std::uint32_t dy, std::uint32_t w,
                           std::uint32_t h) {
    std::vector<float> out;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) out.push_back(doc[(y + dy) * 6 + (x + dx)]);
    return out;
}

std::vector<float> inverted(std::vector<float> v) {
    for (float& x : v) x = 1 - x;
    return v;
}

TEST(SelectionCoverageForLayer, Table) {
    const auto rect = rows_of({"......", ".###..", ".###..", "......"});
    const auto ellipse = rows_of({"..++..", ".+##+.", ".+##+.", "..++.."});
    auto feathered_result =
        pixel_selection::adjust_coverage(rect, grid_of(6, 4), SelectionAdjustKind::Feather, 1);
    ASSERT_TRUE(feathered_result && *feathered_result);
    const std::vector<float> feathered = (*feathered_result)->first.get();
    // A 3 × 3 box blur of the rectangle, with the outside counted as 0.
    std::vector<float> feather_want;
    const float across[] = {1 / 3.f, 2 / 3.f, 1, 2 / 3.f, 1 / 3.f, 0};
    const float down[] = {1 / 3.f, 2 / 3.f, 2 / 3.f, 1 / 3.f};
    for (float d : down)
        for (float a : across) feather_want.push_back(a * d);
    expect_values(feathered, feather_want, "feathered rectangle");

    // Same grid; offset by (2, 1) with 4 × 3 pixels; 3 × 2 pixels shown at 6 × 4 (each layer
    // pixel centre sits on a corner of four document pixels).
    auto same = [] { return raster_layer(6, 4); };
    auto offset = [] { return raster_layer(4, 3, {2, 1}); };
    auto scaled = [] { return raster_layer(3, 2, {0, 0}, {6, 4}); };
    CoverageCase cases[] = {
        {"rectangle, same grid", rect, same(), rect, true},
        {"rectangle, offset layer", rect, offset(), rows_of({"##..", "##..", "...."}), false},
        {"rectangle, layer of another size", rect, scaled(), {0.25f, 0.5f, 0, 0.25f, 0.5f, 0}, false},
        {"ellipse, offset layer", ellipse, offset(), shifted(ellipse, 2, 1, 4, 3), false},
        {"feathered, same grid", feathered, same(), feather_want, true},
        {"feathered, offset layer", feathered, offset(), shifted(feather_want, 2, 1, 4, 3), false},
        {"inverted, offset layer", inverted(rect), offset(), rows_of({"..##", "..##", "####"}), false},
        {"inverted, layer of another size", inverted(rect), scaled(), {0.75f, 0.5f, 1, 0.75f, 0.5f, 1}, false},
    };
    for (auto& c : cases) {
        Document doc = document_of(6, 4, {});
        doc.layers.push_back(std::move(c.layer));
        PixelSelection sel;
        std::string status;
        ASSERT_TRUE(set_pixel_selection_coverage(sel, status, coverage_of(c.selection), grid_of(6, 4))) << c.what;
        const auto got = selection_coverage_for_layer(doc, sel, 0);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->borrowed(), c.borrowed) << c.what;
        expect_values(got->values(), c.want, c.what);
        EXPECT_EQ(sel.resample_cache.has_value(), !c.borrowed) << c.what;
    }
}

TEST(SelectionCoverageForLayer, BorrowsOnAnEqualGrid) {
    Document doc = document_of(6, 4, {});
    doc.layers.push_back(raster_layer(6, 4));
    PixelSelection sel;
    std::string status;
    ASSERT_TRUE(set_pixel_selection_coverage(sel, status, coverage_of(std::vector<float>(24, 0.5f)), grid_of(6, 4)));
    const auto got = selection_coverage_for_layer(doc, sel, 0);
    ASSERT_TRUE(got && got->borrowed());
    EXPECT_EQ(got->values().data(), sel.coverage->get().data());
    EXPECT_FALSE(sel.resample_cache);
    const auto shared = shared_selection_coverage_for_layer(doc, sel, 0);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->shares_with(*sel.coverage));
}

TEST(SelectionCoverageForLayer, CachesOneResample) {
    Document doc = document_of(8, 8, {});
    auto rotated = raster_layer(4, 4, {2, 2});
    rotated.kind.raster()->rotation = 0.3f;
    doc.layers.push_back(std::move(rotated));
    PixelSelection sel;
    std::string status;
    ASSERT_TRUE(set_pixel_selection_coverage(sel, status, coverage_of(std::vector<float>(64, 1)), grid_of(8, 8)));
    const auto first = selection_coverage_for_layer(doc, sel, 0);
    ASSERT_TRUE(first && !first->borrowed());
    ASSERT_TRUE(sel.resample_cache);
    const auto second = selection_coverage_for_layer(doc, sel, 0);
    ASSERT_TRUE(second);
    // Served from the cache: the very same list.
    EXPECT_EQ(second->values().data(), first->values().data());

    // A new selection in between forces a new resample.
    ASSERT_TRUE(set_pixel_selection_coverage(sel, status, coverage_of(std::vector<float>(64, 0.5f)), grid_of(8, 8)));
    EXPECT_FALSE(sel.resample_cache);
    const auto third = selection_coverage_for_layer(doc, sel, 0);
    ASSERT_TRUE(third);
    EXPECT_NE(third->values().data(), first->values().data());
    EXPECT_NEAR(third->values()[5], 0.5f, 1e-6);

    auto owned = selection_coverage_for_layer_owned(doc, sel, 0);
    ASSERT_TRUE(owned);
    ASSERT_EQ(owned->index(), 1u);
    const std::vector<float> want(third->values().begin(), third->values().end());
    expect_values(std::get<std::vector<float>>(*owned), want, "owned copy");
}

TEST(SelectionCoverageForLayer, NoneWhenItCannotBeMatched) {
    Document doc = document_of(6, 4, {});
    doc.layers.push_back(raster_layer(3, 3));
    auto locked = raster_layer(6, 4);
    locked.locked = true;
    doc.layers.push_back(std::move(locked));
    PixelSelection sel;
    EXPECT_FALSE(selection_coverage_for_layer(doc, sel, 0));  // nothing selected
    std::string status;
    // Unchecked install without a grid of the same length: a selection with no grid read for a
    // layer whose pixel count differs from the list.
    sel.coverage = coverage_of(std::vector<float>(24, 1));
    EXPECT_FALSE(selection_coverage_for_layer(doc, sel, 0));
    ASSERT_TRUE(set_pixel_selection_coverage(sel, status, coverage_of(std::vector<float>(24, 1)), grid_of(6, 4)));
    EXPECT_FALSE(selection_coverage_for_layer(doc, sel, 1));  // locked
    EXPECT_FALSE(selection_coverage_for_layer(doc, sel, 5));  // past the end
    EXPECT_TRUE(selection_coverage_for_layer(doc, sel, 0));
}

TEST(ResampleCoverage, OwnedOrNone) {
    const auto moved = resample_coverage(std::vector<float>{0, 1}, grid_of(2, 1), grid_of(2, 1, {1, 0, 0, 1, 1, 0}));
    ASSERT_TRUE(moved);
    expect_values(*moved, {1, 0}, "shifted one pixel");
    EXPECT_FALSE(resample_coverage(std::vector<float>{0, 1, 1}, grid_of(2, 1), grid_of(2, 1)));
}

}  // namespace
}  // namespace tsr::masking
