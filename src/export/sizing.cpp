#include <cmath>
#include <limits>

#include "document/document.h"
#include "export/export.h"
#include "svg/scene.h"
#include "upscale/size.h"

namespace tsr::export_ {
namespace {

constexpr double kU32Max = 4294967295.0;

// At least 1 (NaN included), saturating at the 32-bit maximum.
std::uint32_t side(float v) {
    const float r = std::round(v);
    if (!(r >= 1.0f)) return 1;
    if (static_cast<double>(r) >= kU32Max) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

}  // namespace

std::expected<PixelSize, std::string> size_limits(const Document& document, PixelSize size,
                                                  const std::optional<UpscaleRequest>& upscale) {
    if (!svg::has_native_samples(document) || upscale) {
        return upscale_output_size(size.width, size.height, upscale ? upscale->factor : 1.0);
    }
    if (size.width == 0 || size.height == 0) {
        return std::unexpected(std::string("Pixel dimensions must be positive"));
    }
    if (static_cast<unsigned __int128>(size.width) * size.height >= (std::uint64_t{1} << 59)) {
        return std::unexpected(std::string("Pixel dimensions overflow addressable memory"));
    }
    return size;
}

bool is_exchange_format(ExportFormat format) {
    return static_cast<std::uint8_t>(format) >= static_cast<std::uint8_t>(ExportFormat::Svg);
}

std::expected<PixelSize, std::string> upscale_output_size(std::uint32_t width, std::uint32_t height,
                                                          double factor) {
    auto size = upscale::output_size(width, height, factor);
    if (!size) return std::unexpected(std::move(size.error()));
    return PixelSize{size->first, size->second};
}

std::expected<PixelSize, std::string> output_pixel_size(const Document& document,
                                                        const ExportOptions& options) {
    if (is_exchange_format(options.format)) {
        return PixelSize{side(document.width), side(document.height)};
    }
    if (options.render_scale < 1 || options.render_scale > 8) {
        return std::unexpected(std::string("Choose a render scale between 1× and 8×"));
    }
    const float scale = static_cast<float>(options.render_scale);
    const PixelSize size{side(document.width * scale), side(scale * document.height)};
    return size_limits(document, size, options.upscale);
}

std::expected<ScaledSize, std::string> scaled_size(float width, float height, double scale) {
    const float narrow = static_cast<float>(scale);
    if (!std::isfinite(scale) || !(scale > 7.006492321624085e-46) || !std::isfinite(narrow) ||
        !(narrow > 0.0f)) {
        return std::unexpected(std::string("Export scale must be a positive finite number"));
    }
    ScaledSize out{narrow, {}};
    std::uint32_t* sides[2] = {&out.size.width, &out.size.height};
    const float inputs[2] = {width, height};
    for (int i = 0; i < 2; ++i) {
        const double v = std::max(std::round(static_cast<double>(inputs[i]) * scale), 1.0);
        if (!std::isfinite(inputs[i]) || !(inputs[i] > 0.0f) || !(v <= kU32Max)) {
            return std::unexpected(std::string("Export dimensions exceed the addressable pixel range"));
        }
        *sides[i] = static_cast<std::uint32_t>(v);
    }
    return out;
}

std::expected<PixelSize, std::string> screen_output_size(const Document& document,
                                                         const ExportOptions& options,
                                                         const ExportSizing& sizing) {
    if (std::holds_alternative<sizing::RenderScale>(sizing)) return output_pixel_size(document, options);
    if (is_exchange_format(options.format) || options.upscale) {
        return std::unexpected(std::string("Custom screen sizes apply to PNG, JPEG or TIFF without AI upscaling"));
    }
    double scale = 1;
    if (const auto* with_ppi = std::get_if<sizing::ScaledWithPpi>(&sizing)) {
        if (auto checked = check_output_ppi(options.format, with_ppi->ppi); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
        scale = with_ppi->scale;
    } else {
        scale = std::get<sizing::Scaled>(sizing).scale;
    }
    auto scaled = scaled_size(document.width, document.height, scale);
    if (!scaled) return std::unexpected(std::move(scaled.error()));
    return size_limits(document, scaled->size, std::nullopt);
}

}  // namespace tsr::export_

namespace tsr::screen_export {

std::expected<RowScale, std::string> row_scale(ExportResolution::Kind kind, double value,
                                               const Document& document) {
    double divisor = 1.0;
    switch (kind) {
        case ExportResolution::Scale: break;
        case ExportResolution::Width: divisor = document.width; break;
        case ExportResolution::Height: divisor = document.height; break;
        case ExportResolution::Ppi: divisor = document.dpi; break;
    }
    if (!std::isfinite(value) || !(value > 0.0) || !std::isfinite(divisor) || !(divisor > 0.0)) {
        return std::unexpected(
            std::string("Export size and document dimensions/PPI must be positive and finite"));
    }
    return RowScale{kind == ExportResolution::Ppi, value, value / divisor};
}

}  // namespace tsr::screen_export
