#include "filter/appearance.h"
#include "filter/appearance_cache.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "filter/effects.h"
#include "filter/planes.h"
#include "raster/draw.h"

namespace tsr::filter {

void source_over_buffers(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source) {
    const std::size_t pixels = std::min(destination.size(), source.size()) / 4;
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); };
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t* d = destination.data() + i * 4;
        const std::uint8_t* s = source.data() + i * 4;
        const float sa = s[3] / 255.0f, da = d[3] / 255.0f, t = 1 - sa, out = da * t + sa;
        if (out < 0.000001f) {
            std::fill_n(d, 4, 0);
            continue;
        }
        for (int k = 0; k < 3; ++k) d[k] = byte(d[k] * t + s[k]);
        d[3] = byte(out * 255);
    }
}

bool is_layer_style(const Fx& fx) {
    return std::holds_alternative<Fx::Shadow>(fx.v) || std::holds_alternative<Fx::InnerShadow>(fx.v) ||
           std::holds_alternative<Fx::OuterGlow>(fx.v) || std::holds_alternative<Fx::InnerGlow>(fx.v) ||
           std::holds_alternative<Fx::ColorOverlay>(fx.v);
}

}  // namespace tsr::filter

namespace tsr::appearance {

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }  // NaN stays NaN; callers guard

float unit(float v) { return std::isnan(v) ? 0.0f : clamp01(v); }

std::uint8_t round_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

template <class F>
bool every_style_item(const FilterStack& stack, F f) {
    for (const Fx& fx : stack.items) {
        if (!filter::is_layer_style(fx)) continue;
        const bool ok = std::visit(
            [&](const auto& e) {
                if constexpr (requires { e.blend; e.opacity; }) return f(e.blend, e.opacity);
                return true;
            },
            fx.v);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::expected<void, std::string> composite_with_effects(raster::Pixmap& target, raster::Pixmap content,
                                                        const FilterStack& stack, const raster::Transform& transform,
                                                        raster::BlendMode blend, bool blend_interior, float opacity,
                                                        float fill_opacity, const raster::Mask* mask) {
    const bool fast = !blend_interior && blend == raster::BlendMode::SourceOver && fill_opacity >= 1 &&
                      mask == nullptr && every_style_item(stack, [](BlendMode b, float o) {
                          return b == BlendMode::Normal && unit(o) >= 1;
                      });
    const bool stacked = stack.enabled && !stack.items.empty();
    if (fast) {
        // A lone shadow that its in-place rendering draws exactly.
        const auto styles = std::count_if(stack.items.begin(), stack.items.end(), filter::is_layer_style);
        if (stack.enabled && styles == 1) {
            const Fx& only = *std::find_if(stack.items.begin(), stack.items.end(), filter::is_layer_style);
            const auto* inner = std::get_if<Fx::InnerShadow>(&only.v);
            const auto* shadow = std::get_if<Fx::Shadow>(&only.v);
            if ((inner && inner->choke == 0) || (shadow && !shadow->knockout && shadow->spread == 0)) {
                if (auto done = filter::apply_effect(content, only); !done) return done;
                raster::draw_pixmap(target, 0, 0, content,
                                    {unit(opacity), raster::BlendMode::SourceOver, raster::FilterQuality::Bilinear},
                                    transform);
                return {};
            }
        }
        auto staging = raster::Pixmap::create(content.width(), content.height());
        if (!staging) return {};
        if (stacked) {
            auto behind = [](const Fx& fx) {
                return std::holds_alternative<Fx::Shadow>(fx.v) || std::holds_alternative<Fx::OuterGlow>(fx.v);
            };
            for (const Fx& fx : stack.items) {
                if (!behind(fx)) continue;
                if (auto plane = filter::render_style_plane(content, fx))
                    filter::source_over_buffers(staging->data_mut(), plane->data());
            }
            filter::source_over_buffers(staging->data_mut(), content.data());
            for (const Fx& fx : stack.items) {
                if (behind(fx)) continue;
                if (auto plane = filter::render_style_plane(content, fx))
                    filter::source_over_buffers(staging->data_mut(), plane->data());
            }
        } else {
            filter::source_over_buffers(staging->data_mut(), content.data());
        }
        raster::draw_pixmap(target, 0, 0, *staging,
                            {unit(opacity), raster::BlendMode::SourceOver, raster::FilterQuality::Bilinear}, transform);
        return {};
    }
    // Backdrop snapshot of the content's bounds plus 2 pixels.
    const float o = unit(opacity);
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<std::uint8_t> snapshot;
    if (opacity < 1) {
        const float w = static_cast<float>(content.width()), h = static_cast<float>(content.height());
        const raster::Point corners[4] = {transform.map({0, 0}), transform.map({w, 0}), transform.map({w, h}),
                                          transform.map({0, h})};
        bool finite = true;
        float minx = corners[0].x, maxx = corners[0].x, miny = corners[0].y, maxy = corners[0].y;
        for (const auto& c : corners) {
            finite = finite && std::isfinite(c.x) && std::isfinite(c.y);
            minx = std::min(minx, c.x), maxx = std::max(maxx, c.x);
            miny = std::min(miny, c.y), maxy = std::max(maxy, c.y);
        }
        const float tw = static_cast<float>(target.width()), th = static_cast<float>(target.height());
        if (finite) {
            x0 = static_cast<std::uint32_t>(std::clamp(std::floor(minx) - 2, 0.0f, tw));
            y0 = static_cast<std::uint32_t>(std::clamp(std::floor(miny) - 2, 0.0f, th));
            x1 = static_cast<std::uint32_t>(std::clamp(std::ceil(maxx) + 2, 0.0f, tw));
            y1 = static_cast<std::uint32_t>(std::clamp(std::ceil(maxy) + 2, 0.0f, th));
        } else {
            x1 = target.width(), y1 = target.height();
        }
        if (x1 > x0 && y1 > y0) {
            snapshot.resize(std::size_t{x1 - x0} * (y1 - y0) * 4);
            const auto t = target.data();
            for (std::uint32_t y = y0; y < y1; ++y)
                std::copy_n(t.begin() + static_cast<std::ptrdiff_t>(y * target.stride() + std::size_t{x0} * 4),
                            std::size_t{x1 - x0} * 4,
                            snapshot.begin() + static_cast<std::ptrdiff_t>(std::size_t{y - y0} * (x1 - x0) * 4));
        }
    }
    // Style planes in stack order, rendered from the content as it came in; reused across frames.
    struct StylePlane {
        const raster::Pixmap* pixels;
        bool behind;
        raster::PixmapPaint paint;
    };
    const cache::StylePlanes rendered = cache::style_planes(content, nullptr, stack);
    std::vector<StylePlane> planes;
    for (const cache::StylePlane& plane : *rendered) {
        const Fx& fx = plane.effect;
        const bool behind = std::holds_alternative<Fx::Shadow>(fx.v) || std::holds_alternative<Fx::OuterGlow>(fx.v);
        raster::PixmapPaint paint{1, raster::BlendMode::SourceOver, raster::FilterQuality::Bilinear};
        std::visit(
            [&](const auto& e) {
                if constexpr (requires { e.blend; e.opacity; }) {
                    paint.opacity = unit(e.opacity);
                    paint.blend_mode = filter::raster_blend(e.blend);
                }
            },
            fx.v);
        planes.push_back({&plane.plane, behind, paint});
    }
    for (const StylePlane& p : planes)
        if (p.behind) raster::draw_pixmap(target, 0, 0, *p.pixels, p.paint, transform, mask);
    if (blend_interior) {
        const float f = unit(fill_opacity);
        for (std::uint8_t& b : content.data_mut()) b = round_byte(b * f);
        for (const StylePlane& p : planes)
            if (!p.behind) {
                raster::PixmapPaint paint = p.paint;
                raster::draw_pixmap(content, 0, 0, *p.pixels, paint);
            }
        raster::draw_pixmap(target, 0, 0, content, {1, blend, raster::FilterQuality::Bilinear}, transform, mask);
    } else {
        raster::draw_pixmap(target, 0, 0, content, {unit(fill_opacity), blend, raster::FilterQuality::Bilinear},
                            transform, mask);
        for (const StylePlane& p : planes)
            if (!p.behind) raster::draw_pixmap(target, 0, 0, *p.pixels, p.paint, transform, mask);
    }
    if (!snapshot.empty()) {
        auto t = target.data_mut();
        for (std::uint32_t y = y0; y < y1; ++y) {
            std::uint8_t* row = t.data() + y * target.stride() + std::size_t{x0} * 4;
            const std::uint8_t* saved = snapshot.data() + std::size_t{y - y0} * (x1 - x0) * 4;
            for (std::size_t k = 0; k < std::size_t{x1 - x0} * 4; ++k)
                row[k] = round_byte(saved[k] + (static_cast<float>(row[k]) - saved[k]) * o);
        }
    }
    return {};
}

}  // namespace tsr::appearance
