#include "typography/font_registry.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>

#include "typography/fnv.h"

namespace tsr::text {

namespace {

struct ProjectFont {
    FontBytes bytes;
    std::string family;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, ProjectFont, std::less<>> fonts;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

std::string project_font_key(std::span<const std::uint8_t> bytes) {
    return std::string(kProjectFontPrefix) + typography::hex128(typography::fnv1a_128(bytes));
}

std::optional<std::string> font_family_name(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return std::nullopt;
    std::optional<std::string> family;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
        // A face without glyphs is not something text can be set in.
        if (face->num_glyphs > 0) family = face->family_name != nullptr ? face->family_name : "";
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return family;
}

std::expected<std::string, std::string> register_project_font(FontBytes bytes) {
    if (!bytes) return std::unexpected(std::string(kFontUnavailable));
    if (bytes->size() > kPortableFontLimit) return std::unexpected(std::string(kFontTooLarge));
    auto family = font_family_name(*bytes);
    if (!family) return std::unexpected(std::string(kFontUnavailable));
    std::string key = project_font_key(*bytes);
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.fonts.try_emplace(key, ProjectFont{std::move(bytes), std::move(*family)});
    return key;
}

bool is_font_registered(std::string_view key) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return r.fonts.find(key) != r.fonts.end();
}

FontBytes project_font_bytes(std::string_view key) {
    if (!key.starts_with(kProjectFontPrefix)) return nullptr;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.fonts.find(key);
    return it == r.fonts.end() ? nullptr : it->second.bytes;
}

std::optional<std::string> project_font_family(std::string_view key) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.fonts.find(key);
    if (it == r.fonts.end()) return std::nullopt;
    return it->second.family;
}

}  // namespace tsr::text
