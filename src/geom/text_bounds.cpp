#include "geom/text_bounds.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "geom/float_ops.h"

namespace tsr::geom::detail {
namespace {

TextMeasures g_measures;

std::optional<Bounds> laid_out_svg_type_bounds(const TypeRun& run) {
    return g_measures.svg_type_bounds ? g_measures.svg_type_bounds(run) : std::nullopt;
}
std::optional<Pt> composed_text_size(const TypeRun& run) {
    return g_measures.composed_size ? g_measures.composed_size(run) : std::nullopt;
}
std::vector<std::vector<Pt>> text_outline_polylines(const TypeRun& run) {
    return g_measures.outlines ? g_measures.outlines(run) : std::vector<std::vector<Pt>>{};
}

Bounds cached_or_estimated(const TypeRun& run) {
    BoundsAccumulator acc;
    for (const auto& line : run.outline_cache)
        for (const Pt p : line) acc.add(p);
    if (!acc.empty()) {
        const Bounds b = acc.result();
        if (b.max.x - b.min.x >= 0.0001f && b.max.y - b.min.y >= 0.0001f) return b;
    }
    const float lines = static_cast<float>(std::count(run.content.begin(), run.content.end(), '\n') + 1);
    const Pt o = run.origin;
    const float top = o.y - run.px;
    return {{o.x, top}, {o.x + greater(0.45f * run.px, 12.0f), top + greater(run.px, 8.0f) * lines}};
}

}  // namespace

Bounds text_bounds(const TypeRun& run) {
    if (run.svg_text) {
        if (const auto b = laid_out_svg_type_bounds(run)) return *b;
        return cached_or_estimated(run);
    }
    if (const auto b = text_geometry::text_frame_bounds(run)) return *b;
    if (!run.transform && !run.on_path && run.wrap_width) {
        if (const auto size = composed_text_size(run)) {
            const Pt top_left{run.origin.x, run.origin.y - 0.85f * run.px};
            BoundsAccumulator acc;
            acc.add(top_left);
            acc.add({top_left.x + greater(size->x, 1.0f), top_left.y + greater(size->y, 1.0f)});
            for (const auto& line : text_outline_polylines(run))
                for (const Pt p : line) acc.add(p);
            return acc.result();
        }
    }
    return cached_or_estimated(run);
}

}  // namespace tsr::geom::detail

namespace tsr::text_geometry {

std::optional<Bounds> text_frame_bounds(const TypeRun& run) {
    if (!run.frame) return std::nullopt;
    const float x0 = run.origin.x;
    const float y0 = run.origin.y - 0.85f * run.px;
    const float x1 = x0 + run.frame->size.x;
    const float y1 = y0 + run.frame->size.y;
    const Pt corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    geom::detail::BoundsAccumulator acc;
    for (const Pt c : corners) {
        if (const auto& m = run.transform)
            acc.add({m->a * c.x + m->c * c.y + m->e, m->b * c.x + m->d * c.y + m->f});
        else
            acc.add(c);
    }
    return acc.result();
}

}  // namespace tsr::text_geometry

namespace tsr::geom {

void install_text_measures(const TextMeasures& measures) { detail::g_measures = measures; }

std::optional<std::vector<std::vector<Pt>>> measured_text_outlines(const TypeRun& run) {
    if (!detail::g_measures.outlines) return std::nullopt;
    return detail::g_measures.outlines(run);
}

}  // namespace tsr::geom
