// Registered font references ("tsrtype:" families) in font-family values and stored text trees.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "text/svg_type/family_list.h"

namespace tsr::svg_type {
namespace {

TEST(RegisteredFontFamilies, FindsPrefixedNamesInListOrder) {
    struct Case {
        const char* value;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"tsrtype:abc, serif", {"tsrtype:abc"}},
        {"'tsrtype:abc', \"tsrtype:def\"", {"tsrtype:abc", "tsrtype:def"}},
        {"Arial, 'tsrtype:z', sans-serif, tsrtype:y", {"tsrtype:z", "tsrtype:y"}},
        {"'tsrtype:'", {"tsrtype:"}},
        {"tsrtype:", {"tsrtype:"}},
        {"'tsrtype'", {}},
        {"'TSRTYPE:abc', Tsrtype:def", {}},
        {"'tsrtype:abc", {}},
        {"tsrtype:abc,,serif", {}},
        {"", {}},
        {"serif", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(registered_font_families(c.value), c.expected) << c.value;
}

TextNode element(std::map<std::string, std::string, std::less<>> attributes, std::vector<TextNode> children = {}) {
    return TextNode{text_node::Element{"tspan", std::move(attributes), std::move(children)}};
}

TEST(RegisteredFontFamilies, CollectsEachReferenceOfATreeOnce) {
    const TextNode root = element({{"font-family", "'tsrtype:b', serif"}},
                                  {element({{"font-family", "tsrtype:a"}}, {TextNode{text_node::Characters{3}}}),
                                   element({{"fill", "tsrtype:c"}}),
                                   element({{"font-family", "'tsrtype:b'"}},
                                           {element({{"font-family", "Arial, 'tsrtype:a'"}}),
                                            element({{"font-family", "'tsrtype:d"}})})});
    std::set<std::string> fonts{"existing"};
    root.collect_registered_fonts(fonts);
    EXPECT_EQ(fonts, (std::set<std::string>{"existing", "tsrtype:a", "tsrtype:b"}));

    std::set<std::string> none;
    TextNode{text_node::Characters{4}}.collect_registered_fonts(none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tsr::svg_type
