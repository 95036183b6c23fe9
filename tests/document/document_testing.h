#pragma once
// Comparing documents in tests: the written text first, which shows where two documents part,
// then the full value, which also sees what the text leaves out.
#include <gtest/gtest.h>

#include <string>

#include "document/document.h"
#include "document/schema/schema.h"

namespace tsr::testing {

inline ::testing::AssertionResult same_document(const Document& a, const Document& b) {
    const std::string ta = schema::to_text(a);
    const std::string tb = schema::to_text(b);
    if (ta != tb) return ::testing::AssertionFailure() << "documents differ:\n" << ta << "\n" << tb;
    if (!(a == b)) return ::testing::AssertionFailure() << "documents differ outside their written form";
    return ::testing::AssertionSuccess();
}

}  // namespace tsr::testing
