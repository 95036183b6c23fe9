// The layer tree and the shapes of vector layers as page content: plain objects inline, objects
// with transparency, blending, masks or children of their own as transparency-group forms.
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "document/document.h"
#include "document/mask_placement.h"
#include "formats/pdf/writer.h"

namespace tsr::pdf::export_ {
namespace {

constexpr const char* kLayerNesting = "PDF layer or mask nesting exceeds 64";
constexpr const char* kFrameNesting = "PDF frame nesting exceeds 64";

AffineTransform multiply(const AffineTransform& m, const AffineTransform& n) {
    // m after n.
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b, m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

// The mask's pixels to page space: a raster layer's mask fills the layer's placed pixels.
std::optional<RasterMask> layer_raster_mask(const Layer& layer) {
    if (!layer.mask) return std::nullopt;
    const Pixels& mask = *layer.mask;
    AffineTransform placement = layer.content_transform();
    if (const auto* r = layer.kind.raster()) {
        const float sx = static_cast<float>(std::max(r->pixels.width, 1u)) / static_cast<float>(std::max(mask.width, 1u));
        const float sy = static_cast<float>(std::max(r->pixels.height, 1u)) / static_cast<float>(std::max(mask.height, 1u));
        placement = multiply(placement, AffineTransform{sx, 0, 0, sy, 0, 0});
    }
    return RasterMask{mask.rgba.bytes(), mask.width, mask.height, placement};
}

// A shape's mask spans its geometry's bounds (at least one pixel each way without a size of its
// own), turned with the shape.
std::optional<RasterMask> shape_raster_mask(const Shape& shape) {
    if (!shape.mask) return std::nullopt;
    const Pixels& mask = *shape.mask;
    const Bounds b = shape.geom.bounds();
    const float bw = std::fmax(b.max.x - b.min.x, 1e-6f), bh = std::fmax(b.max.y - b.min.y, 1e-6f);
    const float mw = static_cast<float>(std::max(mask.width, 1u)), mh = static_cast<float>(std::max(mask.height, 1u));
    AffineTransform placement{bw / mw, 0, 0, bh / mh, b.min.x, b.min.y};
    if (std::fabs(shape.rotation) > 1e-8f) {
        const float cx = (b.min.x + b.max.x) / 2, cy = (b.min.y + b.max.y) / 2;
        const float c = std::cos(shape.rotation), s = std::sin(shape.rotation);
        placement = multiply(AffineTransform{c, s, -s, c, cx - (c * cx - s * cy), cy - (s * cx + c * cy)}, placement);
    }
    return RasterMask{mask.rgba.bytes(), mask.width, mask.height, placement};
}

void push_ext_gstate_draw(PdfWriter& writer, PdfContent& parent, float opacity, float fill_opacity, BlendMode blend,
                          int form) {
    const std::uint8_t alpha = alpha_byte(opacity * fill_opacity);
    parent.push("q");
    parent.resource_op("gs", "ExtGState", ext_gstate(writer, alpha, alpha, blend));
    parent.resource_op("Do", "XObject", form);
    parent.push("Q");
}

bool frame_of(const Shape& shape) { return shape.layout.frame; }

}  // namespace

const MaskSourceSet& PdfWriter::mask_sources(const Document& document) {
    if (auto it = mask_sources_.find(&document); it != mask_sources_.end()) return it->second;
    MaskSourceSet out;
    for (const MaskSource& s : artwork_mask::mask_source_ids(document)) {
        if (s.shape) out.shapes.emplace(std::make_pair(s.layer, *s.shape), true);
        else out.layers.emplace(s.layer, true);
    }
    return mask_sources_.emplace(&document, std::move(out)).first->second;
}

ShapeIndex shape_index(std::span<const Shape> shapes) {
    std::unordered_set<std::uint64_t> frames;
    for (const Shape& s : shapes)
        if (s.layout.frame) frames.insert(s.id);
    ShapeIndex index;
    for (const Shape& s : shapes) {
        // A parent that is no frame of this layer leaves the shape at the root, as on screen.
        const bool framed = s.layout.parent && frames.contains(*s.layout.parent) && *s.layout.parent != s.id;
        index[framed ? *s.layout.parent : 0].push_back(&s);
    }
    return index;
}

Result write_layer_list(PdfWriter& writer, const Document& document, std::optional<std::uint64_t> group,
                        const PageBox& page, PdfContent& content, std::uint32_t depth, bool mask_mode) {
    if (depth > kMaxDepth) return std::unexpected(std::string(kLayerNesting));
    const MaskSourceSet& sources = writer.mask_sources(document);
    for (const Layer& layer : document.layers) {
        if (group ? layer.parent != group : layer.parent.has_value()) continue;
        if (sources.layers.contains(layer.id)) continue;
        if (auto ok = write_layer(writer, document, layer, page, content, depth + 1, mask_mode); !ok) return ok;
    }
    return {};
}

Result write_layer(PdfWriter& writer, const Document& document, const Layer& layer, const PageBox& page,
                   PdfContent& content, std::uint32_t depth, bool mask_mode) {
    if (depth > kMaxDepth) return std::unexpected(std::string(kLayerNesting));
    if (mask_mode && !layer.visible) return {};
    PdfContent own;
    if (!mask_mode) {
        // Visibility lives in the layer's optional-content group.
        auto& properties = own.resources["Properties"];
        for (const auto& key : writer.properties.getKeys()) properties[key.substr(1)] = writer.properties.getKey(key);
        own.push("BDC", {name("OC"), name("L" + std::to_string(layer.id))});
    }
    bool blended_shapes = false;
    if (layer.is_group) {
        if (auto ok = write_layer_list(writer, document, layer.id, page, own, depth + 1, mask_mode); !ok) return ok;
    } else if (const auto* v = layer.kind.vector()) {
        blended_shapes = std::any_of(v->shapes.begin(), v->shapes.end(),
                                     [](const Shape& s) { return s.blend != BlendMode::Normal; });
        const ShapeIndex index = shape_index(v->shapes);
        if (auto ok = write_shape_list(writer, document, layer, index, std::nullopt, page, own, depth + 1, false,
                                       std::nullopt);
            !ok) {
            return ok;
        }
    } else if (const auto* r = layer.kind.raster()) {
        int image = 0;
        if (auto it = writer.image_cache.find(layer.id); it != writer.image_cache.end()) {
            image = it->second;
        } else {
            auto written = write_image(writer, r->pixels.rgba.bytes(), r->pixels.width, r->pixels.height);
            if (!written) return std::unexpected(std::move(written.error()));
            image = *written;
            writer.image_cache.emplace(layer.id, image);
        }
        const auto m = image_placement(layer.content_transform(), r->pixels.width, r->pixels.height);
        own.push_reals("cm", {m[0], m[1], m[2], m[3], m[4], m[5]});
        own.resource_op("Do", "XObject", image);
    }
    if (!mask_mode) own.push("EMC");

    const bool needs_form = (layer.is_group && !layer.pass_through) || (layer.is_vector() && !layer.is_group && blended_shapes);
    const bool plain = layer.opacity >= 1 && layer.fill_opacity >= 1 && !layer.mask && layer.artwork_masks.empty() &&
                       layer.blend == BlendMode::Normal;
    if (!needs_form && plain) {
        content.push("q");
        content.merge(own);
        content.push("Q");
        return {};
    }
    const bool isolated = !(layer.is_group && layer.pass_through && layer.artwork_masks.empty());
    const int form = form_xobject(writer, own, page, isolated);
    auto masked = apply_masks(writer, document, form, layer.artwork_masks, layer_raster_mask(layer), page, depth + 1);
    if (!masked) return std::unexpected(std::move(masked.error()));
    push_ext_gstate_draw(writer, content, layer.opacity, layer.fill_opacity, layer.blend, *masked);
    return {};
}

Result write_shape_list(PdfWriter& writer, const Document& document, const Layer& layer, const ShapeIndex& index,
                        std::optional<std::uint64_t> frame, const PageBox& page, PdfContent& content,
                        std::uint32_t depth, bool mask_source_mode, std::optional<std::uint64_t> mask_source) {
    if (depth > kMaxDepth) return std::unexpected(std::string(kFrameNesting));
    const auto it = index.find(frame.value_or(0));
    if (it == index.end()) return {};
    const MaskSourceSet& sources = writer.mask_sources(document);
    for (const Shape* shape : it->second) {
        if (!shape->visible || shape->guide) continue;
        if (sources.shapes.contains({layer.id, shape->id}) && !(mask_source_mode && mask_source == shape->id)) continue;
        if (auto ok = write_shape(writer, document, layer, index, *shape, page, content, depth, mask_source_mode,
                                  mask_source);
            !ok) {
            return ok;
        }
    }
    return {};
}

Result write_shape(PdfWriter& writer, const Document& document, const Layer& layer, const ShapeIndex& index,
                   const Shape& shape, const PageBox& page, PdfContent& content, std::uint32_t depth,
                   bool mask_source_mode, std::optional<std::uint64_t> mask_source) {
    if (depth > kMaxDepth) return std::unexpected(std::string(kFrameNesting));
    const bool plain = !frame_of(shape) && shape.opacity >= 1 && shape.fill_opacity >= 1 &&
                       shape.blend == BlendMode::Normal && !shape.mask && shape.artwork_masks.empty();
    if (plain) {
        content.push("q");
        if (auto ok = paint_shape(writer, shape, page, content); !ok) return ok;
        content.push("Q");
        return {};
    }
    PdfContent own;
    if (auto ok = paint_shape(writer, shape, page, own); !ok) return ok;
    if (frame_of(shape)) {
        own.push("q");
        if (shape.layout.clip && write_shape_path(own, shape)) {
            own.push("W");
            own.push("n");
        }
        PageBox inner = page;
        if (std::fabs(shape.rotation) > 1e-8f) {
            const Bounds b = shape.geom.bounds();
            const float cx = (b.min.x + b.max.x) / 2, cy = (b.min.y + b.max.y) / 2;
            const float c = std::cos(shape.rotation), s = std::sin(shape.rotation);
            own.push_reals("cm", {c, s, -s, c, cx - (c * cx - s * cy), cy - (s * cx + c * cy)});
            // The page's corners in the frame's turned coordinates.
            float l = INFINITY, t = INFINITY, r = -INFINITY, btm = -INFINITY;
            for (const Pt p : {Pt{page.left, page.top}, Pt{page.right, page.top}, Pt{page.right, page.bottom},
                               Pt{page.left, page.bottom}}) {
                const float dx = p.x - cx, dy = p.y - cy;
                const float x = c * dx + s * dy + cx, y = -s * dx + c * dy + cy;
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), btm = std::max(btm, y);
            }
            inner = {l, t, r, btm};
        }
        if (auto ok = write_shape_list(writer, document, layer, index, shape.id, inner, own, depth + 1,
                                       mask_source_mode, mask_source);
            !ok) {
            return ok;
        }
        own.push("Q");
    }
    const int form = form_xobject(writer, own, page, true);
    auto masked = apply_masks(writer, document, form, shape.artwork_masks, shape_raster_mask(shape), page, depth + 1);
    if (!masked) return std::unexpected(std::move(masked.error()));
    push_ext_gstate_draw(writer, content, shape.opacity, shape.fill_opacity, shape.blend, *masked);
    return {};
}

std::optional<Bounds> layer_bounds(const Layer& layer) {
    std::optional<Bounds> out;
    const auto unite = [&out](const Bounds& b) {
        if (!(std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.max.x) && std::isfinite(b.max.y))) return;
        if (!out) out = b;
        else out = Bounds{{std::min(out->min.x, b.min.x), std::min(out->min.y, b.min.y)},
                          {std::max(out->max.x, b.max.x), std::max(out->max.y, b.max.y)}};
    };
    if (const auto* v = layer.kind.vector()) {
        for (const Shape& s : v->shapes) {
            if (!s.visible || s.guide) continue;
            Bounds b = s.bounds();
            const float half = s.style.stroke ? std::fmax(s.style.stroke->width, 0.0f) / 2 : 0.0f;
            b.min.x -= half, b.min.y -= half, b.max.x += half, b.max.y += half;
            unite(b);
        }
    } else if (auto b = layer.kind.raster_bounds()) {
        unite(*b);
    }
    return out;
}

}  // namespace tsr::pdf::export_
