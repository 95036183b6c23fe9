// Document checks: the layer tree here, then the checks of the parts other subsystems own.
#include <cmath>
#include <functional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "document/document.h"
#include "document/live_budget.h"
#include "document/mask_placement.h"

namespace tsr {

namespace {

using Result = std::expected<void, std::string>;

Result fail(std::string text) { return std::unexpected(std::move(text)); }

// ---- Artwork masks --------------------------------------------------------------------

// A layer, or a shape on a layer.
struct MaskNode {
    std::uint64_t layer = 0;
    std::optional<std::uint64_t> shape;
    bool operator==(const MaskNode&) const = default;
};
struct MaskNodeHash {
    std::size_t operator()(const MaskNode& n) const {
        const std::size_t h = std::hash<std::uint64_t>{}(n.layer);
        return n.shape ? h ^ (std::hash<std::uint64_t>{}(*n.shape) * 0x9E3779B97F4A7C15ull + 1) : h;
    }
};

bool finite(std::span<const float> v) {
    for (const float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

bool placement_ok(const ArtworkMask& m) {
    if (!finite(m.transform) || !finite(m.region_transform)) return false;
    if (m.region) {
        const float r[4] = {m.region->min.x, m.region->min.y, m.region->max.x, m.region->max.y};
        if (!finite(r)) return false;
    }
    return true;
}

Result validate_artwork_masks(const Document& doc) {
    constexpr const char* kCycle = "Artwork masks cannot contain themselves or form a cycle";
    // Where each shape lives now, so that a source whose stored layer is out of date still matches.
    std::unordered_map<std::uint64_t, std::uint64_t> holder;
    bool any = false;
    for (const Layer& layer : doc.layers) {
        any = any || !layer.artwork_masks.empty();
        if (const auto* vec = layer.kind.vector())
            for (const Shape& s : vec->shapes) {
                holder.try_emplace(s.id, layer.id);
                any = any || !s.artwork_masks.empty();
            }
    }
    if (!any) return {};
    auto source_node = [&](const MaskSource& src) {
        if (!src.shape) return MaskNode{src.layer, std::nullopt};
        auto it = holder.find(*src.shape);
        return MaskNode{it == holder.end() ? src.layer : it->second, src.shape};
    };

    std::unordered_map<MaskNode, std::vector<MaskNode>, MaskNodeHash> deps;
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
        const Layer& layer = doc.layers[i];
        const MaskNode self{layer.id, std::nullopt};
        auto& own = deps[self];
        auto add_base = [&](std::size_t index) {
            if (!doc.layers[index].clipped) return;
            if (auto base = doc.clipping_base(index)) own.push_back(MaskNode{doc.layers[*base].id, std::nullopt});
        };
        add_base(i);
        for (const std::size_t g : doc.ancestor_indices(i)) add_base(g);
        for (const ArtworkMask& m : layer.artwork_masks) deps[self].push_back(source_node(m.source));
        if (layer.parent) deps[MaskNode{*layer.parent, std::nullopt}].push_back(self);
        if (const auto* vec = layer.kind.vector()) {
            for (const Shape& s : vec->shapes) {
                const MaskNode node{layer.id, s.id};
                const MaskNode container = s.layout.parent ? MaskNode{layer.id, *s.layout.parent} : self;
                deps[container].push_back(node);
                for (const ArtworkMask& m : s.artwork_masks) deps[node].push_back(source_node(m.source));
            }
        }
        for (const ArtworkMask& m : layer.artwork_masks)
            if (!placement_ok(m)) return fail("Invalid artwork mask placement");
        if (const auto* vec = layer.kind.vector())
            for (const Shape& s : vec->shapes)
                for (const ArtworkMask& m : s.artwork_masks)
                    if (!placement_ok(m)) return fail("Invalid artwork mask placement");
    }

    std::unordered_set<MaskNode, MaskNodeHash> finished;
    std::unordered_set<MaskNode, MaskNodeHash> on_path;
    std::vector<MaskNode> path;
    // Iterative depth-first search: (node, next dependency to visit).
    for (const auto& [start, unused] : deps) {
        if (finished.contains(start)) continue;
        std::vector<std::pair<MaskNode, std::size_t>> stack{{start, 0}};
        on_path.insert(start);
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            auto it = deps.find(node);
            if (it != deps.end() && next < it->second.size()) {
                const MaskNode dep = it->second[next++];
                if (finished.contains(dep)) continue;
                if (stack.size() >= 64 || on_path.contains(dep)) return fail(kCycle);
                on_path.insert(dep);
                stack.emplace_back(dep, 0);
            } else {
                on_path.erase(node);
                finished.insert(node);
                stack.pop_back();
            }
        }
    }
    return {};
}

// ---- Layout ---------------------------------------------------------------------------

Result validate_grid_placements(const Document& doc) {
    auto fits = [](const std::optional<std::uint32_t>& anchor, std::uint32_t span) {
        if (span < 1 || span > 1024) return false;
        return !anchor || (*anchor <= 1023 && std::uint64_t{*anchor} + span <= 1024);
    };
    for (const Layer& layer : doc.layers) {
        const auto* vec = layer.kind.vector();
        if (vec == nullptr) continue;
        for (const Shape& s : vec->shapes) {
            const GridPlacement& g = s.layout.grid;
            if (!fits(g.column, g.column_span) || !fits(g.row, g.row_span))
                return fail("Grid anchors must be 0–1023 and spans must fit within 1024 tracks");
        }
    }
    return {};
}

Result validate_token_bindings(const Document& doc) {
    std::unordered_map<std::uint64_t, const DesignToken*> tokens;
    for (const DesignToken& t : doc.layout_tokens) tokens.try_emplace(t.id, &t);
    for (const Layer& layer : doc.layers) {
        const auto* vec = layer.kind.vector();
        if (vec == nullptr) continue;
        for (const Shape& s : vec->shapes) {
            const TokenBindings& b = s.layout.tokens;
            const struct {
                const std::optional<std::uint64_t>& id;
                bool wants_color;
                const char* label;
            } slots[] = {{b.fill, true, "Fill"},
                         {b.stroke, true, "Stroke"},
                         {b.gap, false, "Gap"},
                         {b.padding, false, "Padding"},
                         {b.radius, false, "Corners"}};
            for (const auto& slot : slots) {
                if (!slot.id) continue;
                auto it = tokens.find(*slot.id);
                if (it == tokens.end()) return fail(s.name + " references a missing design variable");
                const bool is_color = std::holds_alternative<Rgba>(it->second->value.v);
                if (is_color != slot.wants_color)
                    return fail(s.name + " cannot use " + it->second->name + " for " + slot.label);
            }
        }
    }
    return {};
}

// ---- Channels -------------------------------------------------------------------------

// Decodes one UTF-8 scalar value; false on a malformed sequence.
bool next_scalar(std::string_view s, std::size_t& i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        c = c << 6 | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
    out = c;
    return true;
}

bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool channel_name_ok(std::string_view name) {
    std::size_t count = 0;
    bool visible = false;
    for (std::size_t i = 0; i < name.size();) {
        char32_t c;
        if (!next_scalar(name, i, c)) return false;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        visible = visible || !unicode_space(c);
        ++count;
    }
    return visible && count <= 64;
}

bool placement_invertible(const std::array<float, 6>& t) {
    // Stored as (sx, ky, kx, sy, tx, ty).
    const float sx = t[0], ky = t[1], kx = t[2], sy = t[3], tx = t[4], ty = t[5];
    if (!finite(t)) return false;
    const double det = double{sx} * sy - double{kx} * ky;
    if (det == 0) return false;
    std::array<float, 6> inv;
    if (sx == 1 && sy == 1 && kx == 0 && ky == 0) {
        inv = {1, 0, 0, 1, -tx, -ty};
    } else if (kx == 0 && ky == 0) {
        inv = {1 / sx, 0, 0, 1 / sy, -tx / sx, -ty / sy};
    } else {
        if (std::fabs(static_cast<float>(det)) <= 1.4551915e-11f) return false;
        const double r = 1.0 / det;
        inv = {static_cast<float>(sy * r), static_cast<float>(-ky * r), static_cast<float>(-kx * r),
               static_cast<float>(sx * r), static_cast<float>((double{kx} * ty - double{sy} * tx) * r),
               static_cast<float>((double{ky} * tx - double{sx} * ty) * r)};
    }
    return finite(inv);
}

Result validate_plane(const Plane& p) {
    if (p.width == 0 || p.height == 0) return fail("Pixel dimensions must be positive");
    const std::uint64_t cells = std::uint64_t{p.width} * p.height;
    if (cells >= (std::uint64_t{1} << 61)) return fail("Pixel dimensions overflow addressable memory");
    if (p.samples->size() != cells) return fail("Channel dimensions do not match its samples");
    if (!placement_invertible(p.transform)) return fail("Channel placement must be finite and invertible");
    return {};
}

Result validate_channel_list(std::span<const Channel> channels) {
    std::unordered_set<std::uint64_t> seen;
    for (const Channel& c : channels) {
        if (c.id == 0 || !seen.insert(c.id).second) return fail("Saved channel IDs must be unique and nonzero");
        if (!channel_name_ok(c.name)) return fail("Channel names need 1–64 printable characters");
        if (auto ok = validate_plane(c.plane); !ok) return ok;
        if (c.spot) {
            const float v[4] = {c.spot->ink[0], c.spot->ink[1], c.spot->ink[2], c.spot->solidity};
            for (const float x : v)
                if (!(x >= 0 && x <= 1)) return fail("Spot ink color and solidity must be between 0 and 1");
        }
    }
    return {};
}

Result validate_quick_mask_header(const QuickMask& q, std::span<const Channel> saved) {
    if (auto ok = validate_channel_list(std::span(&q.channel, 1)); !ok) return ok;
    for (const Channel& c : saved)
        if (c.id == q.channel.id) return fail("Quick Mask and saved channel IDs must be distinct");
    if (!(q.options.opacity >= 0 && q.options.opacity <= 1))
        return fail("Quick Mask opacity must be between zero and one");
    return {};
}

// ---- Components -----------------------------------------------------------------------

// A property name is usable when something is left after trimming white space, and at most
// 120 characters long as stored.
bool property_name_ok(std::string_view name) {
    std::size_t count = 0;
    bool visible = false;
    for (std::size_t i = 0; i < name.size();) {
        char32_t c;
        if (!next_scalar(name, i, c)) return false;
        visible = visible || !unicode_space(c);
        ++count;
    }
    return visible && count <= 120;
}

Result validate_main(const component_binding::Main& main) {
    if (main.properties.size() > 256) return fail("A component can expose at most 256 properties");
    std::unordered_set<std::uint64_t> ids;
    std::unordered_set<std::string_view> names;
    std::set<std::pair<std::uint64_t, ComponentPropertyKind>> fields;
    for (const ComponentProperty& p : main.properties) {
        if (!property_name_ok(p.name) || !ids.insert(p.id).second || !names.insert(p.name).second ||
            !fields.emplace(p.slot, p.kind).second)
            return fail("Component properties need unique IDs, names and valid field bindings");
    }
    return {};
}

}  // namespace

Result artwork_mask::validate(const Document& document) { return validate_artwork_masks(document); }

Result Document::validate() const {
    std::unordered_map<std::uint64_t, std::size_t> index_of;
    index_of.reserve(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) index_of.emplace(layers[i].id, i);
    if (index_of.size() < layers.size()) return fail("Duplicate layer identifiers");

    for (const Layer& layer : layers) {
        std::unordered_set<std::uint64_t> chain{layer.id};
        const Layer* current = &layer;
        while (current->parent) {
            const std::uint64_t p = *current->parent;
            if (!chain.insert(p).second || chain.size() >= 65)
                return fail("Invalid or overly deep layer group hierarchy");
            auto it = index_of.find(p);
            if (it == index_of.end() || !layers[it->second].is_group) return fail("Missing layer group");
            current = &layers[it->second];
        }
    }

    if (auto ok = validate_artwork_masks(*this); !ok) return ok;
    if (auto ok = validate_grid_placements(*this); !ok) return ok;
    if (auto ok = validate_token_bindings(*this); !ok) return ok;
    if (auto ok = layout_components::validate_component_bindings(layers); !ok) return ok;
    if (auto ok = validate_channel_list(saved_channels); !ok) return ok;
    if (quick_mask)
        if (auto ok = validate_quick_mask_header(*quick_mask, saved_channels); !ok) return ok;
    if (auto ok = screen_export.validate(); !ok) return ok;
    return {};
}

Result Document::validate_source_attachments() const {
    std::uint64_t total = 0;
    std::unordered_set<std::string> ids;
    for (const SourceAttachment& s : sources) {
        if (auto ok = s.verify(); !ok) return ok;
        const std::uint64_t n = s.data->size();
        if (total + n < total || total + n > source_attachment::kMaxBytes) return fail("Retained sources exceed 512 MiB");
        total += n;
        if (!ids.insert(s.id).second) return fail("Duplicate retained source UUID");
    }
    for (const Layer& layer : layers) {
        if (layer.source_attachment && !ids.contains(*layer.source_attachment))
            return fail("Layer " + layer.name + " references a missing original source");
    }
    if (collaboration)
        if (auto ok = collaboration::check_live_pixel_budget(*collaboration); !ok) return ok;
    return {};
}

namespace layout_components {
Result validate_component_bindings(std::span<const Layer> layers) {
    for (const Layer& layer : layers) {
        const auto* vec = layer.kind.vector();
        if (vec == nullptr) continue;
        for (const Shape& s : vec->shapes) {
            if (!s.layout.component) continue;
            if (const auto* inst = std::get_if<component_binding::Instance>(&s.layout.component->v)) {
                for (const InstanceNode& node : inst->nodes)
                    if (node.baseline->layout.component)
                        return fail("Instance baselines cannot contain component bindings");
            } else if (auto ok = validate_main(std::get<component_binding::Main>(s.layout.component->v)); !ok) {
                return ok;
            }
        }
    }
    return {};
}
}  // namespace layout_components

std::string Document::add_source_attachment(SourceAttachment source) {
    for (const SourceAttachment& s : sources)
        if (s.id == source.id) return source.id;
    std::string id = source.id;
    sources.push_back(std::move(source));
    return id;
}

}  // namespace tsr
