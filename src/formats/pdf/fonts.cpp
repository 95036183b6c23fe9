// Font embedding for live text.
#include "formats/pdf/fonts.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_ADVANCES_H

#include <cmath>
#include <cstdio>

#include "typography/ft_face.h"

namespace tsr::pdf::export_::text {
namespace {

std::string font_name(FT_Face face) {
    for (const auto& record : typography::name_records(face)) {
        if (record.name_id != 6 || !record.text) continue;
        std::string out;
        for (char c : *record.text)
            if (c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += c;
        // A name of nothing but dropped characters would be no name at all.
        if (!out.empty()) return out;
        break;
    }
    return "TessarineFont";
}

// The OS/2 cap height when the table is version 2 or later and long enough.
std::optional<std::int16_t> cap_height(FT_Face face) {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, nullptr, &length) != 0 || length < 90) return std::nullopt;
    std::vector<FT_Byte> table(length);
    if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, table.data(), &length) != 0) return std::nullopt;
    const unsigned version = (unsigned{table[0]} << 8) | table[1];
    if (version < 2) return std::nullopt;
    return static_cast<std::int16_t>((unsigned{table[88]} << 8) | table[89]);
}

QPDFObjectHandle number_array(std::initializer_list<double> values) {
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    for (double v : values) a.appendItem(real(v));
    return a;
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

// UTF-8 to UTF-16BE as hexadecimal digits.
std::string utf16_hex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) cp = c;
        else if ((c >> 5) == 6 && i + 1 < text.size()) cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F), n = 2;
        else if ((c >> 4) == 14 && i + 2 < text.size())
            cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F), n = 3;
        else if ((c >> 3) == 30 && i + 3 < text.size())
            cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F), n = 4;
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += hex4(0xD800 + (cp >> 10)) + hex4(0xDC00 + (cp & 0x3FF));
        } else {
            out += hex4(cp);
        }
    }
    return out;
}

std::string to_unicode_cmap(const EmbeddedFont& font) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<std::uint16_t, std::string>> entries;
    for (const auto& [code, glyph] : font.codes)
        if (!glyph.unicode.empty()) entries.emplace_back(code, utf16_hex(glyph.unicode));
    for (std::size_t i = 0; i < entries.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
        out += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k) out += "<" + hex4(entries[k].first) + "> <" + entries[k].second + ">\n";
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

}  // namespace

EmbeddedFont register_font(PdfWriter& writer, std::shared_ptr<const std::vector<std::uint8_t>> program, FT_Face face) {
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    const double s = 1000.0 / upem;
    const std::string base = font_name(face);

    QPDFObjectHandle file = QPDFObjectHandle::newDictionary();
    file.replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(program->size())));
    const int file_number = writer.add_stream(file, std::string(program->begin(), program->end()));

    double italic = 0;
    if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
        italic = post->italicAngle / 65536.0;
    const double cap = cap_height(face).value_or(face->ascender);
    QPDFObjectHandle descriptor = QPDFObjectHandle::newDictionary();
    descriptor.replaceKey("/Type", name("FontDescriptor"));
    descriptor.replaceKey("/FontName", name(base));
    descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(32));
    descriptor.replaceKey("/FontBBox", number_array({face->bbox.xMin * s, face->bbox.yMin * s, face->bbox.xMax * s,
                                                     face->bbox.yMax * s}));
    descriptor.replaceKey("/ItalicAngle", real(italic));
    descriptor.replaceKey("/Ascent", real(face->ascender * s));
    descriptor.replaceKey("/Descent", real(face->descender * s));
    descriptor.replaceKey("/CapHeight", real(cap * s));
    descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));
    descriptor.replaceKey("/FontFile2", writer.object(file_number));
    const int descriptor_number = writer.add(descriptor);

    EmbeddedFont font;
    font.to_unicode = writer.reserve_stream();
    font.cid_to_gid = writer.reserve_stream();

    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Registry", QPDFObjectHandle::newString("Adobe"));
    info.replaceKey("/Ordering", QPDFObjectHandle::newString("Identity"));
    info.replaceKey("/Supplement", QPDFObjectHandle::newInteger(0));
    QPDFObjectHandle cid = QPDFObjectHandle::newDictionary();
    cid.replaceKey("/Type", name("Font"));
    cid.replaceKey("/Subtype", name("CIDFontType2"));
    cid.replaceKey("/BaseFont", name(base));
    cid.replaceKey("/FontDescriptor", writer.object(descriptor_number));
    cid.replaceKey("/CIDSystemInfo", info);
    cid.replaceKey("/CIDToGIDMap", writer.object(font.cid_to_gid));
    cid.replaceKey("/DW", QPDFObjectHandle::newInteger(1000));
    font.cid_font = writer.add(cid);

    QPDFObjectHandle type0 = QPDFObjectHandle::newDictionary();
    type0.replaceKey("/Type", name("Font"));
    type0.replaceKey("/Subtype", name("Type0"));
    type0.replaceKey("/BaseFont", name(base));
    type0.replaceKey("/Encoding", name("Identity-H"));
    QPDFObjectHandle descendants = QPDFObjectHandle::newArray();
    descendants.appendItem(writer.object(font.cid_font));
    type0.replaceKey("/DescendantFonts", descendants);
    type0.replaceKey("/ToUnicode", writer.object(font.to_unicode));
    font.type0 = writer.add(type0);

    font.codes.emplace(0, GlyphCode{0, {}});
    font.program = std::move(program);
    font.units_per_em = static_cast<float>(upem);
    font.ascender = static_cast<float>(face->ascender);
    return font;
}

Result finish_fonts(PdfWriter& writer, std::span<const EmbeddedFont> fonts) {
    for (const EmbeddedFont& font : fonts) {
        FT_Library library = typography::thread_freetype();
        typography::FtFace face = library != nullptr && font.program
                                      ? typography::open_face(library, *font.program)
                                      : typography::FtFace();
        if (!face) return std::unexpected(std::string("PDF embedded font is invalid"));
        const double upem = face.get()->units_per_EM > 0 ? face.get()->units_per_EM : 1000;

        writer.fill_stream(font.to_unicode, to_unicode_cmap(font));

        // Two bytes per code up to the highest one: the glyph it shows.
        const std::uint16_t last = font.codes.empty() ? 0 : font.codes.rbegin()->first;
        std::string map(std::size_t{last} * 2 + 2, '\0');
        QPDFObjectHandle widths = QPDFObjectHandle::newArray();
        for (const auto& [code, glyph] : font.codes) {
            map[std::size_t{code} * 2] = static_cast<char>(glyph.glyph >> 8);
            map[std::size_t{code} * 2 + 1] = static_cast<char>(glyph.glyph & 0xFF);
            FT_Fixed advance = 0;
            if (FT_Get_Advance(face.get(), glyph.glyph, FT_LOAD_NO_SCALE, &advance) != 0) continue;
            QPDFObjectHandle one = QPDFObjectHandle::newArray();
            one.appendItem(real(advance * 1000.0 / upem));
            widths.appendItem(QPDFObjectHandle::newInteger(code));
            widths.appendItem(one);
        }
        writer.fill_stream(font.cid_to_gid, std::move(map));
        writer.object(font.cid_font).replaceKey("/W", widths);
    }
    return {};
}

}  // namespace tsr::pdf::export_::text
