#pragma once
// Range checks of develop settings taken from files, presets and tools, and the default tests
// the settings writers use.
#include <array>
#include <expected>
#include <string>

#include "document/photo_records.h"

namespace tsr {

namespace lens_profile {
// The profile named "Manual calibration" with centre 0.5 / 0.5 and every other value zero or empty.
bool is_default(const LensProfile& profile);
}  // namespace lens_profile

namespace optical_settings {
// Every field equals its default; numbers compare as floats, so -0 equals 0 and NaN equals nothing.
bool is_default(const OpticalSettings& optics);
bool is_valid(const OpticalSettings& optics);
}  // namespace optical_settings

namespace develop_params {
inline constexpr const char* kInvalidText = "Photo settings contain invalid adjustment or crop values.";
// Nothing, or kInvalidText when any value is out of range or not finite.
std::expected<void, std::string> validate(const DevelopParams& params);
}  // namespace develop_params

namespace photo {
// Each value finite and in 0..1, left < right and top < bottom.
bool crop_rect_is_valid(const std::array<float, 4>& crop);
}  // namespace photo

}  // namespace tsr
