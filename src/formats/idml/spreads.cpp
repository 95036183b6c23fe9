// Spreads: one Page each, then the page items of the layers that fall on it.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/solid_color.h"
#include "formats/idml/export_state.h"
#include "geom/text_bounds.h"

namespace tsr::idml {
namespace {

constexpr std::string_view kGroupNote =
    "IDML layer groups are exported as separate layers; group effects are not retained.";
constexpr std::string_view kLayerEffectsNote =
    "IDML live layer effects and masks are unsupported; save .tsr to retain their appearance.";
constexpr std::string_view kObjectEffectsNote =
    "IDML live object effects and masks are unsupported; save .tsr to retain their appearance.";

bool has_effects_or_masks(const FilterStack& filters, bool mask, const std::vector<ArtworkMask>& artwork_masks) {
    return !filters.items.empty() || mask || !artwork_masks.empty();
}

std::string point_text(Pt p) { return number(p.x) + " " + number(p.y); }

// Rotation about `c` by `r` radians; no rotation leaves the point exactly as it is.
Pt rotated(Pt p, Pt c, float r, double cos_r, double sin_r) {
    if (r == 0) return p;
    const double dx = static_cast<double>(p.x) - c.x;
    const double dy = static_cast<double>(p.y) - c.y;
    return {static_cast<float>(c.x + dx * cos_r - dy * sin_r), static_cast<float>(c.y + dx * sin_r + dy * cos_r)};
}

std::string contour_element(std::span<const Anchor> anchors, bool closed, Pt c, float r) {
    const double cos_r = std::cos(static_cast<double>(r));
    const double sin_r = std::sin(static_cast<double>(r));
    std::string points;
    for (const Anchor& a : anchors) {
        // Handles are stored as offsets; IDML directions are points.
        const Pt anchor = rotated(a.pt, c, r, cos_r, sin_r);
        const Pt left = rotated({a.pt.x + a.h_in.x, a.pt.y + a.h_in.y}, c, r, cos_r, sin_r);
        const Pt right = rotated({a.pt.x + a.h_out.x, a.pt.y + a.h_out.y}, c, r, cos_r, sin_r);
        points += empty_element("PathPointType", Attrs{}
                                                     .add("Anchor", point_text(anchor))
                                                     .add("LeftDirection", point_text(left))
                                                     .add("RightDirection", point_text(right)));
    }
    return element("GeometryPathType", Attrs{}.add("PathOpen", flag(!closed)),
                   element("PathPointArray", {}, points));
}

std::string path_geometry(const Shape& shape) {
    const Geom path = shape.geom.to_path();
    const Bounds b = shape.geom.bounds();
    const Pt c{(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2};
    std::string contours;
    if (const auto* p = std::get_if<geom::Path>(&path.kind)) {
        if (!p->anchors.empty()) contours += contour_element(p->anchors, p->closed, c, shape.rotation);
    } else if (const auto* ps = std::get_if<geom::Paths>(&path.kind)) {
        for (const PathContour& contour : ps->paths) {
            if (!contour.anchors.empty()) contours += contour_element(contour.anchors, contour.closed, c, shape.rotation);
        }
    }
    return element("Properties", {}, element("PathGeometry", {}, contours));
}

std::string hex2(std::uint8_t v) {
    char buffer[3];
    std::snprintf(buffer, sizeof buffer, "%02x", v);
    return buffer;
}

std::string colour_reference(IdmlExport& state, Rgba colour) {
    if (colour.a < 255) state.add_note("IDML per-paint alpha is not retained; object opacity is retained.");
    std::string name = "Color/tsr" + hex2(colour.r) + hex2(colour.g) + hex2(colour.b);
    state.colours.emplace(name, colour);
    return name;
}

std::optional<std::size_t> page_of_centre(const std::vector<Page>& pages, const Bounds& b) {
    const float cx = (b.min.x + b.max.x) / 2;
    const float cy = (b.min.y + b.max.y) / 2;
    if (std::isnan(cx) || std::isnan(cy)) return std::nullopt;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        if (p.x <= cx && cx <= p.x + p.width && p.y <= cy && cy <= p.y + p.height) return i;
    }
    return std::nullopt;
}

}  // namespace

std::string swatch_for_fill(IdmlExport& state, const Fill& fill) {
    if (std::holds_alternative<Fill::None>(fill.v)) return "Swatch/None";
    if (const auto* plain = std::get_if<Rgba>(&fill.v)) return colour_reference(state, *plain);
    state.add_note("IDML gradient fills are exported as their first color.");
    return colour_reference(state, document::fill_to_solid_color(fill, Rgba{0, 0, 0, 255}));
}

Bounds placement_bounds(const Shape& shape) {
    if (const auto* text = std::get_if<geom::Text>(&shape.geom.kind)) {
        if (auto frame = text_geometry::text_frame_bounds(*text->run)) return *frame;
    }
    return shape.geom.bounds();
}

std::optional<std::size_t> page_of_bounds(const std::vector<Page>& pages, const Shape& shape) {
    return page_of_centre(pages, placement_bounds(shape));
}

std::optional<std::size_t> page_of_rect(const std::vector<Page>& pages, const Bounds& rect) {
    return page_of_centre(pages, rect);
}

std::string transparency(float opacity_percent) {
    return element("TransparencySetting", {},
                   empty_element("BlendingSetting",
                                 Attrs{}.add("Opacity", number(opacity_percent)).add("BlendMode", "Normal")));
}

std::string write_page_item(IdmlExport& state, const Shape& shape, const Layer& layer, float tx, float ty) {
    const auto* text = std::get_if<geom::Text>(&shape.geom.kind);
    Attrs attrs;
    attrs.add("Self", "item" + std::to_string(shape.id))
        .add("Name", escape(shape.name))
        .add("ItemLayer", layer_self(state.document, layer.id))
        .add("Visible", flag(shape.visible))
        .add("Locked", flag(shape.locked));
    if (text != nullptr && text->run->transform) {
        const AffineTransform& m = *text->run->transform;
        attrs.add("ItemTransform", number(m.a) + " " + number(m.b) + " " + number(m.c) + " " + number(m.d) + " " +
                                       number(m.e + tx) + " " + number(m.f + ty));
    } else {
        attrs.add("ItemTransform", "1 0 0 1 " + number(tx) + " " + number(ty));
    }
    attrs.add("FillColor", text != nullptr ? std::string("Swatch/None") : swatch_for_fill(state, shape.style.fill));
    if (shape.style.stroke) {
        attrs.add("StrokeColor", colour_reference(state, shape.style.stroke->color))
            .add("StrokeWeight", number(shape.style.stroke->width));
    } else {
        attrs.add("StrokeColor", "Swatch/None").add("StrokeWeight", "0");
    }
    const std::string blending = transparency(std::clamp(shape.opacity * layer.opacity * 100.0f, 0.0f, 100.0f));
    if (has_effects_or_masks(shape.filters, shape.mask.has_value(), shape.artwork_masks)) {
        state.add_note(kObjectEffectsNote);
    }
    if (text != nullptr) return write_text_frame(state, shape, *text->run, std::move(attrs), blending, tx, ty);
    return element("Polygon", attrs, path_geometry(shape) + blending);
}

std::expected<std::string, std::string> write_spread(IdmlExport& state, const Page& page, std::size_t index) {
    const Publishing& publishing = state.document.publishing;
    const float tx = -page.width / 2 - page.x;
    const float ty = -page.height / 2 - page.y;
    const auto master = publishing.page_masters.find(page.id);
    const auto side = publishing.page_sides.find(page.id);
    std::string body = empty_element(
        "Page", Attrs{}
                    .add("Self", "page" + std::to_string(page.id))
                    .add("Name", escape(page.name))
                    .add("GeometricBounds", "0 0 " + number(page.height) + " " + number(page.width))
                    .add("ItemTransform", "1 0 0 1 " + number(-page.width / 2) + " " + number(-page.height / 2))
                    .add("AppliedMaster", master != publishing.page_masters.end() ? escape(master->second) : "n")
                    .add("MasterPageTransform", "1 0 0 1 0 0")
                    .add("PageSide", side != publishing.page_sides.end() ? escape(side->second) : "RightHand")
                    .add("OverrideList", ""));

    for (const Layer& layer : state.document.layers) {
        if (state.is_master_preview(layer.id)) continue;
        if (layer.is_group || layer.parent) state.add_note(kGroupNote);
        if (has_effects_or_masks(layer.filters, layer.mask.has_value(), layer.artwork_masks)) {
            state.add_note(kLayerEffectsNote);
        }
        if (const auto* raster = layer.kind.raster()) {
            const Bounds rect = raster_frame(*raster);
            if (page_of_rect(state.pages, rect) != index) continue;
            auto graphic = write_placed_graphic(state, layer, rect, tx, ty);
            if (!graphic) return std::unexpected(std::move(graphic.error()));
            body += *graphic;
            continue;
        }
        const auto* vector = layer.kind.vector();
        if (vector == nullptr) continue;
        const bool linked = publishing.links.contains(layer.id);
        for (const Shape& shape : vector->shapes) {
            if (page_of_bounds(state.pages, shape) != index) continue;
            if (linked) {
                auto graphic = write_placed_graphic(state, layer, placement_bounds(shape), tx, ty);
                if (!graphic) return std::unexpected(std::move(graphic.error()));
                body += *graphic;
            } else {
                body += write_page_item(state, shape, layer, tx, ty);
            }
        }
    }

    return element("Spread",
                   Attrs{}
                       .add("Self", "spread" + std::to_string(index))
                       .add("ItemTransform", "1 0 0 1 0 0")
                       .add("PageCount", "1")
                       .add("BindingLocation", "0")
                       .add("AllowPageShuffle", "false"),
                   body);
}

}  // namespace tsr::idml
