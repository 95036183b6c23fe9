// JPEG export: 8-bit RGBA composited over white, then the baseline encoder of the image codecs.
#include <algorithm>
#include <cmath>

#include "export/export.h"
#include "formats/jpeg_encoder.h"

namespace tsr::export_ {

std::expected<void, std::string> encode_jpeg(const ExportImage& image, resources::LeasedOutput& output,
                                             std::optional<double> ppi) {
    const auto* rgba = std::get_if<std::span<const std::uint8_t>>(&image.samples);
    if (rgba == nullptr) return std::unexpected(std::string("JPEG export needs 8-bit samples"));
    const std::size_t pixels = std::size_t{image.width} * image.height;
    if (rgba->size() / 4 < pixels) return std::unexpected(std::string("Invalid export raster"));
    auto rgb = resources::LeasedBuffer<std::uint8_t>::zeroed_samples(pixels * 3);
    if (!rgb) return std::unexpected(std::move(rgb.error()));
    auto dst = rgb->samples_mut();
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned a = (*rgba)[i * 4 + 3];
        for (int c = 0; c < 3; ++c) {
            dst[i * 3 + c] = static_cast<std::uint8_t>(((*rgba)[i * 4 + c] * a + 127) / 255 + (255 - a));
        }
    }
    formats::JpegOptions options;
    // Whole dots per inch; below one (or NaN) keeps the JFIF default.
    if (const double d = ppi ? std::round(*ppi) : 0.0; d > 0)
        options.density = static_cast<std::uint16_t>(std::min(d, 65535.0));
    return formats::encode_jpeg(dst, image.width, image.height, output, options);
}

}  // namespace tsr::export_
