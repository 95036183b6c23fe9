#include "document/edit.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace tsr {

using E = DocumentEdit;

DocumentEdit::DocumentEdit() = default;
DocumentEdit::DocumentEdit(const DocumentEdit&) = default;
DocumentEdit::DocumentEdit(DocumentEdit&&) noexcept = default;
DocumentEdit& DocumentEdit::operator=(const DocumentEdit&) = default;
DocumentEdit& DocumentEdit::operator=(DocumentEdit&&) noexcept = default;
DocumentEdit::~DocumentEdit() = default;

bool operator==(const DocumentEdit& a, const DocumentEdit& b) { return a.kind == b.kind; }
namespace edit {
bool operator==(const Batch& a, const Batch& b) { return a.edits == b.edits; }
}  // namespace edit

namespace {

// ---------------------------------------------------------------------------------------
// Applying

Layer* layer_at(Document& doc, E::Index i) { return i < doc.layers.size() ? &doc.layers[i] : nullptr; }

Shape* shape_at(Document& doc, E::Index layer, E::ObjectId id) {
    Layer* l = layer_at(doc, layer);
    return l ? l->find_shape(id) : nullptr;
}

LayerKind::Vector* vector_at(Document& doc, E::Index i) {
    Layer* l = layer_at(doc, i);
    return l ? l->kind.vector() : nullptr;
}

LayerKind::Raster* raster_at(Document& doc, E::Index i) {
    Layer* l = layer_at(doc, i);
    return l ? l->kind.raster() : nullptr;
}

// The field of the layer itself, or of the targeted shape; null when the target is gone.
template <class F>
bool with_target(Document& doc, const E::Target& target, E::Index layer, F&& f) {
    if (target) {
        Shape* s = shape_at(doc, layer, *target);
        if (s == nullptr) return false;
        f(*s);
        return true;
    }
    Layer* l = layer_at(doc, layer);
    if (l == nullptr) return false;
    f(*l);
    return true;
}

template <class F>
bool with_shape(Document& doc, E::Index layer, E::ObjectId id, F&& f) {
    Shape* s = shape_at(doc, layer, id);
    if (s == nullptr) return false;
    f(*s);
    return true;
}

template <class F>
bool with_layer(Document& doc, E::Index layer, F&& f) {
    Layer* l = layer_at(doc, layer);
    if (l == nullptr) return false;
    f(*l);
    return true;
}

// Points every artwork-mask source that names a shape at the layer now holding it. Only the
// shapes that masks name are looked up, so documents without such masks pay one scan.
void relink_artwork_mask_sources(std::vector<Layer>& layers) {
    std::unordered_map<std::uint64_t, std::uint64_t> holder;  // named shape -> its layer, 0 until found
    const auto note = [&](const std::vector<ArtworkMask>& masks) {
        for (const ArtworkMask& m : masks)
            if (m.source.shape) holder.try_emplace(*m.source.shape, 0);
    };
    for (const Layer& l : layers) {
        note(l.artwork_masks);
        if (const auto* vec = l.kind.vector())
            for (const Shape& s : vec->shapes) note(s.artwork_masks);
    }
    if (holder.empty()) return;
    std::unordered_set<std::uint64_t> found;
    for (const Layer& l : layers)
        if (const auto* vec = l.kind.vector())
            for (const Shape& s : vec->shapes) {
                auto it = holder.find(s.id);
                if (it != holder.end() && found.insert(s.id).second) it->second = l.id;
            }
    auto relink = [&](std::vector<ArtworkMask>& masks) {
        for (ArtworkMask& m : masks) {
            if (!m.source.shape || !found.contains(*m.source.shape)) continue;
            m.source.layer = holder.at(*m.source.shape);
        }
    };
    for (Layer& l : layers) {
        relink(l.artwork_masks);
        if (auto* vec = l.kind.vector())
            for (Shape& s : vec->shapes) relink(s.artwork_masks);
    }
}

bool triggers_relink(const DocumentEdit& e) {
    return std::holds_alternative<E::InsertLayer>(e.kind) || std::holds_alternative<E::RemoveLayer>(e.kind) ||
           std::holds_alternative<E::MoveShapesToLayer>(e.kind) ||
           std::holds_alternative<E::ReplaceLayerShapes>(e.kind);
}

// Moves the element at `from` to min(to, remaining count); returns the position used.
// Each element in between moves once.
template <class T>
std::size_t move_within(std::vector<T>& v, std::size_t from, std::size_t to) {
    const std::size_t at = std::min(to, v.size() - 1);
    if (at == from) return at;
    const auto b = v.begin();
    T item = std::move(v[from]);
    if (from < at)
        std::move(b + static_cast<std::ptrdiff_t>(from + 1), b + static_cast<std::ptrdiff_t>(at + 1),
                  b + static_cast<std::ptrdiff_t>(from));
    else
        std::move_backward(b + static_cast<std::ptrdiff_t>(at), b + static_cast<std::ptrdiff_t>(from),
                           b + static_cast<std::ptrdiff_t>(from + 1));
    v[at] = std::move(item);
    return at;
}

// Applies one edit. With `settle` set the edit is rewritten to what was done (see
// Document::apply_edit_exact); without it the edit is left untouched, so callers may pass
// an edit they only hold by const reference. Returns whether anything was applied.
struct Applier {
    Document& doc;
    bool settle;

    bool operator()(E::SetLayerClipped& e) {
        return with_layer(doc, e.layer, [&](Layer& l) { l.clipped = e.new_value; });
    }
    bool operator()(E::SetQuickMask& e) {
        doc.quick_mask = *e.new_value;
        return true;
    }
    bool operator()(E::SetSavedChannels& e) {
        doc.saved_channels = e.new_value;
        return true;
    }
    bool operator()(E::SetLayerSvgFilter& e) {
        return with_layer(doc, e.layer, [&](Layer& l) { l.svg_filter = e.new_value; });
    }
    bool operator()(E::ReplaceLayer& e) {
        return with_layer(doc, e.layer, [&](Layer& l) { l = *e.new_value; });
    }
    bool operator()(E::SetDocumentColor& e) {
        doc.color = e.new_value;
        return true;
    }
    bool operator()(E::SetDocumentSetup& e) {
        doc.name = e.new_value.name;
        doc.width = e.new_value.width;
        doc.height = e.new_value.height;
        doc.dpi = e.new_value.dpi;
        doc.transparent = e.new_value.transparent;
        return true;
    }
    bool operator()(E::SetFillOpacity& e) {
        const float v = std::clamp(e.new_value, 0.0f, 1.0f);
        return with_target(doc, e.target, e.layer, [&](auto& t) { t.fill_opacity = v; });
    }
    bool operator()(E::SetBlendInterior& e) {
        return with_target(doc, e.target, e.layer, [&](auto& t) { t.blend_interior = e.new_value; });
    }
    bool operator()(E::SetShapeBlend& e) {
        return with_shape(doc, e.layer, e.object, [&](Shape& s) { s.blend = e.new_value; });
    }
    bool operator()(E::SetLayerParent& e) {
        return with_layer(doc, e.layer, [&](Layer& l) { l.parent = e.new_value; });
    }
    bool operator()(E::SetImportNotes& e) {
        doc.import_notes = e.new_value;
        return true;
    }
    bool operator()(E::SetSources& e) {
        doc.sources = e.new_value;
        return true;
    }
    bool operator()(E::SetLayerPassThrough& e) {
        return with_layer(doc, e.layer, [&](Layer& l) { l.pass_through = e.new_value; });
    }
    bool operator()(E::SetTextWrap& e) {
        if (e.target)
            return with_shape(doc, e.layer, *e.target, [&](Shape& s) { s.text_wrap = e.new_value.value_or(TextWrap{}); });
        return with_layer(doc, e.layer, [&](Layer& l) { l.text_wrap = e.new_value; });
    }
    bool operator()(E::SetTextWrapAboveOnly& e) {
        doc.text_wrap_above_only = e.new_value;
        return true;
    }
    bool operator()(E::SetShapeGuide& e) {
        return with_shape(doc, e.layer, e.object, [&](Shape& s) { s.guide = e.new_value; });
    }
    bool operator()(E::Batch& e) {
        bool any = false;
        bool relink = false;
        if (settle) {
            std::vector<DocumentEdit> done;
            done.reserve(e.edits.size());
            for (DocumentEdit& x : e.edits) {
                relink = relink || triggers_relink(x);
                if (std::visit(*this, x.kind)) done.push_back(std::move(x));
            }
            e.edits = std::move(done);
            any = !e.edits.empty();
        } else {
            for (DocumentEdit& x : e.edits) {
                relink = relink || triggers_relink(x);
                any = std::visit(*this, x.kind) || any;
            }
        }
        if (relink) relink_artwork_mask_sources(doc.layers);
        return any;
    }
    bool operator()(E::SetArtworkMasks& e) {
        return with_target(doc, e.target, e.layer, [&](auto& t) { t.artwork_masks = e.new_value; });
    }
    bool operator()(E::SetShapeMask& e) {
        return with_shape(doc, e.layer, e.object, [&](Shape& s) { s.mask = *e.new_value; });
    }
    bool operator()(E::SetLayerMask& e) {
        return with_layer(doc, e.layer, [&](Layer& l) { l.mask = *e.new_value; });
    }
    bool operator()(E::SetRasterContent& e) {
        return with_layer(doc, e.layer, [&](Layer& l) {
            if (auto* r = l.kind.raster()) {
                r->pixels = e.new_value->pixels;
                r->pixels.invalidate_cache();
                r->size = e.new_value->size;
            }
            l.mask = e.new_value->mask;
        });
    }
    bool operator()(E::AddShape& e) {
        auto* vec = vector_at(doc, e.layer);
        if (vec == nullptr) return false;
        vec->shapes.push_back(*e.shape);
        return true;
    }
    bool operator()(E::AddShapes& e) {
        auto* vec = vector_at(doc, e.layer);
        if (vec == nullptr) return false;
        vec->shapes.insert(vec->shapes.end(), e.shapes.begin(), e.shapes.end());
        return true;
    }
    bool operator()(E::RemoveShapes& e) {
        std::vector<std::uint64_t> ids;
        ids.reserve(e.shapes.size());
        for (const Shape& s : e.shapes) ids.push_back(s.id);
        bool changed = false;
        if (auto* vec = vector_at(doc, e.layer)) {
            const std::unordered_set<std::uint64_t> gone(ids.begin(), ids.end());
            std::vector<Shape> kept;
            std::vector<Shape> removed;
            kept.reserve(vec->shapes.size());
            for (Shape& s : vec->shapes) (gone.contains(s.id) ? removed : kept).push_back(std::move(s));
            vec->shapes = std::move(kept);
            changed = !removed.empty();
            // Undo puts back what was there, not what the edit assumed.
            if (settle) e.shapes = std::move(removed);
        }
        const std::size_t tracks = doc.motion.tracks.size() + doc.motion.expressions.size();
        motion::remove_tracks_for_objects(doc.motion, ids);
        return changed || tracks != doc.motion.tracks.size() + doc.motion.expressions.size();
    }
    bool operator()(E::SetShapeGeometry& e) {
        return with_shape(doc, e.layer, e.object, [&](Shape& s) {
            s.geom = e.new_geom;
            s.rotation = e.new_rotation;
        });
    }
    bool operator()(E::SetShapeStyle& e) {
        return with_shape(doc, e.layer, e.object, [&](Shape& s) { s.style = *e.new_value; });
    }
    bool operator()(E::SetShapeOpacity& e) {
        return with_shape(doc, e.layer, e.object, [&](Shape& s) { s.opacity = e.new_value; });
    }
    bool operator()(E::InsertLayer& e) {
        const std::size_t at = std::min<std::size_t>(e.index, doc.layers.size());
        doc.layers.insert(doc.layers.begin() + static_cast<std::ptrdiff_t>(at), *e.layer);
        if (settle) e.index = at;
        return true;
    }
    bool operator()(E::RemoveLayer& e) {
        if (e.index >= doc.layers.size() || doc.layers.size() < 2) return false;
        const auto it = doc.layers.begin() + static_cast<std::ptrdiff_t>(e.index);
        if (settle) *e.layer = std::move(*it);
        doc.layers.erase(it);
        return true;
    }
    bool operator()(E::MoveLayer& e) {
        if (e.from >= doc.layers.size()) return false;
        const std::size_t at = move_within(doc.layers, e.from, e.to);
        if (settle) e.to = at;
        return true;
    }
    bool operator()(E::MoveShape& e) {
        auto* vec = vector_at(doc, e.layer);
        if (vec == nullptr || e.from >= vec->shapes.size()) return false;
        const std::size_t at = move_within(vec->shapes, e.from, e.to);
        if (settle) e.to = at;
        return true;
    }
    bool operator()(E::MoveShapesToLayer& e) {
        if (e.from_layer == e.to_layer || e.count == 0) return false;
        auto* from = vector_at(doc, e.from_layer);
        if (from == nullptr || e.from_position >= from->shapes.size()) return false;
        auto& src = from->shapes;
        const std::size_t begin = e.from_position;
        const std::size_t end = begin + std::min<std::size_t>(e.count, src.size() - begin);
        std::vector<Shape> taken(std::make_move_iterator(src.begin() + static_cast<std::ptrdiff_t>(begin)),
                                 std::make_move_iterator(src.begin() + static_cast<std::ptrdiff_t>(end)));
        src.erase(src.begin() + static_cast<std::ptrdiff_t>(begin), src.begin() + static_cast<std::ptrdiff_t>(end));

        auto* to = vector_at(doc, e.to_layer);
        if (to == nullptr) {
            // Nowhere to go: the shapes return to where they were.
            const std::size_t back = std::min(begin, src.size());
            src.insert(src.begin() + static_cast<std::ptrdiff_t>(back), std::make_move_iterator(taken.begin()),
                       std::make_move_iterator(taken.end()));
            return false;
        }
        std::unordered_set<std::uint64_t> moved;
        for (const Shape& s : taken) moved.insert(s.id);
        const std::size_t at = std::min<std::size_t>(e.to_position, to->shapes.size());
        const std::size_t count = taken.size();
        to->shapes.insert(to->shapes.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(taken.begin()),
                          std::make_move_iterator(taken.end()));
        const std::uint64_t to_id = doc.layers[e.to_layer].id;
        auto relink = [&](std::vector<ArtworkMask>& masks) {
            for (ArtworkMask& m : masks)
                if (m.source.shape && moved.contains(*m.source.shape)) m.source.layer = to_id;
        };
        for (Layer& l : doc.layers) {
            relink(l.artwork_masks);
            if (auto* vec = l.kind.vector())
                for (Shape& s : vec->shapes) relink(s.artwork_masks);
        }
        if (settle) {
            e.to_position = at;
            e.count = count;
        }
        return true;
    }
    bool operator()(E::SetShapeGeometries& e) {
        bool any = false;
        if (settle) {
            std::vector<E::SetShapeGeometry> done;
            for (E::SetShapeGeometry& g : e.items)
                if ((*this)(g)) done.push_back(std::move(g));
            e.items = std::move(done);
            any = !e.items.empty();
        } else {
            for (E::SetShapeGeometry& g : e.items) any = (*this)(g) || any;
        }
        return any;
    }
    bool operator()(E::SetLayerProperties& e) {
        return with_layer(doc, e.layer, [&](Layer& l) {
            l.name = e.new_value.name;
            l.opacity = e.new_value.opacity;
            l.visible = e.new_value.visible;
            l.locked = e.new_value.locked;
            l.blend = e.new_value.blend;
        });
    }
    bool operator()(E::SetLayerPixels& e) {
        Layer* l = layer_at(doc, e.layer);
        if (l == nullptr) return false;
        Pixels* target = e.mask ? (l->mask ? &*l->mask : nullptr) : (l->kind.raster() ? &l->kind.raster()->pixels : nullptr);
        if (target == nullptr) return false;
        *target = *e.new_value;
        target->invalidate_cache();
        return true;
    }
    bool operator()(E::SetPixelStorage& e) {
        Layer* l = layer_at(doc, e.layer);
        if (l == nullptr) return false;
        Pixels* target = e.mask ? (l->mask ? &*l->mask : nullptr) : (l->kind.raster() ? &l->kind.raster()->pixels : nullptr);
        if (target == nullptr || target->native || e.new_value.size() != target->rgba.size()) return false;
        target->rgba = e.new_value;
        target->invalidate_cache();
        return true;
    }
    bool operator()(E::SetLayerContent& e) {
        return with_layer(doc, e.layer, [&](Layer& l) {
            l.kind = e.new_value->kind;
            if (auto* r = l.kind.raster()) r->pixels.invalidate_cache();
            l.mask = e.new_value->mask;
        });
    }
    bool operator()(E::AddGuide& e) {
        doc.guides.push_back(e.guide);
        return true;
    }
    bool operator()(E::RemoveGuide& e) {
        auto& guides = doc.guides;
        std::size_t at = guides.size();
        if (e.index < guides.size()) {
            at = e.index;
        } else {
            for (std::size_t i = guides.size(); i-- > 0;) {
                if (guides[i].vertical == e.guide.vertical && std::fabs(guides[i].pos - e.guide.pos) < 0.01f) {
                    at = i;
                    break;
                }
            }
            if (at == guides.size()) return false;
        }
        if (settle) {
            e.index = at;
            e.guide = guides[at];
        }
        guides.erase(guides.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    bool operator()(E::InsertGuide& e) {
        const std::size_t at = std::min<std::size_t>(e.index, doc.guides.size());
        doc.guides.insert(doc.guides.begin() + static_cast<std::ptrdiff_t>(at), e.guide);
        if (settle) e.index = at;
        return true;
    }
    bool operator()(E::SetGuides& e) {
        doc.guides = e.new_value;
        return true;
    }
    bool operator()(E::SetRuler& e) {
        doc.ruler = e.new_value;
        return true;
    }
    bool operator()(E::SetMotion& e) {
        doc.motion = *e.new_value;
        return true;
    }
    bool operator()(E::SetLayerFilters& e) {
        return with_layer(doc, e.layer, [&](Layer& l) { l.filters = e.new_value; });
    }
    bool operator()(E::SetShapeFilters& e) {
        return with_shape(doc, e.layer, e.object, [&](Shape& s) { s.filters = e.new_value; });
    }
    bool operator()(E::SetShapeProperties& e) {
        return with_shape(doc, e.layer, e.object, [&](Shape& s) {
            s.name = e.new_value.name;
            s.visible = e.new_value.visible;
            s.locked = e.new_value.locked;
        });
    }
    bool operator()(E::SetRasterTransform& e) {
        auto* r = raster_at(doc, e.layer);
        if (r == nullptr) return false;
        r->origin = e.new_value.origin;
        r->size = e.new_value.size;
        r->rotation = e.new_value.rotation;
        return true;
    }
    bool operator()(E::SetRasterShear& e) {
        auto* r = raster_at(doc, e.layer);
        if (r == nullptr) return false;
        r->shear = e.new_value;
        return true;
    }
    bool operator()(E::SetArtboards& e) {
        doc.artboards = e.new_value;
        return true;
    }
    bool operator()(E::SetCorners& e) {
        return with_shape(doc, e.layer, e.object, [&](Shape& s) {
            s.corners = e.new_corners;
            if (auto* rect = std::get_if<geom::Rect>(&s.geom.kind)) rect->radius = e.new_radius;
        });
    }
    bool operator()(E::SetShapeLayout& e) {
        return with_shape(doc, e.layer, e.object, [&](Shape& s) { s.layout = *e.new_value; });
    }
    bool operator()(E::ReplaceLayerShapes& e) {
        auto* vec = vector_at(doc, e.layer);
        if (vec == nullptr) return false;
        vec->shapes = e.new_value;
        return true;
    }
    bool operator()(E::SetLayoutTokens& e) {
        doc.layout_tokens = e.new_value;
        return true;
    }
    bool operator()(E::SetScreenExport& e) {
        doc.screen_export = *e.new_value;
        return true;
    }
    bool operator()(E::SetColorTag& e) {
        doc.color_tag = e.new_value;
        return true;
    }
    bool operator()(E::SetLinkedStyles& e) {
        doc.linked_styles = e.new_value;
        return true;
    }
    bool operator()(E::SetCloudLink& e) {
        doc.cloud = *e.new_value;
        return true;
    }
    bool operator()(E::SetComments& e) {
        doc.comments = e.new_value;
        return true;
    }
};

// ---------------------------------------------------------------------------------------
// Inverting

template <class T>
concept OldNew = requires(T t) {
    t.old_value;
    t.new_value;
};

struct Inverter {
    DocumentEdit operator()(OldNew auto&& e) {
        using std::swap;
        swap(e.old_value, e.new_value);
        return std::move(e);
    }
    DocumentEdit operator()(E::Batch&& e) {
        std::reverse(e.edits.begin(), e.edits.end());
        for (DocumentEdit& x : e.edits) x = std::move(x).inverse();
        return std::move(e);
    }
    DocumentEdit operator()(E::AddShape&& e) {
        std::vector<Shape> one;
        one.push_back(std::move(*e.shape));
        return E::RemoveShapes{e.layer, std::move(one)};
    }
    DocumentEdit operator()(E::AddShapes&& e) { return E::RemoveShapes{e.layer, std::move(e.shapes)}; }
    DocumentEdit operator()(E::RemoveShapes&& e) { return E::AddShapes{e.layer, std::move(e.shapes)}; }
    DocumentEdit operator()(E::SetShapeGeometry&& e) { return flip(std::move(e)); }
    DocumentEdit operator()(E::InsertLayer&& e) { return E::RemoveLayer{std::move(e.layer), e.index}; }
    DocumentEdit operator()(E::RemoveLayer&& e) { return E::InsertLayer{std::move(e.layer), e.index}; }
    DocumentEdit operator()(E::MoveLayer&& e) { return E::MoveLayer{e.to, e.from}; }
    DocumentEdit operator()(E::MoveShape&& e) { return E::MoveShape{e.layer, e.to, e.from}; }
    DocumentEdit operator()(E::MoveShapesToLayer&& e) {
        return E::MoveShapesToLayer{e.to_layer, e.to_position, e.from_layer, e.from_position, e.count};
    }
    DocumentEdit operator()(E::SetShapeGeometries&& e) {
        for (E::SetShapeGeometry& g : e.items) g = flip(std::move(g));
        return std::move(e);
    }
    DocumentEdit operator()(E::AddGuide&& e) { return E::RemoveGuide{E::kNoIndex, e.guide}; }
    DocumentEdit operator()(E::RemoveGuide&& e) { return E::InsertGuide{e.index, e.guide}; }
    DocumentEdit operator()(E::InsertGuide&& e) { return E::RemoveGuide{e.index, e.guide}; }
    DocumentEdit operator()(E::SetCorners&& e) {
        std::swap(e.old_corners, e.new_corners);
        std::swap(e.old_radius, e.new_radius);
        return std::move(e);
    }

    static E::SetShapeGeometry flip(E::SetShapeGeometry&& g) {
        std::swap(g.old_geom, g.new_geom);
        std::swap(g.old_rotation, g.new_rotation);
        return std::move(g);
    }
};

// ---------------------------------------------------------------------------------------
// Merging repeated changes

struct Absorber {
    const DocumentEdit& newer_edit;

    template <class K>
    const K* newer() const {
        return std::get_if<K>(&newer_edit.kind);
    }

    bool operator()(E::SetShapeStyle& o) const {
        const auto* n = newer<E::SetShapeStyle>();
        if (!n || n->layer != o.layer || n->object != o.object) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetShapeOpacity& o) const {
        const auto* n = newer<E::SetShapeOpacity>();
        if (!n || n->layer != o.layer || n->object != o.object) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetLayerProperties& o) const {
        const auto* n = newer<E::SetLayerProperties>();
        if (!n || n->layer != o.layer) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetMotion& o) const {
        const auto* n = newer<E::SetMotion>();
        if (!n) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetLayerFilters& o) const {
        const auto* n = newer<E::SetLayerFilters>();
        if (!n || n->layer != o.layer) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetShapeFilters& o) const {
        const auto* n = newer<E::SetShapeFilters>();
        if (!n || n->layer != o.layer || n->object != o.object) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetShapeProperties& o) const {
        const auto* n = newer<E::SetShapeProperties>();
        if (!n || n->layer != o.layer || n->object != o.object) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetRasterTransform& o) const {
        const auto* n = newer<E::SetRasterTransform>();
        if (!n || n->layer != o.layer) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetArtboards& o) const {
        const auto* n = newer<E::SetArtboards>();
        if (!n) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetCorners& o) const {
        const auto* n = newer<E::SetCorners>();
        if (!n || n->layer != o.layer || n->object != o.object) return false;
        o.new_corners = n->new_corners;
        o.new_radius = n->new_radius;
        return true;
    }
    bool operator()(E::SetShapeLayout& o) const {
        const auto* n = newer<E::SetShapeLayout>();
        if (!n || n->layer != o.layer || n->object != o.object) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetCloudLink& o) const {
        const auto* n = newer<E::SetCloudLink>();
        if (!n) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(E::SetComments& o) const {
        const auto* n = newer<E::SetComments>();
        if (!n) return false;
        o.new_value = n->new_value;
        return true;
    }
    bool operator()(auto&) const { return false; }
};

}  // namespace

DocumentEdit DocumentEdit::inverse() && {
    return std::visit([](auto&& k) { return Inverter{}(std::move(k)); }, std::move(kind));
}

bool DocumentEdit::absorb(DocumentEdit& older, const DocumentEdit& newer) {
    return std::visit(Absorber{newer}, older.kind);
}

void Document::apply_edit(const DocumentEdit& edit) {
    // Without settling the applier only reads the edit.
    std::visit(Applier{*this, false}, const_cast<DocumentEdit&>(edit).kind);
}

bool Document::apply_edit_exact(DocumentEdit& edit) { return std::visit(Applier{*this, true}, edit.kind); }

}  // namespace tsr
