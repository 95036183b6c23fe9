#include "compositor/shape_masks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "compositor/compositor.h"
#include "compositor/shapes.h"
#include "document/shape.h"
#include "raster/draw.h"

namespace tsr::compositor {

namespace {

struct MaskEntry {
    std::uint32_t image_width = 0, image_height = 0;
    std::vector<std::uint8_t> image;  // the premultiplied mask image the coverage was made from
    std::uint32_t width = 0, height = 0;
    raster::Transform transform;
    std::shared_ptr<const raster::Mask> coverage;
    std::uint64_t cost = 0;
    std::uint64_t stamp = 0;
};

struct MaskCache {
    std::unordered_map<std::uint64_t, MaskEntry> entries;  // by shape id
    std::uint64_t total_cost = 0;
    std::uint64_t uses = 0;
    std::uint64_t renders = 0;

    void remove(std::uint64_t id) {
        if (auto it = entries.find(id); it != entries.end()) {
            total_cost -= it->second.cost;
            entries.erase(it);
        }
    }
};

thread_local MaskCache t_masks;

std::expected<raster::Mask, std::string> resample(std::uint32_t width, std::uint32_t height,
                                                  const raster::Pixmap& source, const raster::Transform& transform) {
    auto drawn = raster::Pixmap::create(width, height);
    if (!drawn) return std::unexpected(std::move(drawn.error()));
    raster::draw_pixmap(*drawn, 0, 0, source, {1, raster::BlendMode::SourceOver, raster::FilterQuality::Bilinear},
                        transform);
    return luminance_mask(*drawn);
}

std::expected<std::shared_ptr<const raster::Mask>, std::string> render_coverage(std::span<const std::uint8_t> image,
                                                                                std::uint32_t iw, std::uint32_t ih,
                                                                                std::uint32_t width,
                                                                                std::uint32_t height,
                                                                                const raster::Transform& transform) {
    auto source = raster::Pixmap::create(iw, ih);
    if (!source) return std::unexpected(std::move(source.error()));
    auto bytes = source->data_mut();
    if (bytes.size() != image.size()) return std::unexpected(std::string("the mask image has the wrong size"));
    std::memcpy(bytes.data(), image.data(), image.size());
    auto mask = resample(width, height, *source, transform);
    if (!mask) return std::unexpected(std::move(mask.error()));
    ++t_masks.renders;
    return std::make_shared<const raster::Mask>(std::move(*mask));
}

// (outer x m + 127) / 255 per byte, over the shorter of the two.
std::expected<std::shared_ptr<const raster::Mask>, std::string> times(const raster::Mask& coverage,
                                                                      const raster::Mask& outer) {
    auto copy = raster::Mask::create(coverage.width(), coverage.height());
    if (!copy) return std::unexpected(std::move(copy.error()));
    auto out = copy->data_mut();
    const auto in = coverage.data();
    const auto o = outer.data();
    std::memcpy(out.data(), in.data(), in.size());
    const std::size_t n = std::min(out.size(), o.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((unsigned{o[i]} * out[i] + 127) / 255);
    return std::make_shared<const raster::Mask>(std::move(*copy));
}

}  // namespace

raster::Transform shape_mask_grid_transform(const Shape& shape) {
    const Bounds b = shape.geom.bounds();
    const float bw = std::fmax(b.max.x - b.min.x, 1e-6f), bh = std::fmax(b.max.y - b.min.y, 1e-6f);
    const float mw = shape.mask ? static_cast<float>(std::max(shape.mask->width, 1u)) : std::max(std::ceil(bw), 1.0f);
    const float mh = shape.mask ? static_cast<float>(std::max(shape.mask->height, 1u)) : std::max(std::ceil(bh), 1.0f);
    return shape_own_rotation(shape) * raster::Transform::translate(b.min.x, b.min.y) *
           raster::Transform::scale(bw / mw, bh / mh);
}

std::expected<raster::Mask, std::string> luminance_mask(const raster::Pixmap& pixmap) {
    auto mask = raster::Mask::create(pixmap.width(), pixmap.height());
    if (!mask) return mask;
    const auto src = pixmap.data();
    auto out = mask->data_mut();
    // Premultiplied channels are the straight colour times alpha already.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* p = src.data() + i * 4;
        const double l = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        out[i] = static_cast<std::uint8_t>(std::min(255.0, std::floor(l + 0.5)));
    }
    return mask;
}

ShapeMaskCacheStats shape_mask_cache_stats() { return {t_masks.entries.size(), t_masks.total_cost, t_masks.renders}; }

std::optional<raster::Mask> resample_pixmap(std::uint32_t width, std::uint32_t height, const raster::Pixmap& source,
                                            const raster::Transform& transform) {
    auto mask = resample(width, height, source, transform);
    if (!mask) return std::nullopt;
    return std::move(*mask);
}

}  // namespace tsr::compositor

namespace tsr {

std::expected<std::shared_ptr<const raster::Mask>, std::string> Shape::device_mask(
    std::uint32_t width, std::uint32_t height, const raster::Transform& transform,
    const compositor::LayerDisplayState& state, const raster::Mask* caller) const {
    using compositor::t_masks;
    if (!mask) return nullptr;
    const auto failed = [](const std::string& why) { return std::unexpected("Shape mask: " + why); };
    if (auto fresh = mask->refresh_pixmap(); !fresh) return failed(fresh.error());
    const RenderImage* image = mask->render_image();
    if (image == nullptr || image->width == 0 || image->height == 0) return failed("the mask has no pixels");
    const auto bytes = image->pixels.bytes();
    const raster::Transform placed =
        transform * compositor::shape_state_matrix(*this, state) * compositor::shape_mask_grid_transform(*this);

    std::shared_ptr<const raster::Mask> coverage;
    const std::uint64_t area = std::uint64_t{width} * height;
    std::uint64_t cost = 0;
    const bool cacheable = !__builtin_add_overflow(std::uint64_t{bytes.size()}, area, &cost) &&
                           !__builtin_add_overflow(cost, std::uint64_t{88}, &cost) &&
                           cost <= compositor::kShapeMaskCacheBytes;
    auto& cache = t_masks;
    const std::uint64_t stamp = ++cache.uses;
    if (!cacheable) {
        // Too large to keep: drawn each time, and an older entry of this shape is let go.
        cache.remove(id);
    } else if (auto it = cache.entries.find(id); it != cache.entries.end()) {
        compositor::MaskEntry& e = it->second;
        if (e.image_width == image->width && e.image_height == image->height && e.width == width &&
            e.height == height && e.transform == placed && e.image.size() == bytes.size() &&
            std::equal(bytes.begin(), bytes.end(), e.image.begin())) {
            e.stamp = stamp;
            coverage = e.coverage;
        }
    }
    if (!coverage) {
        auto made = compositor::render_coverage(bytes, image->width, image->height, width, height, placed);
        if (!made) return failed(made.error());
        coverage = std::move(*made);
        if (cacheable) {
            cache.remove(id);
            while (!cache.entries.empty() && (cache.total_cost + cost > compositor::kShapeMaskCacheBytes ||
                                              cache.entries.size() >= compositor::kShapeMaskCacheEntries)) {
                auto oldest = std::min_element(cache.entries.begin(), cache.entries.end(),
                                               [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
                cache.remove(oldest->first);
            }
            cache.entries.emplace(id, compositor::MaskEntry{image->width, image->height,
                                                            std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                            width, height, placed, coverage, cost, stamp});
            cache.total_cost += cost;
        }
    }
    if (caller == nullptr) return coverage;
    auto combined = compositor::times(*coverage, *caller);
    if (!combined) return failed(combined.error());
    return combined;
}

}  // namespace tsr
