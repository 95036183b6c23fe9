#include "text/svg_type/node_ranges.h"

#include "typography/font_paths.h"
#include "xml/xml.h"

namespace tsr::svg_type {

TextNodeRange text_node_ranges(const TextNode& node, std::uint64_t& position) {
    TextNodeRange out;
    out.node = &node;
    if (const auto* chars = std::get_if<text_node::Characters>(&node.v)) {
        out.start = position;
        position += chars->count;
        out.end = position;
        return out;
    }
    const auto& element = std::get<text_node::Element>(node.v);
    out.start = position;
    out.children.reserve(element.children.size());
    for (const TextNode& child : element.children) out.children.push_back(text_node_ranges(child, position));
    out.end = position;
    return out;
}

std::string inherited_attribute(const xml::Node& element, std::string_view name, std::string_view fallback) {
    for (xml::Node n = element; n && n.is_element(); n = n.parent()) {
        const auto value = n.attribute(name);
        if (value && *value != "unset" && *value != "inherit") return std::string(*value);
    }
    return std::string(fallback);
}

std::string join_integers(std::span<const std::int32_t> values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ' ';
        out += std::to_string(values[i]);
    }
    return out;
}

bool ranges_overlap(std::span<const std::pair<std::uint64_t, std::uint64_t>> ranges) {
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) return true;
    return false;
}

bool has_non_finite(std::span<const float> first, std::span<const float> second) {
    for (float v : first)
        if (!std::isfinite(v)) return true;
    for (float v : second)
        if (!std::isfinite(v)) return true;
    return false;
}

namespace {
constexpr std::uint8_t kSeparator = 255;

std::uint64_t hash_text(std::string_view text, std::uint64_t state) {
    state = text::keyed_hash(text, state);
    return text::keyed_hash(std::span<const std::uint8_t>(&kSeparator, 1), state);
}
std::uint64_t hash_integer(std::uint64_t value, std::uint64_t state) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return text::keyed_hash(std::span<const std::uint8_t>(bytes, 8), state);
}
}  // namespace

std::size_t MemoKeyHash::operator()(const SvgTypeLayoutKey& key) const {
    return static_cast<std::size_t>(hash_integer(key.generation, hash_text(key.content, hash_text(key.source, 0))));
}
std::size_t MemoKeyHash::operator()(const PaintStrippedKey& key) const {
    return static_cast<std::size_t>(hash_integer(key.generation, hash_text(key.source, 0)));
}

}  // namespace tsr::svg_type
