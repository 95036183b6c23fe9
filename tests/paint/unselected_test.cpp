// Clearing pixels outside the pixel selection.
#include "paint/unselected.h"

#include <gtest/gtest.h>

#include "channels/fixtures.h"
#include "channels/selection.h"

namespace tsr::paint {
namespace {

using channels_test::document_of;
using channels_test::grid_of;
using channels_test::raster_layer;

raster::Pixmap filled(std::uint32_t w, std::uint32_t h) {
    auto p = raster::Pixmap::create(w, h);
    EXPECT_TRUE(p);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) p->set_pixel(x, y, {10, 20, 30, 200});
    return std::move(*p);
}

// '#' a kept pixel, '.' a cleared one.
std::string picture(const raster::Pixmap& p) {
    std::string out;
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const auto px = p.pixel(x, y);
            out += px == raster::Rgba8{10, 20, 30, 200} ? '#' : px == raster::Rgba8{} ? '.' : '?';
        }
        out += '/';
    }
    return out;
}

PixelSelection selected(std::vector<float> values, PixelGrid grid) {
    PixelSelection sel;
    std::string status;
    EXPECT_TRUE(masking::set_pixel_selection_coverage(sel, status, SelectionCoverage(std::move(values)), grid));
    return sel;
}

TEST(ClearUnselected, Table) {
    auto locked = raster_layer(3, 2);
    locked.locked = true;
    struct Case {
        const char* what;
        Layer layer;
        std::optional<std::vector<float>> selection;  // on the 3 × 2 document grid
        std::uint32_t pw, ph;
        PixelRect rect;
        const char* want;
    } cases[] = {
        // Any coverage above 0 keeps the pixel, however small.
        {"exact zeros cleared", raster_layer(3, 2), std::vector<float>{0, 1e-7f, 0.5f, 1, 0, 0.3f}, 3, 2, {0, 0, 3, 2},
         ".##/#.#/"},
        {"only inside the rectangle", raster_layer(3, 2), std::vector<float>{0, 0, 0, 0, 0, 0}, 3, 2, {1, 0, 3, 1},
         "#../###/"},
        {"no selection", raster_layer(3, 2), std::nullopt, 3, 2, {0, 0, 3, 2}, "###/###/"},
        {"coverage of another size", raster_layer(3, 2), std::vector<float>{0, 0, 0, 0, 0, 0}, 2, 2, {0, 0, 2, 2},
         "##/##/"},
        {"locked layer reads no selection", std::move(locked), std::vector<float>{0, 0, 0, 0, 0, 0}, 3, 2,
         {0, 0, 3, 2}, "###/###/"},
        // A 2 × 1 layer at (1, 1) reads the document selection's bottom-right pixels.
        {"offset layer", raster_layer(2, 1, {1, 1}), std::vector<float>{1, 1, 1, 1, 0, 1}, 2, 1, {0, 0, 2, 1}, ".#/"},
    };
    for (auto& c : cases) {
        Document doc = document_of(3, 2, {});
        doc.layers.push_back(std::move(c.layer));
        const PixelSelection sel = c.selection ? selected(*c.selection, grid_of(3, 2)) : PixelSelection{};
        auto pixmap = filled(c.pw, c.ph);
        clear_unselected(doc, sel, 0, pixmap, c.rect);
        EXPECT_EQ(picture(pixmap), c.want) << c.what;
    }
}

}  // namespace
}  // namespace tsr::paint
