#include "layout_export/isolated_frame.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/descendants.h"
#include "document/mask_placement.h"

namespace tsr::layout_export {

namespace {

constexpr const char* kSelectFrame = "Select a frame to export";
constexpr const char* kClipping =
    "LayerClippingUnsupported: isolated frame export cannot retain its external clipping base yet. Export the "
    "complete PNG/TIFF canvas or save .tsr.";
constexpr const char* kBadSize = "Frame dimensions must be finite and positive";
constexpr const char* kSourceRemoved = "The frame's mask source was removed";
constexpr const char* kInvalidSourceLayer = "Invalid mask source layer";
constexpr std::size_t kMaxGroupLevels = 64;

std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

// max(hi − lo, 0), a NaN difference counting as 0.
float extent(float lo, float hi) {
    const float d = hi - lo;
    return d > 0 ? d : 0;
}

Pt moved(Pt p, Pt by) { return {p.x + by.x, p.y + by.y}; }

void add_sources(std::deque<MaskSource>& work, const std::vector<ArtworkMask>& masks) {
    for (const ArtworkMask& m : masks) work.push_back(m.source);
}

// What the masks need of one source layer.
struct Needed {
    bool whole = false;
    std::unordered_set<std::uint64_t> shapes;
};

std::optional<std::size_t> layer_holding_shape(const Document& doc, std::uint64_t shape_id) {
    for (std::size_t i = 0; i < doc.layers.size(); ++i)
        if (doc.layers[i].is_vector() && doc.layers[i].find_shape(shape_id)) return i;
    return std::nullopt;
}

std::optional<std::size_t> layer_with_id(const Document& doc, std::uint64_t id) {
    for (std::size_t i = 0; i < doc.layers.size(); ++i)
        if (doc.layers[i].id == id) return i;
    return std::nullopt;
}

// Whether the layer's chain of parent groups reaches `group` within the level limit.
bool inside_group(const Document& doc, std::size_t index, std::uint64_t group) {
    std::optional<std::uint64_t> parent = doc.layers[index].parent;
    for (std::size_t level = 0; parent && level < kMaxGroupLevels; ++level) {
        if (*parent == group) return true;
        const auto p = layer_with_id(doc, *parent);
        if (!p) return false;
        parent = doc.layers[*p].parent;
    }
    return false;
}

void keep_bound_tokens(Document& doc, const Document& source) {
    std::unordered_set<std::uint64_t> bound;
    for (const Layer& layer : doc.layers)
        if (const auto* vec = layer.kind.vector())
            for (const Shape& s : vec->shapes) {
                const TokenBindings& t = s.layout.tokens;
                for (const auto& id : {t.fill, t.stroke, t.gap, t.padding, t.radius})
                    if (id) bound.insert(*id);
            }
    doc.layout_tokens.clear();
    for (const DesignToken& token : source.layout_tokens)
        if (bound.contains(token.id)) doc.layout_tokens.push_back(token);
}

}  // namespace

std::expected<Document, std::string> export_isolated_frame(const Document& source, std::size_t layer_index,
                                                           std::uint64_t frame_id) {
    if (layer_index >= source.layers.size() || !source.layers[layer_index].is_vector()) return fail(kSelectFrame);
    const Shape* frame = source.layers[layer_index].find_shape(frame_id);
    if (frame == nullptr || !frame->layout.frame) return fail(kSelectFrame);

    const std::vector<std::size_t> ancestors = source.ancestor_indices(layer_index);
    std::vector<std::size_t> chain{layer_index};
    chain.insert(chain.end(), ancestors.begin(), ancestors.end());
    for (const std::size_t i : chain)
        if (i > 0 && source.layers[i].clipped && source.clipping_base(i)) return fail(kClipping);

    const Bounds box = frame->bounds();
    const float width = extent(box.min.x, box.max.x);
    const float height = extent(box.min.y, box.max.y);
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) return fail(kBadSize);
    const Pt offset{-box.min.x, -box.min.y};

    std::unordered_set<std::uint64_t> kept_shapes{frame_id};
    for (const std::uint64_t id : document::collect_descendant_shape_ids(source, layer_index, frame_id))
        kept_shapes.insert(id);
    const std::set<std::size_t> kept_layers(chain.begin(), chain.end());

    // A new named document at the source's resolution; its size, artboards and layers are replaced.
    Document doc = Document::create(frame->name, false, 1, false, 1, 1, source.dpi, false);
    doc.width = std::max(width, 1.0f);
    doc.height = std::max(height, 1.0f);
    doc.transparent = true;
    doc.artboards = document::default_artboards(1, doc.width, doc.height);

    std::vector<Layer> layers;
    for (const std::size_t i : kept_layers) {
        Layer layer = source.layers[i];
        if (auto* vec = layer.kind.vector()) {
            if (i == layer_index)
                std::erase_if(vec->shapes, [&](const Shape& s) { return !kept_shapes.contains(s.id); });
            else
                vec->shapes.clear();
            for (Shape& s : vec->shapes) {
                s.geom.translate(offset.x, offset.y);
                if (s.id == frame_id) s.layout.parent.reset();
            }
        }
        layer.mask_origin = moved(layer.mask_origin, offset);
        layers.push_back(std::move(layer));
    }
    doc.layers = std::move(layers);

    if (auto ok = bring_mask_sources(doc, source, offset); !ok) return std::unexpected(std::move(ok.error()));
    keep_bound_tokens(doc, source);
    return doc;
}

std::expected<void, std::string> bring_mask_sources(Document& isolated, const Document& source, Pt offset) {
    const std::vector<MaskSource> named = artwork_mask::mask_source_ids(isolated);
    if (named.empty()) return {};

    // Resolve the references; the masks of what they bring add further ones.
    std::map<std::size_t, Needed> needed;
    std::deque<MaskSource> work(named.begin(), named.end());
    std::set<std::pair<bool, std::uint64_t>> resolved;
    while (!work.empty()) {
        const MaskSource ref = work.front();
        work.pop_front();
        if (!resolved.insert({ref.shape.has_value(), ref.shape.value_or(ref.layer)}).second) continue;
        if (ref.shape) {
            const auto li = layer_holding_shape(source, *ref.shape);
            if (!li) return fail(kSourceRemoved);
            Needed& need = needed[*li];
            std::vector<std::uint64_t> ids{*ref.shape};
            const auto inside = document::collect_descendant_shape_ids(source, *li, *ref.shape);
            ids.insert(ids.end(), inside.begin(), inside.end());
            for (const std::uint64_t id : ids) {
                need.shapes.insert(id);
                if (const Shape* s = source.layers[*li].find_shape(id)) add_sources(work, s->artwork_masks);
            }
        } else {
            const auto li = layer_with_id(source, ref.layer);
            if (!li) return fail(kSourceRemoved);
            for (std::size_t i = 0; i < source.layers.size(); ++i) {
                if (i != *li && !inside_group(source, i, ref.layer)) continue;
                needed[i].whole = true;
                const Layer& layer = source.layers[i];
                add_sources(work, layer.artwork_masks);
                if (const auto* vec = layer.kind.vector())
                    for (const Shape& s : vec->shapes) add_sources(work, s.artwork_masks);
            }
        }
    }

    std::unordered_set<std::uint64_t> appended;
    for (const auto& [si, need] : needed) {
        const Layer& src = source.layers[si];
        auto dest_it = std::find_if(isolated.layers.begin(), isolated.layers.end(),
                                    [&](const Layer& l) { return l.id == src.id; });
        if (dest_it == isolated.layers.end()) {
            Layer layer;
            if (need.whole) {
                layer = src;
                layer.kind.v = LayerKind::Vector{};
                layer.mask_origin = moved(layer.mask_origin, offset);
            } else {
                layer = Layer::with_name(src.name);
                layer.id = src.id;
                layer.parent = src.parent;
                layer.is_group = src.is_group;
            }
            appended.insert(layer.id);
            isolated.layers.push_back(std::move(layer));
            dest_it = std::prev(isolated.layers.end());
        }
        Layer& dest = *dest_it;
        if (const auto* from = src.kind.vector()) {
            auto* into = dest.kind.vector();
            if (into == nullptr) return fail(kInvalidSourceLayer);
            for (const Shape& s : from->shapes) {
                if (!need.whole && !need.shapes.contains(s.id)) continue;
                if (dest.find_shape(s.id)) continue;
                Shape copy = s;
                copy.geom.translate(offset.x, offset.y);
                into->shapes.push_back(std::move(copy));
            }
        } else if (const auto* raster = src.kind.raster(); raster && need.whole) {
            LayerKind::Raster pixels = *raster;
            pixels.origin = moved(pixels.origin, offset);
            dest.kind.v = std::move(pixels);
        }
    }

    // A brought layer keeps its group only when that group came along; a link to a group the
    // document does not hold would make it invalid.
    std::unordered_set<std::uint64_t> present;
    for (const Layer& l : isolated.layers) present.insert(l.id);
    for (Layer& l : isolated.layers)
        if (appended.contains(l.id) && l.parent && !present.contains(*l.parent)) l.parent.reset();

    placement::IdMap layer_ids;
    placement::IdMap shape_ids;
    for (const Layer& l : isolated.layers) {
        layer_ids.emplace(l.id, l.id);
        if (const auto* vec = l.kind.vector())
            for (const Shape& s : vec->shapes) shape_ids.emplace(s.id, s.id);
    }
    const std::array<float, 6> by{1, 0, 0, 1, offset.x, offset.y};
    for (Layer& l : isolated.layers) {
        for (ArtworkMask& m : l.artwork_masks) placement::remap_ids(m, layer_ids, shape_ids, by);
        if (auto* vec = l.kind.vector())
            for (Shape& s : vec->shapes)
                for (ArtworkMask& m : s.artwork_masks) placement::remap_ids(m, layer_ids, shape_ids, by);
    }
    return artwork_mask::validate(isolated);
}

}  // namespace tsr::layout_export
