#include "deep_color/composite/vector.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "deep_color/composite/stroke_outline.h"
#include "parallel/pool.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::compositor {

raster::Transform shape_frame_transform(std::span<const composite::FloatLayer> layers,
                                        std::size_t layer_index, std::uint64_t shape_id) {
    raster::Transform acc;
    if (layer_index >= layers.size() || !layers[layer_index].is_vector) return acc;
    const auto& shapes = layers[layer_index].shapes;
    auto find = [&](std::uint64_t id) -> const composite::FloatShape* {
        for (const auto& s : shapes) {
            if (s.id == id) return &s;
        }
        return nullptr;
    };
    const composite::FloatShape* shape = find(shape_id);
    if (shape == nullptr) return acc;
    std::optional<std::uint64_t> current = shape->parent;
    for (int step = 0; step < 64 && current; ++step) {
        const composite::FloatShape* frame = find(*current);
        if (frame == nullptr) break;
        const float cx = (frame->bounds.min[0] + frame->bounds.max[0]) * 0.5f;
        const float cy = (frame->bounds.min[1] + frame->bounds.max[1]) * 0.5f;
        acc = raster::Transform::rotate_about(frame->rotation, cx, cy) * acc;
        current = frame->parent;
    }
    return acc;
}

}  // namespace tsr::compositor

namespace tsr::composite::vector {
namespace {

using coverage::FrameClip;
using coverage::ShapeMaskPlacement;

constexpr std::size_t kClipSlots = 64;
constexpr std::uint32_t kMaxFrameDepth = 65;

std::string text(const char* s) { return std::string(s); }

std::expected<void, std::string> check(const Progress& cancel) {
    if (cancel) return cancel();
    return {};
}

bool drawable(const FloatShape& s) { return s.visible && !s.guide && s.opacity > 0; }

bool has_stroke(const FloatShape& s) { return s.stroke && s.stroke->width > 0; }

bool has_fill(const FloatShape& s) {
    return s.fill && !std::holds_alternative<paint::NoFill>(*s.fill);
}

bool finite_transform(const raster::Transform& t) {
    for (float v : {t.sx, t.kx, t.ky, t.sy, t.tx, t.ty}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

std::expected<void, std::string> check_mask(const deep_color::Raster& mask, const Progress& cancel) {
    if (mask.w == 0 || mask.h == 0) return std::unexpected(text("Pixel dimensions must be positive"));
    const unsigned __int128 count = static_cast<unsigned __int128>(std::uint64_t{mask.w} * mask.h) * 4;
    if (count > (std::uint64_t{1} << 61) - 1) return std::unexpected(text("Pixel dimensions overflow addressable memory"));
    if (!mask.native) {
        if (mask.data.size() != count) return std::unexpected(text("Invalid original shape-mask byte dimensions"));
        return {};
    }
    if (auto ok = deep_color::validate_native_raster(mask); !ok) return ok;
    if (!mask.native->icc_profile.empty_storage() || mask.native->cmyk) {
        return std::unexpected(text("Profiled or CMYK shape masks need a native color-coverage pipeline"));
    }
    const auto samples = mask.native->samples.values();
    for (std::size_t first = 0; first < samples.size(); first += 4096) {
        if (auto ok = check(cancel); !ok) return ok;
        const std::size_t end = std::min(samples.size(), first + 4096);
        for (std::size_t i = first; i < end; ++i) {
            if (!(samples[i] >= 0 && samples[i] <= 1)) {
                return std::unexpected(text("Native shape-mask coverage requires samples in the unit interval; original samples are unchanged"));
            }
        }
    }
    return {};
}

std::expected<void, std::string> check_shape(const FloatShape& s, const Progress& cancel) {
    const char* effects = "Native vector gradients, patterns and effects require a float paint renderer";
    if (s.has_filters) return std::unexpected(text(effects));
    if (s.fill && std::holds_alternative<paint::PatternFill>(*s.fill)) {
        return std::unexpected(text("Native vector patterns require a float paint renderer"));
    }
    if (s.has_artwork_masks) return std::unexpected(text("Native live artwork masks require a precise coverage renderer"));
    if (s.has_image) return std::unexpected(text("Native placed shape images require a float coverage renderer"));
    if (s.frame && (s.opacity != 1 || s.fill_opacity != 1 || s.blend != BlendMode::Normal || s.mask)) {
        return std::unexpected(text("Native frame subtree opacity, blend and masks require float appearance isolation"));
    }
    if (s.mask && !s.frame) {
        if (auto ok = check_mask(*s.mask, cancel); !ok) return ok;
        if ((has_fill(s) && has_stroke(s)) || (s.geom == GeomKind::Text && s.text_character_paint)) {
            return std::unexpected(text("Masked fill/stroke and character-paint combinations require joint float appearance isolation"));
        }
    }
    if (s.geom == GeomKind::Text) {
        if (s.text_layout_tree) {
            return std::unexpected(text("Native source, frame and path text require a float paint renderer preserving their layout tree"));
        }
        if (s.text_non_solid_span) {
            return std::unexpected(text("Native non-solid type span paint requires a float paint renderer preserving whole-object coordinates"));
        }
    }
    if (!std::isfinite(s.rotation) || !std::isfinite(s.opacity) || !std::isfinite(s.fill_opacity)) {
        return std::unexpected(text("Native vector appearance has nonfinite opacity or placement"));
    }
    if (s.stroke) {
        const StrokeStyle& st = *s.stroke;
        bool finite = std::isfinite(st.width) && std::isfinite(st.dash_offset);
        if (st.dash) finite = finite && std::isfinite((*st.dash)[0]) && std::isfinite((*st.dash)[1]);
        if (!finite) return std::unexpected(text("Native vector stroke has nonfinite geometry"));
        if (st.alignment != StrokeAlignment::Center && is_closed(s)) {
            return std::unexpected(text("Native inside/outside stroke alignment requires a float clip renderer"));
        }
    }
    return {};
}

struct LayerContext {
    const FloatDocument& doc;
    const FloatLayer& layer;
    std::size_t layer_index;
    std::span<float> buffer;  // the layer buffer, straight RGBA
    std::uint32_t width, height;
    float scale;
    const Progress& cancel;
    std::array<FrameClip, kClipSlots> clips;
};

struct ShapeContext {
    const LayerContext& lc;
    const FloatShape& shape;
    std::size_t clip_depth;
    std::uint32_t x0, y0, rw, rh;
    raster::Transform tr, td, world_inverse;
    std::optional<ShapeMaskPlacement> mask;
    std::span<float> region;
};

// Shape gradients need the whole-object distance field of the shape.
std::expected<paint::FloatPaint, std::string> with_shape_field(
    paint::FloatPaint p, const std::shared_ptr<const paint::ShapeField>& field) {
    const auto* g = std::get_if<paint::PreparedGradient>(&p);
    if (g == nullptr || g->gradient.kind != paint::GradientKind::Shape) return p;
    if (!field) return std::unexpected(text("Native shape gradient field could not be prepared"));
    return paint::attach_shape_field(std::move(p), field);
}

std::expected<void, std::string> rasterize_outline(const ShapeContext& sc, const raster::Path& outline,
                                                   const paint::FloatPaint& paint, std::uint8_t rule,
                                                   const raster::Transform& transform) {
    paint::PaintRowTarget target;
    target.cancel = sc.lc.cancel;
    target.x0 = sc.x0;
    target.y0 = sc.y0;
    target.scale = sc.lc.scale;
    target.to_shape = sc.world_inverse;
    target.paint = &paint;
    target.region = sc.region;
    target.stride = sc.rw;
    const bool plain = sc.clip_depth == 0 && !sc.mask;
    const std::span<const FrameClip> clips(sc.lc.clips.data(), sc.clip_depth);
    return coverage::rasterize(outline, transform, rule, plain ? std::span<const FrameClip>() : clips,
                               plain ? raster::Transform{} : sc.tr, sc.mask ? &*sc.mask : nullptr,
                               sc.rw, sc.rh, sc.lc.cancel, target);
}

std::expected<void, std::string> render_shape(LayerContext& lc, const FloatShape& s, std::size_t clip_depth) {
    if (auto ok = check(lc.cancel); !ok) return ok;
    if (!has_fill(s) && !has_stroke(s) && !(s.geom == GeomKind::Text && s.text_character_paint)) return {};
    if (!s.render_path) return {};
    const raster::Transform world = compositor::shape_frame_transform(lc.doc.layers, lc.layer_index, s.id);
    const auto world_inverse = world.invert();
    if (!world_inverse) return std::unexpected(text("Native frame placement is singular"));
    const raster::Rect& b = s.render_path->bounds();
    const float m = s.stroke ? 5 * std::max(s.stroke->width, 0.0f) : 0.0f;
    const raster::Point corners[4] = {
        world.map({b.left() - m, b.top() - m}), world.map({b.right() + m, b.top() - m}),
        world.map({b.right() + m, b.bottom() + m}), world.map({b.left() - m, b.bottom() + m})};
    float minx = corners[0].x, maxx = minx, miny = corners[0].y, maxy = miny;
    for (const raster::Point& p : corners) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::unexpected(text("Native frame placement has nonfinite bounds"));
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    auto clamp_to = [](float v, std::uint32_t hi) {
        return static_cast<std::uint32_t>(std::clamp(static_cast<double>(v), 0.0, static_cast<double>(hi)));
    };
    const std::uint32_t x0 = clamp_to(std::floor(lc.scale * minx), lc.width);
    const std::uint32_t x1 = clamp_to(std::ceil(lc.scale * maxx), lc.width);
    const std::uint32_t y0 = clamp_to(std::floor(lc.scale * miny), lc.height);
    const std::uint32_t y1 = clamp_to(std::ceil(lc.scale * maxy), lc.height);
    if (x0 >= x1 || y0 >= y1) return {};
    const std::uint32_t rw = x1 - x0, rh = y1 - y0;
    auto len = deep_color::checked_pixel_buffer_len(rw, rh, 1);
    if (!len) return std::unexpected(len.error());
    auto region = deep_color::FloatStorage::zeroed_with_hook(*len * 4, lc.cancel);
    if (!region) return std::unexpected(region.error());
    const raster::Transform tr = raster::Transform::translate(-static_cast<float>(x0), -static_cast<float>(y0)) *
                                 raster::Transform::scale(lc.scale, lc.scale);
    const raster::Transform td = tr * world;
    ShapeContext sc{lc, s, clip_depth, x0, y0, rw, rh, tr, td, *world_inverse, std::nullopt, *region->make_mut()};
    if (s.mask) {
        auto placement = shape_mask_placement(td, s, *s.mask);
        if (!placement) return std::unexpected(placement.error());
        sc.mask = *placement;
    }
    if (s.geom == GeomKind::Text && s.text_character_paint) {
        // Each run in its own paint, laid out on the unrotated text and turned with the shape.
        const raster::Transform turn = raster::Transform::rotate_about(
            s.rotation, (s.bounds.min[0] + s.bounds.max[0]) * 0.5f, (s.bounds.min[1] + s.bounds.max[1]) * 0.5f);
        for (const TextPaintRun& run : s.text_runs) {
            if (std::holds_alternative<paint::NoFill>(run.fill) || !run.outline) continue;
            auto prepared = paint::prepare_fill_paint(run.fill, s.bounds, lc.doc.color, lc.cancel, s.rotation);
            if (!prepared) return std::unexpected(prepared.error());
            if (auto ok = rasterize_outline(sc, *run.outline, *prepared, coverage::kNonZero, td * turn); !ok) return ok;
        }
    } else if (has_fill(s) && is_closed(s)) {
        auto prepared = paint::prepare_fill_paint(*s.fill, s.bounds, lc.doc.color, lc.cancel, s.rotation);
        if (!prepared) return std::unexpected(prepared.error());
        auto fill = with_shape_field(std::move(*prepared), s.shape_field);
        if (!fill) return std::unexpected(fill.error());
        const bool nonzero = (s.geom == GeomKind::Paths || s.geom == GeomKind::Poly) && s.winding;
        const std::uint8_t rule = nonzero ? coverage::kNonZero : coverage::kEvenOdd;
        if (auto ok = rasterize_outline(sc, *s.render_path, *fill, rule, td); !ok) return ok;
    }
    if (has_stroke(s)) {
        const StrokeStyle& st = *s.stroke;
        raster::Stroke stroke;
        stroke.width = st.width;
        stroke.miter_limit = 4;
        stroke.cap = st.cap;
        stroke.join = st.join;
        if (st.dash) {
            stroke.dash = raster::StrokeDash::create({(*st.dash)[0], (*st.dash)[1]}, st.dash_offset);
            if (!stroke.dash) return std::unexpected(text("Native stroke dash is invalid"));
        }
        auto outline = stroke_outline(*s.render_path, stroke, lc.scale);
        if (!outline) return std::unexpected(outline.error());
        auto prepared = paint::prepare_stroke_gradient(st.gradient, st.color, s.bounds, lc.doc.color, lc.cancel, s.rotation);
        if (!prepared) return std::unexpected(prepared.error());
        auto p = with_shape_field(std::move(*prepared), s.stroke_shape_field);
        if (!p) return std::unexpected(p.error());
        if (*outline) {
            if (auto ok = rasterize_outline(sc, **outline, *p, coverage::kNonZero, td); !ok) return ok;
        }
    }
    const float alpha = std::clamp(s.opacity * s.fill_opacity, 0.0f, 1.0f);
    for (std::uint32_t r = 0; r < rh; ++r) {
        if (auto ok = check(lc.cancel); !ok) return ok;
        for (std::uint32_t c = 0; c < rw; ++c) {
            const float* src = sc.region.data() + (std::size_t{r} * rw + c) * 4;
            float* dst = lc.buffer.data() + ((std::size_t{y0} + r) * lc.width + x0 + c) * 4;
            const Pixel out = blend_pixel({dst[0], dst[1], dst[2], dst[3]}, {src[0], src[1], src[2], src[3]}, s.blend, alpha);
            std::copy(out.begin(), out.end(), dst);
        }
    }
    return {};
}

std::expected<void, std::string> render_frame_children(LayerContext& lc, std::optional<std::uint64_t> parent,
                                                       std::size_t clip_depth, std::uint32_t depth) {
    if (depth >= kMaxFrameDepth) return std::unexpected(text("Native frame traversal exceeds the supported hierarchy depth"));
    for (const FloatShape& s : lc.layer.shapes) {
        if (s.parent != parent || !drawable(s)) continue;
        if (auto ok = check(lc.cancel); !ok) return ok;
        if (auto ok = render_shape(lc, s, clip_depth); !ok) return ok;
        if (!s.frame) continue;
        std::size_t depth_inside = clip_depth;
        if (s.clip) {
            if (clip_depth == kClipSlots) return std::unexpected(text("Native frame clips exceed the supported hierarchy depth"));
            if (s.render_path) {
                lc.clips[clip_depth] = FrameClip{s.render_path, compositor::shape_frame_transform(lc.doc.layers, lc.layer_index, s.id), coverage::kNonZero};
                depth_inside = clip_depth + 1;
            }
        }
        auto ok = render_frame_children(lc, s.id, depth_inside, depth + 1);
        if (depth_inside != clip_depth) lc.clips[clip_depth] = FrameClip{};
        if (!ok) return ok;
    }
    return {};
}

}  // namespace

bool is_closed(const FloatShape& shape) {
    switch (shape.geom) {
        case GeomKind::Line: return false;
        case GeomKind::Path:
        case GeomKind::Paths: return shape.closed;
        default: return true;
    }
}

std::expected<ShapeMaskPlacement, std::string> shape_mask_placement(const raster::Transform& device,
                                                                    const FloatShape& shape,
                                                                    const deep_color::Raster& mask) {
    const paint::Box& b = shape.bounds;
    const float cx = (b.min[0] + b.max[0]) * 0.5f, cy = (b.min[1] + b.max[1]) * 0.5f;
    const raster::Transform grid = raster::Transform::rotate_about(shape.rotation, cx, cy) *
                                   raster::Transform::translate(b.min[0], b.min[1]) *
                                   raster::Transform::scale((b.max[0] - b.min[0]) / static_cast<float>(mask.w),
                                                            (b.max[1] - b.min[1]) / static_cast<float>(mask.h));
    const raster::Transform f = device * grid;
    const double det = double{f.sx} * f.sy - double{f.kx} * f.ky;
    if (!finite_transform(f) || det == 0 || !std::isfinite(det)) {
        return std::unexpected(text("Native shape-mask placement is nonfinite or singular"));
    }
    const double a = f.sy / det, bb = -f.kx / det, c = -f.ky / det, d = f.sx / det;
    const double tx = -(a * f.tx + bb * f.ty), ty = -(c * f.tx + d * f.ty);
    if (!std::isfinite(tx) || !std::isfinite(ty)) {
        return std::unexpected(text("Native shape-mask placement is nonfinite or singular"));
    }
    return ShapeMaskPlacement{&mask, f, {a, bb, c, d, tx, ty}};
}

std::expected<void, std::string> render_vector_layer(const FloatDocument& doc, const FloatLayer& layer,
                                                     const WorkBuffer& target, const Progress& cancel) {
    if (auto ok = check(cancel); !ok) return ok;
    if (layer.has_effects) return std::unexpected(text("Native vector gradients, patterns and effects require a float paint renderer"));
    if (!layer.is_vector) return std::unexpected(text("Native vector layer has no geometry"));
    bool layout = false;
    for (const FloatShape& s : layer.shapes) {
        if (auto ok = check_shape(s, cancel); !ok) return ok;
        layout = layout || s.frame || s.parent;
    }
    if (layout) {
        // The id array is admitted like any other working buffer.
        auto lease = MemoryLease::acquire(PixelBudget::global(), std::uint64_t{layer.shapes.size()} * 8);
        if (!lease) return std::unexpected(lease.error());
        std::vector<std::uint64_t> ids;
        ids.reserve(layer.shapes.size());
        for (const FloatShape& s : layer.shapes) ids.push_back(s.id);
        std::sort(ids.begin(), ids.end());
        if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
            return std::unexpected(text("Native frame clips require unique shape identifiers"));
        }
    }
    if (std::none_of(layer.shapes.begin(), layer.shapes.end(), drawable)) return {};
    auto len = deep_color::checked_pixel_buffer_len(target.width, target.height, 4);
    if (!len) return std::unexpected(len.error());
    auto buffer = deep_color::FloatStorage::zeroed_with_hook(*len, cancel);
    if (!buffer) return std::unexpected(buffer.error());
    const auto index = std::find_if(doc.layers.begin(), doc.layers.end(),
                                    [&](const FloatLayer& l) { return l.id == layer.id; });
    if (index == doc.layers.end()) return std::unexpected(text("Missing native vector layer"));
    LayerContext lc{doc, layer, static_cast<std::size_t>(index - doc.layers.begin()), *buffer->make_mut(),
                    target.width, target.height, target.scale, cancel, {}};
    if (auto ok = render_frame_children(lc, std::nullopt, 0, 0); !ok) return ok;
    const std::size_t n = std::min(lc.buffer.size(), target.samples.size()) / 4;
    // Pixels blend independently, so the pool's split does not change the result.
    auto blended = parallel::for_each_index((n + 4095) / 4096, [&](std::size_t piece) -> std::expected<void, std::string> {
        if (auto ok = check(cancel); !ok) return ok;
        const std::size_t end = std::min(n, (piece + 1) * 4096);
        for (std::size_t i = piece * 4096; i < end; ++i) {
            const float x = (static_cast<float>(i % target.width) + 0.5f) / target.scale;
            const float y = (static_cast<float>(i / target.width) + 0.5f) / target.scale;
            const float alpha = layer.opacity * layer.fill_opacity * layer_mask_coverage(layer, std::nullopt, x, y);
            const float* l = lc.buffer.data() + i * 4;
            float* t = target.samples.data() + i * 4;
            const Pixel out = blend_pixel({t[0], t[1], t[2], t[3]}, {l[0], l[1], l[2], l[3]}, layer.blend, alpha);
            std::copy(out.begin(), out.end(), t);
        }
        return {};
    });
    if (!blended) return blended;
    return check(cancel);
}

}  // namespace tsr::composite::vector
