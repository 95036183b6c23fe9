#include "text/svg_type/leading.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tsr {

std::optional<std::string> TextNode::line_height_at(const TextNode& node, std::uint64_t& counter, std::uint64_t index) {
    // The walk keeps the value inherited from above in `inherited`.
    struct Walk {
        std::uint64_t& counter;
        std::uint64_t index;
        bool found = false;
        std::optional<std::string> answer;
        void visit(const TextNode& n, const std::string* inherited) {
            if (found) return;
            if (const auto* chars = std::get_if<text_node::Characters>(&n.v)) {
                const std::uint64_t start = counter;
                counter += chars->count;
                if (index >= start && index - start < chars->count) {
                    found = true;
                    if (inherited) answer = *inherited;
                }
                return;
            }
            const auto& el = std::get<text_node::Element>(n.v);
            if (const auto it = el.attributes.find("line-height");
                it != el.attributes.end() && it->second != "inherit" && it->second != "unset")
                inherited = &it->second;
            for (const TextNode& child : el.children) {
                visit(child, inherited);
                if (found) return;
            }
        }
    } walk{counter, index};
    walk.visit(node, nullptr);
    return walk.answer;
}

}  // namespace tsr

namespace tsr::svg_type {

namespace {

Leading auto_leading(float percent) { return Leading{std::variant<float, float>{std::in_place_index<0>, percent}}; }
Leading fixed_leading(float px) { return Leading{std::variant<float, float>{std::in_place_index<1>, px}}; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The whole text as a decimal number (sign, digits, point, exponent).
std::optional<float> read_number(std::string_view s) {
    if (s.starts_with('+') && !s.starts_with("+-") && !s.starts_with("++")) s.remove_prefix(1);
    float v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (s.empty() || ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<float> css_length_px(std::string_view text, float reference) {
    text = trim(text);
    static constexpr std::pair<std::string_view, float> kUnits[] = {
        {"px", 1.0f}, {"in", 96.0f}, {"cm", 37.795277f}, {"mm", 3.7795277f}, {"pt", 1.3333334f}, {"pc", 16.0f}};
    float factor = 1.0f;
    bool unit = false;
    for (const auto& [suffix, f] : kUnits)
        if (text.ends_with(suffix)) {
            text.remove_suffix(suffix.size());
            factor = f;
            unit = true;
            break;
        }
    if (!unit && text.ends_with('Q')) {
        text.remove_suffix(1);
        factor = 0.94488192f;
    } else if (!unit && text.ends_with('%')) {
        text.remove_suffix(1);
        factor = reference / 100.0f;
    } else if (!unit && text.ends_with("em")) {
        text.remove_suffix(2);
        factor = reference;
    }
    const auto number = read_number(trim(text));
    if (!number) return std::nullopt;
    return *number * factor;
}

Leading line_height_leading(std::string_view value, float base_px, float flow_leading) {
    if (value == "normal" || value == "initial") return auto_leading(120.0f);
    if (value.ends_with('%')) {
        while (value.ends_with('%')) value.remove_suffix(1);
        const auto n = read_number(value);
        return auto_leading(n ? *n : 120.0f);
    }
    if (value.size() >= 2 && value.ends_with("em")) {
        while (value.ends_with("em")) value.remove_suffix(2);
        const auto n = read_number(value);
        return auto_leading(n ? *n * 100.0f : 1.2f * 100.0f);
    }
    if (const auto n = read_number(value)) return auto_leading(*n * 100.0f);
    if (const auto px = css_length_px(value, base_px)) return fixed_leading(*px);
    return fixed_leading(flow_leading);
}

std::optional<Leading> line_height_at(const TypeRun& text, std::uint64_t index) {
    if (!text.svg_text) return std::nullopt;
    for (const CharSpan& s : text.spans)
        if (s.start <= index && index < s.end) {
            if (s.leading) return s.leading;
            break;
        }
    if (text.leading > 0.5f) return fixed_leading(text.leading);
    const auto& flow = text.svg_text->flow;
    if (!flow) return std::nullopt;
    std::uint64_t counter = 0;
    const auto value = TextNode::line_height_at(text.svg_text->root, counter, index);
    if (!value) return fixed_leading(flow->leading);
    return line_height_leading(*value, text.svg_text->base_px, flow->leading);
}

}  // namespace tsr::svg_type
