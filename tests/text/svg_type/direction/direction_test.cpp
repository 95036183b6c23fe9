// The direction rewrite of SVG type sources: bidi controls around right-to-left and
// unicode-bidi content, mirrored anchors, padded position lists and the report of where the
// controls went.
#include <gtest/gtest.h>

#include <string>

#include "text/svg_type/direction/direction.h"

namespace tsr::svg_type {
namespace {

constexpr std::string_view kOpen = R"(<svg xmlns="http://www.w3.org/2000/svg">)";

std::string svg(std::string_view body) { return std::string(kOpen) + std::string(body) + "</svg>"; }

TEST(ApplyDirection, RightToLeftTextGetsEmbeddingMirroredAnchorAndPaddedPositions) {
    InsertedControls report;
    const std::string out = apply_direction(svg(R"(<text direction="rtl" x="10 20 30">abc</text>)"), &report);
    EXPECT_EQ(out, svg("<text direction=\"rtl\" x=\"10 10 20 30\" text-anchor=\"end\">\u202Babc\u202C</text>"));
    EXPECT_EQ(report, (InsertedControls{{0, 4}}));
}

struct RewriteCase {
    const char* name;
    std::string body;
    std::string expected;
    InsertedControls report;
};

class ApplyDirectionCases : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(ApplyDirectionCases, RewritesTheSource) {
    const RewriteCase& c = GetParam();
    InsertedControls report;
    EXPECT_EQ(apply_direction(svg(c.body), &report), svg(c.expected));
    EXPECT_EQ(report, c.report);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyDirectionCases,
    ::testing::Values(
        RewriteCase{"LeftToRightNormalUntouched", R"(<text x="1 2" dx="3" unicode-bidi="normal">ab</text>)",
                    R"(<text x="1 2" dx="3" unicode-bidi="normal">ab</text>)", {{}}},
        RewriteCase{"MiddleAnchorKept", R"(<text direction="rtl" text-anchor="middle">ab</text>)",
                    "<text direction=\"rtl\" text-anchor=\"middle\">\u202Bab\u202C</text>", {{0, 3}}},
        RewriteCase{"OwnAnchorMirrored", R"(<text direction="rtl" text-anchor="end">ab</text>)",
                    "<text direction=\"rtl\" text-anchor=\"start\">\u202Bab\u202C</text>", {{0, 3}}},
        RewriteCase{"InheritingTspanGetsAnchorOnly", R"(<text direction="rtl">a<tspan>b</tspan></text>)",
                    "<text direction=\"rtl\" text-anchor=\"end\">\u202Ba<tspan text-anchor=\"end\">b</tspan>\u202C</text>",
                    {{0, 3}}},
        RewriteCase{"IsolateOnLeftToRightTspan", R"(<text>a<tspan unicode-bidi="isolate">b</tspan></text>)",
                    "<text>a<tspan unicode-bidi=\"isolate\">\u2066b\u2069</tspan></text>", {{1, 3}}},
        RewriteCase{"IsolateOverrideCountsAsIsolate", R"(<text direction="rtl" unicode-bidi="isolate-override">a</text>)",
                    "<text direction=\"rtl\" unicode-bidi=\"isolate-override\" text-anchor=\"end\">\u2067a\u2069</text>",
                    {{0, 2}}},
        RewriteCase{"BidiOverride", R"(<text direction="rtl" unicode-bidi="bidi-override">a</text>)",
                    "<text direction=\"rtl\" unicode-bidi=\"bidi-override\" text-anchor=\"end\">\u202Ea\u202C</text>",
                    {{0, 2}}},
        RewriteCase{"SingleRotateAndX", R"(<text direction="rtl" rotate="45" x="5">ab</text>)",
                    "<text direction=\"rtl\" rotate=\"0 45\" x=\"5\" text-anchor=\"end\">\u202Bab\u202C</text>", {{0, 3}}},
        // Offsets get a 0 for each control inside the list; the closing control of abc
        // (index 4 once the opening one is counted) lies inside a list of six.
        RewriteCase{"ListsPaddedWhereTheControlFallsInside",
                    R"(<text unicode-bidi="embed" x="1,2" dx="1 2 3 4 5" dy="1 2 3 4">abc</text>)",
                    "<text unicode-bidi=\"embed\" x=\"1 1 2\" dx=\"0 1 2 3 0 4 5\" dy=\"0 1 2 3 0 4\">\u202Aabc\u202C</text>",
                    {{0, 4}}},
        RewriteCase{"NestedControlsCountEachOther",
                    R"(<text direction="rtl" x="1 2 3 4">a<tspan x="9" direction="ltr" unicode-bidi="embed">b</tspan>c</text>)",
                    "<text direction=\"rtl\" x=\"1 1 2 2 3 3 4 4\" text-anchor=\"end\">\u202Ba<tspan x=\"9\" "
                    "direction=\"ltr\" unicode-bidi=\"embed\">\u202Ab\u202C</tspan>c\u202C</text>",
                    {{0, 2, 4, 6}}},
        RewriteCase{"DefsTextRewrittenButNotReported",
                    R"(<defs><text direction="rtl">x</text></defs><text>a</text><text direction="rtl">ab</text>)",
                    "<defs><text direction=\"rtl\" text-anchor=\"end\">\u202Bx\u202C</text></defs><text>a</text><text "
                    "direction=\"rtl\" text-anchor=\"end\">\u202Bab\u202C</text>",
                    {{}, {0, 3}}},
        RewriteCase{"EmptyTextGetsNoControls", R"(<text direction="rtl"></text><text direction="rtl"/>)",
                    R"(<text direction="rtl" text-anchor="end"></text><text direction="rtl" text-anchor="end"/>)", {{}, {}}},
        // A ">" inside an attribute value does not close the start tag.
        RewriteCase{"GreaterThanInsideAnAttributeValue", R"(<text direction="rtl" data-note="a>b">c</text>)",
                    "<text direction=\"rtl\" data-note=\"a>b\" text-anchor=\"end\">\u202Bc\u202C</text>", {{0, 2}}},
        RewriteCase{"InheritIsSkipped", R"(<g direction="rtl"><text direction="inherit">a</text></g>)",
                    "<g direction=\"rtl\"><text direction=\"inherit\" text-anchor=\"end\">\u202Ba\u202C</text></g>",
                    {{0, 2}}}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

TEST(ApplyDirection, CountsCharactersNotBytesAndDecodedEntities) {
    InsertedControls report;
    const std::string out = apply_direction(svg("<text>\u05D0&amp;<tspan unicode-bidi=\"embed\">b</tspan></text>"), &report);
    EXPECT_EQ(out, svg("<text>\u05D0&amp;<tspan unicode-bidi=\"embed\">\u202Ab\u202C</tspan></text>"));
    EXPECT_EQ(report, (InsertedControls{{2, 4}}));
}

TEST(ApplyDirection, SourceThatDoesNotParseIsReturnedUnchanged) {
    InsertedControls report{{7}};
    const std::string broken = R"(<svg><text direction="rtl">a</svg>)";
    EXPECT_EQ(apply_direction(broken, &report), broken);
    EXPECT_EQ(report, (InsertedControls{{7}}));
    EXPECT_EQ(apply_direction(broken), broken);
}

}  // namespace
}  // namespace tsr::svg_type
