#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "formats/codec.h"

// The first frame, placed on the logical screen; everything the frame does not cover is
// transparent.

namespace tsr::formats::codec {
namespace {

struct GifReader {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

extern "C" int gif_read_memory(GifFileType* gif, GifByteType* out, int length) {
    auto* reader = static_cast<GifReader*>(gif->UserData);
    if (length <= 0) return 0;
    const std::size_t count =
        std::min(static_cast<std::size_t>(length), reader->bytes.size() - reader->position);
    std::memcpy(out, reader->bytes.data() + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

std::string gif_text(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "unknown error";
}

class GifDecoder final : public Decoder {
public:
    GifDecoder(std::span<const std::uint8_t> bytes, std::uint64_t limit)
        : reader_{bytes}, memory_(limit) {}
    ~GifDecoder() override {
        if (gif_ != nullptr) {
            int error = 0;
            DGifCloseFile(gif_, &error);
        }
    }

    std::expected<void, std::string> open() {
        int error = 0;
        gif_ = DGifOpen(&reader_, gif_read_memory, &error);
        if (gif_ == nullptr) return fail(gif_text(error));
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return fail(gif_text(gif_->Error));
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif_) == GIF_ERROR) return fail(gif_text(gif_->Error));
                break;
            }
            if (type == TERMINATE_RECORD_TYPE) return fail("file holds no image");
            if (type == EXTENSION_RECORD_TYPE) {
                if (auto read = read_extension(); !read) return read;
            }
        }
        const GifImageDesc& frame = gif_->Image;
        if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0) {
            return fail("invalid frame placement");
        }
        header_.width = static_cast<std::uint32_t>(gif_->SWidth);
        header_.height = static_cast<std::uint32_t>(gif_->SHeight);
        // Some writers leave the screen size empty; the frame then defines it.
        if (header_.width == 0 || header_.height == 0) {
            header_.width = static_cast<std::uint32_t>(frame.Left + frame.Width);
            header_.height = static_cast<std::uint32_t>(frame.Top + frame.Height);
        }
        header_.color = ColorType::Rgba8;
        return {};
    }

    const Header& header() const override { return header_; }

    std::expected<void, std::string> set_allocation_limit(std::uint64_t bytes) override {
        memory_.set_limit(bytes);
        return {};
    }

    std::expected<std::vector<std::uint8_t>, std::string> icc_profile() override {
        return profile_;
    }

    std::expected<void, std::string> decode(std::span<std::uint8_t> out) override {
        const GifImageDesc& frame = gif_->Image;
        const ColorMapObject* colors = frame.ColorMap != nullptr ? frame.ColorMap : gif_->SColorMap;
        if (colors == nullptr) return fail("image has no color table");
        if (out.size() != std::size_t{header_.width} * header_.height * 4) {
            return fail("unexpected output size");
        }
        ScratchBuffer line_buffer;
        auto line = line_buffer.allocate(memory_, static_cast<std::uint64_t>(frame.Width));
        if (!line) return fail(line.error());

        // Interlaced frames store rows in four passes.
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        const int passes = frame.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = frame.Interlace ? kStart[pass] : 0;
            const int step = frame.Interlace ? kStep[pass] : 1;
            for (int row = start; row < frame.Height; row += step) {
                if (DGifGetLine(gif_, line->data(), frame.Width) == GIF_ERROR) {
                    return fail(gif_text(gif_->Error));
                }
                put_row(out, *line, static_cast<std::uint64_t>(frame.Top) + row, *colors);
            }
        }
        return {};
    }

private:
    static std::unexpected<std::string> fail(std::string_view text) {
        return std::unexpected("GIF: " + std::string(text));
    }

    std::expected<void, std::string> read_extension() {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return fail(gif_text(gif_->Error));
        bool profile_blocks = false;
        if (block != nullptr && code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) {
            transparent_ = (block[1] & 1) != 0 ? block[4] : -1;
        }
        if (block != nullptr && code == APPLICATION_EXT_FUNC_CODE && block[0] == 11 &&
            std::memcmp(block + 1, "ICCRGBG1012", 11) == 0) {
            profile_blocks = true;
            profile_.clear();
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) {
                return fail(gif_text(gif_->Error));
            }
            if (profile_blocks && block != nullptr) {
                if (profile_.size() + block[0] > memory_.limit()) return fail(kLimitExceeded);
                profile_.insert(profile_.end(), block + 1, block + 1 + block[0]);
            }
        }
        return {};
    }

    void put_row(std::span<std::uint8_t> out, std::span<const std::uint8_t> line, std::uint64_t y,
                 const ColorMapObject& colors) const {
        if (y >= header_.height) return;
        const std::uint64_t left = static_cast<std::uint64_t>(gif_->Image.Left);
        if (left >= header_.width) return;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(line.size(), header_.width - left));
        std::uint8_t* pixel = out.data() + (y * header_.width + left) * 4;
        for (std::size_t x = 0; x < count; ++x, pixel += 4) {
            const int index = line[x];
            // Indices past the table are left transparent, like the transparent index.
            if (index == transparent_ || index >= colors.ColorCount) continue;
            const GifColorType& color = colors.Colors[index];
            pixel[0] = color.Red;
            pixel[1] = color.Green;
            pixel[2] = color.Blue;
            pixel[3] = 255;
        }
    }

    GifReader reader_;
    AllocationLimit memory_;
    GifFileType* gif_ = nullptr;
    Header header_;
    int transparent_ = -1;
    std::vector<std::uint8_t> profile_;
};

}  // namespace

DecoderResult open_gif(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    auto decoder = std::make_unique<GifDecoder>(bytes, limit);
    if (auto opened = decoder->open(); !opened) return std::unexpected(std::move(opened.error()));
    return decoder;
}

}  // namespace tsr::formats::codec
