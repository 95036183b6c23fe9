#include "compositor/artwork_masks.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "compositor/groups.h"
#include "compositor/scene_pixels.h"
#include "compositor/shapes.h"
#include "document/document.h"
#include "raster/draw.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::compositor::artwork_masks {

namespace {

constexpr int kMaxNesting = 64;
thread_local int t_nesting = 0;

struct NestingGuard {
    NestingGuard() { ++t_nesting; }
    ~NestingGuard() { --t_nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

raster::Transform affine(const std::array<float, 6>& m) { return {m[0], m[2], m[1], m[3], m[4], m[5]}; }

std::string mask_error(const std::string& text) { return "Artwork mask: " + text; }

// Straight luminance times alpha, as a coverage byte (truncated).
std::uint8_t luminance_coverage(const std::uint8_t* p) {
    if (p[3] == 0) return 0;
    const double a = p[3];
    const double l = 0.2126 * (p[0] / a) + 0.7152 * (p[1] / a) + 0.0722 * (p[2] / a);
    return static_cast<std::uint8_t>(std::clamp(l * (a / 255.0) * 255.0, 0.0, 255.0));
}

std::unordered_set<std::uint64_t> descendant_shape_ids(std::span<const Shape> shapes, std::uint64_t root) {
    std::unordered_set<std::uint64_t> ids{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const Shape& s : shapes) {
            if (s.layout.parent && ids.contains(*s.layout.parent) && ids.insert(s.id).second) grew = true;
        }
    }
    return ids;
}

}  // namespace

bool is_mask_source(const Document& document, std::size_t index) {
    if (index >= document.layers.size()) return false;
    const MaskSources sources = mask_source_ids(document);
    if (sources.contains(document.layers[index].id)) return true;
    for (std::size_t a : document.ancestor_indices(index))
        if (sources.contains(document.layers[a].id)) return true;
    return false;
}

std::expected<void, std::string> render_source_layer(raster::Pixmap& target, const Document& document,
                                                     std::size_t index, const raster::Transform& transform,
                                                     bool animated, float time, const DisplayStateMap& states) {
    const auto context = LayerRenderContext::build(document, transform, animated, time, {}, states);
    return groups::render_layer_padded(context, target, index, 0);
}

std::expected<void, std::string> render_source_shape(raster::Pixmap& target, const Document& document,
                                                     std::size_t layer_index, std::uint64_t shape_id,
                                                     const raster::Transform& transform, bool animated, float time,
                                                     const DisplayStateMap& states) {
    if (layer_index >= document.layers.size()) return {};
    const auto* vector = document.layers[layer_index].kind.vector();
    if (vector == nullptr) return {};
    if (std::none_of(vector->shapes.begin(), vector->shapes.end(), [&](const Shape& s) { return s.id == shape_id; }))
        return {};
    const auto ids = descendant_shape_ids(vector->shapes, shape_id);
    std::vector<Shape> chosen;
    for (const Shape& s : vector->shapes)
        if (ids.contains(s.id)) chosen.push_back(s);
    // Layers carry no transform of their own beyond their content, so the world transform of a
    // vector layer is the identity.
    return render_vector_layer(target, chosen, transform, raster::BlendMode::SourceOver, animated, 1, time, document,
                               states, shape_id, mask_source_ids(document));
}

std::expected<void, std::string> clip_source_to_base(raster::Pixmap& source, const Document& document,
                                                     std::size_t index, const raster::Transform& transform,
                                                     bool animated, float time, const DisplayStateMap& states) {
    if (index >= document.layers.size() || !document.layers[index].clipped) return {};
    const auto base = document.clipping_base(index);
    if (!base || !document.layer_is_visible(*base)) {
        std::fill(source.data_mut().begin(), source.data_mut().end(), std::uint8_t{0});
        return {};
    }
    const std::uint64_t pixels = std::uint64_t{source.width()} * source.height();
    if (pixels > std::numeric_limits<std::uint64_t>::max() / 5)
        return std::unexpected(std::string("Pixel dimensions overflow addressable memory"));
    auto admission = MemoryLease::acquire(PixelBudget::global(), pixels * 5);
    if (!admission) return std::unexpected(std::move(admission.error()));
    auto rendered = raster::Pixmap::create(source.width(), source.height());
    if (!rendered) return std::unexpected(std::string("Could not allocate clipping mask"));
    const auto context = LayerRenderContext::build(document, transform, animated, time, {}, states);
    if (auto done = groups::render_layer(context, *rendered, *base, 0); !done) return done;
    auto out = source.data_mut();
    const auto cover = rendered->data();
    for (std::size_t i = 0; i < out.size(); i += 4) {
        const std::uint32_t m = cover[i + 3];
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t t = out[i + k] * m + 128;
            out[i + k] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
        }
    }
    return {};
}

std::expected<std::optional<raster::Mask>, std::string> combined_mask(std::span<const ArtworkMask> masks,
                                                                      const Document& document,
                                                                      const raster::Transform& transform,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      bool animated, float time,
                                                                      const DisplayStateMap& states) {
    if (masks.empty()) return std::optional<raster::Mask>{};
    auto total = raster::Mask::create(width, height);
    if (!total) return std::unexpected(mask_error(total.error()));
    if (t_nesting >= kMaxNesting) return std::optional<raster::Mask>(std::move(*total));
    NestingGuard nesting;
    std::fill(total->data_mut().begin(), total->data_mut().end(), std::uint8_t{255});
    for (const ArtworkMask& entry : masks) {
        auto pixmap = raster::Pixmap::create(width, height);
        if (!pixmap) return std::unexpected(mask_error(pixmap.error()));
        const raster::Transform source_transform = transform * affine(entry.transform);
        std::optional<std::size_t> found;
        if (entry.source.shape) {
            for (std::size_t i = 0; i < document.layers.size() && !found; ++i)
                if (const auto* v = document.layers[i].kind.vector())
                    if (std::any_of(v->shapes.begin(), v->shapes.end(),
                                    [&](const Shape& s) { return s.id == *entry.source.shape; }))
                        found = i;
            if (found) {
                if (auto done = render_source_shape(*pixmap, document, *found, *entry.source.shape, source_transform,
                                                    animated, time, states);
                    !done) {
                    return std::unexpected(mask_error(done.error()));
                }
            }
        } else {
            for (std::size_t i = 0; i < document.layers.size() && !found; ++i)
                if (document.layers[i].id == entry.source.layer) found = i;
            if (found) {
                if (auto done = render_source_layer(*pixmap, document, *found, source_transform, animated, time, states);
                    !done) {
                    return std::unexpected(mask_error(done.error()));
                }
            }
        }
        if (found) {
            if (auto done = clip_source_to_base(*pixmap, document, *found, source_transform, animated, time, states);
                !done) {
                return std::unexpected(mask_error(done.error()));
            }
        }
        auto coverage = raster::Mask::create(width, height);
        if (!coverage) return std::unexpected(mask_error(coverage.error()));
        {
            auto out = coverage->data_mut();
            const auto px = pixmap->data();
            for (std::size_t i = 0; i < out.size(); ++i) {
                const std::uint8_t* p = px.data() + i * 4;
                out[i] = entry.mode == ArtworkMaskMode::Alpha ? p[3] : luminance_coverage(p);
            }
        }
        if (entry.region) {
            auto region = raster::Mask::create(width, height);
            if (!region) return std::unexpected(mask_error(region.error()));
            const Bounds& r = *entry.region;
            const float w = std::max(r.max.x - r.min.x, 0.0f), h = std::max(r.max.y - r.min.y, 0.0f);
            if (auto rect = raster::Rect::from_xywh(r.min.x, r.min.y, w, h)) {
                raster::PathBuilder b;
                b.push_rect(*rect);
                if (auto path = std::move(b).finish())
                    region->fill_path(*path, raster::FillRule::NonZero, true, transform * affine(entry.region_transform));
            }
            auto out = coverage->data_mut();
            const auto in = region->data();
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = static_cast<std::uint8_t>((std::uint32_t{in[i]} * out[i] + 127) / 255);
        }
        auto out = total->data_mut();
        const auto in = coverage->data();
        const std::size_t n = std::min(out.size(), in.size());
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint8_t>((std::uint32_t{in[i]} * out[i] + 127) / 255);
    }
    return std::optional<raster::Mask>(std::move(*total));
}

std::expected<Document, std::string> bake_for_export(const Document& document) {
    if (auto ok = collect_rgba8_scene(document); !ok) return std::unexpected(ok.error());
    if (auto ok = document.validate(); !ok) return std::unexpected(ok.error());
    auto side = [](float v) {
        const float r = std::round(v);
        if (!(r >= 1)) return std::uint32_t{1};
        if (r >= 4294967295.0f) return std::uint32_t{4294967295u};
        return static_cast<std::uint32_t>(r);
    };
    const std::uint32_t w = side(document.width), h = side(document.height);
    std::vector<std::size_t> collected;
    for (std::size_t i = 0; i < document.layers.size(); ++i) {
        const Layer& layer = document.layers[i];
        if (is_mask_source(document, i)) continue;
        bool masked = !layer.artwork_masks.empty();
        if (const auto* v = layer.kind.vector())
            masked = masked || std::any_of(v->shapes.begin(), v->shapes.end(),
                                           [](const Shape& s) { return !s.artwork_masks.empty(); });
        if (masked) collected.push_back(i);
    }
    const std::uint64_t pixels = std::uint64_t{w} * h;
    // Compared in 128 bits' worth of care: pixels is below 2^64 and the layer count is small.
    const long double bytes = static_cast<long double>(pixels) * collected.size() * 4;
    if (pixels > 67'108'864 || bytes > 536'870'912.0L)
        return std::unexpected(std::string("Rendered artwork masks exceed the export pixel budget"));
    Document render = document;
    Document output = document;
    std::vector<bool> remove(document.layers.size(), false);
    for (std::size_t index : collected) {
        Layer& source = render.layers[index];
        source.opacity = 1;
        source.blend = BlendMode::Normal;
        source.visible = true;
        auto pixmap = raster::Pixmap::create(w, h);
        if (!pixmap) return std::unexpected(std::string("Could not allocate artwork mask export"));
        if (auto done = render_source_layer(*pixmap, render, index, {}, false, 0, {}); !done)
            return std::unexpected(done.error());
        auto pixels_record = Pixels::from_pixmap(w, h, pixmap->data());
        if (!pixels_record) return std::unexpected(pixels_record.error());
        Layer& baked = output.layers[index];
        LayerKind::Raster raster;
        raster.pixels = std::move(*pixels_record);
        raster.origin = {0, 0};
        raster.size = {static_cast<float>(w), static_cast<float>(h)};
        raster.rotation = 0;
        raster.shear = 0;
        baked.kind.v = std::move(raster);
        baked.is_group = false;
        baked.pass_through = false;
        baked.mask.reset();
        baked.fill_opacity = 1;
        baked.blend_interior = false;
        baked.filters = FilterStack{};
        for (std::size_t j = 0; j < document.layers.size(); ++j) {
            const auto ancestors = document.ancestor_indices(j);
            if (std::find(ancestors.begin(), ancestors.end(), index) != ancestors.end()) remove[j] = true;
        }
    }
    const MaskSources sources = mask_source_ids(document);
    for (Layer& layer : output.layers) {
        layer.artwork_masks.clear();
        if (sources.contains(layer.id)) layer.visible = false;
        if (auto* v = layer.kind.vector()) {
            for (Shape& s : v->shapes) {
                s.artwork_masks.clear();
                if (sources.contains(s.id)) s.visible = false;
            }
        }
    }
    std::vector<Layer> kept;
    kept.reserve(output.layers.size());
    for (std::size_t j = 0; j < output.layers.size(); ++j)
        if (!remove[j]) kept.push_back(std::move(output.layers[j]));
    output.layers = std::move(kept);
    return output;
}

}  // namespace tsr::compositor::artwork_masks
