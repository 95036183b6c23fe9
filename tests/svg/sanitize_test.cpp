#include <gtest/gtest.h>

#include "svg/sanitize.h"

namespace tsr::svg {
namespace {

struct Case {
    const char* name;
    const char* input;
    const char* expected;
};

TEST(SvgSanitize, AllowListCases) {
    const Case cases[] = {
        {"script element", R"~(<g><script>alert(1)</script><rect width="1"/></g>)~", R"~(<g><rect width="1"/></g>)~"},
        {"onload", R"~(<rect onload="x()" width="1"/>)~", R"~(<rect width="1"/>)~"},
        {"OnLoad mixed case", R"~(<rect OnLoad="x()" width="1"/>)~", R"~(<rect width="1"/>)~"},
        {"ONCLICK upper case", R"~(<g ONCLICK="x()"><rect/></g>)~", R"~(<g><rect/></g>)~"},
        {"javascript href", R"~(<use href="javascript:alert(1)"/>)~", R"~(<use/>)~"},
        {"javascript xlink:href", R"~(<use xlink:href=" JaVaScRiPt:alert(1)"/>)~", R"~(<use/>)~"},
        {"javascript with tab", "<use href=\"java\tscript:alert(1)\"/>", R"~(<use/>)~"},
        {"external href", R"~(<image href="http://example.com/a.png" width="1"/>)~", R"~(<image width="1"/>)~"},
        {"external url in fill", R"~(<rect fill="url(http://x/y#a)"/>)~", R"~(<rect/>)~"},
        {"fragment kept", R"~(<use href="#a"/>)~", R"~(<use href="#a"/>)~"},
        {"xlink fragment kept as href", R"~(<use xlink:href="#a"/>)~", R"~(<use href="#a"/>)~"},
        {"data url kept", R"~(<image href="data:image/png;base64,AAAA"/>)~", R"~(<image href="data:image/png;base64,AAAA"/>)~"},
        {"local url kept", R"~(<rect fill="url(#p)"/>)~", R"~(<rect fill="url(#p)"/>)~"},
        {"foreignObject dropped", R"~(<foreignObject><div xmlns="http://www.w3.org/1999/xhtml">x</div></foreignObject><g/>)~", R"~(<g/>)~"},
        {"style element dropped", R"~(<style>@import url(http://x)</style><g/>)~", R"~(<g/>)~"},
        {"animation dropped", R"~(<rect><set attributeName="href" to="javascript:x"/></rect>)~", R"~(<rect></rect>)~"},
        {"processing instruction dropped", R"~(<?xml-stylesheet href="http://x"?><g/>)~", R"~(<g/>)~"},
        {"xml:base dropped", R"~(<g xml:base="http://x/" xml:space="preserve"/>)~", R"~(<g xml:space="preserve"/>)~"},
        {"unknown namespace attribute dropped", R"~(<g xmlns:e="urn:e" e:x="1"/>)~", R"~(<g xmlns:e="urn:e"/>)~"},
        {"style attribute with external url", R"~(<rect style="fill:url(http://x)"/>)~", R"~(<rect/>)~"},
    };
    for (const auto& c : cases) {
        auto out = sanitize_fragment(c.input);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(*out, c.expected) << c.name;
    }
}

TEST(SvgSanitize, PrefixesIdsAndLocalReferences) {
    auto out = sanitize_fragment(R"~(<pattern id="p"><rect fill="url(#g)" clip-path="url( '#c')"/><use href="#r"/></pattern>)~", "x-");
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, R"~(<pattern id="x-p"><rect fill="url(#x-g)" clip-path="url( '#x-c')"/><use href="#x-r"/></pattern>)~");
}

TEST(SvgSanitize, RewrittenValuesAreEscaped) {
    auto out = sanitize_fragment(R"~(<g id="a&quot;b"/>)~", "p&");
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, R"~(<g id="p&amp;a&quot;b"/>)~");
}

TEST(SvgSanitize, MalformedFragmentIsRefused) { EXPECT_FALSE(sanitize_fragment("<g><rect></g>")); }

}  // namespace
}  // namespace tsr::svg
