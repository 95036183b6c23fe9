#include "typography/ft_face.h"

#include FT_SFNT_NAMES_H

#include <hb.h>

#include "json/text_reader.h"

namespace tsr::typography {

namespace {

struct ThreadLibrary {
    FT_Library library = nullptr;
    ThreadLibrary() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~ThreadLibrary() {
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

// Mac OS Roman, bytes 0x80 to 0xFF.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

std::optional<std::string> decode_utf16be(const FT_Byte* s, FT_UInt length) {
    if (length % 2 != 0) return std::nullopt;
    std::string out;
    for (FT_UInt i = 0; i < length; i += 2) {
        std::uint32_t unit = (std::uint32_t{s[i]} << 8) | s[i + 1];
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= length) return std::nullopt;
            const std::uint32_t low = (std::uint32_t{s[i + 2]} << 8) | s[i + 3];
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        json::append_utf8(out, unit);
    }
    return out;
}

std::string decode_mac_roman(const FT_Byte* s, FT_UInt length) {
    std::string out;
    for (FT_UInt i = 0; i < length; ++i)
        json::append_utf8(out, s[i] < 0x80 ? s[i] : std::uint32_t{kMacRoman[s[i] - 0x80]});
    return out;
}

}  // namespace

FT_Library thread_freetype() {
    thread_local ThreadLibrary library;
    return library.library;
}

FtFace open_face(FT_Library library, std::span<const std::uint8_t> bytes) {
    if (library == nullptr || bytes.empty()) return {};
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) return {};
    return FtFace(face);
}

bool shaper_accepts(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return false;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    const bool ok = hb_face_get_glyph_count(face) > 0 && hb_face_get_upem(face) > 0;
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return ok;
}

std::vector<NameRecord> name_records(FT_Face face) {
    std::vector<NameRecord> out;
    if (face == nullptr || !FT_IS_SFNT(face)) return out;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name{};
        if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
        NameRecord record{name.platform_id, name.encoding_id, name.name_id, std::nullopt};
        if (name.platform_id == 0 || (name.platform_id == 3 && (name.encoding_id == 0 || name.encoding_id == 1)))
            record.text = decode_utf16be(name.string, name.string_len);
        else if (name.platform_id == 1 && name.encoding_id == 0)
            record.text = decode_mac_roman(name.string, name.string_len);
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace tsr::typography
