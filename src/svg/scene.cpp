#include "svg/scene.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "document/document.h"
#include "document/text_relayout.h"
#include "filter/appearance.h"
#include "filter/bleed.h"
#include "filter/svg_text.h"
#include "motion/sampling.h"
#include "svg/animated_shape.h"
#include "svg/markup.h"
#include "svg/paint.h"
#include "svg/path_data.h"
#include "svg/shape_writer.h"
#include "svg_fonts/export.h"
#include "xml/xml.h"

namespace tsr::svg {
namespace {

constexpr Affine kIdentity{1, 0, 0, 1, 0, 0};

Affine mul(const Affine& A, const Affine& B) {  // B applies first
    return {A[0] * B[0] + A[2] * B[1], A[1] * B[0] + A[3] * B[1], A[0] * B[2] + A[2] * B[3],
            A[1] * B[2] + A[3] * B[3], A[0] * B[4] + A[2] * B[5] + A[4], A[1] * B[4] + A[3] * B[5] + A[5]};
}

std::optional<Affine> invert(const Affine& m) {
    const float det = m[0] * m[3] - m[1] * m[2];
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const float a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
    Affine r{a, b, c, d, -(a * m[4] + c * m[5]), -(b * m[4] + d * m[5])};
    for (float v : r)
        if (!std::isfinite(v)) return std::nullopt;
    return r;
}

Affine layer_content_transform(const Layer& layer) {
    const AffineTransform t = layer.content_transform();
    return {t.a, t.b, t.c, t.d, t.e, t.f};
}

Pt map(const Affine& m, Pt p) { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }

Affine rotate_about(float radians, float cx, float cy) {
    const float c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy};
}

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool set = false;
    void add(Pt p) {
        if (!set) x0 = x1 = p.x, y0 = y1 = p.y, set = true;
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    void add(const Bounds& b) { add(b.min), add(b.max); }
};

Box mapped_box(const Affine& m, float x0, float y0, float x1, float y1) {
    Box b;
    for (Pt p : {Pt{x0, y0}, Pt{x1, y0}, Pt{x1, y1}, Pt{x0, y1}}) b.add(map(m, p));
    return b;
}

bool is_composed(float fill_opacity, const FilterStack& f) {
    return fill_opacity < 1 || (f.enabled && !f.items.empty() && !f.legacy_composite &&
                                std::any_of(f.items.begin(), f.items.end(), filter::is_layer_style));
}

// The bounds grown by the margin on every side; sizes never negative, then at least 1.
filter::SvgFilterRegion effect_region(const Bounds& b, float m) {
    return {b.min.x - m, b.min.y - m, std::fmax(std::fmax(b.max.x - b.min.x + 2 * m, 0.0f), 1.0f),
            std::fmax(std::fmax(b.max.y - b.min.y + 2 * m, 0.0f), 1.0f)};
}

// The filter of a plain layer or shape (its effects in list order), placed in defs; the attribute
// that applies it, or empty when the stack writes none.
std::string plain_filter(std::string& defs, const std::string& id, const FilterStack& stack, const Bounds& bounds) {
    if (!stack.enabled || stack.items.empty()) return {};
    auto element =
        filter::svg_filter_element(id, stack, effect_region(bounds, compositor::effects_bleed_margin(stack)));
    if (!element) return {};
    defs += *element;
    return " filter=\"url(#" + id + ")\"";
}

enum class SourceKind { Layer, Shape };
using SourceSet = std::set<std::pair<SourceKind, std::uint64_t>>;

SourceSet mask_source_ids(const Document& doc) {
    SourceSet set;
    auto add = [&](const std::vector<ArtworkMask>& masks) {
        for (const auto& m : masks) {
            if (m.source.shape)
                set.insert({SourceKind::Shape, *m.source.shape});
            else
                set.insert({SourceKind::Layer, m.source.layer});
        }
    };
    for (const auto& l : doc.layers) {
        add(l.artwork_masks);
        if (const auto* v = l.kind.vector())
            for (const auto& s : v->shapes) add(s.artwork_masks);
    }
    return set;
}

Box layer_content_box(const Layer& layer) {
    Box b;
    if (const auto* v = layer.kind.vector()) {
        for (const auto& s : v->shapes)
            if (s.visible && !s.guide) b.add(shape_bounds(s));
    } else if (auto rb = layer.kind.raster_bounds()) {
        b.add(*rb);
    }
    return b;
}

struct Run {
    const Document& doc;
    SvgWriteOptions options;
    const SvgTextPlan* plan = nullptr;
    std::string style, defs, body;
    std::uint64_t counter = 0;
    std::map<std::uint64_t, const Layer*> by_id;
    std::map<std::uint64_t, std::vector<const Layer*>> children;
    FragmentMap fragments;
    SourceSet sources;
};

using FrameIndex = std::map<std::optional<std::uint64_t>, std::vector<const Shape*>>;  // nullopt: top

void write_vector_layer_shapes(Run& run, std::size_t layer_index, std::optional<std::uint64_t> key,
                               const FrameIndex& index, std::string& content, std::size_t depth) {
    if (depth >= 64) return;
    const auto it = index.find(key);
    if (it == index.end()) return;
    for (const Shape* sp : it->second) {
        const Shape& shape = *sp;
        if (shape.guide) continue;
        const bool composed = is_composed(shape.fill_opacity, shape.filters);
        // Plain shapes are written as they are; only a composed one needs a neutral copy.
        std::optional<Shape> copy;
        if (composed) {
            copy = shape;
            Shape& written = *copy;
            written.filters.items.clear();
            written.filters.enabled = true;
            written.filters.legacy_composite = false;
            written.opacity = 1;
            written.fill_opacity = 1;
            written.blend = BlendMode::Normal;
            written.blend_interior = false;
        }
        const Shape& written = copy ? *copy : shape;
        const std::size_t start = content.size();
        const std::string filter_attr =
            written.filters.enabled && !written.filters.items.empty()
                ? plain_filter(run.defs, "tsr-fx-s" + std::to_string(shape.id), written.filters, shape_bounds(shape))
                : std::string();
        std::string rotation_attr;
        const Bounds gb = shape.geom.bounds();
        if (std::fabs(shape.rotation) >= 0.00001f)
            rotation_attr = " transform=\"rotate(" + fixed(shape.rotation * 57.29578f, 4) + " " +
                            fixed((gb.min.x + gb.max.x) * 0.5f, 3) + " " + fixed((gb.min.y + gb.max.y) * 0.5f, 3) + ")\"";
        if (!shape.layout.frame) {
            std::optional<std::string> keys;
            if (run.options.animate)
                keys = css_keyframes(run.doc, shape.id, "tsr-" + std::to_string(shape.id), written.opacity);
            if (keys) {
                run.style += *keys;
                content += "<g" + filter_attr + ">\n";
                write_animated_shape(content, run.defs, run.counter, written, run.doc);
                content += "</g>\n";
            } else {
                write_shape(content, run.defs, run.counter, written, filter_attr + rotation_attr, run.options.outline_text,
                            run.plan);
            }
        } else {
            std::optional<std::string> frame_keys;
            if (run.options.animate)
                frame_keys = css_keyframes(run.doc, shape.id, "tsr-" + std::to_string(shape.id), written.opacity);
            if (frame_keys) {
                run.style += *frame_keys;
                const Bounds b = shape_bounds(shape);
                content += "<g class=\"tsr-a\" style=\"animation-name:tsr-" + std::to_string(shape.id) + ",tsr-" +
                           std::to_string(shape.id) + "-opacity;transform-origin:" + fixed((b.min.x + b.max.x) * 0.5f, 4) +
                           "px " + fixed((b.min.y + b.max.y) * 0.5f, 4) + "px\">\n";
            }
            content += "<g id=\"tsr-frame-" + std::to_string(shape.id) + "\" style=\"mix-blend-mode:" +
                       std::string(blend_keyword(written.blend)) + ";isolation:isolate\" opacity=\"" +
                       fixed(frame_keys ? 1.0f : written.opacity, 3) + "\"" + (shape.visible ? "" : " visibility=\"hidden\"") + rotation_attr +
                       filter_attr + ">\n";
            const auto mask = write_object_mask_def(run.defs, shape);
            if (mask) content += "<g mask=\"url(#" + *mask + ")\">";
            Shape box = written;
            box.rotation = 0;
            box.opacity = 1;
            box.blend = BlendMode::Normal;
            box.mask.reset();
            const std::size_t paint_start = run.defs.size();
            write_shape(content, run.defs, run.counter, box, {}, false, run.plan);
            if (run.options.animate) {
                const std::vector<float> times = motion::object_sample_times(run.doc.motion, shape.id);
                const auto& stroke = shape.style.stroke;
                const bool stroke_gradient = stroke && stroke->gradient && stroke->width > 0;
                insert_into_gradient_def(run.defs, paint_start, gradient_angle_animation(run.doc, shape, times, false),
                                         stroke_gradient ? run.counter - 1 : run.counter);
                insert_into_gradient_def(run.defs, paint_start, gradient_angle_animation(run.doc, shape, times, true),
                                         run.counter);
            }
            if (shape.layout.clip) {
                run.defs += "<clipPath id=\"tsr-frame-clip-" + std::to_string(shape.id) +
                            "\" clipPathUnits=\"userSpaceOnUse\"><path d=\"" + shape_path_data(box) + "\"/></clipPath>\n";
                content += "<g clip-path=\"url(#tsr-frame-clip-" + std::to_string(shape.id) + ")\">\n";
            }
            write_vector_layer_shapes(run, layer_index, shape.id, index, content, depth + 1);
            if (shape.layout.clip) content += "</g>\n";
            if (mask) content += "</g>\n";
            content += "</g>\n";
            if (frame_keys) content += "</g>\n";
        }
        if (composed) {
            std::string text = content.substr(start);
            content.resize(start);
            content += compose_appearance(shape.opacity, shape.fill_opacity, run.defs, "tsr-fx-s" + std::to_string(shape.id),
                                          text, shape_bounds(shape), shape.filters, shape.blend, shape.blend_interior);
        }
        const bool is_source = run.sources.contains({SourceKind::Shape, shape.id});
        // Only masks and mask sources need the frame transform; its lookup walks the layer.
        const Affine frame_t = shape.artwork_masks.empty() && !is_source
                                   ? kIdentity
                                   : shape_frame_transform(run.doc.layers, layer_index, shape.id);
        if (!shape.artwork_masks.empty()) {
            std::string text = content.substr(start);
            content.resize(start);
            content += wrap_artwork_masks(run.defs, run.doc, shape.artwork_masks, std::move(text),
                                          "s" + std::to_string(shape.id), frame_t);
        }
        if (is_source) {
            std::string text = content.substr(start);
            content.resize(start);
            run.defs += "<g id=\"tsr-source-shape-" + std::to_string(shape.id) + "\" transform=\"matrix(" +
                        matrix_numbers(frame_t) + ")\">" + text + "</g>";
        }
    }
}

bool is_plain_background(const Layer& layer, const layer_kind::Raster& r) {
    if (layer.parent || layer.name != "Background" || layer.mask || !layer.artwork_masks.empty()) return false;
    if (std::fabs(r.size.x) > 0.5f || std::fabs(r.size.y) > 0.5f) return false;
    const auto c = r.pixels.solid_color();
    if (!c) return false;
    for (int shift : {0, 8, 16, 24})
        if (((*c >> shift) & 0xFF) < 251) return false;
    return true;
}

// The image revealed from its bottom edge upwards as the layer's FillReveal rises from 0 to 1.
std::string write_raster_reveal(Run& run, const Layer& layer, const layer_kind::Raster& r, const std::string& image) {
    const std::string id = "tsr-raster-reveal-" + std::to_string(layer.id);
    const float w = static_cast<float>(r.pixels.width), h = static_cast<float>(r.pixels.height);
    const Motion& motion = run.doc.motion;
    auto reveal = [&](float t) {
        const float v = motion::sample_object_pose(motion, layer.id, t).fill_reveal.value_or(1);
        return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    };
    const float v0 = reveal(0);
    run.defs += "<clipPath id=\"" + id + "\" clipPathUnits=\"userSpaceOnUse\"><rect x=\"0\" y=\"" + num((1 - v0) * h) +
                "\" width=\"" + num(w) + "\" height=\"" + num(v0 * h) + "\" transform=\"matrix(" +
                matrix_numbers(layer_content_transform(layer)) + ")\">";
    const std::vector<float> times = motion::object_sample_times(motion, layer.id);
    std::string ys, heights;
    for (float t : times) {
        const float v = reveal(t);
        if (!ys.empty()) ys += ';', heights += ';';
        append_fixed(ys, (1 - v) * h, 6);
        append_fixed(heights, v * h, 6);
    }
    run.defs += write_smil_animate("animate", "y", "", motion.duration, motion.looped, times, ys);
    run.defs += write_smil_animate("animate", "height", "", motion.duration, motion.looped, times, heights);
    run.defs += "</rect></clipPath>";
    return "<g clip-path=\"url(#" + id + ")\">" + image + "</g>";
}

std::expected<void, std::string> write_layer(Run& run, const Layer& layer, std::size_t layer_index) {
    // Raster layers carry their own keyframes; vector content animates shape by shape.
    std::optional<std::string> keyframes;
    if (run.options.animate && !layer.is_vector())
        keyframes = css_keyframes(run.doc, layer.id, "tsr-" + std::to_string(layer.id), layer.opacity);
    if (keyframes) run.style += *keyframes;
    const float opacity = keyframes ? 1.0f : layer.opacity;
    const bool composed = is_composed(layer.fill_opacity, layer.filters);
    const std::string id = std::to_string(layer.id);
    // Bounds walk every shape, so they are found only for a stack that needs them.
    auto layer_bounds = [&] {
        const Box box = layer_content_box(layer);
        return box.set ? Bounds{{box.x0, box.y0}, {box.x1, box.y1}} : Bounds{{0, 0}, {run.doc.width, run.doc.height}};
    };
    // A plain layer's filter goes to defs ahead of its content's definitions.
    const std::string filter_attr =
        !composed && layer.fill_opacity >= 1 && layer.filters.enabled && !layer.filters.items.empty()
            ? plain_filter(run.defs, "tsr-fx-" + id, layer.filters, layer_bounds())
            : std::string();
    std::string content;
    if (layer.is_group) {
        if (auto it = run.children.find(layer.id); it != run.children.end())
            for (const Layer* child : it->second) {
                if (run.sources.contains({SourceKind::Layer, child->id})) continue;
                // Each fragment is placed once, so it can be moved out.
                if (auto f = run.fragments.find(child->id); f != run.fragments.end()) content += std::move(f->second);
            }
    }
    if (const auto* v = layer.kind.vector()) {
        std::set<std::uint64_t> frames;
        for (const auto& s : v->shapes)
            if (s.layout.frame) frames.insert(s.id);
        FrameIndex index;
        for (const auto& s : v->shapes) {
            std::optional<std::uint64_t> key;
            if (s.layout.parent && frames.contains(*s.layout.parent)) key = *s.layout.parent;
            index[key].push_back(&s);
        }
        write_vector_layer_shapes(run, layer_index, std::nullopt, index, content, 0);
    } else if (const auto* r = layer.kind.raster()) {
        const bool empty = r->pixels.width == 0 || r->pixels.height == 0 || r->pixels.is_fully_transparent();
        if (!empty && !is_plain_background(layer, *r)) {
            auto image = write_embedded_png(r->pixels, layer_content_transform(layer));
            if (!image) return std::unexpected(image.error());
            if (run.options.animate && motion::sample_property(run.doc.motion, layer.id, Prop::FillReveal, 0))
                content += write_raster_reveal(run, layer, *r, *image);
            else
                content += *image;
        }
    }
    if (content.empty() && !layer.is_group) return {};
    if (layer.svg_filter) content = apply_filter_graph(*layer.svg_filter, run.defs, std::move(content));
    const std::string hidden = layer.visible ? "" : " visibility=\"hidden\"";
    auto mask = write_layer_mask(run.defs, layer);
    if (!mask) return std::unexpected(mask.error());
    std::string fragment;
    if (!composed) {
        fragment = "<g id=\"tsr-layer-" + id + "\" inkscape:label=\"" + escape_attribute(layer.name) + "\"" + hidden +
                   " opacity=\"" + fixed(opacity, 3) + "\" style=\"mix-blend-mode:" + std::string(blend_keyword(layer.blend)) +
                   ";isolation:" + (layer.is_group && layer.pass_through ? "auto" : "isolate") + "\"" + filter_attr + ">\n";
        fragment.reserve(fragment.size() + content.size() + 128);
        if (*mask) {
            fragment += "<g mask=\"url(#" + **mask + ")\">\n";
            fragment += content;
            fragment += "</g>\n";
        } else {
            fragment += content;
        }
        fragment += "</g>\n";
        fragment = wrap_artwork_masks(run.defs, run.doc, layer.artwork_masks, std::move(fragment), "l" + id, kIdentity);
    } else {
        if (*mask) content = "<g mask=\"url(#" + **mask + ")\">" + content + "</g>";
        std::string appearance = compose_appearance(opacity, layer.fill_opacity, run.defs, "tsr-fx-l" + id, content, layer_bounds(),
                                                    layer.filters, layer.blend, layer.blend_interior);
        appearance = wrap_artwork_masks(run.defs, run.doc, layer.artwork_masks, std::move(appearance), "l" + id, kIdentity);
        fragment = "<g inkscape:label=\"" + escape_attribute(layer.name) + "\"" + hidden + ">" + appearance + "</g>";
    }
    run.fragments[layer.id] = wrap_layer_animation(keyframes, layer, std::move(fragment));
    return {};
}

bool motion_animates(const Motion& m) {
    return std::any_of(m.tracks.begin(), m.tracks.end(), [](const Track& t) { return !t.keys.empty(); }) ||
           std::any_of(m.expressions.begin(), m.expressions.end(), [](const Expression& e) { return e.enabled; }) ||
           !m.compositions.empty() || m.scene3d.has_value();
}

std::expected<void, std::string> reject_layer_clipping(const Document& doc, std::string_view format, int depth,
                                                       std::size_t& count) {
    if (depth > 8) return std::unexpected("CompositionDepth: at most eight nested compositions");
    for (const auto& l : doc.layers)
        if (l.clipped)
            return std::unexpected("LayerClippingUnsupported: " + std::string(format) +
                                   " cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG or TIFF.");
    for (const auto& c : doc.motion.compositions) {
        if (++count > 128) return std::unexpected("CompositionLimit: at most 128 compositions");
        if (auto r = reject_layer_clipping(*c.document, format, depth + 1, count); !r) return r;
    }
    return {};
}

}  // namespace

Bounds shape_bounds(const Shape& shape) {
    const Bounds gb = shape.geom.bounds();
    if (std::fabs(shape.rotation) <= 1e-5f || std::holds_alternative<geom::Text>(shape.geom.kind)) return gb;
    const Affine r = rotate_about(shape.rotation, (gb.min.x + gb.max.x) * 0.5f, (gb.min.y + gb.max.y) * 0.5f);
    Box b;
    for (const auto& line : shape.geom.flatten(96))
        for (Pt p : line) b.add(map(r, p));
    if (!b.set) return gb;
    return {{b.x0, b.y0}, {b.x1, b.y1}};
}

Affine shape_frame_transform(const std::vector<Layer>& layers, std::size_t layer_index, std::uint64_t shape_id) {
    Affine t = kIdentity;
    if (layer_index >= layers.size()) return t;
    const Layer& layer = layers[layer_index];
    const Shape* s = layer.find_shape(shape_id);
    if (!s) return t;
    std::optional<std::uint64_t> frame = s->layout.parent;
    for (int i = 0; i < 64 && frame; ++i) {
        const Shape* f = layer.find_shape(*frame);
        if (!f) break;
        const Bounds b = f->geom.bounds();
        t = mul(rotate_about(f->rotation, (b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f), t);
        frame = f->layout.parent;
    }
    return t;
}

bool has_native_samples(const Document& doc) {
    if (doc.color.model == ColorModel::Cmyk || doc.color.depth != SampleDepth::U8 || !doc.color.icc_profile.empty())
        return true;
    for (const auto& l : doc.layers) {
        if (l.mask && l.mask->native) return true;
        if (const auto* r = l.kind.raster(); r && r->pixels.native) return true;
        if (const auto* v = l.kind.vector())
            for (const auto& s : v->shapes)
                if (s.mask && s.mask->native) return true;
    }
    return false;
}

Affine layer_transform_matrix(const LayerDisplayState& s, Pt o) {
    const float e = 0.00001f;
    if (std::fabs(s.offset.x) < e && std::fabs(s.offset.y) < e && std::fabs(s.rotation) < e && std::fabs(s.scale - 1) < e)
        return kIdentity;
    const float r = s.rotation * 3.14159265358979f / 180.0f;
    const float c = std::cos(r) * s.scale, sn = std::sin(r) * s.scale;
    // translate(o + offset) · rotate · scale · translate(−o)
    return {c, sn, -sn, c, o.x + s.offset.x - (c * o.x - sn * o.y), o.y + s.offset.y - (sn * o.x + c * o.y)};
}

std::expected<std::optional<std::string>, std::string> write_layer_mask(std::string& defs, const Layer& layer) {
    if (!layer.mask) return std::optional<std::string>{};
    const Affine t = layer_content_transform(layer);
    const float w = static_cast<float>(layer.mask->width), h = static_cast<float>(layer.mask->height);
    Box b = mapped_box(t, 0, 0, w, h);
    const float x = b.x0 - 1, y = b.y0 - 1;
    const float bw = std::max(0.0f, b.x1 - b.x0 + 2), bh = std::max(0.0f, b.y1 - b.y0 + 2);
    auto image = write_embedded_png(*layer.mask, t);
    if (!image) return std::unexpected(image.error());
    const std::string id = "tsr-mask-" + std::to_string(layer.id);
    defs += "<mask id=\"" + id +
            "\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" mask-type=\"luminance\" "
            "color-interpolation=\"sRGB\" x=\"" +
            fixed(x, 3) + "\" y=\"" + fixed(y, 3) + "\" width=\"" + fixed(bw, 3) + "\" height=\"" + fixed(bh, 3) + "\">\n" +
            *image + "</mask>\n";
    return std::optional<std::string>{id};
}

std::string wrap_artwork_masks(std::string& defs, const Document& doc, const std::vector<ArtworkMask>& masks,
                               std::string content, std::string_view prefix, const Affine& content_t) {
    for (std::size_t n = 0; n < masks.size(); ++n) {
        const ArtworkMask& m = masks[n];
        const std::string id = "tsr-live-mask-" + std::string(prefix) + "-" + std::to_string(n);
        const std::string source = m.source.shape ? "tsr-source-shape-" + std::to_string(*m.source.shape)
                                                  : "tsr-source-layer-" + std::to_string(m.source.layer);
        const Affine P = invert(content_t).value_or(kIdentity);
        const Affine M = mul(P, m.transform);
        Box r;
        if (m.region) {
            r = mapped_box(mul(M, m.region_transform), m.region->min.x, m.region->min.y, m.region->max.x, m.region->max.y);
        } else {
            Box all;
            all.add(Pt{0, 0});
            all.add(Pt{doc.width, doc.height});
            for (const auto& l : doc.layers)
                if (Box lb = layer_content_box(l); lb.set) all.add(Pt{lb.x0, lb.y0}), all.add(Pt{lb.x1, lb.y1});
            r = mapped_box(M, all.x0 - 2, all.y0 - 2, all.x1 + 2, all.y1 + 2);
        }
        const float x = r.x0 - 2, y = r.y0 - 2;
        const float w = std::max(0.001f, r.x1 - r.x0 + 4), h = std::max(0.001f, r.y1 - r.y0 + 4);
        std::string use = "<use href=\"#" + source + "\"/>";
        if (m.region) {
            const Bounds& g = *m.region;
            defs += "<clipPath id=\"" + id + "-region\"><rect x=\"" + num(g.min.x) + "\" y=\"" + num(g.min.y) + "\" width=\"" +
                    num(std::max(0.0f, g.max.x - g.min.x)) + "\" height=\"" + num(std::max(0.0f, g.max.y - g.min.y)) +
                    "\" transform=\"matrix(" + matrix_numbers(m.region_transform) + ")\"/></clipPath>";
            use = "<g clip-path=\"url(#" + id + "-region)\">" + use + "</g>";
        }
        defs += "<mask id=\"" + id + "\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" mask-type=\"" +
                (m.mode == ArtworkMaskMode::Alpha ? "alpha" : "luminance") + "\" color-interpolation=\"sRGB\" x=\"" + num(x) +
                "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\"><g transform=\"matrix(" +
                matrix_numbers(M) + ")\">" + use + "</g></mask>";
        content = "<g mask=\"url(#" + id + ")\">" + content + "</g>";
    }
    return content;
}

std::string apply_filter_graph(const SvgFilterGraph& graph, std::string& defs, std::string content) {
    const auto inverse = invert(graph.transform);
    if (!inverse) return content;
    const std::string prefix = write_graph_definitions(defs, graph);
    std::string list;
    for (const auto& f : graph.filters) {
        if (!list.empty()) list += ' ';
        list += "url(#" + prefix + f + ")";
    }
    return "<g transform=\"matrix(" + matrix_numbers(graph.transform) + ")\" filter=\"" + escape_attribute(list) +
           "\"><g transform=\"matrix(" + matrix_numbers(*inverse) + ")\">" + content + "</g></g>";
}

std::string compose_appearance(float opacity, float fill_opacity, std::string& defs, std::string_view base,
                               std::string_view content, const Bounds& bounds, const FilterStack& stack, BlendMode blend,
                               bool blend_interior) {
    const std::string b(base);
    const float m = std::fmax(compositor::effects_bleed_margin(stack), 2.0f);
    const filter::SvgFilterRegion region = effect_region(bounds, m);
    // The chained effects act on the content itself, so they filter the source.
    FilterStack plain{false, stack.enabled, {}};
    for (const Fx& fx : stack.items)
        if (!filter::is_layer_style(fx)) plain.items.push_back(fx);
    std::string source_filter;
    if (auto element = filter::svg_filter_element(b + "-pixels", plain, region)) {
        defs += *element;
        source_filter = " filter=\"url(#" + b + "-pixels)\"";
    }
    defs += "<g id=\"" + b + "-source\"" + source_filter + ">";
    defs += content;
    defs += "</g>\n";
    std::string behind, over;
    if (stack.enabled) {
        for (std::size_t i = 0; i < stack.items.size(); ++i) {
            const Fx& fx = stack.items[i];
            if (!filter::is_layer_style(fx)) continue;
            const std::string id = b + "-effect-" + std::to_string(i);
            defs += "<filter id=\"" + id + "\" filterUnits=\"userSpaceOnUse\" x=\"" + num(region.x) + "\" y=\"" +
                    num(region.y) + "\" width=\"" + num(region.width) + "\" height=\"" + num(region.height) +
                    "\" color-interpolation-filters=\"sRGB\">" + appearance::svg_style_block(fx, "SourceGraphic", "effect") +
                    "</filter>\n";
            const auto [effect_opacity, effect_blend] = std::visit(
                [](const auto& e) -> std::pair<float, BlendMode> {
                    if constexpr (requires { e.opacity, e.blend; })
                        return {e.opacity, e.blend};
                    else
                        return {1.0f, BlendMode::Normal};
                },
                fx.v);
            const float k = std::isnan(effect_opacity) ? 0.0f : std::clamp(effect_opacity, 0.0f, 1.0f);
            const bool is_behind = std::holds_alternative<Fx::Shadow>(fx.v) || std::holds_alternative<Fx::OuterGlow>(fx.v);
            (is_behind ? behind : over) += "<use href=\"#" + b + "-source\" filter=\"url(#" + id + ")\" opacity=\"" +
                                           num(k) + "\" style=\"mix-blend-mode:" + std::string(blend_keyword(effect_blend)) +
                                           "\"/>\n";
        }
    }
    const std::string kw(blend_keyword(blend));
    std::string out = "<g id=\"" + b + "-appearance\" opacity=\"" + num(opacity) + "\">" + behind;
    if (blend_interior)
        out += "<g style=\"isolation:isolate;mix-blend-mode:" + kw + "\"><use href=\"#" + b + "-source\" opacity=\"" +
               num(fill_opacity) + "\"/>" + over + "</g>";
    else
        out += "<use href=\"#" + b + "-source\" opacity=\"" + num(fill_opacity) + "\" style=\"mix-blend-mode:" + kw + "\"/>" +
               over;
    out += "</g>";
    return out;
}

std::optional<std::string> css_keyframes(const Document& document, std::uint64_t object, std::string_view name,
                                         float base_opacity) {
    const std::vector<float> times = motion::object_sample_times(document.motion, object);
    if (times.empty()) return std::nullopt;
    const float d = std::max(document.motion.duration, 0.05f);
    std::string transform = "@keyframes " + std::string(name) + " {\n";
    std::string opacity = "@keyframes " + std::string(name) + "-opacity {\n";
    for (float t : times) {
        const AnimatedPose pose = motion::sample_object_pose(document.motion, object, t);
        const float p = std::clamp(t / d * 100, 0.0f, 100.0f);
        transform += "  ";
        append_fixed(transform, p, 5);
        transform += "% { transform: translate(";
        append_fixed(transform, pose.x, 4);
        transform += "px, ";
        append_fixed(transform, pose.y, 4);
        transform += "px) rotate(";
        append_fixed(transform, pose.rotation * 57.29578f, 4);
        transform += "deg) scale(";
        append_fixed(transform, pose.scale * pose.width, 5);
        transform += ", ";
        append_fixed(transform, pose.scale * pose.height, 5);
        transform += "); }\n";
        opacity += "  ";
        append_fixed(opacity, p, 5);
        opacity += "% { opacity: ";
        append_fixed(opacity, pose.opacity.value_or(base_opacity), 5);
        opacity += "; }\n";
    }
    return transform + "}\n" + opacity + "}\n";
}

std::string wrap_layer_animation(const std::optional<std::string>& keyframes, const Layer& layer, std::string fragment) {
    if (!keyframes) return fragment;
    const Box b = layer_content_box(layer);
    const float cx = b.set ? (b.x0 + b.x1) * 0.5f : 0, cy = b.set ? (b.y0 + b.y1) * 0.5f : 0;
    const std::string id = std::to_string(layer.id);
    return "<g class=\"tsr-a\" style=\"animation-name: tsr-" + id + "; transform-origin: " + fixed(cx, 4) + "px " +
           fixed(cy, 4) + "px\"><g class=\"tsr-a\" style=\"animation-name: tsr-" + id + "-opacity\">" + fragment +
           "</g></g>";
}

std::expected<SceneSvg, std::string> write_scene_svg(const Document& source, const SvgWriteOptions& options) {
    if (auto v = source.validate(); !v) return std::unexpected(v.error());
    std::size_t count = 0;
    if (auto r = reject_layer_clipping(source, "SVG", 0, count); !r) return std::unexpected(r.error());
    // Prepared text is laid out again on a copy, so its outlines are current, and written as
    // editable text with its fonts embedded; what cannot be written so goes as outlines.
    std::optional<Document> prepared;
    std::optional<SvgTextPlan> plan;
    if (options.prepare_text) {
        prepared = source.clone();
        text_geometry::relayout_document_text(*prepared);
        auto exported = svg_fonts::export_text_objects(prepared->layers);
        if (!exported) return std::unexpected(std::move(exported.error()));
        plan.emplace();
        plan->css = std::move(exported->css);
        plan->warnings = std::move(exported->notes);
        plan->markup = std::move(exported->fragments);
        plan->outlined = std::move(exported->outlined);
    }
    const Document& input = prepared ? *prepared : source;
    Run run{input, options};
    if (plan) {
        run.plan = &*plan;
        run.style = plan->css;
    }
    if (options.animate && motion_animates(input.motion)) {
        run.style += ".tsr-a { animation-duration: " + fixed(std::max(input.motion.duration, 0.05f), 3) +
                     "s; animation-iteration-count: " + (input.motion.looped ? "infinite" : "1") +
                     "; animation-fill-mode: both; animation-timing-function: linear; transform-box: view-box; }\n";
    }
    for (const auto& l : input.layers) {
        run.by_id[l.id] = &l;
        if (l.parent) run.children[*l.parent].push_back(&l);
    }
    std::vector<std::pair<std::size_t, std::size_t>> order;  // depth, index
    for (std::size_t i = 0; i < input.layers.size(); ++i) {
        std::size_t depth = 0;
        for (auto p = input.layers[i].parent; p && depth <= input.layers.size(); ++depth) {
            auto it = run.by_id.find(*p);
            if (it == run.by_id.end()) break;
            p = it->second->parent;
        }
        order.emplace_back(depth, i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    run.sources = mask_source_ids(input);
    for (const auto& [depth, i] : order)
        if (auto r = write_layer(run, input.layers[i], i); !r) return std::unexpected(r.error());
    for (const auto& l : input.layers)
        if (run.sources.contains({SourceKind::Layer, l.id}))
            if (auto f = run.fragments.find(l.id); f != run.fragments.end())
                run.defs += "<g id=\"tsr-source-layer-" + std::to_string(l.id) + "\">" + f->second + "</g>";
    for (const auto& l : input.layers)
        if (!l.parent && !run.sources.contains({SourceKind::Layer, l.id}))
            if (auto f = run.fragments.find(l.id); f != run.fragments.end()) {
                if (run.body.empty())
                    run.body = std::move(f->second);
                else
                    run.body += f->second;
            }
    SceneSvg out;
    std::string& s = out.svg;
    s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"" +
        num(input.width) + "\" height=\"" + num(input.height) + "\" viewBox=\"0 0 " + num(input.width) + " " +
        num(input.height) + "\" text-rendering=\"geometricPrecision\">\n";
    s.reserve(s.size() + run.style.size() + run.defs.size() + run.body.size() + 64);
    if (!run.style.empty()) {
        s += "<style>\n";
        s += run.style;
        s += "</style>\n";
    }
    s += "<defs>\n";
    s += run.defs;
    s += "</defs>\n";
    s += run.body;
    s += "</svg>\n";
    if (plan) out.warnings = plan->warnings;
    return out;
}

namespace {
bool has_compositions_or_3d(const Document& d) { return !d.motion.compositions.empty() || d.motion.scene3d.has_value(); }
}  // namespace

std::expected<SceneSvg, std::string> export_svg(const Document& document) {
    if (has_native_samples(document)) return std::unexpected("SVG cannot preserve native pixel or mask samples");
    if (has_compositions_or_3d(document))
        return std::unexpected(
            "MotionUnsupported: SVG cannot preserve nested compositions or 3D artwork. Save .tsr or .tsrmotion, or export an "
            "explicit rendered animation.");
    return write_scene_svg(document, {false, false, true});
}

std::expected<std::string, std::string> exchange_svg(const Document& document) {
    if (has_native_samples(document))
        return std::unexpected(
            "This exchange writer cannot preserve native pixel or mask samples. Export PSD, PSB, TIFF or an explicit 8-bit "
            "document copy.");
    if (has_compositions_or_3d(document))
        return std::unexpected(
            "CompositionUnsupported: SVG cannot preserve nested composition timing; use Lottie, motion project or raster "
            "animation");
    auto r = write_scene_svg(document, {});
    if (!r) return std::unexpected(r.error());
    return std::move(r->svg);
}

std::expected<std::string, std::string> animated_svg_markup(const Document& document, bool animate, bool outline_text) {
    auto r = write_scene_svg(document, {animate, outline_text, false});
    if (!r) return std::unexpected(r.error());
    return std::move(r->svg);
}

std::expected<std::string, std::string> scene_svg_markup(const Document& document,
                                                         const std::map<std::uint64_t, LayerDisplayState>& overrides) {
    auto r = write_scene_svg(document, {false, true, false});
    if (!r) return std::unexpected(r.error());
    return apply_display_overrides(std::move(r->svg), document, overrides);
}

std::expected<std::string, std::string> apply_display_overrides(std::string markup, const Document& document,
                                                                const std::map<std::uint64_t, LayerDisplayState>& overrides) {
    auto parsed = xml::Document::parse(markup);
    if (!parsed) return std::unexpected(parsed.error().message);
    if (overrides.empty()) return markup;
    struct Insertion {
        std::size_t offset;
        std::size_t order;
        std::string text;
    };
    std::vector<Insertion> ins;
    for (const xml::Node n : parsed->nodes()) {
        if (!n.is_element()) continue;
        auto id = n.attribute("id");
        if (!id || !id->starts_with("tsr-")) continue;
        std::string_view digits = id->substr(4);
        if (digits.starts_with("+")) digits.remove_prefix(1);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::uint64_t v = 0;
        bool overflow = false;
        for (char c : digits) {
            if (v > (UINT64_MAX - (c - '0')) / 10) overflow = true;
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (overflow) continue;
        auto o = overrides.find(v);
        if (o == overrides.end()) continue;
        const Shape* shape = nullptr;
        for (const auto& l : document.layers)
            if (l.is_vector() && (shape = l.find_shape(v))) break;
        if (!shape) continue;
        const Bounds b = shape_bounds(*shape);
        const Affine m = layer_transform_matrix(o->second, {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f});
        ins.push_back({n.range().start, ins.size(), "<g transform=\"matrix(" + matrix_numbers(m) + ")\">"});
        ins.push_back({n.range().end, ins.size(), "</g>"});
    }
    // From the end, later-recorded first at one offset, so a closing tag stays before the next opening one.
    std::sort(ins.begin(), ins.end(), [](const Insertion& a, const Insertion& b) {
        return a.offset != b.offset ? a.offset > b.offset : a.order > b.order;
    });
    for (const auto& i : ins) markup.insert(i.offset, i.text);
    return markup;
}

}  // namespace tsr::svg
