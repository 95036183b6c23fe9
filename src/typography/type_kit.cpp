#include "typography/type_kit.h"

#include <unicode/utf8.h>

#include "document/schema/schema.h"
#include "typography/font_paths.h"

namespace tsr::typography {

using namespace schema;

const RecordDesc& describe(tag<FontRole>) {
    static const Record r{"FontRole", field<&FontRole::name>("name"), field<&FontRole::font>("font")};
    return r.desc;
}

const RecordDesc& describe(tag<TypeKit>) {
    static const Record r{"TypeKit", field<&TypeKit::version>("version"), field<&TypeKit::name>("name"),
                          field<&TypeKit::roles>("roles")};
    return r.desc;
}

namespace {

std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::expected<void, std::string> check_kit_name(std::string_view name) {
    if (text::trim_unicode(name).empty()) return fail(kBadKitName);
    const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::size_t count = 0;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return fail(kBadKitName);
        if (++count > 100) return fail(kBadKitName);
    }
    return {};
}

std::expected<std::string, std::string> check_kit_font_path(std::string_view path) {
    if (path.find('\\') != std::string_view::npos) return fail(kBadKitFontPath);
    const auto parts = text::path_components(path);
    if (parts.empty() || parts.front().kind != text::PathPart::Name || parts.front().name != "fonts")
        return fail(kBadKitFontPath);
    if (parts.size() < 2) return fail(kBadKitFontPath);
    for (const auto& part : parts)
        if (part.kind != text::PathPart::Name) return fail(kBadKitFontPath);
    auto ext = text::file_extension(path);
    const std::string lower = ext ? text::ascii_lower(*ext) : std::string();
    if (lower != "ttf" && lower != "otf") return fail(kBadKitFontPath);
    return std::string(path);
}

std::expected<void, std::string> validate_type_kit(const TypeKit& kit) {
    if (kit.version != 1) return fail(kUnsupportedTypeKitVersion);
    if (auto ok = check_kit_name(kit.name); !ok) return ok;
    if (kit.roles.size() > kTypeKitRoleLimit) return fail(kTooManyRoles);
    std::vector<std::string> keys;
    keys.reserve(kit.roles.size());
    for (const FontRole& role : kit.roles) {
        if (auto ok = check_kit_name(role.name); !ok) return ok;
        std::string key = text::unicode_lower(text::trim_unicode(role.name));
        for (const std::string& earlier : keys)
            if (earlier == key) return std::unexpected("Role name " + quoted(role.name) + " is repeated");
        keys.push_back(std::move(key));
        if (auto ok = check_kit_font_path(role.font); !ok) return std::unexpected(std::move(ok.error()));
    }
    return {};
}

std::expected<TypeKit, std::string> parse_type_kit(std::string_view text) {
    if (text.size() > kTypeKitFileLimit) return fail(kTypeKitTooLarge);
    auto kit = from_text<TypeKit>(text);
    if (!kit) return std::unexpected(std::string(kInvalidTypeKitJson) + kit.error());
    if (auto ok = validate_type_kit(*kit); !ok) return std::unexpected(std::move(ok.error()));
    return kit;
}

std::expected<std::string, std::string> write_type_kit(const TypeKit& kit) {
    if (auto ok = validate_type_kit(kit); !ok) return std::unexpected(std::move(ok.error()));
    std::string out = to_pretty_text(kit);
    out += '\n';
    if (out.size() > kTypeKitFileLimit) return fail(kTypeKitTooLarge);
    return out;
}

}  // namespace tsr::typography
