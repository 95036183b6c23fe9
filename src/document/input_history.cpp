#include "document/input_history.h"

#include <algorithm>
#include <type_traits>

namespace tsr::input_history {

namespace {

using E = DocumentEdit;

template <class K>
constexpr bool kMergeable =
    std::is_same_v<K, E::SetFillOpacity> || std::is_same_v<K, E::SetShapeGeometry> ||
    std::is_same_v<K, E::SetShapeStyle> || std::is_same_v<K, E::SetShapeOpacity> ||
    std::is_same_v<K, E::SetShapeGeometries> || std::is_same_v<K, E::SetLayerProperties> ||
    std::is_same_v<K, E::SetMotion> || std::is_same_v<K, E::SetLayerFilters> || std::is_same_v<K, E::SetShapeFilters> ||
    std::is_same_v<K, E::SetRasterTransform> || std::is_same_v<K, E::SetRasterShear> ||
    std::is_same_v<K, E::SetArtboards> || std::is_same_v<K, E::SetCorners> || std::is_same_v<K, E::SetShapeLayout> ||
    std::is_same_v<K, E::ReplaceLayerShapes>;

bool is_mergeable_leaf(const DocumentEdit& edit) {
    return std::visit([](const auto& k) { return kMergeable<std::decay_t<decltype(k)>>; }, edit.kind);
}

const Layer* layer_at(const Document& doc, std::uint64_t index) {
    return index < doc.layers.size() ? &doc.layers[index] : nullptr;
}

const Shape* shape_at(const Document& doc, std::uint64_t layer, std::uint64_t id) {
    const Layer* l = layer_at(doc, layer);
    return l && l->is_vector() ? l->find_shape(id) : nullptr;
}

const LayerKind::Raster* raster_at(const Document& doc, std::uint64_t layer) {
    const Layer* l = layer_at(doc, layer);
    return l ? l->kind.raster() : nullptr;
}

void refresh_geometry(E::SetShapeGeometry& e, const Document& doc) {
    if (const Shape* s = shape_at(doc, e.layer, e.object)) {
        e.new_geom = s->geom;
        e.new_rotation = s->rotation;
    }
}

// Reads the value the edit sets back from the document.
struct Refresher {
    const Document& doc;

    void operator()(E::SetFillOpacity& e) const {
        if (e.target) {
            if (const Shape* s = shape_at(doc, e.layer, *e.target)) e.new_value = s->fill_opacity;
        } else if (const Layer* l = layer_at(doc, e.layer)) {
            e.new_value = l->fill_opacity;
        }
    }
    void operator()(E::SetShapeGeometry& e) const { refresh_geometry(e, doc); }
    void operator()(E::SetShapeGeometries& e) const {
        for (E::SetShapeGeometry& item : e.items) refresh_geometry(item, doc);
    }
    void operator()(E::SetShapeStyle& e) const {
        if (const Shape* s = shape_at(doc, e.layer, e.object)) *e.new_value = s->style;
    }
    void operator()(E::SetShapeOpacity& e) const {
        if (const Shape* s = shape_at(doc, e.layer, e.object)) e.new_value = s->opacity;
    }
    void operator()(E::SetLayerProperties& e) const {
        if (const Layer* l = layer_at(doc, e.layer)) e.new_value = {l->name, l->opacity, l->visible, l->locked, l->blend};
    }
    void operator()(E::SetMotion& e) const { *e.new_value = doc.motion; }
    void operator()(E::SetLayerFilters& e) const {
        if (const Layer* l = layer_at(doc, e.layer)) e.new_value = l->filters;
    }
    void operator()(E::SetShapeFilters& e) const {
        if (const Shape* s = shape_at(doc, e.layer, e.object)) e.new_value = s->filters;
    }
    void operator()(E::SetRasterTransform& e) const {
        if (const auto* r = raster_at(doc, e.layer)) e.new_value = {r->origin, r->size, r->rotation};
    }
    void operator()(E::SetRasterShear& e) const {
        if (const auto* r = raster_at(doc, e.layer)) e.new_value = r->shear;
    }
    void operator()(E::SetArtboards& e) const { e.new_value = doc.artboards; }
    void operator()(E::SetCorners& e) const {
        if (const Shape* s = shape_at(doc, e.layer, e.object)) {
            e.new_corners = s->corners;
            if (const auto* rect = std::get_if<geom::Rect>(&s->geom.kind)) e.new_radius = rect->radius;
        }
    }
    void operator()(E::SetShapeLayout& e) const {
        if (const Shape* s = shape_at(doc, e.layer, e.object)) *e.new_value = s->layout;
    }
    void operator()(E::ReplaceLayerShapes& e) const {
        if (const Layer* l = layer_at(doc, e.layer))
            if (const auto* v = l->kind.vector()) e.new_value = v->shapes;
    }
    template <class K>
    void operator()(K&) const {}
};

}  // namespace

bool merge_piece(DocumentEdit& piece, const DocumentEdit& later) {
    if (auto* o = std::get_if<E::SetFillOpacity>(&piece.kind)) {
        const auto* n = std::get_if<E::SetFillOpacity>(&later.kind);
        if (!n || n->layer != o->layer || n->target != o->target) return false;
        o->new_value = n->new_value;
        return true;
    }
    if (auto* o = std::get_if<E::SetShapeGeometry>(&piece.kind)) {
        const auto* n = std::get_if<E::SetShapeGeometry>(&later.kind);
        if (!n || n->layer != o->layer || n->object != o->object) return false;
        o->new_geom = n->new_geom;
        o->new_rotation = n->new_rotation;
        return true;
    }
    if (auto* o = std::get_if<E::SetShapeGeometries>(&piece.kind)) {
        const auto* n = std::get_if<E::SetShapeGeometries>(&later.kind);
        if (!n) return false;
        for (const E::SetShapeGeometry& item : n->items) {
            auto match = std::find_if(o->items.begin(), o->items.end(), [&](const E::SetShapeGeometry& mine) {
                return mine.layer == item.layer && mine.object == item.object;
            });
            if (match == o->items.end()) {
                o->items.push_back(item);
            } else {
                match->new_geom = item.new_geom;
                match->new_rotation = item.new_rotation;
            }
        }
        return true;
    }
    if (auto* o = std::get_if<E::SetRasterShear>(&piece.kind)) {
        const auto* n = std::get_if<E::SetRasterShear>(&later.kind);
        if (!n || n->layer != o->layer) return false;
        o->new_value = n->new_value;
        return true;
    }
    if (auto* o = std::get_if<E::ReplaceLayerShapes>(&piece.kind)) {
        const auto* n = std::get_if<E::ReplaceLayerShapes>(&later.kind);
        if (!n || n->layer != o->layer) return false;
        o->new_value = n->new_value;
        return true;
    }
    return DocumentEdit::absorb(piece, later);
}

bool collect_mergeable(const DocumentEdit& edit, std::vector<DocumentEdit>& pieces) {
    if (const auto* batch = std::get_if<E::Batch>(&edit.kind)) {
        for (const DocumentEdit& member : batch->edits)
            if (!collect_mergeable(member, pieces)) return false;
        return true;
    }
    if (!is_mergeable_leaf(edit)) return false;
    for (DocumentEdit& piece : pieces)
        if (merge_piece(piece, edit)) return true;
    pieces.push_back(edit.clone());
    return true;
}

DocumentEdit rebuild_edit(std::vector<DocumentEdit> pieces, const Document& doc) {
    for (DocumentEdit& piece : pieces) std::visit(Refresher{doc}, piece.kind);
    if (pieces.size() == 1) return std::move(pieces.front());
    return DocumentEdit::Batch{std::move(pieces)};
}

}  // namespace tsr::input_history
