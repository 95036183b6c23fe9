#include "compositor/bounded_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "compositor/compositor.h"
#include "raster/draw.h"

namespace tsr::compositor {

namespace {
std::uint32_t word_at(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
}  // namespace

std::optional<ContentBounds> content_bounds(const raster::Pixmap& buffer) {
    const std::uint32_t w = buffer.width();
    const std::uint32_t h = buffer.height();
    if (w == 0 || h == 0) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    const std::uint8_t* px = buffer.data().data();
    const std::size_t last = (std::size_t{w} * h - 1) * 4;
    if (word_at(px) != 0 && word_at(px + last) != 0) {
        if (w > kMax || h > kMax) return std::nullopt;
        return ContentBounds{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    }
    std::size_t left = w, top = h, right = 0, bottom = 0;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = px + y * buffer.stride();
        std::size_t first = w;
        for (std::size_t x = 0; x < w; ++x) {
            if (word_at(row + x * 4) != 0) {
                first = x;
                break;
            }
        }
        if (first == w) continue;
        left = std::min(left, first);
        if (top == h) top = y;
        if (right < w) {
            for (std::size_t x = w; x > first; --x) {
                if (word_at(row + (x - 1) * 4) != 0) {
                    right = std::max(right, x);
                    break;
                }
            }
        }
        bottom = y + 1;
    }
    if (!(right > left && bottom > top)) return std::nullopt;
    return ContentBounds{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                         static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}

void blit_layer_buffer(raster::Pixmap& target, const raster::Pixmap& buffer,
                       const std::optional<ContentBounds>& bounds, BlendMode blend,
                       const raster::Transform& placement, float opacity) {
    opacity = std::clamp(opacity, 0.0f, 1.0f);  // NaN stays NaN
    const raster::BlendMode op = blend_mode_operator(blend);
    const auto& p = placement;
    const bool integer = p.sx == 1 && p.kx == 0 && p.ky == 0 && p.sy == 1 && std::isfinite(p.tx) &&
                         std::isfinite(p.ty) && p.tx == std::round(p.tx) &&
                         p.ty == std::round(p.ty);
    if (integer) {
        if (!bounds) return;
        const auto rect = raster::Rect::from_ltrb(
            static_cast<float>(bounds->left), static_cast<float>(bounds->top),
            static_cast<float>(bounds->right), static_cast<float>(bounds->bottom));
        if (!rect) return;
        const float pattern_opacity = std::isfinite(opacity) && opacity > 0 ? opacity : 0.0f;
        raster::Paint paint{raster::Shader::pattern(buffer, raster::SpreadMode::Pad,
                                                    raster::FilterQuality::Nearest,
                                                    pattern_opacity, {}),
                            op, false};
        raster::fill_rect(target, *rect, paint, placement);
        return;
    }
    raster::draw_pixmap(target, 0, 0, buffer, {opacity, op, raster::FilterQuality::Nearest},
                        placement);
}

}  // namespace tsr::compositor
