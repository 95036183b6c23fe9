#include "formats/png_encoder.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <string>

namespace tsr::formats {
namespace {

struct PngOut {
    resources::LeasedOutput* output = nullptr;
    std::string error;
};

extern "C" {

static void on_png_error(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngOut*>(png_get_error_ptr(png));
    if (out->error.empty()) out->error = message;
    png_longjmp(png, 1);
}

static void on_png_warning(png_structp, png_const_charp) {}

static void on_png_write(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
    bool failed = false;
    {
        auto appended = out->output->extend_from_slice({data, length});
        if (!appended) {
            out->error = std::move(appended.error());
            failed = true;
        }
    }
    // Leaves no frame with a destructor to run behind the jump.
    if (failed) png_longjmp(png, 1);
}

static void on_png_flush(png_structp) {}

}  // extern "C"

// Only libpng calls and plain data between setjmp and the end: errors jump back here.
bool write_rows(png_structp png, png_infop info, const std::uint8_t* rgba, std::uint32_t width,
                std::uint32_t height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    const std::size_t stride = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + stride * y);
    png_write_end(png, info);
    return true;
}

}  // namespace

std::expected<void, std::string> encode_png_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height, resources::LeasedOutput& output) {
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return std::unexpected(std::string("Invalid PNG image size"));
    }
    if (rgba.size() != std::uint64_t{width} * height * 4) {
        return std::unexpected(std::string("PNG pixel data does not match its size"));
    }
    PngOut out{&output, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, on_png_error, on_png_warning);
    if (png == nullptr) return std::unexpected(std::string("PNG encoder unavailable"));
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected(std::string("PNG encoder unavailable"));
    }
    png_set_write_fn(png, &out, on_png_write, on_png_flush);
    const bool done = write_rows(png, info, rgba.data(), width, height);
    png_destroy_write_struct(&png, &info);
    if (!done) return std::unexpected(out.error.empty() ? std::string("PNG encoding failed") : std::move(out.error));
    return {};
}

}  // namespace tsr::formats
