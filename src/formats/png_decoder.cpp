#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "formats/codec.h"

namespace tsr::formats::codec {
namespace {

constexpr std::size_t kAllocHeader = 16;  // keeps the malloc alignment

struct PngState {
    PngState(std::span<const std::uint8_t> data, std::uint64_t limit)
        : bytes(data), memory(limit) {}

    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    AllocationLimit memory;
    std::string error;
};

extern "C" {

static png_voidp png_limited_malloc(png_structp png, png_alloc_size_t size) {
    auto* state = static_cast<PngState*>(png_get_mem_ptr(png));
    if (size > SIZE_MAX - kAllocHeader || !state->memory.try_reserve(size)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kAllocHeader));
    if (block == nullptr) {
        state->memory.release(size);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + kAllocHeader;
}

static void png_limited_free(png_structp png, png_voidp pointer) {
    if (pointer == nullptr) return;
    auto* state = static_cast<PngState*>(png_get_mem_ptr(png));
    auto* block = static_cast<unsigned char*>(pointer) - kAllocHeader;
    png_alloc_size_t size;
    std::memcpy(&size, block, sizeof size);
    state->memory.release(size);
    std::free(block);
}

static void png_report_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    // The first error is the cause; later ones are consequences.
    if (state->error.empty()) {
        state->error = state->memory.refused() ? kLimitExceeded : message;
    }
    png_longjmp(png, 1);
}

static void png_ignore_warning(png_structp, png_const_charp) {}

static void png_read_memory(png_structp png, png_bytep out, size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (length > state->bytes.size() - state->position) png_error(png, "unexpected end of file");
    std::memcpy(out, state->bytes.data() + state->position, length);
    state->position += length;
}

}  // extern "C"

// Runs body, which must only call libpng and touch plain data: libpng reports errors by
// jumping back here, past the body's frames.
template <class Body>
bool guarded(png_structp png, Body&& body) {
    if (setjmp(png_jmpbuf(png))) return false;
    body();
    return true;
}

class PngDecoder final : public Decoder {
public:
    PngDecoder(std::span<const std::uint8_t> bytes, std::uint64_t limit) : state_(bytes, limit) {}
    ~PngDecoder() override {
        if (png_ != nullptr)
            png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    }

    std::expected<void, std::string> open() {
        png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state_, png_report_error,
                                        png_ignore_warning, &state_, png_limited_malloc,
                                        png_limited_free);
        if (png_ == nullptr) return fail(kLimitExceeded);
        // Without a jump target of its own, an error here would end the process.
        if (!guarded(png_, [this] { info_ = png_create_info_struct(png_); }) || info_ == nullptr) {
            return fail(error_text());
        }
        png_set_read_fn(png_, &state_, png_read_memory);
        // The pixel budget, not libpng's default caps, bounds the image size.
        png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
        png_set_chunk_malloc_max(png_, state_.memory.limit());

        // Transforms are only requested here; libpng sizes its row buffers when they start,
        // which waits until the image size has been admitted.
        bool alpha = false;
        int channels = 0;
        int depth = 0;
        const bool ok = guarded(png_, [&] {
            png_read_info(png_, info_);
            const int color = png_get_color_type(png_, info_);
            depth = png_get_bit_depth(png_, info_);
            alpha = (color & PNG_COLOR_MASK_ALPHA) != 0;
            channels = (color & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
            if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
            if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
            if (png_get_valid(png_, info_, PNG_INFO_tRNS) != 0) {
                png_set_tRNS_to_alpha(png_);
                alpha = true;
            }
            if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png_);
            passes_ = png_set_interlace_handling(png_);
            header_.width = png_get_image_width(png_, info_);
            header_.height = png_get_image_height(png_, info_);
        });
        if (!ok) return fail(error_text());

        static constexpr ColorType k8[] = {ColorType::L8, ColorType::La8, ColorType::Rgb8,
                                           ColorType::Rgba8};
        static constexpr ColorType k16[] = {ColorType::L16, ColorType::La16, ColorType::Rgb16,
                                            ColorType::Rgba16};
        const int index = (channels == 3 ? 2 : 0) + (alpha ? 1 : 0);
        header_.color = depth == 16 ? k16[index] : k8[index];

        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 profile_length = 0;
        if (png_get_iCCP(png_, info_, &name, &compression, &profile, &profile_length) != 0 &&
            profile != nullptr) {
            profile_.assign(profile, profile + profile_length);
        }
        return {};
    }

    const Header& header() const override { return header_; }

    std::expected<void, std::string> set_allocation_limit(std::uint64_t bytes) override {
        state_.memory.set_limit(bytes);
        png_set_chunk_malloc_max(png_, bytes);
        return {};
    }

    std::expected<std::vector<std::uint8_t>, std::string> icc_profile() override {
        return profile_;
    }

    std::expected<void, std::string> decode(std::span<std::uint8_t> out) override {
        const std::size_t stride =
            std::size_t{header_.width} * static_cast<std::size_t>(channel_count(header_.color) *
                                                                  bytes_per_sample(header_.color));
        if (out.size() != stride * header_.height) return fail("unexpected output size");
        std::size_t row_bytes = 0;
        if (!guarded(png_, [&] {
                png_read_update_info(png_, info_);
                row_bytes = png_get_rowbytes(png_, info_);
            })) {
            return fail(error_text());
        }
        if (row_bytes != stride) return fail("unexpected row size");
        std::uint8_t* const base = out.data();
        const std::uint32_t height = header_.height;
        const int passes = passes_;
        // Row by row into the output: no row-pointer table, which for a tall image would be
        // larger than the pixels.
        const bool ok = guarded(png_, [&] {
            for (int pass = 0; pass < passes; ++pass) {
                for (std::uint32_t y = 0; y < height; ++y) {
                    png_read_row(png_, base + std::size_t{y} * stride, nullptr);
                }
            }
        });
        if (!ok) return fail(error_text());
        return {};
    }

private:
    static std::unexpected<std::string> fail(std::string_view text) {
        return std::unexpected("PNG: " + std::string(text));
    }

    std::string_view error_text() const {
        if (!state_.error.empty()) return state_.error;
        return state_.memory.refused() ? kLimitExceeded : "unknown error";
    }

    PngState state_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    Header header_;
    int passes_ = 1;
    std::vector<std::uint8_t> profile_;
};

}  // namespace

DecoderResult open_png(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    auto decoder = std::make_unique<PngDecoder>(bytes, limit);
    if (auto opened = decoder->open(); !opened) return std::unexpected(std::move(opened.error()));
    return decoder;
}

}  // namespace tsr::formats::codec
