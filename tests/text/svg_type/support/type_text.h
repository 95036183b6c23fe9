#pragma once
// A text object with SVG type for the layout tests: one `text` element in a given font at
// 20 px, in a 400 × 100 viewport.
#include <map>
#include <string>
#include <vector>

#include "text/svg_type/family_list.h"
#include "text/type_run.h"

namespace tsr::svg_type_fixture {

using Attributes = std::map<std::string, std::string, std::less<>>;

inline TextNode chars(std::uint64_t n) { return TextNode{text_node::Characters{n}}; }
inline TextNode element(std::string name, Attributes attributes, std::vector<TextNode> children) {
    return TextNode{text_node::Element{std::move(name), std::move(attributes), std::move(children)}};
}

inline std::uint64_t character_count(std::string_view s) {
    std::uint64_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The root names the font and its size; `attributes` are set over those. The root holds
// `children`, or the content's characters when there are none.
inline TypeRun text_at_20px(const std::string& font, std::string content, const Attributes& attributes,
                            std::vector<TextNode> children = {}) {
    TypeRun t;
    t.content = std::move(content);
    t.px = 20;
    t.font = font;
    SvgText s;
    s.base_font = font;
    s.base_px = 20;
    s.viewport = {400, 100};
    Attributes a{{"font-family", svg_type::css_quote(font)}, {"font-size", "20"}};
    for (const auto& [k, v] : attributes) a[k] = v;
    if (children.empty()) children.push_back(TextNode{text_node::Characters{character_count(t.content)}});
    s.root = TextNode{text_node::Element{"text", std::move(a), std::move(children)}};
    t.svg_text = std::move(s);
    return t;
}

}  // namespace tsr::svg_type_fixture
