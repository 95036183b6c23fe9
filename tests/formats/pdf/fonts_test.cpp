// Embedded TrueType fonts: object numbers, the descriptor's metrics, and the Unicode and glyph
// maps written once the codes are known.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "formats/pdf/fonts.h"
#include "formats/pdf/pdf_support.h"
#include "support/test_font.h"
#include "typography/ft_face.h"

namespace tsr::pdf {
namespace {

using export_::PdfWriter;
using export_::text::EmbeddedFont;

struct Font {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    typography::FtFace face;
};

std::optional<Font> test_font() {
    const auto path = testing::system_test_font();
    if (!path) return std::nullopt;
    Font f;
    f.bytes = std::make_shared<const std::vector<std::uint8_t>>(testing::test_font_bytes(*path, 0));
    f.face = typography::open_face(typography::thread_freetype(), *f.bytes);
    if (!f.face) return std::nullopt;
    return f;
}

TEST(PdfFonts, RegistrationNumbersAndDescriptor) {
    auto font = test_font();
    if (!font) GTEST_SKIP() << "no font on this machine";
    PdfWriter writer;
    const int last = writer.last_object();
    const EmbeddedFont embedded = export_::text::register_font(writer, font->bytes, font->face.get());
    EXPECT_EQ(embedded.to_unicode, last + 3);
    EXPECT_EQ(embedded.cid_to_gid, last + 4);
    EXPECT_EQ(embedded.cid_font, last + 5);
    EXPECT_EQ(embedded.type0, last + 6);
    EXPECT_EQ(writer.last_object(), last + 6);
    ASSERT_EQ(embedded.codes.size(), 1u);
    EXPECT_EQ(embedded.codes.at(0).glyph, 0);

    QPDFObjectHandle file = writer.object(last + 1);
    ASSERT_TRUE(file.isStream());
    EXPECT_EQ(file.getDict().getKey("/Length1").getIntValue(), static_cast<long long>(font->bytes->size()));
    QPDFObjectHandle d = writer.object(last + 2);
    EXPECT_EQ(d.getKey("/Type").getName(), "/FontDescriptor");
    EXPECT_EQ(d.getKey("/Flags").getIntValue(), 32);
    EXPECT_EQ(d.getKey("/StemV").getIntValue(), 80);
    EXPECT_EQ(d.getKey("/FontFile2").getObjectID(), last + 1);
    const FT_Face face = font->face.get();
    const double s = 1000.0 / face->units_per_EM;
    QPDFObjectHandle box = d.getKey("/FontBBox");
    EXPECT_NEAR(test::real_of(box.getArrayItem(0)), face->bbox.xMin * s, 1e-3);
    EXPECT_NEAR(test::real_of(box.getArrayItem(3)), face->bbox.yMax * s, 1e-3);
    EXPECT_NEAR(test::real_of(d.getKey("/Ascent")), face->ascender * s, 1e-3);
    EXPECT_NEAR(test::real_of(d.getKey("/Descent")), face->descender * s, 1e-3);
    // The name keeps letters, digits and hyphens only.
    const std::string base = d.getKey("/FontName").getName();
    for (char c : base.substr(1)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-') << base;

    QPDFObjectHandle cid = writer.object(embedded.cid_font);
    EXPECT_EQ(cid.getKey("/Subtype").getName(), "/CIDFontType2");
    EXPECT_EQ(cid.getKey("/BaseFont").getName(), base);
    EXPECT_EQ(cid.getKey("/CIDSystemInfo").getKey("/Ordering").getUTF8Value(), "Identity");
    EXPECT_EQ(cid.getKey("/CIDToGIDMap").getObjectID(), embedded.cid_to_gid);
    EXPECT_EQ(cid.getKey("/DW").getIntValue(), 1000);
    QPDFObjectHandle type0 = writer.object(embedded.type0);
    EXPECT_EQ(type0.getKey("/Encoding").getName(), "/Identity-H");
    EXPECT_EQ(type0.getKey("/DescendantFonts").getArrayItem(0).getObjectID(), embedded.cid_font);
    EXPECT_EQ(type0.getKey("/ToUnicode").getObjectID(), embedded.to_unicode);

    // The reserved maps must be written before the file is.
    const auto early = writer.save();
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "PDF object " + std::to_string(embedded.to_unicode) + " was reserved but never written");
}

TEST(PdfFonts, FinishedFontsMapCodesAndRender) {
    auto font = test_font();
    if (!font) GTEST_SKIP() << "no font on this machine";
    PdfWriter writer;
    EmbeddedFont embedded = export_::text::register_font(writer, font->bytes, font->face.get());
    const std::uint16_t glyph = static_cast<std::uint16_t>(FT_Get_Char_Index(font->face.get(), 'H'));
    ASSERT_NE(glyph, 0);
    embedded.codes[1] = {glyph, "H"};
    embedded.codes[2] = {glyph, "\xC3\xA9"};  // é, to check the UTF-16 form
    ASSERT_TRUE(export_::text::finish_fonts(writer, std::span(&embedded, 1)));

    // A page that shows code 1 large enough to see.
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", writer.object(embedded.type0));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    const int content = writer.add_stream(QPDFObjectHandle::newDictionary(), "BT /F1 40 Tf 5 8 Td <0001> Tj ET");
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/Parent", writer.pdf().getRoot().getKey("/Pages"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[ 0 0 40 40 ]"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", writer.object(content));
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    kids.appendItem(writer.object(writer.add(page)));
    writer.pdf().getRoot().getKey("/Pages").replaceKey("/Kids", kids);
    writer.pdf().getRoot().getKey("/Pages").replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    auto bytes = writer.save();
    ASSERT_TRUE(bytes) << bytes.error();

    test::Parsed p(std::move(*bytes));
    const std::string cmap = test::stream_text(p.object(embedded.to_unicode));
    EXPECT_NE(cmap.find("<0001> <0048>"), std::string::npos) << cmap;
    EXPECT_NE(cmap.find("<0002> <00E9>"), std::string::npos) << cmap;
    EXPECT_NE(cmap.find("<0000> <FFFF>"), std::string::npos);
    const std::string map = test::stream_text(p.object(embedded.cid_to_gid));
    ASSERT_EQ(map.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(map[2]) * 256 + static_cast<unsigned char>(map[3]), glyph);
    QPDFObjectHandle widths = p.object(embedded.cid_font).getKey("/W");
    ASSERT_GE(widths.getArrayNItems(), 2);
    EXPECT_EQ(widths.getArrayItem(0).getIntValue(), 0);
    // The glyph reaches an independent renderer.
    if (const auto shown = test::poppler_render(p.bytes)) {
        int dark = 0;
        for (std::size_t i = 0; i < shown->bytes.size(); i += 3) dark += shown->bytes[i] < 128;
        EXPECT_GT(dark, 40);
    }

    EmbeddedFont broken = embedded;
    broken.program = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    PdfWriter other;
    const auto refused = export_::text::finish_fonts(other, std::span(&broken, 1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "PDF embedded font is invalid");
}

}  // namespace
}  // namespace tsr::pdf
