#pragma once
// Raster filters of the pixel studio over scalar planes, float RGBA and 8-bit RGBA.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "parallel/pool.h"
#include "resources/leased_buffer.h"

namespace tsr::raster {

enum class RasterFilterKind : std::uint8_t {
    ChromaKey, BrightnessContrast, ExposureGamma, Levels, HueSaturation, Vibrance, ColorBalance,
    TemperatureTint, Grayscale, Sepia, Invert, Threshold, Posterize, AlphaThreshold, FeatherAlpha,
    GrowAlpha, ShrinkAlpha, GaussianBlur, MotionBlur, Sharpen, UnsharpMask, FindEdges, Emboss,
    Pixelate, FilmGrain, Vignette, Halftone, Solarize, Swirl, Ripple,
};

// The interface label of a kind ("Chroma key", ...); empty for codes above 29.
const char* raster_filter_label(RasterFilterKind kind);

struct RasterFilterParams {
    float p0 = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0;
    std::array<std::uint8_t, 4> key_color{};
    float mix = 1;
    RasterFilterKind kind = RasterFilterKind::Invert;
};

// Straight (not premultiplied) colour.
struct RgbaF {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RgbaF&, const RgbaF&) = default;
};

using Plane = resources::LeasedBuffer<float>;
using RgbaBuffer = resources::LeasedBuffer<RgbaF>;

std::expected<Plane, std::string> filter_scalar_plane(std::span<const float> samples, std::uint32_t width,
                                                      std::uint32_t height, const RasterFilterParams& params,
                                                      const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> filter_rgba_pixels(std::span<const RgbaF> pixels, std::uint32_t width,
                                                          std::uint32_t height, const RasterFilterParams& params,
                                                          std::optional<std::span<const float>> selection = {});
std::expected<std::vector<std::uint8_t>, std::string> filter_rgba8(std::span<const std::uint8_t> bytes,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   const RasterFilterParams& params,
                                                                   std::optional<std::span<const float>> selection = {});
void mix_with_source(std::span<RgbaF> filtered, std::span<const RgbaF> source, float mix,
                     std::optional<std::span<const float>> selection);

// Per-pixel kinds.
RgbaF adjust_pixel(RgbaF pixel, std::uint32_t width, std::uint32_t height, const RasterFilterParams& params,
                   std::uint64_t index);
std::expected<RgbaBuffer, std::string> adjust_rgba_pixels(std::span<const RgbaF> pixels, std::uint32_t width,
                                                          std::uint32_t height, const RasterFilterParams& params);
std::expected<Plane, std::string> adjust_scalar_plane(std::span<const float> samples, std::uint32_t width,
                                                      std::uint32_t height, const RasterFilterParams& params,
                                                      const parallel::CancelCheck& cancel);

// Three box passes approximating a Gaussian of radius `radius`.
std::expected<Plane, std::string> gaussian_blur_plane(std::span<const float> samples, std::uint32_t width,
                                                      std::uint32_t height, float radius,
                                                      const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> gaussian_blur_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                          std::uint32_t height, float radius);
std::expected<Plane, std::string> feather_finish_plane(std::span<const float> source, std::span<const float> blurred,
                                                       const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> feather_finish_rgba(std::span<const RgbaF> source,
                                                           std::span<const RgbaF> blurred);

}  // namespace tsr::raster
