#pragma once
// A record read from the same JSON text through text, value tree and buffered content: the
// three readers must agree, in what they read and in the first error they report.
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "document/schema/schema.h"
#include "json/content.h"
#include "json/text_reader.h"

namespace tsr::testing::three_forms {

// The results of the three readers; the text error loses its position suffix.
template <class T>
std::vector<std::expected<T, std::string>> reads(const std::string& in) {
    std::vector<std::expected<T, std::string>> out;
    auto t = schema::from_text<T>(in);
    out.push_back(t ? t : std::unexpected(t.error().substr(0, t.error().find(" at line "))));
    out.push_back(schema::from_value<T>(*json::parse(in)));
    out.push_back(schema::from_content<T>(*json::parse_content(in)));
    return out;
}

template <class T>
T read_same(const std::string& in) {
    auto all = reads<T>(in);
    for (auto& r : all) EXPECT_TRUE(r.has_value()) << in << " -> " << r.error();
    if (!all[0]) return T{};
    for (auto& r : all) {
        if (r) {
            EXPECT_EQ(*r, *all[0]) << in;
        }
    }
    return *all[0];
}

template <class T>
void refuse(const std::string& in, const std::string& error) {
    for (auto& r : reads<T>(in)) {
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_EQ(r.error(), error) << in;
    }
}

}  // namespace tsr::testing::three_forms
