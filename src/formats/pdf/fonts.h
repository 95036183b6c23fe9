#pragma once
// TrueType programs embedded as composite fonts (Type0 over CIDFontType2, Identity-H), and the
// Unicode and glyph maps written once the glyphs used are known. Internal to the PDF module.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/pdf/writer.h"

namespace tsr::pdf::export_::text {

// What a two-byte code shows: its glyph and the text it stands for.
struct GlyphCode {
    std::uint16_t glyph = 0;
    std::string unicode;  // UTF-8, empty when unknown
};

struct EmbeddedFont {
    std::map<std::uint16_t, GlyphCode> codes;  // starts with code 0 for glyph 0 (.notdef)
    std::shared_ptr<const std::vector<std::uint8_t>> program;
    int type0 = 0;
    int cid_font = 0;
    int to_unicode = 0;   // reserved at registration
    int cid_to_gid = 0;   // reserved at registration
    float units_per_em = 1000;
    float ascender = 0;
};

// Writes the font file, its descriptor and the two font dictionaries; reserves the ToUnicode and
// CIDToGIDMap objects. `face` is the parsed face of `program`.
EmbeddedFont register_font(PdfWriter& writer, std::shared_ptr<const std::vector<std::uint8_t>> program, FT_Face face);

// Fills the reserved objects of every font: the ToUnicode CMap, the CIDToGIDMap and the glyph
// widths of the codes used. Fails with "PDF embedded font is invalid" for a program that cannot
// be read.
Result finish_fonts(PdfWriter& writer, std::span<const EmbeddedFont> fonts);

}  // namespace tsr::pdf::export_::text
