#include "compositor/scene_pixels.h"
#include "deep_color/document/float_document.h"
#include "deep_color/storage.h"
#include "deep_color/tiff.h"
#include "document/document.h"
#include "export/raster_route.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"
#include "resources/progress_sink.h"
#include "svg/scene.h"
#include "upscale/models.h"
#include "upscale/upscale.h"

namespace tsr::export_ {
namespace {

using Failure = std::unexpected<std::string>;

Failure fail(std::string text) { return Failure(std::move(text)); }


void set_status(const ExportJob& job, const char* text) {
    if (job.set_status) job.set_status(text, 0, 1);
}

// The upscaler reports and checks cancellation through the job's progress handle.
class ExportProgress final : public ProgressSink {
public:
    explicit ExportProgress(const ExportJob& job) : job_(job) {}
    void report_status(const std::string& text, std::uint64_t done, std::uint64_t total) override {
        constexpr std::uint64_t kMax = 4294967295u;
        if (job_.set_status) job_.set_status(text, std::min(done, kMax), std::min(total, kMax));
    }
    bool is_cancelled() const override { return job_.check_cancelled && !job_.check_cancelled(); }

private:
    const ExportJob& job_;
};

// The straight-alpha 8-bit raster of an 8-bit document at the requested size.
std::expected<resources::LeasedBuffer<std::uint32_t>, std::string> render_rgba8(const Document& document,
                                                                                const ExportOptions& options,
                                                                                const ExportSizing& sizing,
                                                                                PixelSize size, PixelSize reserve) {
    auto bytes = deep_color::checked_pixel_buffer_len(reserve.width, reserve.height, 4);
    if (!bytes) return fail(std::move(bytes.error()));
    // Held until the render is converted, so an export too large for memory fails before rendering.
    auto reservation = MemoryLease::acquire(PixelBudget::global(), *bytes);
    if (!reservation) return fail(std::move(reservation.error()));

    compositor::SceneRequest request{static_cast<float>(options.render_scale), size.width, size.height};
    if (!std::holds_alternative<sizing::RenderScale>(sizing)) {
        const double scale = std::visit(
            [](const auto& s) -> double {
                if constexpr (requires { s.scale; }) return s.scale;
                return 1.0;
            },
            sizing);
        auto scaled = scaled_size(document.width, document.height, scale);
        if (!scaled) return fail(std::move(scaled.error()));
        request = {scaled->scale, scaled->size.width, scaled->size.height};
    }
    auto pixmap = compositor::render_scene_pixels(document, request);
    if (!pixmap) return fail(std::move(pixmap.error()));
    auto straight = unpremultiply_rgba8_bytes(pixmap->data());
    if (!straight) return straight;
    if (straight->size() < std::size_t{size.width} * size.height) return fail("Invalid export raster");
    return straight;
}

std::expected<deep_color::Raster, std::string> render_native(const Document& document, const ExportOptions& options,
                                                             const ExportSizing& sizing, const ExportJob& job) {
    const composite::Progress progress = [&job] { return check_job(job); };
    if (std::holds_alternative<sizing::RenderScale>(sizing)) {
        return deep_color::render_native_float(document, static_cast<std::uint32_t>(std::max(options.render_scale, 0)),
                                               progress);
    }
    const double scale = std::visit(
        [](const auto& s) -> double {
            if constexpr (requires { s.scale; }) return s.scale;
            return 1.0;
        },
        sizing);
    return deep_color::render_native_float_scaled(document, progress, scale);
}

// The widest of the document's own sample format and its pixel layers' native formats: a float
// layer in a 16-bit document still needs float output.
SampleDepth native_sample_format(const Document& document) {
    SampleDepth widest = document.color.depth;
    for (const auto& layer : document.layers) {
        const auto* raster = layer.kind.raster();
        if (raster != nullptr && raster->pixels.native && raster->pixels.native->depth > widest) {
            widest = raster->pixels.native->depth;
        }
    }
    return widest;
}

// CMYK documents: the inks at the document's depth with its profile, as TIFF.
std::expected<EncodedExport, std::string> encode_cmyk(const Document& document, const ExportOptions& options,
                                                      const ExportSizing& sizing, const ExportJob& job) {
    auto rendered = render_native(document, options, sizing, job);
    if (!rendered) return fail(std::move(rendered.error()));
    if (!rendered->native) return fail("Missing native export samples");
    const auto* with_ppi = std::get_if<sizing::ScaledWithPpi>(&sizing);
    auto tiff = tiff::encode_cmyk_tiff(*rendered, with_ppi != nullptr, with_ppi ? with_ppi->ppi : 0);
    if (!tiff) return fail(std::move(tiff.error()));
    if (auto ok = check_job(job); !ok) return fail(std::move(ok.error()));
    auto output = resources::LeasedOutput::with_capacity(tiff->size());
    if (!output) return fail(std::move(output.error()));
    if (auto ok = output->extend_from_slice(*tiff); !ok) return fail(std::move(ok.error()));
    return EncodedExport{std::move(*output), {}};
}

// Documents with native samples: 16-bit or float samples from the float compositor, the
// document's profile embedded.
std::expected<EncodedExport, std::string> encode_native(const Document& document, const ExportOptions& options,
                                                        const ExportSizing& sizing, const ExportJob& job) {
    auto rendered = render_native(document, options, sizing, job);
    if (!rendered) return fail(std::move(rendered.error()));
    const bool float_samples = native_sample_format(document) == SampleDepth::F32;
    if (float_samples && options.format != ExportFormat::Tiff) {
        return fail("Floating-point export requires TIFF or PSD to retain float samples");
    }
    if (!rendered->native) return fail("Missing native export samples");
    const std::uint32_t w = rendered->w, h = rendered->h;
    const std::size_t needed = std::size_t{w} * h * 4;
    const auto samples = rendered->native->samples.values();
    std::optional<resources::LeasedBuffer<std::uint16_t>> wide;
    ExportImage image{w, h, std::span<const float>()};
    if (float_samples) {
        if (samples.size() < needed) return fail("Invalid float export");
        image.samples = samples;
    } else {
        auto converted = collect_u16_from_f32(samples);
        if (!converted) return fail(std::move(converted.error()));
        if (converted->size() < needed) return fail("Invalid native export");
        wide = std::move(*converted);
        image.samples = std::span<const std::uint16_t>(wide->samples());
    }
    if (auto ok = check_job(job); !ok) return fail(std::move(ok.error()));
    set_status(job, "Encoding export");
    auto output = resources::LeasedOutput::with_capacity(0);
    if (!output) return fail(std::move(output.error()));
    const std::span<const std::uint8_t> profile = document.color.icc_profile;
    const auto* with_ppi = std::get_if<sizing::ScaledWithPpi>(&sizing);
    const std::atomic<bool> never{false};
    std::expected<void, std::string> encoded;
    if (options.format == ExportFormat::Png) {
        encoded = with_ppi ? encode_png_density(image, *output, profile, job.cancel ? *job.cancel : never, with_ppi->ppi)
                           : encode_png(image, *output, profile);
    } else {
        encoded = with_ppi ? encode_tiff(image, *output, profile, with_ppi->ppi) : encode_native_tiff(image, *output, profile);
    }
    if (!encoded) return fail(std::move(encoded.error()));
    if (auto ok = check_job(job); !ok) return fail(std::move(ok.error()));
    EncodedExport result{std::move(*output), {}};
    if (with_ppi) result.notes.push_back(ppi_note(options.format, w, h, with_ppi->ppi));
    return result;
}

}  // namespace

std::expected<PixelSize, std::string> begin_request(const Document& document, const ExportOptions& options,
                                                    const ExportSizing& sizing, const ExportJob& job) {
    auto size = std::holds_alternative<sizing::RenderScale>(sizing)
                    ? output_pixel_size(document, options)
                    : screen_output_size(document, options, sizing);
    if (!size) return fail(std::move(size.error()));
    if (auto ok = check_job(job); !ok) return fail(std::move(ok.error()));
    set_status(job, "Rendering export");
    return size;
}

std::expected<EncodedExport, std::string> encode_raster(const Document& document, const ExportOptions& options,
                                                        const ExportSizing& sizing, const ExportJob& job,
                                                        PixelSize size) {
    if (is_exchange_format(options.format)) return fail("Exchange formats are written by their own writers");
    const bool native = svg::has_native_samples(document);
    if (document.color.model == ColorModel::Cmyk) {
        if (options.format != ExportFormat::Tiff || options.upscale) {
            return fail(
                "CMYK authoring exports as PSD, PSB or TIFF. Convert the document to RGB explicitly for PNG/JPEG.");
        }
        return encode_cmyk(document, options, sizing, job);
    }
    if (native) {
        if (options.format == ExportFormat::Jpeg || options.upscale) {
            return fail(
                "This export would reduce native document precision. Export PNG, TIFF or PSD without AI upscaling.");
        }
        return encode_native(document, options, sizing, job);
    }
    // With upscaling the still route's size is already the upscaled one: it is reserved while
    // the document renders at its own scale, and the upscaler enlarges the render.
    PixelSize render_size = size;
    if (options.upscale) {
        ExportOptions plain = options;
        plain.upscale.reset();
        auto base = output_pixel_size(document, plain);
        if (!base) return fail(std::move(base.error()));
        render_size = *base;
    }
    auto raster = render_rgba8(document, options, sizing, render_size, size);
    if (!raster) return fail(std::move(raster.error()));
    if (job.check_cancelled) {
        if (auto ok = job.check_cancelled(); !ok) return fail(std::move(ok.error()));
    }

    const auto words = raster->samples();
    std::span<const std::uint8_t> pixels(reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4);
    PixelSize final_size = render_size;
    upscale::Image upscaled;
    std::optional<MemoryLease> upscaled_reservation;
    if (options.upscale) {
        if (options.upscale->model >= upscale::kModelCount) return fail("Unknown upscaling model");
        auto target = upscale_output_size(render_size.width, render_size.height, options.upscale->factor);
        if (!target) return fail(std::move(target.error()));
        auto bytes = deep_color::checked_pixel_buffer_len(target->width, target->height, 4);
        if (!bytes) return fail(std::move(bytes.error()));
        auto reservation = MemoryLease::acquire(PixelBudget::global(), *bytes);
        if (!reservation) return fail(std::move(reservation.error()));
        upscaled_reservation = std::move(*reservation);
        ExportProgress progress(job);
        auto result = upscale::upscale_rgba8({render_size.width, render_size.height, pixels}, options.upscale->factor,
                                             static_cast<UpscaleModel>(options.upscale->model), progress);
        if (!result) return fail(std::move(result.error()));
        upscaled = std::move(*result);
        pixels = upscaled.rgba;
        final_size = {upscaled.width, upscaled.height};
    }

    set_status(job, "Encoding export");
    auto output = resources::LeasedOutput::with_capacity(0);
    if (!output) return fail(std::move(output.error()));
    const ExportImage image{final_size.width, final_size.height, pixels};
    const auto* with_ppi = std::get_if<sizing::ScaledWithPpi>(&sizing);
    const std::atomic<bool> never{false};
    std::expected<void, std::string> encoded;
    switch (options.format) {
        case ExportFormat::Jpeg:
            encoded = encode_jpeg(image, *output, with_ppi ? std::optional(with_ppi->ppi) : std::nullopt);
            break;
        case ExportFormat::Png:
            encoded = with_ppi ? encode_png_density(image, *output, {}, job.cancel ? *job.cancel : never, with_ppi->ppi)
                               : encode_png(image, *output, {});
            break;
        default:
            encoded = encode_tiff(image, *output, {}, with_ppi ? std::optional(with_ppi->ppi) : std::nullopt);
            break;
    }
    if (!encoded) return fail(std::move(encoded.error()));
    if (auto ok = check_job(job); !ok) return fail(std::move(ok.error()));

    EncodedExport result{std::move(*output), {}};
    if (with_ppi) result.notes.push_back(ppi_note(options.format, final_size.width, final_size.height, with_ppi->ppi));
    return result;
}

std::expected<void, std::string> check_job(const ExportJob& job) {
    if (job.check_cancelled) {
        if (auto ok = job.check_cancelled(); !ok) return ok;
    }
    if (job.cancel != nullptr && job.cancel->load()) return std::unexpected(std::string(kCancelled));
    return {};
}

}  // namespace tsr::export_
