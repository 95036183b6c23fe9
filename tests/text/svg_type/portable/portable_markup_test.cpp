// Portable SVG type markup: prefixed ids, resolved font families, outlines, stored records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/test_font.h"
#include "svg/oracle.h"
#include "svg/render.h"
#include "text/svg_type/family_list.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/portable/portable_markup.h"
#include "text/svg_type/stored_records.h"
#include "text/svg_type_records.h"
#include "typography/font_registry.h"
#include "xml/xml.h"
#include "text/svg_type/support/type_text.h"

namespace tsr::svg_type {
namespace {

using Attributes = std::map<std::string, std::string, std::less<>>;

using svg_type_fixture::chars;
using svg_type_fixture::element;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

class PortableMarkupTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto f = testing::system_test_font();
        if (!f) GTEST_SKIP() << "no font on this machine";
        font = f->string();
        family = portable_font_family(font);
        if (!family) GTEST_SKIP() << "the test font is not among the SVG fonts";
    }

    // Point text in `source_font` at 24 px, "Type" in two pieces: the second in a tspan.
    TypeRun make_text(const std::string& source_font, Attributes root_extra = {}, Attributes span_extra = {}) {
        TypeRun t;
        t.content = "Type";
        t.px = 24;
        t.font = source_font;
        SvgText s;
        s.base_font = source_font;
        s.base_px = 24;
        s.viewport = {120, 40};
        Attributes root{{"font-family", css_quote(source_font)}, {"font-size", "24"}, {"x", "4"}, {"y", "28"}};
        root.merge(root_extra);
        s.root = element("text", std::move(root), {chars(2), element("tspan", std::move(span_extra), {chars(2)})});
        t.svg_text = std::move(s);
        return t;
    }

    std::string font;
    std::optional<std::string> family;
};

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST_F(PortableMarkupTest, IdsArePrefixedAndReferencesFollow) {
    TypeRun t = make_text(font, {{"fill", "url(#a)"}}, {{"stroke", "url(#ab)"}, {"href", "#a"}});
    t.svg_text->definitions = R"x(<linearGradient id="a"><stop offset="0" stop-color="red"/></linearGradient>)x"
                              R"x(<linearGradient id="ab"><stop offset="0"/></linearGradient>)x";
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    const auto markup = portable_markup(t, 7, false, true);
    ASSERT_TRUE(markup);
    // Nothing but the edited values changed; font keys stay for the caller, the text stays text.
    std::string expected = *source;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {R"x(id="a")x", R"x(id="tsr-type-7-a")x"},
             {R"x(id="ab")x", R"x(id="tsr-type-7-ab")x"},
             {R"x(="url(#a)")x", R"x(="url(#tsr-type-7-a)")x"},
             {R"x(="url(#ab)")x", R"x(="url(#tsr-type-7-ab)")x"},
             {R"x(href="#a")x", R"x(href="#tsr-type-7-a")x"}}) {
        ASSERT_TRUE(contains(expected, from)) << from << " in " << expected;
        for (auto at = expected.find(from); at != std::string::npos; at = expected.find(from, at + to.size()))
            expected.replace(at, from.size(), to);
    }
    EXPECT_EQ(*markup, expected);
    EXPECT_TRUE(contains(*markup, escape_xml(css_quote(font))));
    EXPECT_TRUE(contains(*markup, "<text"));
}

TEST(PortableMarkupRewrite, RewritesOnlyReferencesAndFamilies) {
    const std::string markup =
        R"x(<svg xmlns="http://www.w3.org/2000/svg"><defs><linearGradient id='a'/><path id="p&amp;1"/></defs>)x"
        R"x(<text fill="url(#a) none" data-note="see #a or #ax" href="#a" stroke='url(#p&amp;1)')x"
        R"x( font-family="'k', serif"><!-- url(#a) -->x<tspan font-family='"k"'>y</tspan></text></svg>)x";
    const FamilyRenames map{{"k", "Kay & <Co>"}};
    EXPECT_EQ(rewrite_portable_markup(markup, 7, map, true),
              R"x(<svg xmlns="http://www.w3.org/2000/svg"><defs><linearGradient id='tsr-type-7-a'/>)x"
              R"x(<path id="tsr-type-7-p&amp;1"/></defs>)x"
              R"x(<text fill="url(#tsr-type-7-a) none" data-note="see #a or #ax" href="#tsr-type-7-a")x"
              R"x( stroke='url(#tsr-type-7-p&amp;1)' font-family="'k', serif"><!-- url(#a) -->x)x"
              R"x(<tspan font-family='"k"'>y</tspan></text></svg>)x");
    EXPECT_EQ(rewrite_portable_markup(markup, 7, map, false),
              R"x(<svg xmlns="http://www.w3.org/2000/svg"><defs><linearGradient id='tsr-type-7-a'/>)x"
              R"x(<path id="tsr-type-7-p&amp;1"/></defs>)x"
              R"x(<text fill="url(#tsr-type-7-a) none" data-note="see #a or #ax" href="#tsr-type-7-a")x"
              R"x( stroke='url(#tsr-type-7-p&amp;1)' font-family="&apos;Kay &amp; &lt;Co&gt;&apos;, serif">)x"
              R"x(<!-- url(#a) -->x<tspan font-family='&apos;Kay &amp; &lt;Co&gt;&apos;'>y</tspan></text></svg>)x");
    EXPECT_EQ(rewrite_portable_markup("<svg><text>", 7, map, true), std::nullopt);
    EXPECT_EQ(rewrite_portable_markup("<!DOCTYPE svg><svg/>", 7, map, true), std::nullopt);
}

TEST_F(PortableMarkupTest, FontKeysBecomeFamiliesTheDatabaseKnows) {
    const TypeRun t = make_text(font);
    const auto markup = portable_markup(t, 3, false, false);
    ASSERT_TRUE(markup);
    EXPECT_TRUE(contains(*markup, "<text")) << *markup;
    EXPECT_FALSE(contains(*markup, font)) << *markup;
    EXPECT_TRUE(contains(*markup, escape_xml(css_quote(*family)))) << *markup;

    // Rendered elsewhere, the text looks as it does here.
    auto ref = svg::test::oracle(*markup);
    if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    auto tree = svg::parse_tree(*source, layout_parse_options(t));
    ASSERT_TRUE(tree) << tree.error();
    auto own = raster::Pixmap::create(ref->width(), ref->height());
    ASSERT_TRUE(own);
    svg::render_tree(**tree, {}, *own);
    EXPECT_LT(svg::test::mismatch(*own, *ref, 64), 0.02) << svg::test::worst_pixel(*own, *ref);
}

TEST_F(PortableMarkupTest, UnresolvedFontsAndForcedOutlinesGiveGlyphPaths) {
    // The same face under bytes no database face has: its project font key resolves to nothing.
    const auto salted = std::make_shared<const std::vector<std::uint8_t>>(testing::test_font_bytes(font, 13));
    const auto key = text::register_project_font(salted);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(portable_font_family(*key), std::nullopt);
    // A caller that maps font keys itself always gets text.
    const auto kept = portable_markup(make_text(*key), 9, false, true);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(contains(*kept, "<text")) << *kept;
    EXPECT_TRUE(contains(*kept, *key)) << *kept;

    struct Case {
        const char* name;
        TypeRun text;
        bool force;
    };
    const Case cases[] = {{"unresolved project font", make_text(*key, {{"fill", "#1040c0"}}), false},
                          {"forced", make_text(font, {{"fill", "#1040c0"}}), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto markup = portable_markup(c.text, 9, c.force, false);
        ASSERT_TRUE(markup);
        EXPECT_FALSE(contains(*markup, "<text")) << *markup;
        EXPECT_FALSE(contains(*markup, "tsrtype:")) << *markup;
        EXPECT_EQ(count_of(*markup, "<path"), 2u) << *markup;  // one per styled piece
        auto ref = svg::test::oracle(*markup);
        if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
        // Paths drawn elsewhere cover what the text draws here.
        auto tree = svg::parse_tree(*svg_type_source(c.text), layout_parse_options(c.text));
        ASSERT_TRUE(tree) << tree.error();
        auto own = raster::Pixmap::create(ref->width(), ref->height());
        ASSERT_TRUE(own);
        svg::render_tree(**tree, {}, *own);
        EXPECT_LT(svg::test::mismatch(*own, *ref, 64), 0.01) << svg::test::worst_pixel(*own, *ref);
    }
}

TEST_F(PortableMarkupTest, ProjectFontKeysResolveThroughIdenticalBytes) {
    const auto exact = std::make_shared<const std::vector<std::uint8_t>>(testing::test_font_bytes(font, 0));
    const std::string key = text::project_font_key(*exact);
    // Before it is registered the key names nothing; registering changes the answer.
    EXPECT_EQ(portable_font_family(key), std::nullopt);
    ASSERT_TRUE(text::register_project_font(exact));
    EXPECT_EQ(portable_font_family(key), family);

    const auto markup = portable_markup(make_text(key), 4, false, false);
    ASSERT_TRUE(markup);
    EXPECT_TRUE(contains(*markup, "<text")) << *markup;
    EXPECT_FALSE(contains(*markup, "tsrtype:")) << *markup;
}

// The value of the first attribute of that name in the markup.
std::optional<std::string> attribute_value(std::string_view markup, std::string_view name) {
    const auto doc = xml::Document::parse(markup);
    if (!doc) return std::nullopt;
    for (const xml::Node n : doc->nodes())
        if (n.is_element())
            if (auto v = n.attribute(name)) return std::string(*v);
    return std::nullopt;
}

std::string markup_with(std::string_view name, std::string_view value) {
    return R"x(<svg xmlns="http://www.w3.org/2000/svg"><defs><linearGradient id="g"/></defs><text )x" +
           std::string(name) + "=\"" + escape_xml(value) + "\">Type</text></svg>";
}

TEST(PortableMarkupRewrite, FlowSourcesFollowTheFlags) {
    const FamilyRenames map{{"k", "Kay"}};
    FlowSource flow;
    flow.content = "Type";
    flow.root = element("text", {{"font-family", "'k'"}, {"fill", "url(#g)"}, {"href", "#g"}}, {chars(4)});
    const std::string stored = FlowSource::to_json(flow);

    const auto renamed = rewrite_portable_markup(markup_with("data-tsr-flow-source", stored), 2, map, false);
    ASSERT_TRUE(renamed);
    const auto read = FlowSource::deserialize_json(*attribute_value(*renamed, "data-tsr-flow-source"));
    ASSERT_TRUE(read) << read.error();
    const auto& attributes = std::get<text_node::Element>(read->root.v).attributes;
    EXPECT_EQ(attributes.at("font-family"), "'Kay'");
    EXPECT_EQ(attributes.at("fill"), "url(#tsr-type-2-g)");
    EXPECT_EQ(attributes.at("href"), "#tsr-type-2-g");

    // Keeping font keys leaves the record's fonts; its url references still follow the ids.
    const auto kept = rewrite_portable_markup(markup_with("data-tsr-flow-source", stored), 2, map, true);
    ASSERT_TRUE(kept);
    std::string expected = stored;
    expected.replace(expected.find("url(#g)"), 7, "url(#tsr-type-2-g)");
    EXPECT_EQ(attribute_value(*kept, "data-tsr-flow-source"), expected);

    // A record that does not read stops font replacement, and is left alone otherwise.
    const std::string broken = markup_with("data-tsr-flow-source", "{not json");
    EXPECT_EQ(rewrite_portable_markup(broken, 2, map, false), std::nullopt);
    std::string untouched = broken;
    untouched.replace(untouched.find(R"x(id="g")x"), 6, R"x(id="tsr-type-2-g")x");
    EXPECT_EQ(rewrite_portable_markup(broken, 2, map, true), untouched);
}

TEST(PortableMarkupRewrite, GlyphGuidesArePrefixedWhateverTheFlags) {
    const FamilyRenames map{{"k", "Kay"}};
    Guides guides;
    guides.content = "Type";
    guides.root = element("text", {{"font-family", "'k'"}, {"fill", "url(#g)"}}, {chars(4)});
    const auto json = write_glyph_guides(guides);
    ASSERT_TRUE(json);
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keeping font keys" : "renaming fonts");
        const auto markup = rewrite_portable_markup(markup_with("data-tsr-glyph-guides", *json), 6, map, keep);
        ASSERT_TRUE(markup);
        const auto read = read_glyph_guides(*attribute_value(*markup, "data-tsr-glyph-guides"));
        ASSERT_TRUE(read) << read.error();
        const auto& attributes = std::get<text_node::Element>(read->root.v).attributes;
        EXPECT_EQ(attributes.at("fill"), "url(#tsr-type-6-g)");
        EXPECT_EQ(attributes.at("font-family"), keep ? "'k'" : "'Kay'");
    }

    // A record that no longer belongs to its text gives none, whatever the flags.
    guides.content = "Typo!";
    const std::string stale = markup_with("data-tsr-glyph-guides", *write_glyph_guides(guides));
    EXPECT_EQ(rewrite_portable_markup(stale, 6, map, true), std::nullopt);
    EXPECT_EQ(rewrite_portable_markup(stale, 6, map, false), std::nullopt);
}


}  // namespace
}  // namespace tsr::svg_type
