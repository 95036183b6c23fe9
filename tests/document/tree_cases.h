#pragma once
// Table-driven reads of records from parsed value trees.
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "document/schema/schema.h"
#include "json/text_reader.h"
#include "json/value.h"

namespace tsr::tree_cases {

template <class T>
std::expected<T, std::string> from_tree(const std::string& in) {
    auto v = json::parse(in);
    if (!v) return std::unexpected("unparsed: " + in);
    return schema::from_value<T>(*v);
}

struct Case {
    std::string in, error;  // an empty error: the read succeeds
};

template <class T>
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto got = from_tree<T>(c.in);
        if (c.error.empty()) {
            EXPECT_TRUE(got.has_value()) << c.in << " -> " << got.error();
        } else {
            ASSERT_FALSE(got.has_value()) << c.in;
            EXPECT_EQ(got.error(), c.error) << c.in;
        }
    }
}

}  // namespace tsr::tree_cases
