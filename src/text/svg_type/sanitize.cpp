#include "text/svg_type/sanitize.h"

#include <algorithm>
#include <cstdint>

#include "encoding/base64.h"
#include "text/svg_type/css_style.h"
#include "text/svg_type/stored_records.h"
#include "typography/font_paths.h"
#include "xml/xml.h"

namespace tsr::svg_type {

namespace {

constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
constexpr std::string_view kPngPrefix = "data:image/png;base64,";
constexpr std::uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Whether some character of the UTF-8 text is Unicode white space.
bool has_white_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = b;
        std::size_t n = 1;
        if (b >= 0xF0) cp = b & 0x07, n = 4;
        else if (b >= 0xE0) cp = b & 0x0F, n = 3;
        else if (b >= 0xC0) cp = b & 0x1F, n = 2;
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (is_white_space(cp)) return true;
        i += n;
    }
    return false;
}

std::string_view attribute_name(const xml::Attribute& a) {
    if (a.namespace_uri() == kXlinkNamespace) return "href";
    if (a.namespace_uri() == xml::kXmlNamespace) return "xml:space";
    return a.local_name();
}

bool is_definition_element(std::string_view name) {
    return std::find(kDefinitionElements.begin(), kDefinitionElements.end(), name) != kDefinitionElements.end();
}

}  // namespace

bool is_safe_paint_value(std::string_view value) {
    if (value.find_first_of("};{") != std::string_view::npos) return false;
    if (value.find("url(") == std::string_view::npos) return true;
    const std::string trimmed = text::trim_unicode(value);
    const std::string_view v = trimmed;
    if (v.size() < 6 || !v.starts_with("url(#") || !v.ends_with(")")) return false;
    const std::string_view id = v.substr(5, v.size() - 6);
    return !id.empty() && id.find_first_of("()\"'") == std::string_view::npos && !has_white_space(id);
}

bool is_safe_png_data_url(std::string_view value) {
    if (value.size() < kPngPrefix.size() || value.size() > kMaxPngDataUrl || !value.starts_with(kPngPrefix))
        return false;
    // Decoded once through; only the header bytes are kept.
    std::uint8_t head[24];
    std::size_t have = 0;
    base64::Decoder decoder([&](std::span<const std::uint8_t> bytes) {
        const std::size_t take = std::min(bytes.size(), sizeof head - have);
        std::copy_n(bytes.begin(), take, head + have);
        have += take;
    });
    if (!decoder.update(value.substr(kPngPrefix.size())) || !decoder.finish()) return false;
    if (have < 24 || !std::equal(std::begin(kPngSignature), std::end(kPngSignature), head)) return false;
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
               (std::uint32_t{head[at + 2]} << 8) | head[at + 3];
    };
    const std::uint64_t width = be32(16), height = be32(20);
    return width != 0 && height != 0 && width * height <= kMaxPngPixels;
}

AttributeMap collect_presentation_attributes(const xml::Node& element, const svg::StyleContext& context) {
    AttributeMap map;
    for (const xml::Attribute a : element.attributes()) {
        const std::string name(attribute_name(a));
        if (name == "data-tsr-object-paint") continue;
        if (name.empty()) {
            map.insert_or_assign(name, std::string(a.value()));
            continue;
        }
        if (name.size() >= 2 && (name[0] | 0x20) == 'o' && (name[1] | 0x20) == 'n') continue;
        if (name == "class" || name == "style" || name == "id") continue;
        if (name == "href" && !(a.value().starts_with("#") ||
                                (element.local_name() == "image" && is_safe_png_data_url(a.value()))))
            continue;
        map.insert_or_assign(name, std::string(a.value()));
    }
    if (auto opacity = svg::css_property_value(element, context, "opacity")) map.insert_or_assign("opacity", *opacity);
    for (std::string_view property : kCssProperties)
        if (auto v = svg::css_property_value(element, context, property))
            map.insert_or_assign(std::string(property), *v);
    return map;
}

void write_definitions(const xml::Node& element, const svg::StyleContext& context, std::string& output) {
    if (!element.is_element() || !is_definition_element(element.local_name())) return;
    const bool image = element.local_name() == "image";
    if (image) {
        const bool safe = std::any_of(element.attributes().begin(), element.attributes().end(), [](xml::Attribute a) {
            return a.local_name() == "href" && is_safe_png_data_url(a.value());
        });
        if (!safe) return;
    }
    const std::string name(element.local_name());
    output += '<';
    output += name;
    for (const xml::Attribute a : element.attributes()) {
        if (a.local_name() != "id") continue;
        output += " id=\"" + escape_xml(a.value()) + "\"";
        break;
    }
    for (const auto& [key, value] : collect_presentation_attributes(element, context)) {
        if (!(is_safe_paint_value(value) || (image && key == "href" && is_safe_png_data_url(value)))) continue;
        output += ' ';
        output += key;
        output += "=\"" + escape_xml(value) + "\"";
    }
    output += '>';
    for (const xml::Node child : element.children()) write_definitions(child, context, output);
    output += "</" + name + ">";
}

}  // namespace tsr::svg_type
