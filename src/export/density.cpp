// PPI rules and the PNG writer that records a pHYs resolution.
#include <png.h>

#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "export/export.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::export_ {
namespace {

constexpr const char* kNotRepresentable = "The requested PPI cannot be represented by this export format";
constexpr double kU32Max = 4294967295.0;

// Half away from zero, as std::round.
double png_stored(double ppi) { return std::round(ppi / 0.0254); }
double jpeg_stored(double ppi) { return std::round(ppi); }
double tiff_stored(double ppi) { return std::round(ppi * 10000.0); }

struct PngContext {
    resources::LeasedOutput* output = nullptr;
    char message[512] = {};
    bool failed = false;
};

void set_message(PngContext& ctx, const char* text) {
    if (ctx.failed) return;
    ctx.failed = true;
    std::strncpy(ctx.message, text, sizeof ctx.message - 1);
}

void on_png_error(png_structp png, png_const_charp text) {
    set_message(*static_cast<PngContext*>(png_get_error_ptr(png)), text);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
    auto& ctx = *static_cast<PngContext*>(png_get_io_ptr(png));
    {
        // Scoped so that no C++ object is alive when png_error jumps out.
        auto appended = ctx.output->extend_from_slice({data, length});
        if (!appended) set_message(ctx, appended.error().c_str());
    }
    if (ctx.failed) png_error(png, ctx.message);
}

void on_png_flush(png_structp) {}

enum class PngRun { Done, Failed, Cancelled };

struct PngJob {
    std::uint32_t width;
    std::uint32_t height;
    int bit_depth;
    const std::uint8_t* rows8;    // 8-bit images
    const std::uint16_t* rows16;  // 16-bit images
    std::uint8_t* row_buffer;     // width × 8 bytes for 16-bit images
    const std::uint8_t* icc;
    std::size_t icc_size;
    std::uint32_t pixels_per_metre;  // 0: no pHYs chunk
    const std::atomic<bool>* cancel;
};

// Holds only plain values, so the jump out of libpng skips no destructor.
PngRun run_png(const PngJob& job, PngContext& ctx) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, on_png_error, on_png_warning);
    if (png == nullptr) {
        set_message(ctx, "PNG encoder could not start");
        return PngRun::Failed;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        set_message(ctx, "PNG encoder could not start");
        return PngRun::Failed;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return PngRun::Failed;
    }
    png_set_write_fn(png, &ctx, on_png_write, on_png_flush);
    png_set_IHDR(png, info, job.width, job.height, job.bit_depth, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job.pixels_per_metre != 0) {
        png_set_pHYs(png, info, job.pixels_per_metre, job.pixels_per_metre, PNG_RESOLUTION_METER);
    }
    if (job.icc_size > 0) {
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, job.icc,
                     static_cast<png_uint_32>(job.icc_size));
    }
    png_write_info(png, info);
    const std::size_t samples_per_row = std::size_t{job.width} * 4;
    for (std::uint32_t y = 0; y < job.height; ++y) {
        if (job.cancel->load(std::memory_order_relaxed)) {
            png_destroy_write_struct(&png, &info);
            return PngRun::Cancelled;
        }
        if (job.bit_depth == 8) {
            png_write_row(png, job.rows8 + y * samples_per_row);
        } else {
            const std::uint16_t* src = job.rows16 + y * samples_per_row;
            for (std::size_t i = 0; i < samples_per_row; ++i) {
                job.row_buffer[2 * i] = static_cast<std::uint8_t>(src[i] >> 8);
                job.row_buffer[2 * i + 1] = static_cast<std::uint8_t>(src[i] & 0xFF);
            }
            png_write_row(png, job.row_buffer);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return PngRun::Done;
}

std::string shortest_plain(double v) {
    char text[512];
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

}  // namespace

std::expected<void, std::string> check_output_ppi(ExportFormat format, double ppi) {
    if (!std::isfinite(ppi) || !(ppi > 0.0)) {
        return std::unexpected(std::string("Output PPI must be positive and finite"));
    }
    switch (format) {
        case ExportFormat::Tiff:
            if (const double v = tiff_stored(ppi); v < 1.0 || v > kU32Max) {
                return std::unexpected(
                    std::string("The requested PPI cannot be represented by TIFF resolution tags"));
            }
            break;
        case ExportFormat::Jpeg:
            if (const double v = jpeg_stored(ppi); v < 1.0 || v > 65535.0) {
                return std::unexpected(std::string(kNotRepresentable));
            }
            break;
        case ExportFormat::Png:
            if (const double v = png_stored(ppi); v < 1.0 || v > kU32Max) {
                return std::unexpected(std::string(kNotRepresentable));
            }
            break;
        default: break;
    }
    return {};
}

std::expected<void, std::string> check_output_ppi(double ppi, std::uint8_t encoding) {
    switch (encoding) {
        case 0: return check_output_ppi(ExportFormat::Png, ppi);
        case 1: return check_output_ppi(ExportFormat::Jpeg, ppi);
        case 2: return check_output_ppi(ExportFormat::Tiff, ppi);
        default: break;
    }
    if (!std::isfinite(ppi) || !(ppi > 0.0)) {
        return std::unexpected(std::string("Output PPI must be positive and finite"));
    }
    return std::unexpected(std::string(kNotRepresentable));
}

std::string ppi_note(ExportFormat format, std::uint32_t width, std::uint32_t height, double ppi) {
    double stored = ppi;
    switch (format) {
        case ExportFormat::Png: stored = png_stored(ppi) * 0.0254; break;
        case ExportFormat::Jpeg: stored = jpeg_stored(ppi); break;
        case ExportFormat::Tiff: stored = tiff_stored(ppi) / 10000.0; break;
        default: break;
    }
    return std::to_string(width) + " × " + std::to_string(height) + " px · " + shortest_plain(stored) +
           " PPI recorded";
}

namespace {

std::expected<void, std::string> write_png(const ExportImage& image, resources::LeasedOutput& output,
                                           std::span<const std::uint8_t> icc_profile,
                                           const std::atomic<bool>& cancel, std::uint32_t pixels_per_metre) {
    const auto* rows8 = std::get_if<std::span<const std::uint8_t>>(&image.samples);
    const auto* rows16 = std::get_if<std::span<const std::uint16_t>>(&image.samples);
    if (rows8 == nullptr && rows16 == nullptr) {
        return std::unexpected(std::string("PNG density encoding requires retained 8/16-bit RGBA samples"));
    }
    const std::size_t needed = std::size_t{image.width} * image.height * 4;
    if ((rows8 != nullptr ? rows8->size() : rows16->size()) < needed) {
        return std::unexpected(std::string("Invalid export raster"));
    }
    auto icc_lease = MemoryLease::acquire(PixelBudget::global(), icc_profile.size());
    if (!icc_lease) return std::unexpected(std::move(icc_lease.error()));

    std::optional<resources::LeasedBuffer<std::uint8_t>> row_buffer;
    if (rows16 != nullptr) {
        auto buffer = resources::LeasedBuffer<std::uint8_t>::zeroed_samples(std::size_t{image.width} * 8);
        if (!buffer) return std::unexpected(std::move(buffer.error()));
        row_buffer.emplace(std::move(*buffer));
    }
    const PngJob job{image.width,
                     image.height,
                     rows8 != nullptr ? 8 : 16,
                     rows8 != nullptr ? rows8->data() : nullptr,
                     rows16 != nullptr ? rows16->data() : nullptr,
                     row_buffer ? row_buffer->samples_mut().data() : nullptr,
                     icc_profile.data(),
                     icc_profile.size(),
                     pixels_per_metre,
                     &cancel};
    PngContext ctx;
    ctx.output = &output;
    switch (run_png(job, ctx)) {
        case PngRun::Done: return {};
        case PngRun::Cancelled: return std::unexpected(std::string(kCancelled));
        case PngRun::Failed: break;
    }
    return std::unexpected(std::string(ctx.message));
}

}  // namespace

std::expected<void, std::string> encode_png_density(const ExportImage& image,
                                                    resources::LeasedOutput& output,
                                                    std::span<const std::uint8_t> icc_profile,
                                                    const std::atomic<bool>& cancel, double ppi) {
    if (auto checked = check_output_ppi(ExportFormat::Png, ppi); !checked) return checked;
    if (cancel.load()) return std::unexpected(std::string(kCancelled));
    return write_png(image, output, icc_profile, cancel, static_cast<std::uint32_t>(png_stored(ppi)));
}

std::expected<void, std::string> encode_png(const ExportImage& image, resources::LeasedOutput& output,
                                            std::span<const std::uint8_t> icc_profile) {
    const std::atomic<bool> never{false};
    return write_png(image, output, icc_profile, never, 0);
}

}  // namespace tsr::export_
