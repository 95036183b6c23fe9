// 16-bit RGBA PNG written row by row into a budget-charged buffer, cancellable between rows.
#include <png.h>

#include <exception>
#include <vector>

#include "photo/photo_export.h"

namespace tsr::raw_photo {
namespace {

struct Sink {
    resources::LeasedOutput* output;
    std::string error;
};

void write_fn(png_structp png, png_bytep data, png_size_t n) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (auto ok = sink->output->extend_from_slice({data, n}); !ok) {
        sink->error = std::move(ok.error());
        png_error(png, sink->error.c_str());
    }
}

void flush_fn(png_structp) {}

[[noreturn]] void error_fn(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    if (sink->error.empty()) sink->error = msg;
    png_longjmp(png, 1);
}

void warning_fn(png_structp, png_const_charp) {}

}  // namespace

std::expected<void, std::string> encode_rgba16_png(std::span<const std::uint16_t> samples, std::uint32_t width,
                                                   std::uint32_t height, resources::LeasedOutput& sink,
                                                   const JobControl& job) {
    const std::uint64_t row_bytes = std::uint64_t{width} * 8;
    auto row_lease = MemoryLease::acquire_waiting(row_bytes, job);
    if (!row_lease) return std::unexpected(std::move(row_lease.error()));
    std::vector<png_byte> row;
    try {
        row.assign(static_cast<std::size_t>(row_bytes), 0);
    } catch (const std::exception&) {
        return std::unexpected(std::string("Not enough memory to allocate pixel samples"));
    }
    if (samples.size() / 4 / std::max<std::uint32_t>(width, 1) < height) {
        return std::unexpected(std::string("Invalid export raster"));
    }
    Sink state{&sink, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, error_fn, warning_fn);
    if (png == nullptr) return std::unexpected(std::string("PNG encoder unavailable"));
    png_infop info = png_create_info_struct(png);
    // Only plain C state changes between here and the last libpng call.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(std::move(state.error));
    }
    png_set_write_fn(png, &state, write_fn, flush_fn);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (job.cancel_flag().load()) {
            png_destroy_write_struct(&png, &info);
            return std::unexpected(std::string("Photo opening cancelled."));
        }
        const std::uint16_t* src = samples.data() + std::size_t{y} * width * 4;
        for (std::size_t i = 0; i < std::size_t{width} * 4; ++i) {
            row[2 * i] = static_cast<png_byte>(src[i] >> 8);
            row[2 * i + 1] = static_cast<png_byte>(src[i] & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

}  // namespace tsr::raw_photo
