#include "text/outline/paint_groups.h"

#include <optional>
#include <utility>

#include "text/composer/compose.h"
#include "text/outline/glyph_path.h"
#include "text/outline/outlines.h"
#include "text/span_style.h"
#include "text_geometry/glyph_polylines.h"

namespace tsr::text {

namespace {

Fill paint_of(const TypeRun& text, const ComposedGlyph& g, const Fill& default_paint) {
    const CharSpan style = resolved_span_style(text, g.char_index);
    return style.fill ? style.fill->get() : default_paint;
}

// The group a glyph of this paint joins: the last one when its fill is equal, else a new one.
template <class Group, class Make>
Group& group_for(std::vector<Group>& groups, const Fill& paint, Make make) {
    if (groups.empty() || !(groups.back().fill == paint)) groups.push_back(make(paint));
    return groups.back();
}

}  // namespace

std::vector<PaintGroup> paint_groups(const TypeRun& text, const Fill& default_paint) {
    std::vector<PaintGroup> groups;
    const auto make = [](const Fill& f) { return PaintGroup{f, {}}; };
    if (text.frame || text.on_path) {
        // The glyph layout of path and area text is made by the text geometry services; only
        // a layout the text already keeps can be grouped here.
        if (!text.placed_glyphs) return groups;
        const PlacedGlyphLayout& placed = *text.placed_glyphs;
        for (const PlacedGlyphPaint& p : placed.paints) {
            const Fill paint = p.fill ? p.fill->get() : default_paint;
            PaintGroup& g = group_for(groups, paint, make);
            const std::size_t end = std::min<std::size_t>(p.end, placed.polylines.size());
            for (std::size_t i = p.start; i < end; ++i) g.polylines.push_back(placed.polylines[i]);
        }
        return groups;
    }
    const ComposedLayout layout = composer::compose_text(text);
    for (const ComposedLine& line : *layout)
        for (const ComposedGlyph& glyph : line.glyphs) {
            PaintGroup& g = group_for(groups, paint_of(text, glyph, default_paint), make);
            Polylines lines = text_geometry::glyph_polylines(text, glyph);
            map_through_transform(text, lines);
            for (auto& l : lines) g.polylines.push_back(std::move(l));
        }
    return groups;
}

std::vector<PaintPath> groups_to_paths(const std::vector<PaintGroup>& groups) {
    std::vector<PaintPath> out;
    for (const PaintGroup& group : groups) {
        raster::PathBuilder builder;
        for (const auto& line : group.polylines) {
            if (line.size() < 2) continue;
            builder.move_to(line[0].x, line[0].y);
            for (std::size_t i = 1; i < line.size(); ++i) builder.line_to(line[i].x, line[i].y);
            builder.close();
        }
        if (auto path = std::move(builder).finish()) out.push_back(PaintPath{group.fill, std::move(*path)});
    }
    return out;
}

std::vector<PaintPath> paint_paths(const TypeRun& text, const Fill& default_paint) {
    if (!TypeRun::outline_cache_is_current(text)) return groups_to_paths(paint_groups(text, default_paint));
    struct Building {
        Fill fill;
        raster::PathBuilder builder;
    };
    std::vector<Building> groups;
    const auto make = [](const Fill& f) { return Building{f, {}}; };
    const ComposedLayout layout = composer::compose_text(text);
    for (const ComposedLine& line : *layout)
        for (const ComposedGlyph& glyph : line.glyphs)
            append_glyph_outline(group_for(groups, paint_of(text, glyph, default_paint), make).builder, text, glyph);
    std::vector<PaintPath> out;
    for (Building& b : groups)
        if (auto path = std::move(b.builder).finish()) out.push_back(PaintPath{std::move(b.fill), std::move(*path)});
    return out;
}

}  // namespace tsr::text
