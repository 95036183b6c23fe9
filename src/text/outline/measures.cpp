#include "text/outline/measures.h"

#include "geom/text_bounds.h"
#include "text/metrics/composed_size.h"
#include "text/outline/outlines.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"

namespace tsr::text {
namespace {

std::optional<Bounds> svg_type_bounds(const TypeRun& run) {
    const auto layout = svg_type::layout_type_run(run);
    if (!layout) return std::nullopt;
    return layout->bounds;
}

std::optional<Pt> composed_size(const TypeRun& run) {
    const ComposedSize size = composed_text_size(run);
    return Pt{size.width, size.height};
}

}  // namespace

void install_text_measures() {
    geom::install_text_measures({&svg_type_bounds, &composed_size, &text_outline_polylines});
}

}  // namespace tsr::text
