// Stories and text frames: paragraphs, character ranges, frames and threads.
#include <gtest/gtest.h>

#include <functional>

#include "formats/idml/export_state.h"
#include "formats/idml/support.h"

namespace tsr::idml {
namespace {

using namespace test;

const std::string kNoParagraph = "ParagraphStyle/$ID/[No paragraph style]";
const std::string kNoCharacter = "CharacterStyle/$ID/[No character style]";

// A one-frame document; returns the Story element (without the part wrapper) and the spread.
struct Written {
    std::string story;
    std::string spread;
    std::vector<std::string> notes;
    std::uint64_t shape_id = 0;
};

Written write_text(TypeRun run, Fill fill = Fill{Rgba{0, 0, 0, 255}}) {
    Document doc = page_document();
    shapes_of(doc.layers[0]).push_back(text_shape(std::move(run), std::move(fill)));
    const std::uint64_t id = shapes_of(doc.layers[0])[0].id;
    const IdmlPackage package = written(doc);
    const auto entries = read_package(package.bytes);
    std::string story = part(entries, "Stories/Story_" + std::to_string(id) + ".xml");
    const std::size_t from = story.find("<Story ");
    const std::size_t to = story.rfind("</idPkg:Story>");
    if (from != std::string::npos && to != std::string::npos) story = story.substr(from, to - from);
    return {story, part(entries, "Spreads/Spread_0.xml"), package.notes, id};
}

// The content of a CharacterStyleRange of black 12-point text with default spacing.
std::string plain_range(const std::string& content, const std::string& leading = "14.4") {
    return "<CharacterStyleRange AppliedCharacterStyle=\"" + kNoCharacter +
           R"(" FillColor="Color/tsr000000" PointSize="12" Tracking="0" HorizontalScale="100" VerticalScale="100" )"
           R"(BaselineShift="0" NoBreak="false"><Properties><Leading type="unit">)" +
           leading + "</Leading></Properties>" + content + "</CharacterStyleRange>";
}

std::string paragraph(const std::string& ranges, const std::string& justification = "LeftAlign") {
    return "<ParagraphStyleRange AppliedParagraphStyle=\"" + kNoParagraph + "\" Justification=\"" + justification +
           "\" Hyphenation=\"false\">" + ranges + "</ParagraphStyleRange>";
}

std::string story(std::uint64_t id, const std::string& paragraphs) {
    return "<Story Self=\"story" + std::to_string(id) +
           R"(" TrackChanges="false"><StoryPreference OpticalMarginAlignment="false" FrameType="TextFrameType" )"
           R"(StoryOrientation="Horizontal" StoryDirection="LeftToRightDirection"/>)" +
           paragraphs + "</Story>";
}

TEST(IdmlStories, ContentIsCutIntoParagraphsTabsAndBreaks) {
    struct Case {
        std::string content;
        std::string paragraphs;
    };
    const std::vector<Case> cases = {
        {"Hello", paragraph(plain_range("<Content>Hello</Content>"))},
        {"A\nB", paragraph(plain_range("<Content>A</Content><Br/>")) + paragraph(plain_range("<Content>B</Content>"))},
        {"A\n", paragraph(plain_range("<Content>A</Content><Br/>"))},
        {"a\tb", paragraph(plain_range("<Content>a</Content><Tab/><Content>b</Content>"))},
        {"\t", paragraph(plain_range("<Tab/>"))},
        {"x < y & z", paragraph(plain_range("<Content>x &lt; y &amp; z</Content>"))},
        {"\xC3\xA9t\xC3\xA9\n\xE2\x82\xAC", paragraph(plain_range("<Content>\xC3\xA9t\xC3\xA9</Content><Br/>")) +
                                                 paragraph(plain_range("<Content>\xE2\x82\xAC</Content>"))},
        {"", "<ParagraphStyleRange AppliedParagraphStyle=\"" + kNoParagraph +
                 "\"><CharacterStyleRange AppliedCharacterStyle=\"" + kNoCharacter +
                 "\"><Content/></CharacterStyleRange></ParagraphStyleRange>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const Written w = write_text(framed_text(c.content));
        EXPECT_EQ(w.story, story(w.shape_id, c.paragraphs));
    }
}

TEST(IdmlStories, SpansAndParagraphRecordsBecomeRanges) {
    TypeRun run = framed_text("Big small\nRight");
    CharSpan big;
    big.start = 0;
    big.end = 3;
    big.px = 24;
    big.fill = HeldFill(Fill{Rgba{255, 0, 0, 255}});
    big.tracking = 50;
    big.leading = Leading{std::variant<float, float>{std::in_place_index<1>, 30.0f}};
    big.baseline_shift = 2;
    big.hscale = 90;
    big.no_break = true;
    big.publishing_style = "CharacterStyle/Emphasis <b>";
    run.spans.push_back(big);
    ParagraphStyle right;
    right.start = 10;
    right.align.v = text_align::End{};
    right.hyphenate = true;
    right.publishing_style = "ParagraphStyle/Body";
    run.paragraphs.push_back(right);
    ParagraphStyle first;
    first.start = 0;
    first.align.v = text_align::Justify{LastLineAlign::Center};
    run.paragraphs.push_back(first);

    const Written w = write_text(std::move(run));
    const std::string big_range =
        R"(<CharacterStyleRange AppliedCharacterStyle="CharacterStyle/Emphasis &lt;b&gt;" FillColor="Color/tsrff0000" )"
        R"(PointSize="24" Tracking="50" HorizontalScale="90" VerticalScale="100" BaselineShift="2" NoBreak="true">)"
        R"(<Properties><Leading type="unit">30</Leading></Properties><Content>Big</Content></CharacterStyleRange>)";
    const std::string expected =
        paragraph(big_range + plain_range("<Content> small</Content><Br/>"), "CenterJustified") +
        R"(<ParagraphStyleRange AppliedParagraphStyle="ParagraphStyle/Body" Justification="RightAlign" )"
        R"(Hyphenation="true">)" +
        plain_range("<Content>Right</Content>") + "</ParagraphStyleRange>";
    EXPECT_EQ(w.story, story(w.shape_id, expected));
}

TEST(IdmlStories, LeadingAndTrackingFollowTheirRules) {
    struct Case {
        const char* name;
        float px;
        float text_leading;
        std::optional<Leading> span_leading;
        float text_tracking;
        const char* leading;
        const char* tracking;
    };
    const auto percent = [](float p) { return Leading{std::variant<float, float>{std::in_place_index<0>, p}}; };
    const auto fixed = [](float v) { return Leading{std::variant<float, float>{std::in_place_index<1>, v}}; };
    const std::vector<Case> cases = {
        {"150 % of 12", 12, 0, percent(150), 0, "18", "0"},
        {"absolute below 1", 12, 0, fixed(0.2f), 0, "1", "0"},
        {"automatic at 10", 10, 0, std::nullopt, 0, "12", "0"},
        {"the text's own", 10, 16, std::nullopt, 0, "16", "0"},
        {"tracking 6 at 12", 12, 0, std::nullopt, 6, "14.4", "500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeRun run = framed_text("x", c.px);
        run.leading = c.text_leading;
        run.tracking = c.text_tracking;
        if (c.span_leading) {
            CharSpan s;
            s.end = 1;
            s.leading = c.span_leading;
            run.spans.push_back(s);
        }
        const Written w = write_text(std::move(run));
        EXPECT_NE(w.story.find(std::string("<Leading type=\"unit\">") + c.leading + "</Leading>"), std::string::npos)
            << w.story;
        EXPECT_NE(w.story.find(std::string("Tracking=\"") + c.tracking + "\""), std::string::npos) << w.story;
    }
}

TEST(IdmlStories, AFrameTakesItsBoxInsetsAndVerticalJustification) {
    TypeRun run = framed_text("Framed", 20);
    run.frame->inset = {1, 2, 3.5f, 4};
    run.frame->valign = VerticalAlign::Bottom;
    const Written w = write_text(std::move(run));
    const std::string id = std::to_string(w.shape_id);
    // Top = 20 - 0.85 x 20 = 3.
    const std::string frame =
        "<TextFrame Self=\"item" + id +
        R"(" Name="Text" ItemLayer="layer)";
    const std::size_t at = w.spread.find(frame);
    ASSERT_NE(at, std::string::npos) << w.spread;
    const std::string rest = w.spread.substr(at);
    EXPECT_NE(rest.find(R"(Visible="true" Locked="false" ItemTransform="1 0 0 1 -306 -396" FillColor="Swatch/None" )"
                        R"(StrokeColor="Swatch/None" StrokeWeight="0" ParentStory="story)" +
                        id + R"(" PreviousTextFrame="n" NextTextFrame="n" GeometricBounds="3 10 103 210">)"),
              std::string::npos)
        << rest;
    EXPECT_NE(rest.find(R"(<PathPointType Anchor="10 3" LeftDirection="10 3" RightDirection="10 3"/>)"
                        R"(<PathPointType Anchor="210 3" LeftDirection="210 3" RightDirection="210 3"/>)"),
              std::string::npos);
    EXPECT_NE(rest.find(R"(<TextFramePreference TextColumnCount="1" VerticalJustification="BottomAlign"><Properties>)"
                        R"(<InsetSpacing type="list"><ListItem type="unit">1</ListItem><ListItem type="unit">2</ListItem>)"
                        R"(<ListItem type="unit">3.5</ListItem><ListItem type="unit">4</ListItem></InsetSpacing>)"
                        R"(</Properties></TextFramePreference><TransparencySetting>)"),
              std::string::npos)
        << rest;
}

TEST(IdmlStories, PointTextKeepsItsMatrixInTheItemTransform) {
    TypeRun run;
    run.content = "Point";
    run.px = 10;
    run.origin = {100, 100};
    run.transform = AffineTransform{2, 0, 0, 2, 5, 6};
    run.on_path = TextOnPath{};
    const Written w = write_text(std::move(run));
    EXPECT_NE(w.spread.find(R"(ItemTransform="2 0 0 2 -301 -390")"), std::string::npos) << w.spread;
    EXPECT_NE(w.spread.find("VerticalJustification=\"TopAlign\""), std::string::npos);
    EXPECT_NE(w.spread.find(R"(<ListItem type="unit">0</ListItem><ListItem type="unit">0</ListItem>)"),
              std::string::npos);
    EXPECT_EQ(w.notes, (std::vector<std::string>{"IDML text on a path exports as editable rectangular text."}));
}

// Three frames of one story, on one page.
Document threaded_document(std::vector<std::uint64_t>& ids) {
    Document doc = page_document();
    auto& shapes = shapes_of(doc.layers[0]);
    for (int i = 0; i < 3; ++i) {
        TypeRun run = framed_text(i == 0 ? "Story text" : "");
        run.origin = {10.0f + 100 * i, 50};
        run.frame->size = {90, 90};
        shapes.push_back(text_shape(std::move(run)));
        ids.push_back(shapes.back().id);
    }
    for (int i = 0; i < 3; ++i) {
        TextThread t;
        t.story = ids[0];
        if (i > 0) t.prev = ids[i - 1];
        if (i < 2) t.next = ids[i + 1];
        std::get<geom::Text>(shapes[i].geom.kind).run->thread = t;
    }
    return doc;
}

TEST(IdmlStories, AThreadWritesOneStoryAndLinkedFrames) {
    std::vector<std::uint64_t> ids;
    const Document doc = threaded_document(ids);
    const auto entries = package_of(doc);
    std::vector<std::string> stories;
    for (const Entry& e : entries)
        if (e.name.starts_with("Stories/")) stories.push_back(e.name);
    EXPECT_EQ(stories, (std::vector<std::string>{"Stories/Story_" + std::to_string(ids[0]) + ".xml"}));
    const std::string spread = part(entries, "Spreads/Spread_0.xml");
    const auto item = [](std::uint64_t id) { return "item" + std::to_string(id); };
    const std::string story = "ParentStory=\"story" + std::to_string(ids[0]) + "\"";
    EXPECT_NE(spread.find(story + " PreviousTextFrame=\"n\" NextTextFrame=\"" + item(ids[1]) + "\""), std::string::npos);
    EXPECT_NE(spread.find(story + " PreviousTextFrame=\"" + item(ids[0]) + "\" NextTextFrame=\"" + item(ids[2]) + "\""),
              std::string::npos);
    EXPECT_NE(spread.find(story + " PreviousTextFrame=\"" + item(ids[1]) + "\" NextTextFrame=\"n\""), std::string::npos);
    EXPECT_NE(part(entries, "designmap.xml").find("<idPkg:Story src=\"Stories/Story_" + std::to_string(ids[0]) + ".xml\"/>"),
              std::string::npos);
}

TEST(IdmlStories, BrokenThreadsRefuseTheExport) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Shape>&, const std::vector<std::uint64_t>&)> change;
        const char* error;
    };
    const auto thread = [](Shape& s) -> TextThread& { return *std::get<geom::Text>(s.geom.kind).run->thread; };
    const std::vector<Case> cases = {
        {"next frame deleted", [](auto& shapes, auto&) { shapes.pop_back(); },
         "IDML export thread points to a missing frame"},
        {"previous frame without a thread",
         [](auto& shapes, auto&) { std::get<geom::Text>(shapes[0].geom.kind).run->thread.reset(); },
         "IDML export thread is incomplete"},
        {"another story", [&](auto& shapes, auto&) { thread(shapes[2]).story = 7; },
         "IDML export thread links are inconsistent"},
        {"one-sided link", [&](auto& shapes, auto&) { thread(shapes[1]).next.reset(); },
         "IDML export thread links are inconsistent"},
        {"closed on itself",
         [&](auto& shapes, const auto& ids) {
             thread(shapes[2]).next = ids[0];
             thread(shapes[0]).prev = ids[2];
         },
         "IDML export thread is cyclic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> ids;
        Document doc = threaded_document(ids);
        c.change(shapes_of(doc.layers[0]), ids);
        const auto got = write_idml(doc);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
    }
}

}  // namespace
}  // namespace tsr::idml
