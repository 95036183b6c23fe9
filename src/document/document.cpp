#include "document/document.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "document/object_id.h"

namespace tsr {

namespace {

constexpr float kArtboardGap = 48;

// The page settings every new document starts from, before layers and artboards.
Document page_defaults(std::string name, float width, float height, float dpi) {
    Document doc;
    doc.name = std::move(name);
    doc.width = width;
    doc.height = height;
    doc.dpi = dpi;
    doc.bleed = 36;
    return doc;
}

bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

Document::Document() = default;
Document::Document(const Document&) = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(const Document&) = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;
bool operator==(const Document& a, const Document& b) = default;

// Composition holds its document in a box; its members need the whole Document.
Composition::Composition() = default;
Composition::Composition(const Composition&) = default;
Composition::Composition(Composition&&) noexcept = default;
Composition& Composition::operator=(const Composition&) = default;
Composition& Composition::operator=(Composition&&) noexcept = default;
Composition::~Composition() = default;

bool operator==(const Composition& a, const Composition& b) {
    return a.id == b.id && a.name == b.name && a.document == b.document && a.start == b.start && a.end == b.end &&
           a.source_start == b.source_start && a.time_remap == b.time_remap && a.speed == b.speed &&
           a.looped == b.looped && a.position == b.position && a.anchor == b.anchor && a.scale == b.scale &&
           a.rotation == b.rotation && a.opacity == b.opacity && a.visible == b.visible;
}

namespace motion {

void remove_tracks_for_objects(Motion& motion, const std::vector<std::uint64_t>& ids) {
    if (ids.empty()) return;
    const std::unordered_set<std::uint64_t> gone(ids.begin(), ids.end());
    std::erase_if(motion.tracks, [&](const Track& t) { return gone.contains(t.shape); });
    std::erase_if(motion.expressions, [&](const Expression& e) { return gone.contains(e.shape); });
}

}  // namespace motion

Artboard Artboard::new_numbered(std::uint32_t index, float x, float y, float width, float height) {
    Artboard a;
    a.id = document::next_object_id();
    a.name = "Artboard " + std::to_string(std::uint64_t{index} + 1);
    a.origin = {x, y};
    a.size = {width, height};
    return a;
}

namespace document {

std::vector<Artboard> default_artboards(std::uint32_t count, float width, float height) {
    std::vector<Artboard> boards;
    boards.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        boards.push_back(Artboard::new_numbered(i, static_cast<float>(i) * (width + kArtboardGap), 0, width, height));
    return boards;
}

}  // namespace document

Document Document::create(std::string name, bool transparent, std::uint32_t artboard_count, bool show_bleed,
                          float width, float height, float dpi, bool show_safe) {
    const float w = std::max(width, 1.0f);
    const float h = std::max(height, 1.0f);
    const std::uint32_t n = std::max<std::uint32_t>(artboard_count, 1);

    Document doc = page_defaults(std::move(name), w, h, dpi);
    doc.artboards = document::default_artboards(n, w, h);
    if (n >= 2) doc.width = w * static_cast<float>(n) + static_cast<float>(n - 1) * kArtboardGap;

    Layer background = Layer::with_name("Background");
    if (!transparent) {
        Style white;
        white.fill.v = Rgba{255, 255, 255, 255};
        Shape page = Shape::create(Geom{geom::Rect{{0, 0}, {doc.width, doc.height}, 0}}, std::move(white));
        background.kind.v = LayerKind::Vector{{std::move(page)}};
    }
    doc.layers.push_back(std::move(background));
    doc.layers.push_back(Layer::with_name("Layer 1"));

    if (show_bleed) {
        doc.guides = {{true, -36}, {true, doc.width + 36}, {false, -36}, {false, doc.height + 36}};
    }
    doc.transparent = transparent;
    doc.show_bleed = show_bleed;
    doc.show_safe = show_safe;
    return doc;
}

Document Document::vector_structure_copy() const {
    Document copy = page_defaults(name, 1, 1, dpi);
    copy.color = color;
    copy.width = width;
    copy.height = height;
    copy.artboards = artboards;
    copy.artboardless = artboardless;
    copy.workspace = workspace;
    copy.layout_tokens = layout_tokens;
    copy.text_wrap_above_only = text_wrap_above_only;
    copy.publishing = publishing;
    copy.screen_export = screen_export;
    copy.saved_channels = saved_channels;
    copy.layers.reserve(layers.size());
    for (const Layer& src : layers) {
        Layer layer;
        layer.id = src.id;
        layer.name = src.name;
        layer.parent = src.parent;
        layer.is_group = src.is_group;
        layer.visible = src.visible;
        layer.locked = src.locked;
        layer.opacity = src.opacity;
        layer.blend = src.blend;
        layer.artwork_masks = src.artwork_masks;
        layer.text_wrap = src.text_wrap;
        if (const auto* vec = src.kind.vector()) layer.kind.v = *vec;
        copy.layers.push_back(std::move(layer));
    }
    return copy;
}

std::expected<void, std::string> Document::register_object_ids() {
    std::uint64_t largest = 0;
    auto reg = [&](std::uint64_t id) {
        document::register_object_id(id);
        largest = std::max(largest, id);
    };
    for (const Layer& layer : layers) {
        reg(layer.id);
        if (const auto* vec = layer.kind.vector())
            for (const Shape& s : vec->shapes) reg(s.id);
    }
    for (const Artboard& a : artboards) reg(a.id);
    for (const CommentPin& c : comments) reg(c.id);
    for (const DesignToken& t : layout_tokens) reg(t.id);
    for (const Channel& c : saved_channels) reg(c.id);
    for (const ExportAsset& a : screen_export.assets) reg(a.id);
    for (const ExportRow& r : screen_export.rows) reg(r.id);
    if (largest >= 18'446'744'073'709'351'615ull)
        return std::unexpected(std::string("The document contains invalid object IDs"));
    document::register_object_id(largest);
    normalize_artboards();
    return {};
}

void Document::normalize_artboards() {
    const bool all_degenerate = !artboards.empty() && std::all_of(artboards.begin(), artboards.end(), [](const Artboard& a) {
        return a.size.x < 1 && a.size.y < 1;
    });
    if (all_degenerate) {
        const auto n = static_cast<std::uint32_t>(artboards.size());
        const float w = n == 1 ? std::max(width, 1.0f)
                               : std::max((width - kArtboardGap * static_cast<float>(n - 1)) / static_cast<float>(n), 1.0f);
        artboards = document::default_artboards(n, w, std::max(height, 1.0f));
    }
    for (std::size_t i = 0; i < artboards.size(); ++i) {
        Artboard& a = artboards[i];
        if (a.id == 0) a.id = document::next_object_id();
        if (blank(a.name)) a.name = "Artboard " + std::to_string(i + 1);
    }
    if (artboards.empty() && !artboardless) {
        artboards = document::default_artboards(1, std::max(width, 1.0f), std::max(height, 1.0f));
    }
}

}  // namespace tsr
