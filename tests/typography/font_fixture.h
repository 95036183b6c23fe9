#pragma once
// Fonts made by the tests from DejaVu Sans: the same glyphs under a name table of the test's
// choosing, and collections of several faces.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/test_font.h"
#include "typography/sfnt.h"

namespace tsr::test_fonts {

inline std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void put32_at(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline std::optional<std::vector<std::uint8_t>> dejavu(const char* file = "DejaVuSans.ttf") {
    const std::filesystem::path p = std::filesystem::path("/usr/share/fonts/truetype/dejavu") / file;
    if (!std::filesystem::is_regular_file(p)) return std::nullopt;
    return tsr::testing::test_font_bytes(p, 0);
}

struct Name {
    std::uint16_t platform = 3;
    std::uint16_t encoding = 1;
    std::uint16_t name_id = 1;
    std::string text;  // ASCII; written as UTF-16BE, or as bytes on platform 1
};

inline std::vector<std::uint8_t> name_table(const std::vector<Name>& names) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> strings;
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(names.size()));
    put16(out, static_cast<std::uint32_t>(6 + 12 * names.size()));
    for (const Name& n : names) {
        std::vector<std::uint8_t> s;
        for (char c : n.text) {
            if (n.platform != 1) s.push_back(0);
            s.push_back(static_cast<std::uint8_t>(c));
        }
        put16(out, n.platform);
        put16(out, n.encoding);
        put16(out, n.platform == 1 ? 0 : 0x409);
        put16(out, n.name_id);
        put16(out, static_cast<std::uint32_t>(s.size()));
        put16(out, static_cast<std::uint32_t>(strings.size()));
        strings.insert(strings.end(), s.begin(), s.end());
    }
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

inline font_catalog::TableSet tables_of(const std::vector<std::uint8_t>& font) {
    font_catalog::TableSet tables;
    const std::uint16_t count = be16(font, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 12 + 16 * i;
        const std::uint32_t offset = be32(font, rec + 8), length = be32(font, rec + 12);
        tables[be32(font, rec)] = std::vector<std::uint8_t>(font.begin() + offset, font.begin() + offset + length);
    }
    return tables;
}

// DejaVu Sans with its name table replaced.
inline std::optional<std::vector<std::uint8_t>> renamed_font(const std::vector<Name>& names,
                                                             const char* file = "DejaVuSans.ttf") {
    auto base = dejavu(file);
    if (!base) return std::nullopt;
    auto tables = tables_of(*base);
    tables[font_catalog::table_tag("name")] = name_table(names);
    auto out = font_catalog::assemble_sfnt(be32(*base, 0), tables);
    if (!out) return std::nullopt;
    return *out;
}

// A collection file holding the fonts in order; table offsets are moved to their new place.
inline std::vector<std::uint8_t> collection(const std::vector<std::vector<std::uint8_t>>& fonts) {
    std::vector<std::uint8_t> out;
    for (char c : std::string("ttcf")) out.push_back(static_cast<std::uint8_t>(c));
    put16(out, 1);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(fonts.size() >> 16));
    put16(out, static_cast<std::uint32_t>(fonts.size() & 0xffff));
    const std::size_t offsets_at = out.size();
    out.resize(out.size() + 4 * fonts.size(), 0);
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        const std::size_t base = out.size();
        put32_at(out, offsets_at + 4 * f, static_cast<std::uint32_t>(base));
        out.insert(out.end(), fonts[f].begin(), fonts[f].end());
        const std::uint16_t count = be16(fonts[f], 4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = base + 12 + 16 * i + 8;
            put32_at(out, at, be32(out, at) + static_cast<std::uint32_t>(base));
        }
        out.resize((out.size() + 3) & ~std::size_t{3}, 0);
    }
    return out;
}

}  // namespace tsr::test_fonts
