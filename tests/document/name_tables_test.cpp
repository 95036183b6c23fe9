// Name tables of the tool, attachment kind and text node enumerations: names in declaration
// order, exact matching, and where a number may name a variant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/records_libs.h"
#include "document/records_text.h"
#include "json/content.h"
#include "json/text_reader.h"

using namespace tsr;

namespace {

std::vector<std::string_view> names_of(const schema::EnumDesc& d) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < d.count; ++i) out.push_back(d.variants[i].name);
    return out;
}

// A text-path read's error without its position.
template <class T>
std::string text_error(const std::string& in) {
    auto r = schema::from_text<T>(in);
    EXPECT_FALSE(r.has_value()) << in;
    if (r) return "";
    const std::size_t at = r.error().rfind(" at line ");
    return r.error().substr(0, at);
}

}  // namespace

TEST(NameTables, UnitEnumerationsReadOnlyTheirNamesOnTheTextPath) {
    const std::vector<std::string_view> tools{
        "Select",   "Node",    "Pen",    "Pencil",     "Rect",        "Ellipse", "Polygon", "Star",
        "Line",     "Text",    "Gradient", "Eyedropper", "Trace",     "Brush",   "Eraser",  "Fill",
        "Clone",    "Heal",    "Smudge", "Crop",       "Marquee",     "EllipseMarquee", "Lasso",
        "BezierLasso", "Wand", "Hand",   "Zoom",       "Artboard",    "Frame"};
    EXPECT_EQ(names_of(describe(schema::tag<Tool>{})), tools);
    EXPECT_EQ(names_of(describe(schema::tag<AttachmentKind>{})),
              (std::vector<std::string_view>{"Text", "Image", "Svg", "Video", "Audio", "File", "Objects"}));

    for (std::size_t i = 0; i < tools.size(); ++i) {
        const std::string name = "\"" + std::string(tools[i]) + "\"";
        EXPECT_EQ(schema::to_text(static_cast<Tool>(i)), name);
        EXPECT_EQ(schema::from_text<Tool>(name), static_cast<Tool>(i));
    }
    EXPECT_EQ(schema::from_text<Tool>(R"({"Marquee":null})"), Tool::Marquee);
    EXPECT_EQ(schema::from_text<AttachmentKind>(R"( {"Objects":null} )"), AttachmentKind::Objects);

    std::string tool_list = "one of ";
    for (std::size_t i = 0; i < tools.size(); ++i) tool_list += (i ? ", `" : "`") + std::string(tools[i]) + "`";
    const std::string kinds = "one of `Text`, `Image`, `Svg`, `Video`, `Audio`, `File`, `Objects`";
    EXPECT_EQ(text_error<Tool>(R"("marquee")"), "unknown variant `marquee`, expected " + tool_list);
    EXPECT_EQ(text_error<Tool>(R"(" Marquee")"), "unknown variant ` Marquee`, expected " + tool_list);
    EXPECT_EQ(text_error<Tool>(R"({"Lasso":{}})"), "invalid type: map, expected unit");
    EXPECT_EQ(text_error<Tool>(R"({"Lasso":null,"Wand":null})"), "expected value");
    EXPECT_EQ(text_error<AttachmentKind>(R"("image")"), "unknown variant `image`, expected " + kinds);
    EXPECT_EQ(text_error<AttachmentKind>(R"("Svg ")"), "unknown variant `Svg `, expected " + kinds);
    // On the text path a number is no variant.
    EXPECT_EQ(text_error<Tool>("3"), "expected value");
    EXPECT_EQ(text_error<AttachmentKind>("1"), "expected value");
    EXPECT_EQ(text_error<AttachmentKind>(R"({"1":null})"), "unknown variant `1`, expected " + kinds);
}

TEST(NameTables, TextNodeNamesAndPositions) {
    EXPECT_EQ(names_of(describe_variant(schema::tag<TextNode>{})), (std::vector<std::string_view>{"Element", "Characters"}));
    EXPECT_EQ(text_error<TextNode>(R"({"characters":{"count":1}})"),
              "unknown variant `characters`, expected `Element` or `Characters`");
    EXPECT_EQ(text_error<TextNode>(R"({"Characters":{"Count":1}})"), "missing field `count`");
    EXPECT_EQ(text_error<TextNode>(R"({"Characters":{"count":1,"count":2}})"), "duplicate field `count`");
    EXPECT_EQ(text_error<TextNode>(R"({"0":{"count":1}})"), "unknown variant `0`, expected `Element` or `Characters`");

    // Buffered content and plug-in values name a variant by its position as the only key.
    using C = json::Content;
    const C count = C::map({C::string("count"), C::uint(C::Kind::U64, 2)});
    for (const bool generic : {false, true}) {
        auto read = [&](const C& c) { return generic ? schema::from_generic<TextNode>(c) : schema::from_content<TextNode>(c); };
        auto one = read(C::map({C::uint(C::Kind::U64, 1), count}));
        ASSERT_TRUE(one.has_value()) << one.error();
        EXPECT_EQ(std::get<text_node::Characters>(one->v).count, 2u);
        auto two = read(C::map({C::uint(C::Kind::U64, 2), count}));
        ASSERT_FALSE(two.has_value());
        EXPECT_EQ(two.error(), generic ? "Invalid value integer `2`. Expected variant index 0 <= i < 2"
                                       : "invalid value: integer `2`, expected variant index 0 <= i < 2");
    }
    // A byte name that is no UTF-8 is reported with replacement characters.
    auto bytes = schema::from_content<TextNode>(C::map({C::bytes("Elem\xff"), count}));
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(), "unknown variant `Elem\xEF\xBF\xBD`, expected `Element` or `Characters`");
}
