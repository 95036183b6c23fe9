#include "text/inline/text_draw.h"

#include <algorithm>
#include <cmath>

#include "document/shape.h"
#include "raster/draw.h"
#include "text/composer/compose.h"
#include "text/outline/outlines.h"
#include "text/outline/paint_groups.h"
#include "text/span_style.h"

namespace tsr::inline_ {

namespace {

using Polylines = std::vector<std::vector<Pt>>;
using raster::Transform;

constexpr float kRotationEpsilon = 1e-5f;

// The shape's rotation about the centre of its geometry's bounds, as every shape turns.
Transform own_rotation(const Shape& shape) {
    if (!(std::fabs(shape.rotation) > kRotationEpsilon)) return {};
    const Bounds b = shape.geom.bounds();
    return Transform::rotate_about(shape.rotation, (b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2);
}

std::optional<Bounds> bounds_of(const Polylines& lines, const Transform& t = {}) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& line : lines)
        for (const Pt& p : line) {
            const raster::Point q = t.map({p.x, p.y});
            x0 = std::fmin(x0, q.x);
            y0 = std::fmin(y0, q.y);
            x1 = std::fmax(x1, q.x);
            y1 = std::fmax(y1, q.y);
        }
    if (!(x1 >= x0 && y1 >= y0)) return std::nullopt;
    return Bounds{{x0, y0}, {x1, y1}};
}

// A rectangle standing for a box, so that paints lay gradients out over it.
Geom box_geom(const Bounds& b) { return Geom{geom::Rect{b.min, {b.max.x - b.min.x, b.max.y - b.min.y}, 0}}; }

Geom box_geom(const raster::Rect& r) { return box_geom(Bounds{{r.left(), r.top()}, {r.right(), r.bottom()}}); }

std::optional<raster::Path> polyline_path(const Polylines& lines, bool closed) {
    raster::PathBuilder b;
    for (const auto& line : lines) {
        if (line.size() < 2) continue;
        b.move_to(line[0].x, line[0].y);
        for (std::size_t i = 1; i < line.size(); ++i) b.line_to(line[i].x, line[i].y);
        if (closed) b.close();
    }
    return std::move(b).finish();
}

bool has_own_paints(const TypeRun& text) {
    if (std::any_of(text.spans.begin(), text.spans.end(), [](const CharSpan& s) { return s.fill.has_value(); }))
        return true;
    if (!text.placed_glyphs) return false;
    const auto& paints = text.placed_glyphs->paints;
    return std::any_of(paints.begin(), paints.end(), [](const PlacedGlyphPaint& p) { return p.fill.has_value(); });
}

// The fill's revealed band: the bottom r_f of the drawn box, growing upwards, under the
// transform, intersected with the clip.
std::optional<raster::Mask> band_mask(const raster::Pixmap& target, const Bounds& box, float reveal, float min_side,
                                      const Transform& transform, const raster::Mask* clip) {
    auto mask = raster::Mask::create(target.width(), target.height());
    if (!mask) return std::nullopt;
    const float w = std::max(box.max.x - box.min.x, min_side);
    const float h = std::max((box.max.y - box.min.y) * reveal, min_side);
    const auto rect = raster::Rect::from_ltrb(box.min.x, box.max.y - h, box.min.x + w, box.max.y);
    if (rect) {
        raster::PathBuilder b;
        b.push_rect(*rect);
        if (auto path = std::move(b).finish()) mask->fill_path(*path, raster::FillRule::NonZero, true, transform);
    }
    if (clip != nullptr) mask->intersect(*clip);
    return std::move(*mask);
}

raster::Stroke stroke_params(const Stroke& s) {
    raster::Stroke stroke;
    stroke.width = s.width;
    stroke.miter_limit = 4;
    stroke.cap = static_cast<raster::LineCap>(s.cap);
    stroke.join = static_cast<raster::LineJoin>(s.join);
    if (s.dash) stroke.dash = raster::StrokeDash::create({(*s.dash)[0], (*s.dash)[1]}, s.dash_offset);
    return stroke;
}

// Inline symbols, centred 0.35 of the text size above the baseline of the glyph that carries
// them and raised by their shift.
void draw_inline_symbols(raster::Pixmap& target, const TypeRun& text, const TextDrawOptions& options,
                         const Transform& m) {
    if (text.inlines.empty() || text.on_path || text.frame || text.inline_sizes.empty()) return;
    const ComposedLayout layout = composer::compose_text(text);
    for (const ComposedLine& line : *layout)
        for (const ComposedGlyph& glyph : line.glyphs) {
            const auto box = std::find_if(text.inline_sizes.begin(), text.inline_sizes.end(),
                                          [&](const InlineBox& b) { return b.anchor == glyph.char_index; });
            if (box == text.inline_sizes.end() || box->artwork.empty()) continue;
            if (!(box->width > 0) || !(box->height > 0)) continue;
            const float x0 = text.origin.x + glyph.x;
            const float y0 = text.origin.y + glyph.y - 0.35f * box->size - box->shift - box->height / 2;
            for (const InlineArtworkItem& item : box->artwork) {
                if (std::holds_alternative<Fill::None>(item.fill.get().v)) continue;
                Polylines contours;
                for (const auto& contour : item.contours) {
                    if (contour.size() < 2) continue;
                    auto& out = contours.emplace_back();
                    for (const Pt& p : contour) out.push_back({x0 + p.x * box->width, y0 + p.y * box->height});
                }
                text::map_through_transform(text, contours);
                const auto path = polyline_path(contours, true);
                if (!path) continue;
                raster::Paint paint = options.paint(item.fill.get(), box_geom(path->bounds()));
                paint.blend_mode = options.blend_mode;
                raster::fill_path(target, *path, paint, raster::FillRule::NonZero, m, options.clip);
            }
        }
}

}  // namespace

std::expected<Polylines, std::string> text_draw_outlines(const TypeRun& text) {
    if (text.svg_text) return std::unexpected(std::string(kSvgTypeNotRendered));
    if (text.on_path || text.frame) {
        if (!text.placed_glyphs) return std::unexpected(std::string(kPlacedTextNotRendered));
        return text.placed_glyphs->polylines;
    }
    return text::text_outline_polylines_checked(text);
}

std::optional<Bounds> text_shape_bounds(const Shape& shape) {
    const auto* t = std::get_if<geom::Text>(&shape.geom.kind);
    if (t == nullptr) return std::nullopt;
    const auto lines = text_draw_outlines(*t->run);
    if (!lines) return std::nullopt;
    return bounds_of(*lines, own_rotation(shape));
}

std::vector<std::vector<Pt>> partial_outline(const Polylines& closed_polylines, float fraction) {
    Polylines out;
    if (!(fraction > 0)) return out;
    fraction = std::min(fraction, 1.0f);
    const auto edge = [](Pt a, Pt b) { return std::hypot(b.x - a.x, b.y - a.y); };
    double total = 0;
    for (const auto& line : closed_polylines) {
        if (line.size() < 2) continue;
        for (std::size_t i = 0; i < line.size(); ++i) total += edge(line[i], line[(i + 1) % line.size()]);
    }
    double left = total * fraction;
    for (const auto& line : closed_polylines) {
        if (line.size() < 2) continue;
        if (!(left > 0)) break;
        auto& piece = out.emplace_back();
        piece.push_back(line[0]);
        for (std::size_t i = 0; i < line.size() && left > 0; ++i) {
            const Pt a = line[i], b = line[(i + 1) % line.size()];
            const double len = edge(a, b);
            if (len <= left) {
                piece.push_back(b);
                left -= len;
            } else {
                const float t = static_cast<float>(left / len);
                piece.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
                left = 0;
            }
        }
    }
    return out;
}

std::expected<void, std::string> draw_text(raster::Pixmap& target, const Shape& shape, const TextDrawOptions& options) {
    const auto* t = std::get_if<geom::Text>(&shape.geom.kind);
    if (t == nullptr) return {};
    const TypeRun& text = *t->run;
    auto lines = text_draw_outlines(text);
    if (!lines) return std::unexpected(std::move(lines.error()));

    const Transform turn = own_rotation(shape);
    const Transform m = options.transform * turn;
    const float rf = std::clamp(std::isnan(options.fill_reveal) ? 1.0f : options.fill_reveal, 0.0f, 1.0f);
    const float rs = std::clamp(std::isnan(options.stroke_reveal) ? 1.0f : options.stroke_reveal, 0.0f, 1.0f);
    const auto path = polyline_path(*lines, true);
    const auto own_box = bounds_of(*lines);
    const Geom paint_box = own_box ? box_geom(*own_box) : shape.geom;
    const auto turned_box = bounds_of(*lines, turn);

    // Glyph outlines overlap where glyphs touch and within some glyphs: filled non-zero so that
    // overlaps never punch holes.
    constexpr auto kRule = raster::FillRule::NonZero;

    if (path && !std::holds_alternative<Fill::None>(shape.style.fill.v) && rf > 0) {
        const bool runs = has_own_paints(text);
        std::optional<raster::Mask> band;
        if (rf < 1 && turned_box) {
            // Runs keep a band of at least 0.001, the single fill one of at least 1e-5.
            band = band_mask(target, *turned_box, rf, runs ? 0.001f : 1e-5f, options.transform, options.clip);
            if (!band) return {};
        }
        const raster::Mask* fill_mask = band ? &*band : options.clip;
        if (runs) {
            // Each run through its own coverage, so that runs of different paints never blend
            // into each other's edges.
            for (const text::PaintPath& run : text::paint_paths(text, shape.style.fill)) {
                if (std::holds_alternative<Fill::None>(run.fill.v)) continue;
                auto coverage = raster::Mask::create(target.width(), target.height());
                if (!coverage) continue;
                coverage->fill_path(run.path, kRule, true, m);
                if (fill_mask != nullptr) coverage->intersect(*fill_mask);
                const raster::Rect& b = run.path.bounds();
                const auto rect = raster::Rect::from_ltrb(b.left() - 1, b.top() - 1, b.right() + 1, b.bottom() + 1);
                if (!rect) continue;
                raster::Paint paint = options.paint(run.fill, box_geom(b));
                paint.blend_mode = options.blend_mode;
                raster::fill_rect(target, *rect, paint, m, &*coverage);
            }
        } else {
            raster::Paint paint = options.paint(shape.style.fill, paint_box);
            paint.blend_mode = options.blend_mode;
            raster::fill_path(target, *path, paint, kRule, m, fill_mask);
        }
    }

    draw_inline_symbols(target, text, options, m);

    if (path && shape.style.stroke && shape.style.stroke->width > 0 && rs > 0) {
        const Stroke& s = *shape.style.stroke;
        std::optional<raster::Path> stroked;
        if (rs < 1) stroked = polyline_path(partial_outline(*lines, rs), false);
        else stroked = *path;
        if (!stroked) return {};
        Fill stroke_fill;
        if (s.gradient) stroke_fill.v = *s.gradient;
        else stroke_fill.v = s.color;
        raster::Paint paint = options.paint(stroke_fill, paint_box);
        paint.blend_mode = options.blend_mode;
        raster::Stroke params = stroke_params(s);
        if (s.alignment != StrokeAlignment::Center) {
            // Twice the width through the glyphs (inside) or everything but them (outside).
            auto clip = raster::Mask::create(target.width(), target.height());
            if (!clip) return {};
            clip->fill_path(*path, kRule, true, m);
            if (s.alignment == StrokeAlignment::Outside) clip->invert();
            if (options.clip != nullptr) clip->intersect(*options.clip);
            params.width = s.width * 2;
            raster::stroke_path(target, *stroked, paint, params, m, &*clip);
        } else {
            raster::stroke_path(target, *stroked, paint, params, m, options.clip);
        }
    }
    return {};
}

}  // namespace tsr::inline_
