#pragma once
// The fonts of SVG type: a text object's fonts loaded into the layout font database under
// the keys the text names them by, single faces cut out of font files, variation axes and
// the validated variation coordinates of one glyph's face instance.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/name_tables.h"
#include "text/svg_type/font_database.h"
#include "text/type_run.h"

namespace tsr::svg_type {

inline constexpr std::string_view kEmbeddedSvgFont = "Embedded SVG font";

// Variation coordinates of a face, validated: at most 64, printable tags, finite values,
// sorted by tag, no tag twice.
struct FontVariations {
    AxisSettings entries;
    friend bool operator==(const FontVariations&, const FontVariations&) = default;

    // Fails with "Font axes need at most 64 printable tags with finite coordinates" or
    // "Font axis tags must be unique".
    static std::expected<FontVariations, std::string> validated(AxisSettings list);
};

// What the layout asks of one glyph's span: its variation settings and whether the optical
// size follows the font size.
struct SpanVariations {
    AxisSettings variations;
    bool optical_size = false;
};

struct FaceInstance {
    std::uint16_t units_per_em = 0;
    FontVariations variations;
    friend bool operator==(const FaceInstance&, const FaceInstance&) = default;
};

using FontFileBytes = std::vector<std::uint8_t>;
// None (no such face, or its file could not be read), an error text, or the face's bytes.
using FaceBytesResult = std::optional<std::expected<FontFileBytes, std::string>>;

// Loads the text's own font, its spans' fonts and the font sources its SVG type names into
// the database, every face renamed to the key it was loaded for. Unreadable keys are skipped.
void load_text_fonts(const TypeRun& text, FontDatabase& database);

// The bytes of one face of the database as a standalone font file.
FaceBytesResult load_face_data(const FontDatabase& database, FaceId face);

// Face `index` of a font file or collection as a standalone font file.
std::expected<FontFileBytes, std::string> extract_face(std::uint32_t index, std::span<const std::uint8_t> bytes);

// The face's variation axis tags in `fvar` order; empty without `fvar`; none when the bytes
// are no font.
std::optional<std::vector<std::array<std::uint8_t, 4>>> face_axis_tags(std::uint32_t index,
                                                                      std::span<const std::uint8_t> bytes);

// The units per em and validated coordinates of the face for a glyph of `font_size` pixels,
// with an automatic optical size added when the span asks for one; none when the face does
// not parse or the coordinates are invalid.
std::optional<FaceInstance> face_instance(const SpanVariations& span, float font_size, std::uint32_t index,
                                          std::span<const std::uint8_t> bytes);

// "Embedded SVG font": the family given to an imported embedded face that names none.
std::string embedded_font_name();

// The family an imported face is kept under: its registered "tsrtype:" family, else the key
// of its bytes registered as a project font (at most 16 MiB, embedding allowed), else its
// family name or "Embedded SVG font". None when the face is absent.
std::optional<std::string> face_font_key(const FontDatabase& database, FaceId face);

}  // namespace tsr::svg_type
