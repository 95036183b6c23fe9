#include <algorithm>
#include <atomic>
#include <cmath>

#include "compositor/compositor.h"
#include "compositor/gray_preview.h"
#include "compositor/groups.h"
#include "compositor/motion_scene.h"
#include "document/document.h"
#include "raster/draw.h"

namespace tsr::compositor {

namespace {

std::atomic<std::uint32_t> g_surround{0x22262C};
thread_local std::optional<std::string> t_last_error;

raster::Color color_of(std::uint32_t c) {
    return raster::Color::from_rgba8(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 0xFF);
}

std::uint32_t opaque_rgb(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16) | 0xFF000000u;
}

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kPaper = 0xFFE9E9E9u;
constexpr std::uint32_t kChecker = 0xFFCFCFCFu;

}  // namespace

MaskSources mask_source_ids(const Document& document) {
    MaskSources ids;
    auto add = [&](const std::vector<ArtworkMask>& masks) {
        for (const auto& m : masks) ids.insert(m.source.shape ? *m.source.shape : m.source.layer);
    };
    for (const Layer& layer : document.layers) {
        add(layer.artwork_masks);
        if (const auto* v = layer.kind.vector())
            for (const Shape& s : v->shapes) add(s.artwork_masks);
    }
    return ids;
}

bool is_plain_white_background(const Layer& layer) {
    const auto* r = layer.kind.raster();
    if (r == nullptr || layer.parent || layer.name != "Background" || layer.mask ||
        !layer.artwork_masks.empty())
        return false;
    if (std::fabs(r->size.x) > 0.5f || std::fabs(r->size.y) > 0.5f) return false;
    const auto solid = r->pixels.solid_color();
    if (!solid) return false;
    for (int shift = 0; shift < 32; shift += 8)
        if (((*solid >> shift) & 0xFF) < 251) return false;
    return true;
}

std::uint32_t surround_color() { return g_surround.load(std::memory_order_relaxed); }
void set_surround_color(std::uint32_t rgb) {
    g_surround.store(rgb & 0xFFFFFF, std::memory_order_relaxed);
}

raster::BlendMode blend_mode_operator(BlendMode mode) {
    const auto byte = static_cast<std::uint8_t>(mode);
    return byte <= static_cast<std::uint8_t>(raster::BlendMode::Luminosity)
               ? static_cast<raster::BlendMode>(byte)
               : raster::BlendMode::Normal;
}

void fill_device_rect(raster::Pixmap& target, std::uint32_t color, float x, float y, float w,
                      float h) {
    const auto rect = raster::Rect::from_xywh(x, y, w, h);
    if (!rect || rect->is_empty()) return;
    raster::fill_rect(target, *rect, raster::Paint{raster::Shader::solid(color_of(color))}, {});
}

void fill_device_quad(raster::Pixmap& target, const raster::Point (&c)[4], std::uint32_t color) {
    raster::PathBuilder b;
    b.move_to(c[0].x, c[0].y);
    for (int i = 1; i < 4; ++i) b.line_to(c[i].x, c[i].y);
    b.close();
    auto path = std::move(b).finish();
    if (!path) return;
    raster::fill_path(target, *path, raster::Paint{raster::Shader::solid(color_of(color))},
                      raster::FillRule::NonZero, {});
}

void draw_page_backgrounds(raster::Pixmap& target, const Document& document,
                           const RenderView& view) {
    const std::uint32_t page = document.transparent ? kPaper : kWhite;
    if (!document.artboards.empty()) {
        for (const Artboard& ab : document.artboards) {
            const float x = ab.origin.x, y = ab.origin.y, w = ab.size.x, h = ab.size.y;
            raster::Point q[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            if (std::fabs(ab.rotation) >= 1e-5f) {
                const auto rot = raster::Transform::rotate_about(ab.rotation, x + w / 2, y + h / 2);
                for (auto& p : q) p = rot.map(p);
            }
            for (auto& p : q) p = {p.x * view.zoom + view.pan_x, p.y * view.zoom + view.pan_y};
            fill_device_quad(target, q, page);
        }
        return;
    }
    if (document.artboardless) return;
    const float pw = document.width * view.zoom;
    const float ph = document.height * view.zoom;
    fill_device_rect(target, page, view.pan_x, view.pan_y, pw, ph);
    if (!document.transparent) return;
    auto range_end = [](float target_extent, float pan, float page_extent) {
        return std::ceil(std::min(target_extent - pan, page_extent) / 16.0f);
    };
    const float c0 = std::max(0.0f, std::floor(-view.pan_x / 16.0f));
    const float r0 = std::max(0.0f, std::floor(-view.pan_y / 16.0f));
    const float c1 = range_end(static_cast<float>(target.width()), view.pan_x, pw);
    const float r1 = range_end(static_cast<float>(target.height()), view.pan_y, ph);
    if (!(c1 > c0 && r1 > r0)) return;
    for (float r = r0; r < r1; ++r) {
        for (float c = c0; c < c1; ++c) {
            if ((static_cast<std::int64_t>(c) + static_cast<std::int64_t>(r)) % 2 == 0) continue;
            fill_device_rect(target, kChecker, view.pan_x + 16 * c, view.pan_y + 16 * r,
                             std::min(pw - 16 * c, 16.0f), std::min(ph - 16 * r, 16.0f));
        }
    }
}

std::expected<void, std::string> render_layer_stack(raster::Pixmap& target,
                                                    const Document& document,
                                                    const raster::Transform& transform,
                                                    const PendingPixels& pending, bool animated,
                                                    float time, const DisplayStateMap& states) {
    const MaskSources sources = mask_source_ids(document);
    const bool grouped = std::any_of(document.layers.begin(), document.layers.end(), [](const Layer& l) {
        return l.parent || l.clipped || l.is_group || l.svg_filter;
    });
    if (grouped) {
        const auto context = LayerRenderContext::build(document, transform, animated, time, pending, states);
        const auto top = context.children.find(0);
        if (top == context.children.end()) return {};
        return groups::render_layer_run(context, target, top->second, 0, false);
    }
    for (std::size_t i = 0; i < document.layers.size(); ++i) {
        const Layer& layer = document.layers[i];
        if (sources.contains(layer.id) || !layer.visible) continue;
        if (layer.is_vector() && !(layer.opacity > 0)) continue;
        if (is_plain_white_background(layer)) continue;
        const raster::Pixmap* pend = pending.pixels && pending.layer_index == i ? pending.pixels : nullptr;
        auto done = composite_layer(target, layer, transform, pend, pending.opacity, animated, time,
                                    document, states, sources);
        if (!done) return done;
    }
    return {};
}

std::optional<raster::Pixmap> render_to_pixmap(const Document& document, const RenderView& view,
                                               std::uint32_t width, std::uint32_t height,
                                               const PendingPixels& pending, float time,
                                               bool animated, const DisplayStateMap* overrides) {
    auto created = raster::Pixmap::create(width, height);
    if (!created) return std::nullopt;
    raster::Pixmap target = std::move(*created);
    fill_device_rect(target, opaque_rgb(surround_color()), 0, 0, static_cast<float>(width),
                     static_cast<float>(height));
    draw_page_backgrounds(target, document, view);
    const raster::Transform transform{view.zoom, 0, 0, view.zoom, view.pan_x, view.pan_y};
    DisplayStateMap states;
    if (animated) {
        // A frame whose expressions fail still shows its keyed poses.
        if (auto sampled = sample_all_states(document, [] { return true; }, time)) states = std::move(*sampled);
    }
    if (overrides)
        for (const auto& [id, state] : *overrides) states.insert_or_assign(id, state);
    if (auto done = render_layer_stack(target, document, transform, pending, animated, time, states);
        !done) {
        t_last_error = std::move(done.error());
        return std::nullopt;
    }
    // A composition error keeps what was drawn; the text stays for the caller to read.
    CompositionBudget budget;
    if (auto done = render_compositions(target, document, transform, 0, states, animated ? time : 0.0f,
                                        [] { return true; }, budget);
        !done) {
        t_last_error = std::move(done.error());
    } else {
        t_last_error.reset();
    }
    if (document.color_tag == ColorTag::Gray) gray_preview(target);
    return target;
}

std::optional<std::string> last_render_error() { return t_last_error; }

std::optional<raster::Rgba8> sample_composite_color(const Document& document, float x, float y) {
    auto created = raster::Pixmap::create(1, 1);
    if (!created) return std::nullopt;
    raster::Pixmap target = std::move(*created);
    const RenderView view{0.5f - x, 0.5f - y, 1};
    draw_page_backgrounds(target, document, view);
    const raster::Transform transform{1, 0, 0, 1, 0.5f - x, 0.5f - y};
    if (!render_layer_stack(target, document, transform, {}, false, 0, {})) return std::nullopt;
    CompositionBudget budget;
    if (!render_compositions(target, document, transform, 0, {}, 0, [] { return true; }, budget)) return std::nullopt;
    raster::Rgba8 p = target.pixel(0, 0);
    if (p.a == 0) return std::nullopt;
    if (p.a == 255) return p;
    auto un = [a = p.a](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::trunc(std::clamp(c / (a / 255.0) + 0.5, 0.0, 255.0)));
    };
    return raster::Rgba8{un(p.r), un(p.g), un(p.b), p.a};
}

}  // namespace tsr::compositor
