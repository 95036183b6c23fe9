// The export request as a whole: the raster formats through the still route below, the exchange
// formats through their document writers, which themselves render through that route.
#include <cstdint>
#include <span>
#include <utility>

#include "document/document.h"
#include "export/export.h"
#include "export/raster_route.h"
#include "formats/idml/write.h"
#include "formats/ora/writer.h"
#include "formats/psd/psd.h"
#include "formats/pdf/pdf.h"
#include "svg/scene.h"

namespace tsr::export_ {
namespace {

using Failure = std::unexpected<std::string>;

Failure fail(std::string text) { return Failure(std::move(text)); }

// A writer's result: its bytes charged to the pixel budget as one buffer, and its notes.
struct Written {
    std::span<const std::uint8_t> bytes;
    std::vector<std::string> notes;
};

std::expected<EncodedExport, std::string> finish_exchange(const Written& written, const ExportJob& job) {
    if (auto ok = check_job(job); !ok) return fail(std::move(ok.error()));
    auto output = resources::LeasedOutput::with_capacity(written.bytes.size());
    if (!output) return fail(std::move(output.error()));
    if (auto ok = output->extend_from_slice(written.bytes); !ok) return fail(std::move(ok.error()));
    return EncodedExport{std::move(*output), written.notes};
}

std::expected<EncodedExport, std::string> export_exchange(const Document& document, const ExportOptions& options,
                                                          const ExportJob& job, bool svg_variant) {
    const ExportFormat format = options.format;
    const bool keeps_native = format == ExportFormat::Psd || format == ExportFormat::Psb;
    if (!keeps_native && svg::has_native_samples(document)) {
        return fail(
            "This exchange route cannot preserve native sample precision yet. Export .tsr, PSD, PSB, TIFF or "
            "16-bit RGB PNG, or convert an explicit document copy to 8-bit.");
    }
    if (options.upscale) return fail("AI upscaling is available for PNG, TIFF and JPEG");
    switch (format) {
        case ExportFormat::Svg: {
            if (svg_variant) return fail(kAlternateSvgUnavailable);
            auto svg = svg::export_svg(document);
            if (!svg) return fail(std::move(svg.error()));
            const auto* text = reinterpret_cast<const std::uint8_t*>(svg->svg.data());
            return finish_exchange({{text, svg->svg.size()}, {}}, job);
        }
        case ExportFormat::Ora: {
            auto ora = openraster::write_openraster(document);
            if (!ora) return fail(std::move(ora.error()));
            return finish_exchange({ora->bytes, std::move(ora->notes)}, job);
        }
        case ExportFormat::Psd:
        case ExportFormat::Psb: {
            auto psd = psd::export_psd(document, format == ExportFormat::Psb);
            if (!psd) return fail(std::move(psd.error()));
            return finish_exchange({psd->bytes.bytes(), std::move(psd->notes)}, job);
        }
        case ExportFormat::Pdf: {
            auto pdf = pdf::export_pdf(document);
            if (!pdf) return fail(std::move(pdf.error()));
            return finish_exchange({pdf->bytes, std::move(pdf->notes)}, job);
        }
        case ExportFormat::Idml: {
            auto idml = idml::write_idml(document);
            if (!idml) return fail(std::move(idml.error()));
            return finish_exchange({idml->bytes, std::move(idml->notes)}, job);
        }
        default: return fail("Exchange formats are written by their own writers");
    }
}

}  // namespace

std::expected<EncodedExport, std::string> render_and_encode(const Document& document,
                                                            const ExportOptions& options,
                                                            const ExportSizing& sizing,
                                                            const ExportJob& job, bool svg_variant) {
    auto size = begin_request(document, options, sizing, job);
    if (!size) return fail(std::move(size.error()));
    if (is_exchange_format(options.format)) return export_exchange(document, options, job, svg_variant);
    return encode_raster(document, options, sizing, job, *size);
}

}  // namespace tsr::export_
