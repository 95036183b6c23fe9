#include "deep_color/image/document_image.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <thread>

#include "compositor/scene_pixels.h"
#include "deep_color/tagged.h"
#include "document/document.h"
#include "export/raster_route.h"
#include "svg/scene.h"

namespace tsr::deep_color {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t side(float units, float scale) {
    const double v = std::round(double{units * scale});
    if (!(v >= 1)) return 1;  // NaN included
    if (v > 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// The still export on a worker thread of its own; the call waits for it.
std::expected<Bytes, std::string> still_export(const Document& document, std::int32_t scale) {
    std::expected<Bytes, std::string> result = std::unexpected(std::string("Export worker ended without a result"));
    std::thread worker([&] {
        try {
            const Document copy = document.clone();
            const export_::ExportJob job{[] { return std::expected<void, std::string>(); }, {}, nullptr};
            // The raster route itself: the exchange writers above it render through this call.
            const export_::ExportOptions options{ExportFormat::Png, scale, std::nullopt};
            const export_::ExportSizing sizing = export_::sizing::RenderScale{};
            auto size = export_::begin_request(copy, options, sizing, job);
            if (!size) {
                result = std::unexpected(std::move(size.error()));
                return;
            }
            auto encoded = export_::encode_raster(copy, options, sizing, job, *size);
            if (!encoded) {
                result = std::unexpected(std::move(encoded.error()));
                return;
            }
            const auto bytes = encoded->bytes.samples();
            result = Bytes(bytes.begin(), bytes.end());
        } catch (const std::exception& e) {
            result = std::unexpected(std::string(e.what()));
        }
    });
    worker.join();
    return result;
}

}  // namespace

std::expected<Bytes, std::string> render_document_image(const Document& document, std::uint32_t scale) {
    const std::uint32_t s = std::clamp<std::uint32_t>(scale, 1, 8);
    if (svg::has_native_samples(document)) return still_export(document, static_cast<std::int32_t>(s));
    const float f = static_cast<float>(s);
    const compositor::SceneRequest request{f, side(document.width, f), side(document.height, f)};
    auto image = compositor::render_scene_pixels(document, request);
    if (!image) return std::unexpected(std::move(image.error()));
    if (document.color_tag == ColorTag::Gray) {
        return tagged::encode_gray_png(image->width(), image->height(), image->data());
    }
    auto straight = export_::unpremultiply_rgba8_bytes(image->data());
    if (!straight) return std::unexpected(std::move(straight.error()));
    const auto words = straight->samples();
    const export_::ExportImage rgba{image->width(), image->height(),
                                    std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(words.data()),
                                                                  words.size() * 4)};
    auto output = resources::LeasedOutput::with_capacity(0);
    if (!output) return std::unexpected(std::move(output.error()));
    if (auto ok = export_::encode_png(rgba, *output, {}); !ok) return std::unexpected(std::move(ok.error()));
    const auto bytes = output->samples();
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace tsr::deep_color
