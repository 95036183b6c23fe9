// The resource parts: preferences with bleed, styles, swatches and the font table.
#include <gtest/gtest.h>

#include "formats/idml/export_state.h"
#include "formats/idml/support.h"
#include "support/test_font.h"
#include "typography/font_registry.h"

namespace tsr::idml {
namespace {

using namespace test;

std::string body_of(const std::string& part, const std::string& name) {
    const std::string open = "<idPkg:" + name + " xmlns:idPkg=\"" + std::string(kPackagingNamespace) +
                             "\" DOMVersion=\"16.0\">";
    const std::size_t from = part.find(open);
    const std::size_t to = part.rfind("</idPkg:" + name + ">");
    if (from == std::string::npos || to == std::string::npos) return "(no body) " + part;
    return part.substr(from + open.size(), to - from - open.size());
}

std::string preferences(const Document& doc) {
    return body_of(part(package_of(doc), "Resources/Preferences.xml"), "Preferences");
}

std::string bleed_text(const char* top, const char* inside, const char* bottom, const char* outside, bool uniform) {
    return std::string(R"(<DocumentPreference PageWidth="612" PageHeight="792" FacingPages="false" )") +
           "DocumentBleedTopOffset=\"" + top + "\" DocumentBleedInsideOrLeftOffset=\"" + inside +
           "\" DocumentBleedBottomOffset=\"" + bottom + "\" DocumentBleedOutsideOrRightOffset=\"" + outside +
           "\" DocumentBleedUniformSize=\"" + (uniform ? "true" : "false") + "\"/>";
}

TEST(IdmlResources, BleedComesFromTheDocumentUnlessTheRetainedOffsetsStillMatchIt) {
    Document doc = page_document();
    doc.bleed = 9;
    EXPECT_EQ(preferences(doc), bleed_text("9", "9", "9", "9", true));

    doc.publishing.bleed = {9, 0, 9, 0};
    EXPECT_EQ(preferences(doc), bleed_text("9", "0", "9", "0", false));

    doc.bleed = 12;
    EXPECT_EQ(preferences(doc), bleed_text("12", "12", "12", "12", true));

    Document facing = page_document();
    facing.publishing.facing_pages = true;
    EXPECT_NE(preferences(facing).find("FacingPages=\"true\""), std::string::npos);
}

TEST(IdmlResources, StylesHoldTheDefaultsAndTheRetainedStylesOfTwoKinds) {
    Document doc = page_document();
    EXPECT_EQ(body_of(part(package_of(doc), "Resources/Styles.xml"), "Styles"),
              R"(<RootParagraphStyleGroup Self="pg"><ParagraphStyle Self="ParagraphStyle/$ID/[No paragraph style]" )"
              R"(Name="$ID/[No paragraph style]"/></RootParagraphStyleGroup><RootCharacterStyleGroup Self="cg">)"
              R"(<CharacterStyle Self="CharacterStyle/$ID/[No character style]" Name="$ID/[No character style]"/>)"
              R"(</RootCharacterStyleGroup>)");
    EXPECT_EQ(body_of(part(package_of(doc), "Resources/Graphic.xml"), "Graphic"),
              R"(<Swatch Self="Swatch/None" Name="None"/>)");

    Publishing& p = doc.publishing;
    p.styles.push_back({"ParagraphStyle/Body", "Body & Soul", "ParagraphStyle",
                        {{"BasedOn", "ParagraphStyle/Base"}, {"Leading", "Auto"}, {"PointSize", "12"},
                         {"Self", "ignored"}, {"Name", "ignored"}}});
    p.styles.push_back({"CharacterStyle/Strong", "Strong", "CharacterStyle",
                        {{"AppliedFont", "Minion Pro"}, {"Leading", "14"}, {"FontStyle", "Bold"}}});
    p.styles.push_back({"ObjectStyle/Frame", "Frame", "ObjectStyle", {}});
    p.styles.push_back({std::string(kNoParagraphStyle), "kept default", "ParagraphStyle", {}});
    p.styles.push_back({"ParagraphStyle/Plain", "Plain", "ParagraphStyle", {}});
    const auto entries = package_of(doc);
    EXPECT_EQ(body_of(part(entries, "Resources/Styles.xml"), "Styles"),
              R"(<RootParagraphStyleGroup Self="pg"><ParagraphStyle Self="ParagraphStyle/$ID/[No paragraph style]" )"
              R"(Name="$ID/[No paragraph style]"/><ParagraphStyle Self="ParagraphStyle/Body" Name="Body &amp; Soul" )"
              R"(PointSize="12"><Properties><BasedOn type="object">ParagraphStyle/Base</BasedOn>)"
              R"(<Leading type="string">Auto</Leading></Properties></ParagraphStyle><ParagraphStyle )"
              R"(Self="ParagraphStyle/Plain" Name="Plain"><Properties/></ParagraphStyle></RootParagraphStyleGroup>)"
              R"(<RootCharacterStyleGroup Self="cg"><CharacterStyle Self="CharacterStyle/$ID/[No character style]" )"
              R"(Name="$ID/[No character style]"/><CharacterStyle Self="CharacterStyle/Strong" Name="Strong" )"
              R"(FontStyle="Bold"><Properties><AppliedFont type="string">Minion Pro</AppliedFont>)"
              R"(<Leading type="unit">14</Leading></Properties></CharacterStyle></RootCharacterStyleGroup>)");
    // A retained font is listed even though no text uses it.
    EXPECT_EQ(body_of(part(entries, "Resources/Fonts.xml"), "Fonts"),
              R"(<FontFamily Self="tsrFontFamily0" Name="Minion Pro"><Font Self="tsrFont0_0" Name="Minion Pro Bold" )"
              R"(FontFamily="Minion Pro" FontStyleName="Bold" Status="NotAvailable" FontType="OpenTypeTT"/>)"
              R"(</FontFamily>)");
}

TEST(IdmlResources, ARetainedFontWithoutAStyleIsRegular) {
    Document doc = page_document();
    doc.publishing.styles.push_back({"CharacterStyle/A", "A", "CharacterStyle", {{"AppliedFont", "Minion Pro"}}});
    EXPECT_NE(part(package_of(doc), "Resources/Fonts.xml").find(R"(FontStyleName="Regular")"), std::string::npos);
}

TEST(IdmlResources, ARetainedAttributeThatIsNoXmlNameRefusesTheExport) {
    Document doc = page_document();
    doc.publishing.styles.push_back({"ParagraphStyle/A", "A", "ParagraphStyle", {{"1bad name", "x"}}});
    const auto got = write_idml(doc);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind("Invalid generated IDML Resources/Styles.xml: ", 0), 0u) << got.error();
}

class IdmlFonts : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = testing::system_test_font();
        if (!found) GTEST_SKIP() << "no font on this machine";
        font_ = found->string();
    }

    // The story of one text object whose spans name the given fonts.
    std::string story_with(const std::string& text_font, const std::vector<std::string>& span_fonts,
                           std::string* fonts_part = nullptr) {
        TypeRun run = framed_text("abcdef");
        run.font = text_font;
        std::uint64_t at = 0;
        for (const std::string& f : span_fonts) {
            CharSpan s;
            s.start = at;
            s.end = ++at;
            s.font = f;
            run.spans.push_back(s);
        }
        Document doc = page_document();
        shapes_of(doc.layers[0]).push_back(text_shape(std::move(run)));
        const auto entries = package_of(doc);
        if (fonts_part) *fonts_part = body_of(part(entries, "Resources/Fonts.xml"), "Fonts");
        return part(entries, "Stories/Story_" + std::to_string(shapes_of(doc.layers[0])[0].id) + ".xml");
    }

    std::string font_;
};

TEST_F(IdmlFonts, TheFontTableNamesFamiliesAndStylesFromTheFontFile) {
    const auto names = font_names(testing::test_font_bytes(font_, 0));
    ASSERT_TRUE(names);
    if (font_.ends_with("DejaVuSans.ttf")) {
        EXPECT_EQ(names->family, "DejaVu Sans");
        EXPECT_EQ(names->style, "Book");
    }
    EXPECT_FALSE(font_names(std::vector<std::uint8_t>{1, 2, 3}));

    // The same file under two names gives one Font element.
    const std::string same = std::filesystem::path(font_).parent_path().string() + "/./" +
                             std::filesystem::path(font_).filename().string();
    std::string fonts;
    const std::string story = story_with(font_, {same}, &fonts);
    EXPECT_EQ(fonts, "<FontFamily Self=\"tsrFontFamily0\" Name=\"" + escape(names->family) +
                         "\"><Font Self=\"tsrFont0_0\" Name=\"" + escape(names->family) + " " + escape(names->style) +
                         "\" FontFamily=\"" + escape(names->family) + "\" FontStyleName=\"" + escape(names->style) +
                         R"(" Status="NotAvailable" FontType="OpenTypeTT"/></FontFamily>)");
    const std::string applied = "FontStyle=\"" + escape(names->style) +
                                "\"><Properties><AppliedFont type=\"string\">" + escape(names->family) +
                                "</AppliedFont><Leading type=\"unit\">";
    EXPECT_EQ(count_of(story, applied), 2u) << story;
}

TEST_F(IdmlFonts, AMissingFontFileTakesTheFallbackFontsNames) {
    const auto fallback = text::fallback_font_path();
    if (!fallback) GTEST_SKIP() << "no fallback font";
    const text::FontBytes bytes = text::cached_font_file(*fallback);
    ASSERT_TRUE(bytes);
    const auto names = font_names(*bytes);
    ASSERT_TRUE(names);
    const std::string story = story_with("/nonexistent/Missing.ttf", {});
    EXPECT_NE(story.find("<AppliedFont type=\"string\">" + escape(names->family) + "</AppliedFont>"), std::string::npos)
        << story;
    // An unregistered project font resolves to nothing: no font at all.
    const std::string none = story_with(kUnknownFont, {});
    EXPECT_EQ(none.find("AppliedFont"), std::string::npos);
    EXPECT_EQ(none.find("FontStyle"), std::string::npos);
}

}  // namespace
}  // namespace tsr::idml
