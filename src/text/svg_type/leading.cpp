#include "text/svg_type/leading.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsr::svg_type {

namespace {

std::uint64_t scalar_count(std::string_view s) {
    std::uint64_t n = 0;
    for (const char ch : s)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    return n;
}

Leading auto_leading(float percent) { return Leading{std::variant<float, float>{std::in_place_index<0>, percent}}; }

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

// Walks the leaves in document order; on the leaf holding `target` reports the innermost
// "line-height" of the elements above it.
struct LineHeightFinder {
    std::uint64_t target = 0;
    std::uint64_t length = 0;  // characters of the content; leaves are cut there
    std::uint64_t offset = 0;
    std::vector<const std::string*> stack;
    bool found = false;
    const std::string* value = nullptr;

    void walk(const TextNode& node) {
        if (found) return;
        if (const auto* chars = std::get_if<text_node::Characters>(&node.v)) {
            const std::uint64_t start = offset;
            const std::uint64_t past = start + chars->count < start ? UINT64_MAX : start + chars->count;
            const std::uint64_t end = std::min(past, length);
            offset = past;
            if (start <= target && target < end) {
                found = true;
                for (auto it = stack.rbegin(); it != stack.rend(); ++it)
                    if (*it) {
                        value = *it;
                        break;
                    }
            }
            return;
        }
        const auto& el = std::get<text_node::Element>(node.v);
        const auto attr = el.attributes.find("line-height");
        stack.push_back(attr != el.attributes.end() ? &attr->second : nullptr);
        for (const TextNode& child : el.children) walk(child);
        stack.pop_back();
    }
};

}  // namespace

std::optional<Leading> parse_line_height(std::string_view value) {
    value = trim(value);
    if (iequals(value, "normal") || iequals(value, "initial")) return auto_leading(120.0f);
    float factor = 100.0f;
    if (value.ends_with('%')) {
        value.remove_suffix(1);
        factor = 1.0f;
    } else if (value.size() >= 2 && iequals(value.substr(value.size() - 2), "em")) {
        value.remove_suffix(2);
    }
    if (value.starts_with('+')) value.remove_prefix(1);
    float number = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || ec != std::errc{} || ptr != value.data() + value.size() || !std::isfinite(number) ||
        number < 0)
        return std::nullopt;
    return auto_leading(number * factor);
}

std::optional<Leading> leading_at(const TypeRun& text, std::uint64_t position) {
    if (!text.svg_text) return std::nullopt;
    for (const CharSpan& s : text.spans)
        if (s.start <= position && position < s.end) {
            if (s.leading) return s.leading;
            break;
        }
    if (text.leading > 0.5f) return Leading{std::variant<float, float>{std::in_place_index<1>, text.leading}};
    if (!text.svg_text->flow) return std::nullopt;
    LineHeightFinder finder;
    finder.target = position;
    finder.length = scalar_count(text.content);
    finder.walk(text.svg_text->root);
    if (!finder.value) return std::nullopt;
    return parse_line_height(*finder.value);
}

}  // namespace tsr::svg_type
