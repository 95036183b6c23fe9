#pragma once
// AI upscaling of 8-bit RGBA images: a super-resolution model enlarges by its own factor (×2 or
// ×4), so a request runs one or more passes; each pass runs the model over overlapping tiles and
// resamples its output to the pass size with a Catmull-Rom cubic. Alpha never goes through the
// model.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "channels/coverage.h"
#include "document/settings_records.h"

namespace tsr {
class ProgressSink;
namespace ml::runtime {
class Session;
}
}  // namespace tsr

namespace tsr::upscale {

// Straight RGBA bytes, rows top to bottom; at least width × height × 4 of them.
struct ImageView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

// An upscaled image, tagged sRGB.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct CubicTap {
    std::uint64_t index = 0;
    float weight = 0;
    friend bool operator==(const CubicTap&, const CubicTap&) = default;
};

// Catmull-Rom taps around `center` (source sample i sits at i) over a source of `length`
// samples; the support widens by `ratio` when it exceeds 1. Indices outside the source repeat
// the edge sample; the weights add up to 1.
std::vector<CubicTap> cubic_weights(std::uint64_t length, double center, double ratio);

// The tile side the setting stands for: 64..512.
std::uint32_t clamp_tile(std::uint32_t tile);

// The sizes of the passes from (width, height) to `target`, each enlarging by the model's
// factor and capped at the target; empty when nothing changes.
std::vector<Size> plan_passes(Size source, Size target, UpscaleModel model);

// Tiles of all passes: the input of every pass (the source, then each pass output but the last).
std::uint64_t count_tiles(Size source, std::span<const Size> passes, std::uint32_t tile);

inline constexpr const char* kNoMemory = "Not enough memory for the upscaled image";
inline constexpr const char* kInvalidOutputShape = "Invalid upscaler output shape";

// One pass to out_width × out_height. `done` counts finished tiles across the job's passes and
// is reported with `total` under `label`.
std::expected<Image, std::string> upscale_pass(const ImageView& input, std::uint32_t out_width,
                                               std::uint32_t out_height, std::uint32_t tile, UpscaleModel model,
                                               ml::runtime::Session& session, std::uint64_t& done, std::uint64_t total,
                                               const std::string& label, ProgressSink& progress);

// The session an upscale job runs: intra-op threads, no memory pattern, the CPU provider.
std::expected<ml::runtime::Session, std::string> build_session(std::span<const std::uint8_t> model_bytes);

struct UpscaleOptions {
    double scale = 2.0;
    std::uint32_t tile = 192;
    UpscaleModel model = UpscaleModel::General;
};

// The whole request: size, passes, model and session, progress "Upscaling · pass j / n · tiles".
// A request that keeps the size returns a copy without loading a model.
std::expected<Image, std::string> upscale_image(const ImageView& image, const UpscaleOptions& options,
                                                ProgressSink& progress);

// What the still export asks for: the factor and model with the default tile setting.
std::expected<Image, std::string> upscale_rgba8(const ImageView& image, double factor, UpscaleModel model,
                                                ProgressSink& progress);

// A coverage mask of the source's width × height brought to the output size through the
// selection-coverage builder; its errors pass through.
std::expected<SelectionCoverage, std::string> resize_coverage_mask(Size source, Size output,
                                                                   std::span<const float> mask);

}  // namespace tsr::upscale
