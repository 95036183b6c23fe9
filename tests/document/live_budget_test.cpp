// The pixel budget of a replica and the payload sizes it rests on.
#include "document/live_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/live_payload.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "json/text_reader.h"
#include "json/value.h"

namespace tsr::collaboration {
namespace {

json::Value parse(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value{};
}

TEST(LivePixelPayload, SizesAndRefusals) {
    struct Case {
        std::uint32_t w, h;
        std::optional<std::string> native;
        std::string expect;  // a size in decimal, or the error
    };
    const std::string ok_native = R"({"depth":"U16","samples":"","icc_profile":"")";
    const std::vector<Case> cases = {
        {2, 3, std::nullopt, "24"},
        {2, 3, "null", "24"},
        {0, 3, std::nullopt, "Live pixel dimensions exceed the decode budget"},
        {16384, 8193, std::nullopt, "Live pixel dimensions exceed the decode budget"},
        {16384, 8192, std::nullopt, "536870912"},
        {2, 3, "[]", "Invalid live native payload"},
        {2, 3, ok_native + R"(,"mode":1})", "Unsupported live native field"},
        {2, 3, R"({"samples":"","icc_profile":""})", "Missing native depth"},
        {2, 3, ok_native + R"(,"intent":4})", "Invalid live native rendering intent"},
        {2, 3, R"({"depth":"U8","icc_profile":""})", "Missing live native samples"},
        {2, 3, R"({"depth":"U8","samples":""})", "Missing live native icc_profile"},
        {2, 3, ok_native + R"(,"cmyk":5})", "Missing live native cmyk"},
        {2, 3, ok_native + R"(,"icc_bytes":16777217})", "Invalid live ICC size"},
        {2, 3, ok_native + "}", "120"},
        {2, 3, ok_native + R"(,"cmyk":"","icc_bytes":10,"intent":3})", "250"},
        {16384, 8192, ok_native + "}", "Live document exceeds the total pixel budget"},
    };
    for (const Case& c : cases) {
        json::Value native = c.native ? parse(*c.native) : json::Value{};
        auto r = deep_color::decode_live_pixel_payload(c.w, c.h, c.native ? &native : nullptr);
        EXPECT_EQ(r ? std::to_string(*r) : r.error(), c.expect) << c.w << "x" << c.h << " " << c.native.value_or("-");
    }
}

Cell pixels(std::uint32_t w, std::uint32_t h) {
    Cell c;
    c.v = Cell::Pixels{w, h, "", std::nullopt};
    return c;
}

std::string run(const Replica& r) {
    auto ok = check_live_pixel_budget(r);
    return ok ? std::string() : ok.error();
}

TEST(LivePixelBudget, VisitsBaseAndWrittenValues) {
    const std::string dims = "Live pixel dimensions exceed the decode budget";
    Replica r;
    r.base["/layers/0/pixels"] = pixels(4, 4);
    EXPECT_EQ(run(r), "");
    r.base["/layers/1/pixels"] = pixels(0, 4);
    EXPECT_EQ(run(r), dims);

    // A withdrawn write still counts; removals are passed over.
    Replica w;
    Change change;
    change.edit.v = Edit::Write{{Write{"/layers/0/pixels", std::nullopt}}};
    w.changes.push_back(change);
    EXPECT_EQ(run(w), "");
    change.edit.v = Edit::Write{{Write{"/layers/0/pixels", pixels(4, 0)}}};
    w.changes.push_back(change);
    Change toggle;
    toggle.edit.v = Edit::Toggle{change.id, false};
    w.changes.push_back(toggle);
    EXPECT_EQ(run(w), dims);

    // Pixel objects inside a written value are decoded too.
    Replica v;
    Cell value;
    value.v = parse(R"({"pixels":{"Pixels":{"w":2,"h":2,"data":"","native":{"depth":"U8"}}}})");
    v.base["/layers/0"] = value;
    EXPECT_EQ(run(v), "Missing live native samples");
}

// A document arriving from outside is refused when its live state breaks the budget, and a
// document without live state is not affected by it.
TEST(LivePixelBudget, DocumentSourceCheckRunsIt) {
    Document doc;
    EXPECT_TRUE(doc.validate_source_attachments());
    doc.collaboration.emplace();
    doc.collaboration->base["/layers/0/pixels"] = pixels(4, 4);
    EXPECT_TRUE(doc.validate_source_attachments());
    doc.collaboration->base["/layers/1/pixels"] = pixels(0, 4);
    const auto refused = doc.validate_source_attachments();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Live pixel dimensions exceed the decode budget");
}

}  // namespace
}  // namespace tsr::collaboration
