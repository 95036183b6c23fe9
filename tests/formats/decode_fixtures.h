#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "formats/decode_image.h"
#include "formats/image_writers.h"
#include "resources/pixel_budget.h"

namespace tsr::testing {

inline constexpr std::uint64_t kMiB = 1'048'576;
inline constexpr std::uint64_t kTestBudget = 64 * kMiB;

bool test_budget_configured();

// The error text of a result, or a marker when it unexpectedly succeeded.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
    return result ? std::string("<succeeded>") : result.error();
}

struct BudgetTotals {
    std::uint64_t reserved = 0;
    std::uint64_t in_use = 0;
    bool operator==(const BudgetTotals&) const = default;
};

inline BudgetTotals budget_totals() {
    const auto budget = PixelBudget::global();
    return {budget->snapshot().reserved, budget->in_use()};
}

// Decoding fixtures check afterwards that every reservation of the shared budget was given back.
class BudgetReleased : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(budget_totals(), BudgetTotals{}); }
};

// A fixture file's description and the straight RGBA it decodes to.
template <class Spec>
struct DecodeCase {
    const char* name;
    Spec spec;
    std::uint32_t width;
    std::uint32_t height;
    Bytes rgba;
};

inline Bytes rgba_of(const formats::DecodedImage& image) {
    const auto bytes = image.pixels.rgba.bytes();
    return Bytes(bytes.begin(), bytes.end());
}

inline std::vector<float> samples_of(const formats::DecodedImage& image) {
    if (!image.pixels.native) return {};
    return image.pixels.native->samples.get();
}

inline std::string budget_text(std::uint64_t needed_mib) {
    return "This operation needs an estimated " + std::to_string(needed_mib) +
           " MiB; the shared pixel budget is 64 MiB. Close other documents or increase available "
           "memory.";
}

inline std::string free_memory_text(std::uint64_t requested_mib) {
    return "Not enough free memory for this operation (" + std::to_string(requested_mib) +
           " MiB requested). Current documents and edits were kept.";
}

}  // namespace tsr::testing
