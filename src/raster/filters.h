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

// Gaussian blur of a plane: the cancel check, then the box passes on a leased copy.
std::expected<Plane, std::string> blur_plane(std::span<const float> samples, std::uint32_t width,
                                             std::uint32_t height, float radius, const parallel::CancelCheck& cancel);

// Edge-clamped reads and bilinear sampling (no half-pixel offset).
float sample_clamped(std::span<const float> plane, std::uint32_t width, std::uint32_t height, std::int32_t x,
                     std::int32_t y);
RgbaF pixel_clamped(std::span<const RgbaF> pixels, std::uint32_t width, std::uint32_t height, std::int32_t x,
                    std::int32_t y);
float sample_plane_bilinear(std::span<const float> plane, std::uint32_t width, std::uint32_t height, float sx,
                            float sy);
// Colour interpolated premultiplied and returned straight.
RgbaF sample_rgba_bilinear(std::span<const RgbaF> pixels, std::uint32_t width, std::uint32_t height, float sx,
                           float sy);

enum class PassDirection : std::uint8_t { Rows, Columns };

// One line pass of a maximum (grow) or minimum (shrink) over 2r + 1 clamped pixels.
std::expected<Plane, std::string> morphology_pass(std::span<const float> samples, std::uint32_t width,
                                                  std::uint32_t height, std::int32_t r, bool grow,
                                                  PassDirection direction, const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> morphology_pass(std::span<const RgbaF> pixels, std::uint32_t width,
                                                       std::uint32_t height, std::int32_t r, bool grow,
                                                       PassDirection direction);
std::expected<Plane, std::string> morphology_plane(std::span<const float> samples, std::uint32_t width,
                                                   std::uint32_t height, std::int32_t r, bool grow,
                                                   const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> morphology_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                       std::uint32_t height, std::int32_t r, bool grow);

// "Find edges" or "Emboss" by params.kind; results are not clamped.
std::expected<Plane, std::string> convolve3x3_pass(std::span<const float> samples, std::uint32_t width,
                                                   std::uint32_t height, const RasterFilterParams& params,
                                                   const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> convolve3x3_pass(std::span<const RgbaF> pixels, std::uint32_t width,
                                                        std::uint32_t height, const RasterFilterParams& params);
std::expected<Plane, std::string> convolve_plane(std::span<const float> samples, std::uint32_t width,
                                                 std::uint32_t height, const RasterFilterParams& params,
                                                 const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> convolve_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                     std::uint32_t height, const RasterFilterParams& params);

// n taps centred on each pixel along the angle theta (radians).
std::expected<Plane, std::string> motion_blur_pass(std::span<const float> samples, std::uint32_t width,
                                                   std::uint32_t height, std::uint32_t n, float theta,
                                                   const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> motion_blur_pass(std::span<const RgbaF> pixels, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t n, float theta);
// Distance p0 in pixels (taps), angle p1 in degrees.
std::expected<Plane, std::string> motion_blur_plane(std::span<const float> samples, std::uint32_t width,
                                                    std::uint32_t height, float p0, float p1,
                                                    const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> motion_blur_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                        std::uint32_t height, float p0, float p1);

// "Swirl" or "Ripple" by params.kind.
std::expected<Plane, std::string> distort_pass(std::span<const float> samples, std::uint32_t width,
                                               std::uint32_t height, const RasterFilterParams& params,
                                               const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> distort_pass(std::span<const RgbaF> pixels, std::uint32_t width,
                                                    std::uint32_t height, const RasterFilterParams& params);
std::expected<Plane, std::string> distort_plane(std::span<const float> samples, std::uint32_t width,
                                                std::uint32_t height, const RasterFilterParams& params,
                                                const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> distort_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                    std::uint32_t height, const RasterFilterParams& params);

// "Sharpen" (radius 1, k = 3 p0) or "Unsharp mask" (radius p0, k = p1, threshold p2) by params.kind.
std::expected<Plane, std::string> sharpen_plane(std::span<const float> samples, std::uint32_t width,
                                                std::uint32_t height, const RasterFilterParams& params,
                                                const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> sharpen_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                    std::uint32_t height, const RasterFilterParams& params);

// The integer radius of grow and shrink (1 to 32) and the cell size of pixelate and halftone (at
// least 1) from p0, rounding halves away from zero.
std::int32_t morphology_radius(float p0);
std::uint32_t cell_size(float p0);

// Square cells of d pixels: flat blocks of the cell average, or halftone dots.
std::expected<Plane, std::string> pixelate_plane(std::span<const float> samples, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t d, bool halftone,
                                                 const parallel::CancelCheck& cancel);
std::expected<RgbaBuffer, std::string> pixelate_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                     std::uint32_t height, std::uint32_t d, bool halftone);

}  // namespace tsr::raster
