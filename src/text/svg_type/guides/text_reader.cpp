#include "text/svg_type/guides/text_reader.h"

#include <algorithm>
#include <array>

#include "text/svg_type/css_style.h"
#include "text/svg_type/sanitize.h"
#include "xml/xml.h"
#include "encoding/utf8.h"

namespace tsr::svg_type {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool kept_reference(std::string_view value) {
    return value.starts_with("#") || starts_with_ignoring_case(value, "data:image/");
}

constexpr std::array<std::string_view, 7> kTextElements = {"text", "tspan", "textPath", "a", "flowRoot", "flowPara", "flowSpan"};

}  // namespace

StyledAttributes styled_attributes(const xml::Node& element, const svg::StyleContext& sheet) {
    StyledAttributes out;
    for (const xml::Attribute attribute : element.attributes()) {
        const std::string_view ns = attribute.namespace_uri();
        const std::string_view local = attribute.local_name();
        if (ns == xml::kXmlnsNamespace || attribute.qualified_name() == "xmlns") continue;
        if (ns == xml::kXmlNamespace) {
            // Kept under its qualified name: the markup writers know white-space handling by it.
            if (local == "space") out["xml:space"] = std::string(attribute.value());
            continue;
        }
        if (local == "href") {
            if (kept_reference(attribute.value())) out["href"] = std::string(attribute.value());
            continue;
        }
        const std::string_view name = attribute.qualified_name();
        if (starts_with_ignoring_case(name, "on") || name == "class" || name == "style" || name == "id") continue;
        out[std::string(name)] = std::string(attribute.value());
    }
    auto cascade = [&](std::string_view name) {
        if (auto value = svg::css_property_value(element, sheet, name)) out[std::string(name)] = std::move(*value);
    };
    cascade("opacity");
    for (std::string_view name : kCssProperties) cascade(name);
    return out;
}

std::optional<TextNode> text_node_from_xml(const xml::Node& node, const svg::StyleContext& sheet, std::string& content,
                                           bool preserve) {
    if (node.is_text()) {
        std::string kept;
        for (char c : node.text()) {
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
            if (c == ' ' && !preserve) {
                const char before = !kept.empty() ? kept.back() : (!content.empty() ? content.back() : '\0');
                if (before == ' ') continue;
                if (kept.empty() && content.empty()) continue;
            }
            kept.push_back(c);
        }
        content += kept;
        return TextNode{text_node::Characters{encoding::utf8_length(kept)}};
    }
    if (!node.is_element()) return std::nullopt;
    const std::string_view local = node.local_name();
    if (std::find(kTextElements.begin(), kTextElements.end(), local) == kTextElements.end()) return std::nullopt;
    text_node::Element out;
    out.name = local == "a" || local == "flowPara" || local == "flowSpan" ? "tspan" : local == "flowRoot" ? "text" : std::string(local);
    out.attributes = styled_attributes(node, sheet);
    const auto space = node.attribute(xml::kXmlNamespace, "space");
    bool keep = false;
    if (space && *space == "preserve") {
        keep = true;
    } else if (!space && preserve) {
        keep = true;
    } else {
        const auto white_space = svg::css_property_value(node, sheet, "white-space");
        keep = white_space && white_space->size() >= 3 && white_space->starts_with("pre");
    }
    bool paragraph_seen = false;
    for (const xml::Node child : node.children()) {
        const bool paragraph = child.is_element() && child.local_name() == "flowPara";
        if (paragraph && paragraph_seen) {
            content += '\n';
            out.children.push_back(TextNode{text_node::Characters{1}});
        }
        paragraph_seen = paragraph_seen || paragraph;
        if (auto converted = text_node_from_xml(child, sheet, content, keep)) out.children.push_back(std::move(*converted));
    }
    return TextNode{std::move(out)};
}

TrailingSpace trim_trailing_space(TextNode& tree, bool preserve) {
    if (auto* chars = std::get_if<text_node::Characters>(&tree.v)) {
        if (chars->count == 0) return TrailingSpace::NoCharacters;
        if (preserve) return TrailingSpace::Kept;
        --chars->count;
        return TrailingSpace::Trimmed;
    }
    auto& element = std::get<text_node::Element>(tree.v);
    if (auto it = element.attributes.find("xml:space"); it != element.attributes.end()) preserve = it->second == "preserve";
    for (auto child = element.children.rbegin(); child != element.children.rend(); ++child) {
        const TrailingSpace answer = trim_trailing_space(*child, preserve);
        if (answer != TrailingSpace::NoCharacters) return answer;
    }
    return TrailingSpace::NoCharacters;
}

namespace {

std::optional<TextNode> cut(const TextNodeRange& range, std::uint64_t first, std::uint64_t end) {
    const std::uint64_t lo = std::max(range.start, first), hi = std::min(range.end, end);
    if (hi <= lo) return std::nullopt;
    if (std::holds_alternative<text_node::Characters>(range.node->v)) return TextNode{text_node::Characters{hi - lo}};
    const auto& element = std::get<text_node::Element>(range.node->v);
    text_node::Element out{element.name, element.attributes, {}};
    for (const TextNodeRange& child : range.children)
        if (auto piece = cut(child, first, end)) out.children.push_back(std::move(*piece));
    return TextNode{std::move(out)};
}

}  // namespace

std::expected<TextNode, std::string> cut_tree_range(const TextNodeRange& index, std::uint64_t first, std::uint64_t end) {
    if (index.node == nullptr || first >= end || first < index.start || end > index.end)
        return std::unexpected("The character range is outside the text");
    auto piece = cut(index, first, end);
    if (!piece) return std::unexpected("The character range is outside the text");
    return std::move(*piece);
}

}  // namespace tsr::svg_type
