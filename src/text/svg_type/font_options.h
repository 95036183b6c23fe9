#pragma once
// The fonts every SVG parse lays text out with: one process-wide font database (system
// fonts, the user's font folder and the fonts added while the program runs, generic
// families as fontconfig names them), rebuilt only when fonts were added, and the face
// selection that asks fc-match for families the database does not know.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/svg_type/family_list.h"
#include "text/svg_type/font_database.h"

namespace tsr::svg_type {

// What the parser asks for: families in order of preference, weight, stretch, style.
struct FontRequest {
    std::vector<FamilyListEntry> families;
    std::uint16_t weight = 400;
    std::uint16_t stretch = 5;
    FaceStyle style = FaceStyle::Normal;
};

using FaceSelector = std::function<std::optional<FaceId>(const FontRequest&, const FontDatabase&)>;

// The font settings of an SVG parse.
struct FontOptions {
    std::shared_ptr<const FontDatabase> database;
    FaceSelector select;
    // A face for a character the selected face lacks.
    std::function<std::optional<FaceId>(char32_t, const FontDatabase&)> fallback;
};

// The parser's own selection: the first family (generic ones through the database's generic
// settings) that names a face, matched by weight, stretch and style.
std::optional<FaceId> default_select_font(const FontRequest& request, const FontDatabase& database);

// The parser's selection where it knows a family; otherwise the file fc-match names for the
// request (memoised per pattern), else the first system font, looked up in the database.
std::optional<FaceId> select_font(const FontRequest& request, const FontDatabase& database, const FaceSelector& fallback);

// The fontconfig pattern of a request whose families are all named: escaped names joined
// with ",", then ":weight=" and ":slant=" names.
std::string fc_match_pattern(const FontRequest& request);
// How often fc-match has run in this process.
std::uint64_t fc_match_runs();

// Options holding the shared database (built or rebuilt for the current font generation),
// `select_font` over the parser's default, and a fallback that never picks a face.
FontOptions build_font_database();
// How often the shared database has been built in this process.
std::uint64_t font_database_builds();

}  // namespace tsr::svg_type
