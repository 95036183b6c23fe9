#include "paint/masks.h"

#include <algorithm>
#include <cmath>

namespace tsr::paint {

namespace {

PixelMask empty_mask(std::uint32_t width, std::uint32_t height) {
    return PixelMask(static_cast<std::size_t>(std::uint64_t{width} * height), 0);
}

// Truncates toward zero into 0..limit; negative values and NaN give 0.
std::uint32_t to_edge(float v, std::uint32_t limit) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<float>(limit)) return limit;
    return static_cast<std::uint32_t>(v);
}

// Halves away from zero, saturating into i64 range; NaN gives a position outside every pixmap.
std::int64_t seed_coordinate(float v) {
    if (std::isnan(v)) return -1;
    const float r = std::round(v);
    if (r <= -9.0e18f) return -1;
    if (r >= 9.0e18f) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(r);
}

std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
    if (a == 255) return c;
    return static_cast<std::uint8_t>((2u * c * a + 255u) / 510u);
}

}  // namespace

PixelMask polygon_mask(std::uint32_t width, std::uint32_t height, std::span<const Point2> points) {
    PixelMask mask = empty_mask(width, height);
    if (points.size() < 3 || width == 0 || height == 0) return mask;
    const std::size_t n = points.size();
    for (std::uint32_t y = 0; y < height; ++y) {
        const float cy = static_cast<float>(y) + 0.5f;
        for (std::uint32_t x = 0; x < width; ++x) {
            const float cx = static_cast<float>(x) + 0.5f;
            bool inside = false;
            for (std::size_t i = 0; i < n; ++i) {
                const Point2& p = points[i];
                const Point2& q = points[(i + 1) % n];
                if ((cy < p.y) == (cy < q.y)) continue;
                const float cross = p.x + (q.x - p.x) * (cy - p.y) / (q.y - p.y + 1e-12f);
                if (cross > cx) inside = !inside;
            }
            if (inside) mask[std::size_t{y} * width + x] = 255;
        }
    }
    return mask;
}

PixelMask rect_mask(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1, float y1) {
    PixelMask mask = empty_mask(width, height);
    // fmin / fmax pick the other corner when one is NaN.
    const std::uint32_t left = to_edge(std::fmax(0.0f, std::fmin(x0, x1)), width);
    const std::uint32_t right = to_edge(std::fmin(static_cast<float>(width), std::fmax(x0, x1)), width);
    const std::uint32_t top = to_edge(std::fmax(0.0f, std::fmin(y0, y1)), height);
    const std::uint32_t bottom = to_edge(std::fmin(static_cast<float>(height), std::fmax(y0, y1)), height);
    if (left >= right || top >= bottom) return mask;
    for (std::uint32_t y = top; y < bottom; ++y)
        std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width + left), right - left, 255);
    return mask;
}

PixelMask ellipse_mask(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1, float y1) {
    PixelMask mask = empty_mask(width, height);
    const float rx = std::max(std::fabs(x1 - x0) * 0.5f, 0.5f), ry = std::max(std::fabs(y1 - y0) * 0.5f, 0.5f);
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    for (std::uint32_t y = 0; y < height; ++y) {
        const float ny = (static_cast<float>(y) + 0.5f - cy) / ry;
        for (std::uint32_t x = 0; x < width; ++x) {
            const float nx = (static_cast<float>(x) + 0.5f - cx) / rx;
            if (nx * nx + ny * ny <= 1) mask[std::size_t{y} * width + x] = 255;
        }
    }
    return mask;
}

PixelMask flood_fill_mask(const raster::Pixmap& pixmap, std::optional<std::span<const float>> coverage, float x,
                          float y, float tolerance) {
    const std::uint32_t w = pixmap.width(), h = pixmap.height();
    PixelMask mask = empty_mask(w, h);
    const std::int64_t sx = seed_coordinate(x), sy = seed_coordinate(y);
    if (sx < 0 || sy < 0 || sx >= w || sy >= h) return mask;
    const std::size_t seed = static_cast<std::size_t>(sy) * w + static_cast<std::size_t>(sx);
    auto allowed = [&](std::size_t i) { return !coverage || (i < coverage->size() && (*coverage)[i] != 0.0f); };
    if (!allowed(seed)) return mask;
    const auto px = pixmap.data();
    const std::uint8_t* ref = px.data() + seed * 4;
    auto within = [&](std::size_t i) {
        const std::uint8_t* q = px.data() + i * 4;
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
            const float d = static_cast<float>(q[k]) - static_cast<float>(ref[k]);
            sum += d * d;
        }
        return std::sqrt(sum) <= tolerance;
    };
    // An explicit stack of pixel indices: no recursion, and neighbours outside the pixmap or
    // already filled are never pushed, so it holds at most four entries per filled pixel.
    std::vector<std::size_t> stack{seed};
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        if (mask[i] == 255 || !allowed(i) || !within(i)) continue;
        mask[i] = 255;
        const std::size_t cx = i % w, cy = i / w;
        if (cx + 1 < w && mask[i + 1] == 0) stack.push_back(i + 1);
        if (cx > 0 && mask[i - 1] == 0) stack.push_back(i - 1);
        if (cy + 1 < h && mask[i + w] == 0) stack.push_back(i + w);
        if (cy > 0 && mask[i - w] == 0) stack.push_back(i - w);
    }
    return mask;
}

void fill_region(raster::Pixmap& pixmap, std::array<std::uint8_t, 4> rgba,
                 std::optional<std::span<const float>> coverage, float x, float y, float tolerance) {
    const PixelMask mask = flood_fill_mask(pixmap, coverage, x, y, tolerance);
    const std::uint8_t a = rgba[3];
    const std::uint8_t colour[4] = {premultiply(rgba[0], a), premultiply(rgba[1], a), premultiply(rgba[2], a), a};
    auto px = pixmap.data_mut();
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i] != 0) std::copy_n(colour, 4, px.begin() + static_cast<std::ptrdiff_t>(i * 4));
}

HistogramSet channel_histograms(std::span<const std::uint8_t> rgba) {
    HistogramSet set{};
    const std::size_t groups = rgba.size() / 4;
    for (std::size_t i = 0; i < groups; ++i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        ++set[0][p[0]];
        ++set[1][p[1]];
        ++set[2][p[2]];
        const float l = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
        ++set[3][std::min<std::uint32_t>(static_cast<std::uint32_t>(l), 255)];
    }
    for (Histogram& h : set) h[256] = std::max<std::uint32_t>(*std::max_element(h.begin(), h.begin() + 256), 1);
    return set;
}

}  // namespace tsr::paint
