#include "paint/unselected.h"

#include <algorithm>
#include <cstring>

#include "channels/selection.h"

namespace tsr::paint {

void clear_unselected(const Document& document, const PixelSelection& selection, std::size_t layer,
                      raster::Pixmap& pixmap, const PixelRect& rect) {
    const auto coverage = masking::selection_coverage_for_layer(document, selection, layer);
    if (!coverage) return;
    const std::span<const float> values = coverage->values();
    const std::uint32_t w = pixmap.width(), h = pixmap.height();
    if (values.size() != std::uint64_t{w} * h) return;
    auto data = pixmap.data_mut();
    // Kept within the pixmap even if a caller's rectangle reaches past it.
    const std::uint32_t x1 = std::min(rect.x1, w), y1 = std::min(rect.y1, h);
    for (std::uint32_t y = rect.y0; y < y1; ++y) {
        for (std::uint32_t x = rect.x0; x < x1; ++x) {
            const std::size_t i = std::size_t{y} * w + x;
            if (values[i] == 0.0f) std::memset(data.data() + i * 4, 0, 4);
        }
    }
}

}  // namespace tsr::paint
