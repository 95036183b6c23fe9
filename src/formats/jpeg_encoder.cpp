// Baseline JPEG written straight into the leased output.
#include "formats/jpeg_encoder.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace tsr::formats {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

struct JpegContext {
    jpeg_error_mgr errors;
    jpeg_destination_mgr destination;
    std::jmp_buf jump;
    resources::LeasedOutput* output = nullptr;
    std::uint8_t chunk[kChunk];
    char message[JMSG_LENGTH_MAX + 256] = {};
};

JpegContext& context_of(j_common_ptr info) { return *static_cast<JpegContext*>(info->client_data); }

[[noreturn]] void on_jpeg_error(j_common_ptr info) {
    auto& ctx = context_of(info);
    if (ctx.message[0] == '\0') (*info->err->format_message)(info, ctx.message);
    std::longjmp(ctx.jump, 1);
}

void on_jpeg_message(j_common_ptr, int) {}

void on_init(j_compress_ptr info) {
    auto& ctx = context_of(reinterpret_cast<j_common_ptr>(info));
    ctx.destination.next_output_byte = ctx.chunk;
    ctx.destination.free_in_buffer = kChunk;
}

// Appends `length` bytes of the chunk; a budget refusal becomes the encoder's error.
void flush(j_compress_ptr info, std::size_t length) {
    auto& ctx = context_of(reinterpret_cast<j_common_ptr>(info));
    bool failed = false;
    {
        auto appended = ctx.output->extend_from_slice({ctx.chunk, length});
        if (!appended) {
            std::strncpy(ctx.message, appended.error().c_str(), sizeof ctx.message - 1);
            failed = true;
        }
    }
    if (failed) std::longjmp(ctx.jump, 1);
}

boolean on_empty(j_compress_ptr info) {
    flush(info, kChunk);
    on_init(info);
    return TRUE;
}

void on_term(j_compress_ptr info) {
    auto& ctx = context_of(reinterpret_cast<j_common_ptr>(info));
    flush(info, kChunk - ctx.destination.free_in_buffer);
}

// Holds only plain values, so the jump out of libjpeg skips no destructor.
bool run_jpeg(JpegContext& ctx, const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
              int quality, int density) {
    jpeg_compress_struct info;
    info.client_data = &ctx;
    info.err = jpeg_std_error(&ctx.errors);
    ctx.errors.error_exit = on_jpeg_error;
    ctx.errors.emit_message = on_jpeg_message;
    if (setjmp(ctx.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    ctx.destination.init_destination = on_init;
    ctx.destination.empty_output_buffer = on_empty;
    ctx.destination.term_destination = on_term;
    info.dest = &ctx.destination;
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (density > 0) {
        info.density_unit = 1;
        info.X_density = static_cast<UINT16>(density);
        info.Y_density = static_cast<UINT16>(density);
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = std::size_t{width} * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::expected<void, std::string> encode_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                             std::uint32_t height, resources::LeasedOutput& output,
                                             const JpegOptions& options) {
    // Divided rather than multiplied, so that no product overflows; libjpeg refuses empty or
    // oversized images with its own message.
    if (width != 0 && rgb.size() / 3 / width < height)
        return std::unexpected(std::string("JPEG image needs width × height RGB samples"));
    auto ctx = std::make_unique<JpegContext>();
    ctx->output = &output;
    if (!run_jpeg(*ctx, rgb.data(), width, height, std::clamp(options.quality, 1, 100), options.density)) {
        return std::unexpected(std::string(ctx->message));
    }
    return {};
}

}  // namespace tsr::formats
