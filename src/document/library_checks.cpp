#include "document/library_checks.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "document/records_schema.h"
#include "xml/xml.h"

namespace tsr {

namespace {

using Result = std::expected<void, std::string>;
Result fail(std::string text) { return std::unexpected(std::move(text)); }

bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The scalar values of a text; a malformed byte counts as one U+FFFD.
std::vector<char32_t> scalars(std::string_view s) {
    std::vector<char32_t> out;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
    for (std::int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

bool has_visible(const std::vector<char32_t>& name) {
    for (const char32_t c : name)
        if (!white_space(c)) return true;
    return false;
}

std::string lower(std::string_view s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool valid_pattern_id(std::string_view id) {
    if (id.empty()) return false;
    for (const char32_t c : scalars(id))
        if (white_space(c) || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') return false;
    return true;
}

Result check_pattern(const SvgPattern& pattern) {
    if (!valid_pattern_id(pattern.id)) return fail("The graphic style has an invalid pattern reference");
    const std::string wrapped = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)" +
                                pattern.definitions.get() + "</svg>";
    auto tree = xml::Document::parse(wrapped);
    if (!tree) return fail("Invalid graphic style pattern: " + tree.error().message);
    for (const xml::Node n : tree->descendants(tree->root()))
        if (n.is_element() && n.local_name() == "pattern" && n.attribute("id") == pattern.id) return {};
    return fail("The graphic style's pattern definition is missing");
}

}  // namespace

namespace graphic_styles {

Result parse_style_markup(const Appearance& appearance) {
    // A value that does not survive its JSON form (a non-finite number) is refused here.
    auto back = schema::from_text<Appearance>(schema::to_text(appearance));
    if (!back) return fail("Invalid graphic style: " + back.error());
    const auto unit = [](float v) { return v >= 0 && v <= 1; };
    if (!unit(appearance.opacity) || !unit(appearance.fill_opacity))
        return fail("Graphic style opacity must be between zero and one");
    if (const auto* pattern = std::get_if<SvgPattern>(&appearance.style.fill.v)) return check_pattern(*pattern);
    return {};
}

Result validate_library(const Library<GraphicStyle>& library) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (library.entries.size() > 256 || library.next == kMax) return fail("Graphic style library is full");
    std::unordered_set<std::uint64_t> ids;
    std::unordered_set<std::string> names;
    for (const GraphicStyle& entry : library.entries) {
        const std::vector<char32_t> name = scalars(entry.name);
        bool printable = has_visible(name) && name.size() <= 64;
        for (const char32_t c : name) printable = printable && c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
        if (entry.id == 0 || entry.id > library.next || !ids.insert(entry.id).second ||
            !names.insert(lower(entry.name)).second || !printable)
            return fail("Graphic styles need unique IDs and printable names of at most 64 characters");
        if (auto ok = parse_style_markup(entry.appearance); !ok) return ok;
    }
    return {};
}

}  // namespace graphic_styles

namespace linked_styles {

Result validate_linked_styles(std::span<const LinkedStyle> styles) {
    std::unordered_set<std::uint64_t> ids;
    for (const LinkedStyle& style : styles) {
        if (!ids.insert(style.id).second) return fail("Linked styles must have unique identities");
        const std::vector<char32_t> name = scalars(style.name);
        if (!has_visible(name) || name.size() > 256) return fail("Name linked styles with 1 to 256 characters");
        if (auto ok = graphic_styles::parse_style_markup(style.appearance); !ok) return ok;
    }
    return {};
}

}  // namespace linked_styles

}  // namespace tsr
