#pragma once
// Still-image export: output sizes, export sample buffers, resolution metadata and the raster
// writers that carry it.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "document/screen_export.h"
#include "resources/leased_buffer.h"
#include "resources/leased_output.h"

namespace tsr {
struct Document;
}

// `export` is a C++ keyword, so the module's namespace carries a trailing underscore.
namespace tsr::export_ {

struct UpscaleRequest {
    double factor = 1.0;
    std::uint32_t model = 0;
};

struct ExportOptions {
    ExportFormat format = ExportFormat::Png;
    std::int32_t render_scale = 1;
    std::optional<UpscaleRequest> upscale;
};

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct ScaledSize {
    float scale = 0;
    PixelSize size;
};

bool is_exchange_format(ExportFormat format);

// Still route: the document's size at the integer render scale, within the output limits.
std::expected<PixelSize, std::string> output_pixel_size(const Document& document,
                                                        const ExportOptions& options);
// Output limits after sizing: the upscaler's rule for 8-bit documents or with upscaling, else
// only positive and addressable.
std::expected<PixelSize, std::string> size_limits(const Document& document, PixelSize size,
                                                  const std::optional<UpscaleRequest>& upscale);
// Screen route: a document size times a floating scale.
std::expected<ScaledSize, std::string> scaled_size(float width, float height, double scale);

// The upscaler's size rule: factor 1..32, at most 65,536 per side and 512,000,000 pixels.
std::expected<PixelSize, std::string> upscale_output_size(std::uint32_t width, std::uint32_t height,
                                                          double factor);

// ---- Sample buffers ----

inline constexpr const char* kCancelled = "Photo opening cancelled.";

// round(clamp(x, 0, 1) × 65535) in 32-bit floats; NaN is 0.
std::uint16_t float_to_u16(float x);
// n zero 16-bit samples charged to the pixel budget.
std::expected<resources::LeasedBuffer<std::uint16_t>, std::string> zeroed_u16_samples(std::size_t n);
std::expected<resources::LeasedBuffer<std::uint16_t>, std::string> collect_u16_from_f32(
    std::span<const float> samples);
// Premultiplied RGBA8 words (bytes R, G, B, A in memory order) to straight alpha.
std::expected<resources::LeasedBuffer<std::uint32_t>, std::string> unpremultiply_rgba8(
    std::span<const std::uint32_t> pixels);
// The same over the pixels' bytes, as a pixmap stores them.
std::expected<resources::LeasedBuffer<std::uint32_t>, std::string> unpremultiply_rgba8_bytes(
    std::span<const std::uint8_t> bytes);

// ---- Resolution metadata ----

std::expected<void, std::string> check_output_ppi(ExportFormat format, double ppi);
// By resolution encoding: 0 pixels per metre (32-bit), 1 pixels per inch (16-bit), 2 TIFF
// resolution over 10,000 (32-bit). Other codes are refused.
std::expected<void, std::string> check_output_ppi(double ppi, std::uint8_t encoding);
std::string ppi_note(ExportFormat format, std::uint32_t width, std::uint32_t height, double ppi);

// Straight RGBA, tagged sRGB; at least width × height × 4 samples.
struct ExportImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::variant<std::span<const std::uint8_t>, std::span<const std::uint16_t>, std::span<const float>>
        samples;
};

// PNG with a pHYs chunk (and iCCP when the profile is not empty); 8 or 16-bit images only.
std::expected<void, std::string> encode_png_density(const ExportImage& image,
                                                    resources::LeasedOutput& output,
                                                    std::span<const std::uint8_t> icc_profile,
                                                    const std::atomic<bool>& cancel, double ppi);
// PNG without resolution, the profile in iCCP when not empty.
std::expected<void, std::string> encode_png(const ExportImage& image, resources::LeasedOutput& output,
                                            std::span<const std::uint8_t> icc_profile);
// Quality 95 over white; with a PPI the JFIF density in dots per inch, else the 1:1 default.
std::expected<void, std::string> encode_jpeg(const ExportImage& image, resources::LeasedOutput& output,
                                             std::optional<double> ppi);
// Little-endian uncompressed RGBA TIFF, with resolution tags when a PPI is given.
std::expected<void, std::string> encode_tiff(const ExportImage& image, resources::LeasedOutput& output,
                                             std::span<const std::uint8_t> icc_profile,
                                             std::optional<double> ppi);
// The same without a PPI, refusing 8-bit images.
std::expected<void, std::string> encode_native_tiff(const ExportImage& image,
                                                    resources::LeasedOutput& output,
                                                    std::span<const std::uint8_t> icc_profile);

// ---- The pipeline ----

namespace sizing {
struct RenderScale {};
struct Scaled {
    double scale = 1;
};
struct ScaledWithPpi {
    double ppi = 72;
    double scale = 1;
};
}  // namespace sizing
using ExportSizing = std::variant<sizing::RenderScale, sizing::Scaled, sizing::ScaledWithPpi>;

// What the pipeline needs of its job: the progress handle's cancellation check ("Cancelled")
// and status text, and the job's cancel flag.
struct ExportJob {
    std::function<std::expected<void, std::string>()> check_cancelled;
    std::function<void(const std::string& text, std::uint64_t done, std::uint64_t total)> set_status;
    const std::atomic<bool>* cancel = nullptr;
};

struct EncodedExport {
    resources::LeasedOutput bytes;
    std::vector<std::string> notes;
};

// The screen route's size: PNG, JPEG or TIFF without upscaling, the PPI checked when recorded.
std::expected<PixelSize, std::string> screen_output_size(const Document& document,
                                                         const ExportOptions& options,
                                                         const ExportSizing& sizing);

// Writers not built yet refuse their format plainly.
inline constexpr const char* kAlternateSvgUnavailable = "The alternate SVG export is not available yet";
inline constexpr const char* kUpscaleUnavailable = "AI upscaling is not available yet";

// One export request into the bytes of one file; the document is the request's private copy.
// Defined in tsr_export, above the exchange writers; the rest of this header lives in
// tsr_export_raster (see export/raster_route.h), which those writers may use.
std::expected<EncodedExport, std::string> render_and_encode(const Document& document,
                                                            const ExportOptions& options,
                                                            const ExportSizing& sizing,
                                                            const ExportJob& job, bool svg_variant = false);

}  // namespace tsr::export_

namespace tsr::screen_export {

struct RowScale {
    bool records_ppi = false;
    double value = 0;
    double scale = 0;
};

// The floating scale of an Export for Screens size setting.
std::expected<RowScale, std::string> row_scale(ExportResolution::Kind kind, double value,
                                               const Document& document);

}  // namespace tsr::screen_export
