#include "text/svg_type/font_database.h"

#include <algorithm>

#include "encoding/utf8.h"
#include "typography/font_paths.h"
#include "typography/ft_face.h"

#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

namespace tsr::svg_type {

namespace {

FT_Face open_indexed(std::span<const std::uint8_t> bytes, long index) {
    FT_Library lib = typography::thread_freetype();
    FT_Face face = nullptr;
    if (lib == nullptr ||
        FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face) != 0)
        return nullptr;
    return face;
}

std::optional<std::string> utf16be(const FT_Byte* s, FT_UInt n) {
    std::string out;
    if (n % 2 != 0) return std::nullopt;
    for (FT_UInt i = 0; i + 1 < n; i += 2) {
        std::uint32_t u = (std::uint32_t{s[i]} << 8) | s[i + 1];
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
            const std::uint32_t lo = (std::uint32_t{s[i + 2]} << 8) | s[i + 3];
            if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return std::nullopt;
        }
        encoding::append_utf8(out, u);
    }
    return out;
}

// Typographic family names (id 16) when the face has any, else the family names (id 1),
// from Unicode and Windows records; FreeType's family name when the table has neither.
std::vector<FamilyName> family_names(FT_Face face) {
    std::vector<FamilyName> out;
    for (FT_UShort wanted : {FT_UShort{16}, FT_UShort{1}}) {
        const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
        for (FT_UInt i = 0; i < count; ++i) {
            FT_SfntName name;
            if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != wanted) continue;
            if (name.platform_id != TT_PLATFORM_MICROSOFT && name.platform_id != TT_PLATFORM_APPLE_UNICODE) continue;
            auto text = utf16be(name.string, name.string_len);
            if (!text || text->empty()) continue;
            FamilyName f{*text, name.language_id};
            if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
        }
        if (!out.empty()) return out;
    }
    if (face->family_name != nullptr && *face->family_name != '\0') out.push_back({face->family_name, 0x0409});
    return out;
}

FaceInfo describe(FT_Face face, std::uint32_t index) {
    FaceInfo info;
    info.index = index;
    info.families = family_names(face);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFF) {
        if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) info.weight = os2->usWeightClass;
        if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9) info.stretch = os2->usWidthClass;
        if (os2->fsSelection & 0x0200) info.style = FaceStyle::Oblique;
        if (os2->fsSelection & 0x0001) info.style = FaceStyle::Italic;
    } else if (face->style_flags & FT_STYLE_FLAG_ITALIC) {
        info.style = FaceStyle::Italic;
    }
    if (os2 == nullptr && (face->style_flags & FT_STYLE_FLAG_BOLD)) info.weight = 700;
    return info;
}

bool same_ascii_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return l(x) == l(y);
           });
}

// CSS font matching: the smaller the better.
int weight_distance(std::uint16_t want, std::uint16_t have) {
    const int w = want, h = have;
    if (w >= 400 && w <= 500) {
        if (h >= w && h <= 500) return h - w;
        if (h < w) return 1000 + (w - h);
        return 2000 + (h - w);
    }
    if (w < 400) return h <= w ? w - h : 1000 + (h - w);
    return h >= w ? h - w : 1000 + (w - h);
}
int style_rank(FaceStyle want, FaceStyle have) {
    if (want == have) return 0;
    if (want == FaceStyle::Italic) return have == FaceStyle::Oblique ? 1 : 2;
    if (want == FaceStyle::Oblique) return have == FaceStyle::Italic ? 1 : 2;
    return have == FaceStyle::Oblique ? 1 : 2;
}
int stretch_distance(std::uint16_t want, std::uint16_t have) {
    const int w = want, h = have;
    if (w <= 5) return h <= w ? w - h : 10 + (h - w);
    return h >= w ? h - w : 10 + (w - h);
}

}  // namespace

std::optional<GenericFamily> generic_family(std::string_view keyword) {
    if (keyword == "serif") return GenericFamily::Serif;
    if (keyword == "sans-serif") return GenericFamily::SansSerif;
    if (keyword == "cursive") return GenericFamily::Cursive;
    if (keyword == "fantasy") return GenericFamily::Fantasy;
    if (keyword == "monospace") return GenericFamily::Monospace;
    return std::nullopt;
}

std::vector<FaceId> FontDatabase::add_faces(text::FontBytes bytes, std::optional<std::string> path) {
    std::vector<FaceId> ids;
    if (!bytes) return ids;
    FT_Face first = open_indexed(*bytes, 0);
    if (first == nullptr) return ids;
    const long count = std::max<long>(first->num_faces, 1);
    FT_Done_Face(first);
    for (long i = 0; i < count; ++i) {
        FT_Face face = open_indexed(*bytes, i);
        if (face == nullptr) continue;
        FaceInfo info = describe(face, static_cast<std::uint32_t>(i));
        FT_Done_Face(face);
        info.source.bytes = path ? nullptr : bytes;
        info.source.path = path;
        ids.push_back(push_face_info(std::move(info)));
    }
    return ids;
}

std::vector<FaceId> FontDatabase::load_font_data(text::FontBytes bytes) { return add_faces(std::move(bytes), std::nullopt); }

std::vector<FaceId> FontDatabase::load_font_file(const std::string& path) {
    auto bytes = text::read_file_bytes(path);
    if (!bytes) return {};
    return add_faces(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), path);
}

FaceId FontDatabase::push_face_info(FaceInfo face) {
    face.id = next_id_++;
    faces_.push_back(std::move(face));
    return faces_.back().id;
}

void FontDatabase::remove_face(FaceId id) {
    std::erase_if(faces_, [id](const FaceInfo& f) { return f.id == id; });
}

const FaceInfo* FontDatabase::face(FaceId id) const {
    for (const FaceInfo& f : faces_)
        if (f.id == id) return &f;
    return nullptr;
}

std::optional<FaceId> FontDatabase::query(std::span<const std::string> families, std::uint16_t weight,
                                          std::uint16_t stretch, FaceStyle style) const {
    for (const std::string& family : families) {
        const FaceInfo* best = nullptr;
        std::tuple<int, int, int> best_rank{};
        for (const FaceInfo& f : faces_) {
            const bool named = std::any_of(f.families.begin(), f.families.end(),
                                           [&](const FamilyName& n) { return same_ascii_ci(n.name, family); });
            if (!named) continue;
            const std::tuple<int, int, int> rank{stretch_distance(stretch, f.stretch), style_rank(style, f.style),
                                                 weight_distance(weight, f.weight)};
            if (best == nullptr || rank < best_rank) {
                best = &f;
                best_rank = rank;
            }
        }
        if (best != nullptr) return best->id;
    }
    return std::nullopt;
}

}  // namespace tsr::svg_type
