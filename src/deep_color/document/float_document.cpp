#include "deep_color/document/float_document.h"

#include <algorithm>
#include <cmath>

#include "geom/text_bounds.h"
#include "text/outline/paint_groups.h"
#include "text/span_style.h"
#include "compositor/compositor.h"
#include "compositor/shapes.h"
#include "document/document.h"
#include "gradient/gradient.h"

namespace tsr::deep_color {
namespace {

using composite::FloatLayer;
using composite::FloatShape;
namespace paint = composite::paint;

SampleDepth depth_of(tsr::SampleDepth d) {
    switch (d) {
        case tsr::SampleDepth::U16: return SampleDepth::U16;
        case tsr::SampleDepth::F32: return SampleDepth::F32;
        default: return SampleDepth::U8;
    }
}

paint::Rgba8 rgba8(Rgba c) { return {c.r, c.g, c.b, c.a}; }

paint::Box box_of(const Bounds& b) { return {{b.min.x, b.min.y}, {b.max.x, b.max.y}}; }

paint::Gradient gradient_of(const Gradient& g, const Shape& shape) {
    paint::Gradient out;
    for (const GradientStop& s : g.stops) out.stops.push_back({s.offset, rgba8(s.color)});
    out.kind = static_cast<paint::GradientKind>(g.kind);
    out.spread = static_cast<paint::Spread>(g.spread);
    out.from = g.from;
    out.to = g.to;
    out.focal = g.focal;
    out.radial_axis = g.radial_axis;
    out.inner_radius = g.inner_radius;
    if (g.silhouette) out.silhouette = box_of(gradient::gradient_geometry(g, shape).bounds());
    return out;
}

paint::Fill fill_of(const Fill& fill, const Shape& shape) {
    return std::visit(
        [&](const auto& f) -> paint::Fill {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, SvgPattern>) return paint::PatternFill{};
            else if constexpr (std::is_same_v<T, Gradient>) return gradient_of(f, shape);
            else if constexpr (std::is_same_v<T, Fill::None>) return paint::NoFill{};
            else if constexpr (std::is_same_v<T, Rgba>) return rgba8(f);
            else if constexpr (std::is_same_v<T, Fill::Linear>) return paint::LinearFill{f.from, f.to, rgba8(f.c0), rgba8(f.c1)};
            else return paint::RadialFill{rgba8(f.c0), rgba8(f.c1)};
        },
        fill.v);
}

composite::GeomKind kind_of(const Geom& g) {
    switch (g.kind.index()) {
        case 0: return composite::GeomKind::Rect;
        case 1: return composite::GeomKind::Ellipse;
        case 2: return composite::GeomKind::Polygon;
        case 3: return composite::GeomKind::Star;
        case 4: return composite::GeomKind::Line;
        case 5: return composite::GeomKind::Path;
        case 6: return composite::GeomKind::Text;
        case 7: return composite::GeomKind::Paths;
        default: return composite::GeomKind::Poly;
    }
}

// The shape's outline in layer space: its geometry (text by its glyph outlines) turned by its own
// rotation about the centre of its bounds.
std::shared_ptr<const raster::Path> render_path(const Shape& shape) {
    std::optional<raster::Path> path;
    if (const auto* t = std::get_if<geom::Text>(&shape.geom.kind)) {
        raster::PathBuilder b;
        bool any = false;
        // Text never laid out gets its outlines now, when the text modules can make them.
        std::optional<std::vector<std::vector<Pt>>> fresh;
        if (t->run->outline_cache.empty()) fresh = geom::measured_text_outlines(*t->run);
        for (const auto& line : fresh ? *fresh : t->run->outline_cache) {
            if (line.size() < 2) continue;
            b.move_to(line.front().x, line.front().y);
            for (std::size_t i = 1; i < line.size(); ++i) b.line_to(line[i].x, line[i].y);
            b.close();
            any = true;
        }
        if (any) path = std::move(b).finish();
    } else {
        path = compositor::shape_render_path(shape);
    }
    if (!path) return nullptr;
    if (std::fabs(shape.rotation) > 0 && std::isfinite(shape.rotation)) {
        const Bounds b = shape.geom.bounds();
        const raster::Transform r = raster::Transform::rotate_about(shape.rotation, (b.min.x + b.max.x) * 0.5f,
                                                                    (b.min.y + b.max.y) * 0.5f);
        raster::PathBuilder out;
        const auto points = path->points();
        std::size_t k = 0;
        auto next = [&] { return r.map(points[k++]); };
        for (raster::PathVerb verb : path->verbs()) {
            switch (verb) {
                case raster::PathVerb::Move: {
                    const auto p = next();
                    out.move_to(p.x, p.y);
                    break;
                }
                case raster::PathVerb::Line: {
                    const auto p = next();
                    out.line_to(p.x, p.y);
                    break;
                }
                case raster::PathVerb::Quad: {
                    const auto c = next(), p = next();
                    out.quad_to(c.x, c.y, p.x, p.y);
                    break;
                }
                case raster::PathVerb::Cubic: {
                    const auto c1 = next(), c2 = next(), p = next();
                    out.cubic_to(c1.x, c1.y, c2.x, c2.y, p.x, p.y);
                    break;
                }
                case raster::PathVerb::Close: out.close(); break;
            }
        }
        path = std::move(out).finish();
        if (!path) return nullptr;
    }
    return std::make_shared<const raster::Path>(std::move(*path));
}

bool stack_active(const FilterStack& s) { return s.enabled && !s.items.empty(); }

// The distance field of a Shape gradient, sampled in the geometry's own space.
std::shared_ptr<const paint::ShapeField> field_for(const Gradient* g, const Shape& shape, float scale) {
    if (g == nullptr || g->kind != GradientKind::Shape) return nullptr;
    auto field = gradient::shape_field(*g, shape, scale);
    if (!field) return nullptr;
    auto shared = std::make_shared<const gradient::ShapeField>(std::move(*field));
    return std::make_shared<const paint::ShapeField>(
        [shared](float x, float y) { return shared->sample(x, y); });
}

std::expected<FloatShape, std::string> shape_of(const Shape& s, float scale) {
    FloatShape out;
    out.id = s.id;
    out.geom = kind_of(s.geom);
    if (const auto* p = std::get_if<geom::Path>(&s.geom.kind)) out.closed = p->closed;
    if (const auto* p = std::get_if<geom::Paths>(&s.geom.kind)) {
        out.closed = std::any_of(p->paths.begin(), p->paths.end(), [](const PathContour& c) { return c.closed; });
        out.winding = p->winding;
    }
    if (const auto* p = std::get_if<geom::Poly>(&s.geom.kind)) out.winding = p->winding;
    out.bounds = box_of(s.geom.bounds());
    out.render_path = render_path(s);
    out.fill = fill_of(s.style.fill, s);
    out.shape_field = field_for(std::get_if<Gradient>(&s.style.fill.v), s, scale);
    if (s.style.stroke) {
        const Stroke& st = *s.style.stroke;
        composite::StrokeStyle stroke;
        stroke.width = st.width;
        stroke.cap = static_cast<raster::LineCap>(st.cap);
        stroke.join = static_cast<raster::LineJoin>(st.join);
        stroke.alignment = static_cast<composite::StrokeAlignment>(st.alignment);
        stroke.dash = st.dash;
        stroke.dash_offset = st.dash_offset;
        stroke.color = rgba8(st.color);
        if (st.gradient) stroke.gradient = gradient_of(*st.gradient, s);
        out.stroke = stroke;
        out.stroke_shape_field = field_for(st.gradient ? &*st.gradient : nullptr, s, scale);
    }
    out.rotation = s.rotation;
    out.opacity = s.opacity;
    out.fill_opacity = s.fill_opacity;
    out.blend = static_cast<composite::BlendMode>(s.blend);
    out.visible = s.visible;
    out.guide = s.guide;
    out.has_filters = stack_active(s.filters);
    if (s.mask) {
        auto mask = raster_of(*s.mask);
        if (!mask) return std::unexpected(mask.error());
        out.mask = std::move(*mask);
    }
    out.has_artwork_masks = !s.artwork_masks.empty();
    out.frame = s.layout.frame;
    out.parent = s.layout.parent;
    out.clip = s.layout.clip;
    out.has_image = s.layout.image.has_value();
    if (const auto* t = std::get_if<geom::Text>(&s.geom.kind)) {
        const TypeRun& run = *t->run;
        out.text_layout_tree = run.svg_text.has_value() || run.frame.has_value() || run.on_path.has_value();
        out.text_character_paint = text::has_character_paint(run);
        out.text_non_solid_span = std::any_of(run.spans.begin(), run.spans.end(), [](const CharSpan& span) {
            return span.fill && !std::holds_alternative<Rgba>(span.fill->get().v) &&
                   !std::holds_alternative<Fill::None>(span.fill->get().v);
        });
        if (out.text_character_paint && !out.text_layout_tree && !out.text_non_solid_span) {
            for (text::PaintPath& group : text::paint_paths(run, s.style.fill)) {
                out.text_runs.push_back(
                    {fill_of(group.fill, s), std::make_shared<const raster::Path>(std::move(group.path))});
            }
        }
        // Dropping text that has not been laid out would lose it without a word.
        if (!out.text_layout_tree && !run.content.empty() && !out.render_path) {
            return std::unexpected(std::string(
                "Native text rendering needs the text's laid-out glyph outlines; save .tsr to keep the text"));
        }
    }
    return out;
}

std::expected<FloatLayer, std::string> layer_of(const Layer& l, float scale) {
    FloatLayer out;
    out.id = l.id;
    out.parent = l.parent;
    out.visible = l.visible;
    out.opacity = l.opacity;
    out.fill_opacity = l.fill_opacity;
    out.blend = static_cast<composite::BlendMode>(l.blend);
    out.pass_through = l.pass_through;
    out.clipped = l.clipped;
    out.is_group = l.is_group;
    if (const auto* v = l.kind.vector(); v && !l.is_group) {
        out.is_vector = true;
        for (const Shape& s : v->shapes) {
            auto shape = shape_of(s, scale);
            if (!shape) return std::unexpected(shape.error());
            out.shapes.push_back(std::move(*shape));
        }
    }
    if (const auto* r = l.kind.raster(); r && !l.is_group) {
        auto pixels = raster_of(r->pixels);
        if (!pixels) return std::unexpected(pixels.error());
        out.pixels = std::move(*pixels);
        const AffineTransform t = l.content_transform();
        out.content_transform = composite::Affine{t.a, t.c, t.b, t.d, t.e, t.f};
    }
    if (l.mask) {
        auto mask = raster_of(*l.mask);
        if (!mask) return std::unexpected(mask.error());
        out.mask = std::move(*mask);
    }
    out.mask_origin = {l.mask_origin.x, l.mask_origin.y};
    out.mask_size = {l.mask_size.x, l.mask_size.y};
    out.has_effects = stack_active(l.filters);
    out.has_svg_filter =
        l.svg_filter.has_value() && (!l.svg_filter->filters.empty() || !l.svg_filter->definitions->empty());
    out.has_artwork_masks = !l.artwork_masks.empty();
    return out;
}

std::expected<void, std::string> check(const composite::Progress& progress) {
    if (progress) return progress();
    return {};
}

std::expected<void, std::string> document_checks(const Document& document, const composite::Progress& progress) {
    if (auto ok = check(progress); !ok) return ok;
    return document.validate();
}

}  // namespace

std::expected<Raster, std::string> raster_of(const Pixels& pixels) {
    Raster out;
    out.w = pixels.width;
    out.h = pixels.height;
    auto data = ByteStorage::copy_of(pixels.rgba.bytes());
    if (!data) return std::unexpected(data.error());
    out.data = std::move(*data);
    if (pixels.native) {
        const tsr::NativePixels& n = *pixels.native;
        NativePixels native;
        if (n.cmyk) {
            auto inks = FloatStorage::copy_of(n.cmyk->get());
            if (!inks) return std::unexpected(inks.error());
            native.cmyk = std::move(*inks);
        }
        auto profile = ByteStorage::copy_of(n.icc_profile.get());
        if (!profile) return std::unexpected(profile.error());
        native.icc_profile = std::move(*profile);
        native.intent = n.intent;
        native.depth = depth_of(n.depth);
        auto samples = FloatStorage::copy_of(n.samples.get());
        if (!samples) return std::unexpected(samples.error());
        native.samples = std::move(*samples);
        out.native = std::move(native);
    }
    out.generation = pixels.generation();
    return out;
}

std::expected<composite::FloatDocument, std::string> float_document(const Document& document, float render_scale) {
    composite::FloatDocument out;
    out.width = document.width;
    out.height = document.height;
    out.transparent = document.transparent;
    out.color = ColorSettings{document.color.icc_profile, document.color.intent,
                              document.color.model == tsr::ColorModel::Cmyk, depth_of(document.color.depth)};
    out.has_motion_or_3d = !document.motion.compositions.empty() || document.motion.scene3d.has_value();
    out.layers.reserve(document.layers.size());
    for (const Layer& l : document.layers) {
        auto layer = layer_of(l, render_scale);
        if (!layer) return std::unexpected(layer.error());
        out.layers.push_back(std::move(*layer));
    }
    return out;
}

std::expected<Raster, std::string> render_native_float(const Document& document, std::uint32_t scale,
                                                       const composite::Progress& progress) {
    if (auto ok = document_checks(document, progress); !ok) return std::unexpected(ok.error());
    auto doc = float_document(document, static_cast<float>(std::clamp<std::uint32_t>(scale, 1, 8)));
    if (!doc) return std::unexpected(doc.error());
    return render_native_float(*doc, scale, progress);
}

std::expected<Raster, std::string> render_native_float_scaled(const Document& document,
                                                              const composite::Progress& progress,
                                                              double export_scale) {
    if (auto ok = document_checks(document, progress); !ok) return std::unexpected(ok.error());
    const float s = static_cast<float>(export_scale);
    auto doc = float_document(document, std::isfinite(s) && s > 0 ? s : 1.0f);
    if (!doc) return std::unexpected(doc.error());
    return render_native_float_scaled(*doc, progress, export_scale);
}

}  // namespace tsr::deep_color
