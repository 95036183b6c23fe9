#pragma once
// Small documents built in memory for compositor tests.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "compositor/compositor.h"
#include "document/document.h"
#include "raster/pixmap.h"

namespace tsr::test {

struct Rgba {
    std::uint8_t r, g, b, a;
};

inline Layer solid_raster_layer(std::string name, std::uint32_t w, std::uint32_t h, Rgba c) {
    Layer layer = Layer::with_name(std::move(name));
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
    layer.kind.v = LayerKind::Raster{.pixels = *Pixels::from_rgba_vec(w, h, std::move(bytes))};
    return layer;
}

inline Layer raster_layer(std::string name, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> bytes) {
    Layer layer = Layer::with_name(std::move(name));
    layer.kind.v = LayerKind::Raster{.pixels = *Pixels::from_rgba_vec(w, h, std::move(bytes))};
    return layer;
}

// `leaf` inside `levels` nested groups; returns the outermost group's index.
inline std::size_t nest_in_groups(Document& doc, Layer leaf, int levels) {
    const std::size_t first = doc.layers.size();
    std::optional<std::uint64_t> parent;
    for (int i = 0; i < levels; ++i) {
        Layer g = Layer::with_name("group");
        g.is_group = true;
        g.parent = parent;
        parent = g.id;
        doc.layers.push_back(g);
    }
    leaf.parent = parent;
    doc.layers.push_back(std::move(leaf));
    return first;
}

inline Document empty_document(float w, float h) {
    Document doc;
    doc.width = w;
    doc.height = h;
    return doc;
}

inline raster::Pixmap transparent_pixmap(std::uint32_t w, std::uint32_t h) {
    return std::move(*raster::Pixmap::create(w, h));
}

// The layer stack rendered onto a transparent target of w x h, or onto a copy of `backdrop`.
inline std::expected<raster::Pixmap, std::string> render_stack(const Document& doc, std::uint32_t w, std::uint32_t h,
                                                               const raster::Pixmap* backdrop = nullptr) {
    auto target = backdrop ? *backdrop->clone() : transparent_pixmap(w, h);
    if (auto done = compositor::render_layer_stack(target, doc, {}, {}, false, 0, {}); !done)
        return std::unexpected(done.error());
    return target;
}

}  // namespace tsr::test
