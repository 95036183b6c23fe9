#pragma once
// High-precision colour of rasters: building native rasters from float RGBA or CMYKA samples,
// profile tagging, conversion between colour settings and writing edited floats back.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deep_color/cms.h"
#include "deep_color/storage.h"

namespace tsr::deep_color {

using Pixel = std::array<float, 4>;

// clamp(v, 0, 1) × 255 rounded half away from zero.
std::uint8_t float_to_byte(float v);

// A plain 8-bit raster from straight RGBA bytes (w × h × 4).
std::expected<Raster, std::string> raster_from_rgba(std::uint32_t w, std::uint32_t h,
                                                    std::vector<std::uint8_t> rgba);

std::expected<Raster, std::string> from_float_rgba(std::uint32_t w, std::uint32_t h,
                                                   SampleDepth depth, FloatStorage samples);
std::expected<Raster, std::string> from_cmyka(std::uint32_t w, std::uint32_t h, SampleDepth depth,
                                              FloatStorage inks, std::vector<std::uint8_t> profile,
                                              std::uint32_t intent);
std::expected<FloatStorage, std::string> float_rgba(const Raster& raster);
Pixel float_pixel(const Raster& raster, std::size_t index);
std::expected<void, std::string> assign_rgb_profile(Raster& raster,
                                                    std::vector<std::uint8_t> profile,
                                                    std::uint32_t intent);
std::expected<void, std::string> replace_float_rgba(Raster& raster, FloatStorage samples);
std::expected<Raster, std::string> convert_color(const Raster& raster, const ColorSettings& target);
// rgba: R in the low byte, then G, B, A.
std::expected<Pixel, std::string> native_color(const Raster& raster, std::uint32_t rgba);
std::expected<void, std::string> validate_native_raster(const Raster& raster);
// The same checks over the parts of a native raster held elsewhere; `cmyk` absent when the raster
// has no inks.
std::expected<void, std::string> validate_native_parts(std::uint32_t w, std::uint32_t h,
                                                       std::optional<std::span<const float>> cmyk,
                                                       std::uint32_t intent,
                                                       std::span<const std::uint8_t> profile,
                                                       std::span<const float> samples);

}  // namespace tsr::deep_color
