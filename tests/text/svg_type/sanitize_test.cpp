#include "text/svg_type/sanitize.h"

#include <gtest/gtest.h>

#include "encoding/base64.h"
#include "text/svg_type/css_style.h"
#include "xml/xml.h"

namespace tsr::svg_type {
namespace {

// The first 24 bytes of a PNG of the given size, followed by `extra` zero bytes.
std::string png_url(std::uint32_t width, std::uint32_t height, std::size_t extra = 0) {
    std::vector<std::uint8_t> b = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
    b.resize(b.size() + extra, 0);
    return "data:image/png;base64," + base64::encode(b);
}

struct Parsed {
    std::string text;
    xml::Document doc;
    svg::StyleContext context;
    xml::Node first(std::string_view local) const {
        for (xml::Node n : doc.nodes())
            if (n.is_element() && n.local_name() == local) return n;
        return {};
    }
};

Parsed parse(std::string body) {
    auto text = std::make_unique<std::string>(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">" + body + "</svg>");
    auto doc = xml::Document::parse(*text);
    EXPECT_TRUE(doc.has_value()) << *text;
    Parsed p{std::move(*text), std::move(*doc), {}};
    // Reparse over the moved string so that the document points at text it owns.
    p.doc = std::move(*xml::Document::parse(p.text));
    p.context = svg::StyleContext::from_document(p.doc);
    return p;
}

TEST(SafePaintValue, OnlyLocalReferencesWithoutDeclarations) {
    struct Case {
        const char* value;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"red", true},
        {"#ff0000", true},
        {"url(#grad1)", true},
        {"  url(#grad1)\u00a0", true},
        {"javascript:alert(1)", true},  // no url(: a plain keyword as far as paint goes
        {"url(other.svg#grad)", false},
        {"url(https://example.invalid/x.svg#g)", false},
        {"url(javascript:alert(1))", false},
        {"url(#grad1) red", false},
        {"url(#grad 1)", false},
        {"url(#gr\u3000ad)", false},
        {"url(#gr'ad)", false},
        {"url(#gr\"ad)", false},
        {"url(#)", false},
        {"url('#grad1')", false},
        {"red;background:url(x)", false},
        {"red}", false},
        {"{red", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_safe_paint_value(c.value), c.safe) << c.value;
}

TEST(SafePngDataUrl, FormatAndLimits) {
    struct Case {
        const char* what;
        std::string value;
        bool safe;
    };
    const std::string one = png_url(1, 1);
    const std::vector<Case> cases = {
        {"1 x 1", one, true},
        {"8192 x 8192, the pixel limit", png_url(8192, 8192), true},
        {"10000 x 10000", png_url(10000, 10000), false},
        {"zero width", png_url(0, 10), false},
        {"zero height", png_url(10, 0), false},
        {"JPEG data URL", "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ==", false},
        {"outside file", "https://example.invalid/a.png", false},
        {"prefix alone", "data:image/png;base64,", false},
        {"line break in base64", one.substr(0, 30) + "\n" + one.substr(30), false},
        {"missing padding", one.substr(0, one.size() - 1), false},
        {"shorter than 24 bytes", "data:image/png;base64," + base64::encode(std::vector<std::uint8_t>{137, 80, 78, 71}), false},
        {"not a PNG", "data:image/png;base64," + base64::encode(std::vector<std::uint8_t>(24, 1)), false},
        {"upper-case prefix", "DATA:image/png;base64," + one.substr(22), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_safe_png_data_url(c.value), c.safe) << c.what;
}

TEST(SafePngDataUrl, LengthLimitIsExact) {
    // 70,778,880 bytes encode to exactly 90 MiB of base64.
    std::string at_limit = png_url(1, 1, 70'778'880 - 24);
    ASSERT_EQ(at_limit.size(), kMaxPngDataUrl);
    EXPECT_TRUE(is_safe_png_data_url(at_limit));
    at_limit += "=";
    EXPECT_FALSE(is_safe_png_data_url(at_limit));
}

TEST(PresentationAttributes, Whitelist) {
    const Parsed p = parse(
        R"x(<text id="t" class="c" Class="C" style="fill:blue;font-size:20px" onclick="x()" ONLOAD="y()" )x"
        R"x(oNmouseover="z()" fill="red" x="1" foo="bar" data-tsr-object-paint="{}" xml:space="preserve">)x"
        R"x(<textPath xlink:href="#path1"/><tspan href="https://example.invalid/p"/>)x"
        R"x(<tspan xlink:href="javascript:alert(1)"/><image href=")x" + png_url(2, 2) +
        R"x("/><image xlink:href="data:image/jpeg;base64,AAAA"/></text>)x");
    const AttributeMap text = collect_presentation_attributes(p.first("text"), p.context);
    EXPECT_EQ(text, (AttributeMap{{"Class", "C"},
                                  {"fill", "blue"},
                                  {"font-size", "20px"},
                                  {"foo", "bar"},
                                  {"x", "1"},
                                  {"xml:space", "preserve"}}));

    EXPECT_EQ(collect_presentation_attributes(p.first("textPath"), p.context), (AttributeMap{{"href", "#path1"}}));
    for (xml::Node n : p.doc.nodes()) {
        if (!n.is_element()) continue;
        const AttributeMap m = collect_presentation_attributes(n, p.context);
        if (n.local_name() == "tspan") EXPECT_TRUE(m.empty());
        if (n.local_name() == "image") EXPECT_EQ(m.contains("href"), n.attribute("href").has_value());
    }
}

TEST(PresentationAttributes, StylingResolvesProperties) {
    const Parsed p = parse(
        R"x(<style>text { fill: green; opacity: .5 } .big { font-size: 30px } #t { stroke: black !important }</style>)x"
        R"x(<text id="t" class="big" fill="red" stroke="blue" style="stroke: white; font-size: 12px" )x"
        R"x(font-family="  Serif  "/>)x");
    const AttributeMap m = collect_presentation_attributes(p.first("text"), p.context);
    EXPECT_EQ(m, (AttributeMap{{"fill", "green"},
                               {"font-family", "Serif"},
                               {"font-size", "12px"},
                               {"opacity", ".5"},
                               {"stroke", "black"}}));
}

TEST(Definitions, SanitisedCopies) {
    const Parsed p = parse(
        R"x(<defs><linearGradient id="g&quot;1" x1="0" onload="evil()" style="stop-color:red">)x"
        R"x(<stop offset="0" stop-color="#fff"/><script>alert(1)</script><style>*{}</style>)x"
        R"x(<text>hidden</text></linearGradient>)x"
        R"x(<pattern id="p"><rect width="1" fill="url(#g1)"/><rect fill="url(#g1) red"/>)x"
        R"x(<rect fill="url(other.svg#g)"/><image id="ok" href=")x" + png_url(1, 1) + R"x("/>)x"
        R"x(<image id="big" href=")x" + png_url(10000, 10000) + R"x("/>)x"
        R"x(<image id="jpeg" href="data:image/jpeg;base64,AAAA"/><image id="far" href="https://example.invalid/a.png"/>)x"
        R"x(<foreignObject><rect/></foreignObject>comment<!-- c --></pattern></defs>)x");
    std::string out;
    write_definitions(p.first("defs"), p.context, out);
    EXPECT_EQ(out, R"x(<defs><linearGradient id="g&quot;1" stop-color="red" x1="0"><stop offset="0" stop-color="#fff"></stop>)x"
                   R"x(</linearGradient><pattern id="p"><rect fill="url(#g1)" width="1"></rect><rect></rect><rect></rect>)x"
                   R"x(<image id="ok" href=")x" + png_url(1, 1) + R"x("></image></pattern></defs>)x");

    std::string none;
    write_definitions(p.first("script"), p.context, none);
    EXPECT_EQ(none, "");
}

}  // namespace
}  // namespace tsr::svg_type
