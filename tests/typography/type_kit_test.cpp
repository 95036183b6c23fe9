#include "typography/type_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsr;
using typography::FontRole;
using typography::TypeKit;

namespace {

constexpr std::string_view kFontPathMessage = "Font files must be relative TTF or OTF paths inside fonts/";
constexpr std::string_view kNameMessage = "Use a name between 1 and 100 characters without line breaks";

TypeKit kit_with(std::vector<FontRole> roles) { return TypeKit{1, "Brand", std::move(roles)}; }

std::string error_of(const TypeKit& kit) {
    auto r = typography::validate_type_kit(kit);
    return r ? std::string() : r.error();
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(TypeKit, WrittenForm) {
    const TypeKit kit{1, "Brand", {{"Heading", "fonts/Head.otf"}, {"Body", "fonts/Body-Regular.ttf"}}};
    auto text = typography::write_type_kit(kit);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text,
              "{\n"
              "  \"version\": 1,\n"
              "  \"name\": \"Brand\",\n"
              "  \"roles\": [\n"
              "    {\n"
              "      \"name\": \"Heading\",\n"
              "      \"font\": \"fonts/Head.otf\"\n"
              "    },\n"
              "    {\n"
              "      \"name\": \"Body\",\n"
              "      \"font\": \"fonts/Body-Regular.ttf\"\n"
              "    }\n"
              "  ]\n"
              "}\n");
    EXPECT_EQ(typography::parse_type_kit(*text), kit);
    EXPECT_EQ(typography::write_type_kit(kit_with({})), "{\n  \"version\": 1,\n  \"name\": \"Brand\",\n  \"roles\": []\n}\n");
}

TEST(TypeKit, ReadingSkipsUnknownKeysAndRefusesBadJson) {
    auto kit = typography::parse_type_kit(
        R"({"roles":[{"font":"fonts/a.ttf","extra":[1,{"x":2}],"name":"Body"}],"name":"K","note":null,"version":1})");
    ASSERT_TRUE(kit.has_value()) << kit.error();
    EXPECT_EQ(*kit, (TypeKit{1, "K", {{"Body", "fonts/a.ttf"}}}));
    EXPECT_EQ(typography::write_type_kit(*kit)->find("extra"), std::string::npos);

    const std::vector<std::string> bad = {
        R"({"version":1,"name":"K","roles":[]} {})",
        R"({"version":1,"name":"K"})",
        R"({"version":1,"name":"K","name":"L","roles":[]})",
        R"({"version":256,"name":"K","roles":[]})",
        R"({"version":1,"name":"K","roles":[{"name":"Body"}]})",
        "",
    };
    for (const std::string& text : bad) {
        auto r = typography::parse_type_kit(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_TRUE(r.error().starts_with("Invalid typography JSON: ")) << r.error();
        EXPECT_NE(r.error().find("line "), std::string::npos) << r.error();
    }
    EXPECT_NE(typography::parse_type_kit(R"({"version":1,"name":"K"})").error().find("roles"), std::string::npos);
    EXPECT_NE(typography::parse_type_kit(bad[2]).error().find("name"), std::string::npos);

    // Version 2 is refused as such even when the rest is wrong too.
    EXPECT_EQ(typography::parse_type_kit(R"({"version":2,"name":"","roles":[{"name":"","font":"x"}]})").error(),
              "Unsupported typography version; this app reads version 1");
    std::string big = R"({"version":1,"name":"K","roles":[]})";
    big.append(65'537 - big.size(), ' ');
    EXPECT_EQ(typography::parse_type_kit(big).error(), "Typography file is too large");
    big.pop_back();
    EXPECT_TRUE(typography::parse_type_kit(big).has_value());
}

TEST(TypeKit, NameRule) {
    struct Case {
        std::string name;
        bool ok;
    };
    const std::vector<Case> cases = {
        {repeat("a", 100), true},
        {repeat("a", 101), false},
        {repeat("\xC3\xA9", 100), true},  // characters, not bytes
        {"   ", false},
        {"", false},
        {" Body ", true},
        {"Two\nLines", false},
        {"Tab\there", false},
        {"Del\x7F", false},
        {"C1\xC2\x85", false},
        {"\xC2\xA0", false},  // only white space
    };
    for (const Case& c : cases) {
        auto r = typography::check_kit_name(c.name);
        EXPECT_EQ(r.has_value(), c.ok) << c.name;
        if (!r) {
            EXPECT_EQ(r.error(), kNameMessage);
        }
    }
}

TEST(TypeKit, FontPathRule) {
    for (const char* good : {"fonts/Inter.TTF", "fonts/sub/dir/x.otf", "fonts//a.ttf", "fonts/./a.ttf"}) {
        auto r = typography::check_kit_font_path(good);
        ASSERT_TRUE(r.has_value()) << good;
        EXPECT_EQ(*r, good);
    }
    for (const char* bad : {"fonts", "fonts/", "./fonts/a.ttf", "/fonts/a.ttf", "fonts/../a.ttf", "Fonts/a.ttf",
                            "fonts/a.woff", "fonts/.ttf", "fonts\\a.ttf", "fonts/a\\b.ttf", "fonts/a", ""}) {
        auto r = typography::check_kit_font_path(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error(), kFontPathMessage) << bad;
    }
}

TEST(TypeKit, ValidationOrder) {
    std::vector<FontRole> roles;
    for (int i = 0; i < 64; ++i) roles.push_back({"Role " + std::to_string(i), "fonts/r.ttf"});
    EXPECT_EQ(error_of(kit_with(roles)), "");
    roles.push_back({"Role 64", "fonts/r.ttf"});
    EXPECT_EQ(error_of(kit_with(roles)), "A typography kit can hold up to 64 roles");

    EXPECT_EQ(error_of(kit_with({{"Body", "fonts/a.ttf"}, {" body ", "fonts/b.ttf"}})), "Role name \" body \" is repeated");
    EXPECT_EQ(error_of(kit_with({{"\xC3\x89T\xC3\x89", "fonts/a.ttf"}, {"\xC3\xA9t\xC3\xA9", "fonts/b.ttf"}})),
              "Role name \"\xC3\xA9t\xC3\xA9\" is repeated");
    EXPECT_EQ(error_of(kit_with({{"A", "fonts/a.ttf"}, {"Say \"a\\\"", "fonts/b.ttf"}})), "");
    EXPECT_EQ(error_of(kit_with({{"a\\", "fonts/a.ttf"}, {"A\\", "fonts/b.ttf"}})), "Role name \"A\\\\\" is repeated");
    // Per role: name, then repetition, then the font path.
    EXPECT_EQ(error_of(kit_with({{"", "bad"}})), kNameMessage);
    EXPECT_EQ(error_of(kit_with({{"A", "fonts/a.ttf"}, {"a", "bad"}})), "Role name \"a\" is repeated");
    EXPECT_EQ(error_of(kit_with({{"A", "bad"}})), kFontPathMessage);
    EXPECT_EQ(error_of(TypeKit{1, "", {}}), kNameMessage);
    EXPECT_EQ(error_of(TypeKit{0, "K", {}}), "Unsupported typography version; this app reads version 1");
    EXPECT_EQ(typography::write_type_kit(TypeKit{1, "K", {{"A", "x.ttf"}}}).error(), kFontPathMessage);
}
