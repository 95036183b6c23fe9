// The command line's JPEG: the export scene flattened onto white and encoded as baseline RGB.
#include <algorithm>

#include "compositor/scene_pixels.h"
#include "formats/jpeg_encoder.h"
#include "resources/leased_buffer.h"

namespace tsr::compositor {

std::expected<resources::LeasedOutput, std::string> render_jpeg(const Document& document, std::uint32_t scale,
                                                                std::uint8_t quality) {
    auto image = render_document_rgba8(document, scale);
    if (!image) return std::unexpected(std::move(image.error()));
    const std::uint32_t width = image->width();
    const std::uint32_t height = image->height();
    const std::size_t pixels = std::size_t{width} * height;
    auto rgb = resources::LeasedBuffer<std::uint8_t>::zeroed_samples(pixels * 3);
    if (!rgb) return std::unexpected(std::move(rgb.error()));
    // A premultiplied pixel over opaque white is C + (255 - A); the sum saturates only for
    // channels that exceed their alpha.
    const auto src = image->data();
    auto dst = rgb->samples_mut();
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned under = 255u - src[i * 4 + 3];
        for (int c = 0; c < 3; ++c)
            dst[i * 3 + c] = static_cast<std::uint8_t>(std::min(255u, src[i * 4 + c] + under));
    }
    auto output = resources::LeasedOutput::with_capacity(0);
    if (!output) return std::unexpected(std::move(output.error()));
    formats::JpegOptions options;
    options.quality = std::max<int>(quality, 1);
    if (auto encoded = formats::encode_jpeg(dst, width, height, *output, options); !encoded)
        return std::unexpected(std::move(encoded.error()));
    return std::move(*output);
}

}  // namespace tsr::compositor
