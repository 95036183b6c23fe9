#pragma once
// Selection coverage: one f32 per pixel of a placed grid, 0 unselected to 1 fully selected, in a
// shared immutable list whose storage is admitted against the pixel budget.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "channels/placement.h"
#include "document/shared.h"
#include "resources/leased_buffer.h"

namespace tsr {

// A grid of pixels placed in the document; pixel (i, j) covers the unit square at (i, j).
// Equal when the sizes and all six transform values compare equal as floats (NaN never does).
struct PixelGrid {
    channels::Placement transform{1, 0, 0, 1, 0, 0};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelGrid&, const PixelGrid&) = default;
};

// Nobody changes a list once it is shared; every change builds a new one.
using SelectionCoverage = Shared<std::vector<float>>;

namespace selection_coverage {

inline constexpr const char* kPositive = "Pixel dimensions must be positive";
inline constexpr const char* kOverflow = "Pixel dimensions overflow addressable memory";
inline constexpr const char* kOutOfRange = "Selection coverage must be finite and between zero and one";

// Shares a leased list; the lease stays with it until its last holder lets go.
SelectionCoverage share(resources::LeasedBuffer<float>&& buffer);
SelectionCoverage share(std::pair<std::vector<float>, MemoryLease>&& parts);

// Every value finite and within 0..1.
bool values_in_range(std::span<const float> values);

// The values on the source grid resampled onto the target grid: each target pixel centre goes
// through the target transform and the inverse source transform, then is sampled bilinearly
// with 0 outside the source. Equal grids copy the values.
std::expected<SelectionCoverage, std::string> from_values(std::span<const float> values, const PixelGrid& source,
                                                          const PixelGrid& target);

// Coverage at (x, y) of the grid's pixel space; pixel centres lie at half-integers and taps
// outside the grid (or past the list) read 0.
float sample_bilinear(std::span<const float> values, std::uint32_t width, std::uint32_t height, float x, float y);

}  // namespace selection_coverage
}  // namespace tsr
