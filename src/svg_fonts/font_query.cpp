#include "svg_fonts/font_query.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "text/svg_type/family_list.h"

namespace tsr::svg_import {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::uint16_t weight_of(const std::optional<std::string>& value) {
    if (!value) return 400;
    const std::string v = lower(*value);
    if (v == "bold" || v == "bolder") return 700;
    if (v == "normal" || v == "lighter") return 400;
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc{} || n < 1) return 400;
    return static_cast<std::uint16_t>(std::min(n, 1000));
}

svg_type::FaceStyle style_of(const std::optional<std::string>& value) {
    if (!value) return svg_type::FaceStyle::Normal;
    const std::string v = lower(*value);
    if (v == "italic") return svg_type::FaceStyle::Italic;
    if (v.starts_with("oblique")) return svg_type::FaceStyle::Oblique;
    return svg_type::FaceStyle::Normal;
}

std::uint16_t stretch_of(const std::optional<std::string>& value) {
    if (!value) return 5;
    static constexpr std::string_view names[] = {"ultra-condensed", "extra-condensed", "condensed",
                                                 "semi-condensed",  "normal",          "semi-expanded",
                                                 "expanded",        "extra-expanded",  "ultra-expanded"};
    const std::string v = lower(*value);
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (v == names[i]) return static_cast<std::uint16_t>(i + 1);
    if (v == "narrower") return 4;
    if (v == "wider") return 6;
    return 5;
}

}  // namespace

std::vector<FontQueryEntry> query_font_entries(const std::optional<std::string>& family,
                                               const std::optional<std::string>& weight,
                                               const std::optional<std::string>& style,
                                               const std::optional<std::string>& stretch,
                                               const svg_type::FontDatabase& database) {
    std::vector<FontQueryEntry> out;
    if (!family) return out;
    const auto list = svg_type::parse_family_list(*family);
    if (!list) return out;
    const std::uint16_t w = weight_of(weight);
    const std::uint16_t s = stretch_of(stretch);
    const svg_type::FaceStyle st = style_of(style);
    for (const auto& entry : *list) {
        std::string name = entry.name;
        if (entry.generic) {
            const auto g = svg_type::generic_family(entry.name);
            name = g ? database.generic(*g) : std::string();
        }
        std::optional<svg_type::FaceId> face;
        if (!name.empty()) face = database.query(std::span<const std::string>(&name, 1), w, s, st);
        out.push_back({entry.generic, entry.name, face});
    }
    return out;
}

std::string family_css(const FontQueryEntry& entry) {
    return entry.generic ? entry.family : svg_type::css_quote(entry.family);
}

}  // namespace tsr::svg_import
