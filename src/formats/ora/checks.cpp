#include "formats/ora/checks.h"

#include <charconv>

#include "xml/xml.h"

namespace tsr::openraster {
namespace {

constexpr std::uint64_t kMaxSide = 32'768;
constexpr std::uint64_t kMaxPixels = 67'108'864;

// An optional "+" then digits only; the value must fit the type.
template <class T>
std::optional<T> parse_decimal(std::string_view text, bool allow_minus) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || (allow_minus && digits[0] == '-'))) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars reads the sign itself, so the minus goes back in front of the digits.
    const std::string_view number = negative ? text.substr(text.size() - digits.size() - 1) : digits;
    T value{};
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

}  // namespace

std::expected<void, std::string> check_canvas_size(std::uint32_t width, std::uint32_t height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        std::uint64_t{width} * height > kMaxPixels) {
        return std::unexpected(std::string("OpenRaster canvas exceeds 32,768 pixels per side or 64 megapixels."));
    }
    return {};
}

std::expected<void, std::string> check_archive_path(std::string_view name) {
    const auto unsafe = [] { return std::unexpected(std::string("OpenRaster contains an unsafe archive path.")); };
    if (name.empty() || name.front() == '/') return unsafe();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return unsafe();
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return unsafe();
        }
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
        const std::string_view part = name.substr(start, end - start);
        if (part == "." || part == "..") return unsafe();
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return {};
}

std::optional<std::string_view> attribute_by_local_name(const xml::Node& element, std::string_view name) {
    if (!element || !element.is_element()) return std::nullopt;
    for (const xml::Attribute attribute : element.attributes()) {
        if (attribute.namespace_uri() == xml::kXmlnsNamespace) continue;
        if (attribute.local_name() == name) return attribute.value();
    }
    return std::nullopt;
}

std::expected<std::uint32_t, std::string> read_positive_attribute(const xml::Node& element, std::string_view name,
                                                                  bool optional) {
    const auto value = attribute_by_local_name(element, name);
    if (!value) {
        if (optional) return 72u;
        return std::unexpected("Missing OpenRaster " + std::string(name));
    }
    const auto parsed = parse_decimal<std::uint32_t>(*value, false);
    if (!parsed) return std::unexpected("Invalid OpenRaster " + std::string(name));
    if (*parsed == 0) return std::unexpected("OpenRaster " + std::string(name) + " must be positive.");
    return *parsed;
}

std::expected<std::int32_t, std::string> read_offset_attribute(const xml::Node& element, std::string_view name) {
    const auto value = attribute_by_local_name(element, name);
    if (!value) return 0;
    const auto parsed = parse_decimal<std::int32_t>(*value, true);
    if (!parsed) return std::unexpected("Invalid OpenRaster " + std::string(name) + " offset");
    return *parsed;
}

std::string stack_parse_error(const xml::Error& error) { return "Invalid OpenRaster layer stack: " + error.message; }

}  // namespace tsr::openraster
