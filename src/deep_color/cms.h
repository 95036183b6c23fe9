#pragma once
// Colour management: float transforms between embedded ICC profiles and sRGB, profile checks,
// Lab conversions and the grey document model.
#include <array>
#include <cstdio>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "deep_color/storage.h"

namespace tsr::deep_color {

enum class ColorModel : std::uint8_t { Gray = 0, Lab = 1, Rgb = 2 };

struct ColorSettings {
    std::vector<std::uint8_t> icc_profile;  // empty: untagged
    std::uint32_t intent = 1;
    bool cmyk = false;
    SampleDepth depth = SampleDepth::U8;
    friend bool operator==(const ColorSettings&, const ColorSettings&) = default;
};

inline constexpr const char* kProfileInvalid =
    "Embedded ICC profile is invalid or does not match the document color model";

std::array<float, 3> lab_to_rgb(float l, float a, float b);
std::array<float, 3> rgb_to_lab(float r, float g, float b);
// Realises the Gray model on a premultiplied RGBA8 image; Lab and Rgb leave it alone.
void apply_gray_model(std::span<std::uint8_t> premultiplied_rgba, ColorModel model);

}  // namespace tsr::deep_color

namespace tsr::cms {

// The library version the build pins, encoded as major·1000 + minor·10.
int pinned_version();

// is_cmyk: the profile side is CMYK. from_profile: profile side to sRGB, else sRGB to it.
std::expected<deep_color::FloatStorage, std::string> transform_samples(
    std::span<const float> samples, bool is_cmyk, std::span<const std::uint8_t> profile,
    bool from_profile, std::uint32_t intent, bool with_alpha);

std::expected<void, std::string> check_icc_profile(std::span<const std::uint8_t> profile,
                                                   bool is_cmyk);

// The library's entry points this module uses, handed out only when the linked version is the
// pinned one.
struct PinnedLibrary;
std::expected<const PinnedLibrary*, std::string> pinned_library();

// The linked library's encoded version when it equals the pinned one, else the mismatch text.
std::expected<int, std::string> runtime_version();

// The command-line version check: one line on out and 0, or the mismatch text on err and 2.
int run_color_runtime_check(std::FILE* out, std::FILE* err);

}  // namespace tsr::cms
