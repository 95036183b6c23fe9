#include "compositor/svg_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "compositor/shapes.h"
#include "document/document.h"
#include "filter/appearance.h"
#include "svg/render.h"
#include "xml/xml.h"

namespace tsr::svg_effects {

namespace {

constexpr int kMaxPasses = 64;

bool near(float v, float target) { return std::fabs(v - target) <= 0.00001f; }

// No overrides and no movement: the shape is written as it stands.
bool is_neutral(const compositor::LayerDisplayState& s) {
    return !s.opacity_override && !s.stroke_progress && !s.fill_progress && !s.gradient_angle_change &&
           !s.stroke_width_change && !s.dash_length_change && !s.dash_gap_change && !s.dash_offset_change &&
           !s.fill_color_override && near(s.offset_x, 0) && near(s.offset_y, 0) && near(s.rotation, 0) &&
           near(s.scale, 1) && near(s.scale_x, 1) && near(s.scale_y, 1);
}

// The layer an artwork mask entry names: the layer itself, or the first layer holding its shape.
std::optional<std::uint64_t> mask_layer(const Document& d, const ArtworkMask& mask) {
    for (const Layer& l : d.layers) {
        if (mask.source.shape) {
            if (l.find_shape(*mask.source.shape)) return l.id;
        } else if (l.id == mask.source.layer) {
            return l.id;
        }
    }
    return std::nullopt;
}

bool blends(BlendMode mode) { return mode != BlendMode::Normal; }

// A layer-style effect of an enabled stack that blends in a mode other than Normal.
bool styles_blend(const FilterStack& stack) {
    if (!stack.enabled) return false;
    return std::any_of(stack.items.begin(), stack.items.end(), [](const Fx& fx) {
        if (!filter::is_layer_style(fx)) return false;
        return std::visit(
            [](const auto& e) {
                if constexpr (requires { e.blend; })
                    return blends(e.blend);
                else
                    return false;
            },
            fx.v);
    });
}

bool anything_blends(const Document& scratch) {
    for (const Layer& l : scratch.layers) {
        if (blends(l.blend) || styles_blend(l.filters)) return true;
        if (const auto* v = l.kind.vector())
            for (const Shape& s : v->shapes)
                if (blends(s.blend) || styles_blend(s.filters)) return true;
    }
    return false;
}

}  // namespace

std::map<std::uint64_t, svg::LayerDisplayState> svg_display_states(const compositor::DisplayStateMap& states) {
    std::map<std::uint64_t, svg::LayerDisplayState> out;
    for (const auto& [id, s] : states) {
        svg::LayerDisplayState o;
        o.offset = {s.offset_x, s.offset_y};
        o.rotation = s.rotation * 180.0f / std::numbers::pi_v<float>;
        // The writer scales uniformly; unequal axis scales keep their mean area.
        o.scale = s.scale * std::sqrt(std::fabs(s.scale_x * s.scale_y));
        o.opacity = s.opacity_override.value_or(1.0f);
        out.emplace(id, o);
    }
    return out;
}

std::vector<IsolationRewrite> isolation_rewrites(const xml::Document& markup) {
    constexpr std::string_view kIsolate = "isolation:isolate", kAuto = "isolation:auto";
    std::vector<IsolationRewrite> out;
    const std::string_view text = markup.source();
    for (const xml::Node n : markup.nodes()) {
        if (!n.is_element()) continue;
        std::optional<xml::Attribute> id, style;
        for (const xml::Attribute a : n.attributes()) {
            if (!id && a.qualified_name() == "id") id = a;
            if (!style && a.qualified_name() == "style") style = a;
        }
        if (!id) continue;
        const std::string_view v = id->value();
        if (v.size() < 10 || !v.starts_with("tsr-layer-")) continue;
        if (!style || style->value().find(kIsolate) == std::string_view::npos) continue;
        // Replaced in the raw text so that any escapes in the value stay as written.
        const xml::Range r = style->value_range();
        std::string value(text.substr(r.start, r.size()));
        for (std::size_t at = value.find(kIsolate); at != std::string::npos; at = value.find(kIsolate, at + kAuto.size()))
            value.replace(at, kIsolate.size(), kAuto);
        out.push_back({r.start, r.end, std::move(value)});
    }
    return out;
}

std::expected<std::string, std::string> effect_markup(const Document& document, std::size_t group_index, bool animate,
                                                      float time, const compositor::DisplayStateMap* states) {
    if (group_index >= document.layers.size()) return std::unexpected(std::string(kMissingGroup));
    const Layer& group = document.layers[group_index];

    // 1. The group, everything inside it and the layers their artwork masks name.
    std::unordered_set<std::uint64_t> collected{group.id};
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool added = false;
        auto add = [&](std::uint64_t id) { added = collected.insert(id).second || added; };
        for (std::size_t i = 0; i < document.layers.size(); ++i) {
            const Layer& l = document.layers[i];
            if (l.parent && collected.contains(*l.parent)) add(l.id);
            if (!collected.contains(l.id)) continue;
            if (i != group_index)
                for (const ArtworkMask& m : l.artwork_masks)
                    if (auto id = mask_layer(document, m)) add(*id);
            if (const auto* v = l.kind.vector())
                for (const Shape& s : v->shapes)
                    for (const ArtworkMask& m : s.artwork_masks)
                        if (auto id = mask_layer(document, m)) add(*id);
        }
        if (!added) break;
    }

    // 2. The scratch document.
    // Built field by field rather than as a new document: this runs on every frame that shows the
    // group, and a new document would draw fresh object ids, which the id registry keeps for good.
    Document scratch;
    scratch.name = "SVG effect source";
    scratch.dpi = document.dpi;
    scratch.bleed = 36;
    Artboard board;
    board.name = "Artboard 1";
    board.size = {1, 1};
    scratch.artboards = {board};
    scratch.width = document.width;
    scratch.height = document.height;
    for (const Layer& l : document.layers)
        if (collected.contains(l.id)) scratch.layers.push_back(l);

    std::map<std::uint64_t, svg::LayerDisplayState> poses;
    for (Layer& l : scratch.layers) {
        if (l.parent && !collected.contains(*l.parent)) l.parent.reset();
        if (l.id == group.id) {
            // Its caller applies the group's own opacity, blend, effects and masks once.
            l.parent.reset();
            l.opacity = 1;
            l.fill_opacity = 1;
            l.blend = BlendMode::Normal;
            l.blend_interior = false;
            l.clipped = false;
            l.filters = FilterStack{};
            l.mask.reset();
            l.artwork_masks.clear();
        }
        if (auto* v = l.kind.vector()) {
            for (Shape& s : v->shapes) {
                const auto state = compositor::object_display_state(s.id, animate, document, states, time);
                if (!state || is_neutral(*state)) continue;
                compositor::apply_display_state_to_shape(s, *state);
                if (state->opacity_override) s.opacity = *state->opacity_override;
                compositor::DisplayStateMap one{{s.id, *state}};
                poses.merge(svg_display_states(one));
            }
        }
    }

    // 3. Markup; layer groups lose their isolation when nothing inside blends.
    auto markup = svg::scene_svg_markup(scratch, poses);
    if (!markup) return std::unexpected(markup.error());
    if (!anything_blends(scratch)) {
        auto parsed = xml::Document::parse(*markup);
        if (!parsed) return std::unexpected(parsed.error().message);
        auto rewrites = isolation_rewrites(*parsed);
        std::sort(rewrites.begin(), rewrites.end(),
                  [](const IsolationRewrite& a, const IsolationRewrite& b) { return a.start > b.start; });
        std::string text = *markup;
        for (const IsolationRewrite& r : rewrites) text.replace(r.start, r.end - r.start, r.value);
        *markup = std::move(text);
    }
    return markup;
}

std::expected<std::shared_ptr<const svg::RenderTree>, std::string> effect_scene(const Document& document,
                                                                               std::size_t group_index, bool animate,
                                                                               float time,
                                                                               const compositor::DisplayStateMap* states) {
    auto markup = effect_markup(document, group_index, animate, time, states);
    if (!markup) return std::unexpected(std::move(markup.error()));
    return svg::build_svg_with_assets(*markup);
}

}  // namespace tsr::svg_effects
