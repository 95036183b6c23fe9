#pragma once
// ICC profiles made by the colour library for tests.
#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace tsr::testing {

inline std::vector<std::uint8_t> save_profile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

inline std::vector<std::uint8_t> srgb_profile() { return save_profile(cmsCreate_sRGBProfile()); }

// sRGB primaries and white point with a linear tone curve.
inline std::vector<std::uint8_t> linear_rgb_profile() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    return save_profile(profile);
}

}  // namespace tsr::testing
