#include "text/outline/outlines.h"

#include "geom/geom.h"
#include "text/composer/compose.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text_geometry/glyph_polylines.h"
#include "typography/font_registry.h"

namespace tsr::text {

void map_through_transform(const TypeRun& text, Polylines& lines) {
    if (!text.transform) return;
    const AffineTransform& m = *text.transform;
    for (auto& line : lines)
        for (Pt& p : line) p = {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

std::expected<Polylines, std::string> text_outline_polylines_checked(const TypeRun& text) {
    if (text.svg_text) {
        // The layout's outlines are already in document coordinates.
        const auto layout = svg_type::layout_type_run(text);
        return layout ? layout->outlines : Polylines{};
    }
    if (text.on_path || text.frame) return std::unexpected(std::string(kPlacedLayoutUnavailable));

    const auto path = resolve_font_source_path(text.font);
    if (!path || !cached_font_file(*path)) return placeholder_outline(text.content, text.px, text.origin);
    Polylines out;
    const ComposedLayout layout = composer::compose_text(text);
    for (const ComposedLine& line : *layout)
        for (const ComposedGlyph& g : line.glyphs)
            for (auto& polyline : text_geometry::glyph_polylines(text, g)) out.push_back(std::move(polyline));
    map_through_transform(text, out);
    return out;
}

Polylines text_outline_polylines(const TypeRun& text) {
    auto lines = text_outline_polylines_checked(text);
    return lines ? std::move(*lines) : Polylines{};
}

void refresh_outline_cache(Geom& geometry) {
    if (auto* t = std::get_if<geom::Text>(&geometry.kind)) t->run->outline_cache = text_outline_polylines(*t->run);
}

}  // namespace tsr::text

namespace tsr {

bool TypeRun::outline_cache_is_current(const TypeRun& text) {
    if (text.content.empty() || text.frame || text.on_path || text.svg_text) return false;
    // Float equality point by point: a NaN never matches.
    return text::text_outline_polylines(text) == text.outline_cache;
}

}  // namespace tsr
