// Values of the start-up preferences read and written by name.
#include <gtest/gtest.h>

#include <string>

#include "document/schema/schema.h"
#include "project/preferences.h"

using namespace tsr;

TEST(StartPageValue, LowerCaseNamesOnly) {
    const schema::EnumDesc& d = describe(schema::tag<StartPage>{});
    ASSERT_EQ(d.count, 4u);
    const std::string_view names[] = {"new", "templates", "recents", "recovered"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d.variants[i].name, names[i]);
        const std::string text = "\"" + std::string(names[i]) + "\"";
        EXPECT_EQ(schema::to_text(static_cast<StartPage>(i)), text);
        EXPECT_EQ(schema::from_text<StartPage>(text), static_cast<StartPage>(i));
    }
    EXPECT_EQ(schema::from_text<StartPage>(R"({"recents":null})"), StartPage::Recents);

    for (const auto& [in, error] : std::vector<std::pair<std::string, std::string>>{
             {R"("New")", "unknown variant `New`, expected one of `new`, `templates`, `recents`, `recovered`"},
             {R"("remember_last")",
              "unknown variant `remember_last`, expected one of `new`, `templates`, `recents`, `recovered`"},
             {R"({"new":{}})", "invalid type: map, expected unit"},
             {"2", "expected value"},
             {"null", "expected value"},
         }) {
        auto r = schema::from_text<StartPage>(in);
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_TRUE(r.error().starts_with(error + " at line 1 column ")) << in << " -> " << r.error();
    }
}
