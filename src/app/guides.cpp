// The ruler origin and the guide commands: locking, and turning artwork into object guides
// and back.
#include <algorithm>
#include <cmath>

#include "app/app.h"

namespace tsr {

namespace {

constexpr Rgba kGuideStroke{27, 36, 51, 255};

bool near_zero(float v) { return std::abs(v) <= 0.5f; }

// The rectangle guide that stands for a placed pixel layer; none for a background that
// fills the canvas from the origin at its own pixel size.
std::optional<Shape> bounds_guide(const Layer& layer, const LayerKind::Raster& raster) {
    const bool placed = !near_zero(raster.size.x) && !near_zero(raster.size.y);
    if (!placed && near_zero(raster.origin.x) && near_zero(raster.origin.y)) return std::nullopt;
    const float w = near_zero(raster.size.x) ? static_cast<float>(raster.pixels.width) : raster.size.x;
    const float h = near_zero(raster.size.y) ? static_cast<float>(raster.pixels.height) : raster.size.y;
    const Pt origin{std::min(raster.origin.x, raster.origin.x + w), std::min(raster.origin.y, raster.origin.y + h)};
    Style style;
    Stroke stroke;
    stroke.color = kGuideStroke;
    stroke.width = 2;
    style.stroke = stroke;
    Shape shape = Shape::create(Geom{geom::Rect{origin, {std::abs(w), std::abs(h)}, 0}}, std::move(style));
    shape.name = layer.name + " · bounds guide";
    shape.rotation = raster.rotation;
    shape.guide = true;
    return shape;
}

}  // namespace

void App::set_ruler_origin(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const RulerSettings& ruler = live.document.ruler;
    // A NaN stored in the origin compares unequal, so it is replaced.
    if (ruler.origin.x != x || ruler.origin.y != y) {
        RulerSettings next = ruler;
        next.origin = {x, y};
        apply_inspector_edit(DocumentEdit::SetRuler{ruler, next});
    }
    status = "Ruler origin set";
}

void App::set_guides_locked(bool locked) {
    const RulerSettings& ruler = live.document.ruler;
    RulerSettings next = ruler;
    next.guides_locked = locked;
    if (!(next == ruler)) apply_inspector_edit(DocumentEdit::SetRuler{ruler, next});
    if (!locked) {
        status = "All guides unlocked";
        return;
    }
    const Document& doc = live.document;
    std::erase_if(live.selection.selection, [&](const std::pair<std::size_t, std::uint64_t>& pair) {
        if (pair.first >= doc.layers.size() || pair.second == 0) return false;
        const Shape* shape = doc.layers[pair.first].find_shape(pair.second);
        return shape != nullptr && shape->guide;
    });
    live.selected_guides.clear();
    status = "All guides locked";
}

void App::make_object_guides() {
    finish_transform_session(SessionEnd::Cancel);
    const Document& doc = live.document;
    std::optional<std::size_t> target;
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
        const Layer& l = doc.layers[i];
        if (l.visible && !l.locked && l.is_vector()) {
            target = i;
            break;
        }
    }
    std::vector<DocumentEdit> edits;
    std::vector<std::pair<std::size_t, std::uint64_t>> selection;
    std::size_t image_guides = 0;
    for (const auto& [index, object] : live.selection.selection) {
        if (index >= doc.layers.size()) continue;
        const Layer& layer = doc.layers[index];
        if (!layer.visible || layer.locked) continue;
        if (object != 0) {
            const Shape* shape = layer.is_vector() ? layer.find_shape(object) : nullptr;
            if (shape == nullptr || !shape->visible || shape->locked) continue;
            if (!shape->guide) edits.emplace_back(DocumentEdit::SetShapeGuide{index, object, false, true});
            selection.emplace_back(index, object);
            continue;
        }
        const auto* raster = layer.kind.raster();
        if (raster == nullptr) continue;
        std::optional<Shape> guide = bounds_guide(layer, *raster);
        if (!guide) continue;
        if (!target) {
            target = doc.layers.size();
            edits.emplace_back(DocumentEdit::InsertLayer{Layer::with_name("Guides"), *target});
        }
        selection.emplace_back(*target, guide->id);
        edits.emplace_back(DocumentEdit::AddShape{*target, std::move(*guide)});
        ++image_guides;
    }
    if (edits.empty()) {
        status = "Select artwork to turn into guides";
        return;
    }
    if (!doc.ruler.guides_visible) {
        RulerSettings shown = doc.ruler;
        shown.guides_visible = true;
        edits.emplace_back(DocumentEdit::SetRuler{doc.ruler, shown});
    }
    apply_inspector_edit(DocumentEdit::Batch{std::move(edits)});
    const std::size_t n = selection.size();
    if (live.document.ruler.guides_locked) selection.clear();
    live.selection.selection = std::move(selection);
    if (!live.selection.selection.empty()) live.selection.active_layer = live.selection.selection.front().first;
    live.selected_guides.clear();
    status = image_guides > 0 ? std::to_string(n) + " guides · image artwork kept"
                              : std::to_string(n) + " editable guides · original artwork preserved";
}

void App::release_object_guides() {
    finish_transform_session(SessionEnd::Cancel);
    const Document& doc = live.document;
    std::vector<DocumentEdit> edits;
    for (const auto& [index, object] : live.selection.selection) {
        if (index >= doc.layers.size() || object == 0) continue;
        const Layer& layer = doc.layers[index];
        if (!layer.visible || layer.locked || !layer.is_vector()) continue;
        const Shape* shape = layer.find_shape(object);
        if (shape == nullptr || !shape->visible || shape->locked || !shape->guide) continue;
        edits.emplace_back(DocumentEdit::SetShapeGuide{index, object, true, false});
    }
    if (edits.empty()) {
        status = "Select object guides to release";
        return;
    }
    apply_inspector_edit(DocumentEdit::Batch{std::move(edits)});
    status = "Guides released · artwork restored";
}

}  // namespace tsr
