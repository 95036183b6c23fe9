#include <webp/decode.h>
#include <webp/demux.h>

#include "formats/codec.h"

// The first frame, placed on the canvas; an animated file's canvas is otherwise transparent.

namespace tsr::formats::codec {
namespace {

const char* status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK:
            return "ok";
        case VP8_STATUS_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_STATUS_INVALID_PARAM:
            return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "unsupported feature";
        case VP8_STATUS_SUSPENDED:
            return "decoding suspended";
        case VP8_STATUS_USER_ABORT:
            return "decoding aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "not enough data";
    }
    return "unknown error";
}

class WebpDecoder final : public Decoder {
public:
    WebpDecoder(std::span<const std::uint8_t> bytes, std::uint64_t limit)
        : bytes_(bytes), memory_(limit) {}
    ~WebpDecoder() override {
        if (have_frame_) WebPDemuxReleaseIterator(&frame_);
        WebPDemuxDelete(demux_);
    }

    std::expected<void, std::string> open() {
        const WebPData data{bytes_.data(), bytes_.size()};
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        // Partial parsing, so that a file cut short in its pixel data fails while decoding.
        demux_ = WebPDemuxPartial(&data, &state);
        if (state == WEBP_DEMUX_PARSING_HEADER) return fail("file ends inside its header");
        if (demux_ == nullptr || state == WEBP_DEMUX_PARSE_ERROR) return fail("invalid container");
        if (!WebPDemuxGetFrame(demux_, 1, &frame_)) return fail("file holds no image");
        have_frame_ = true;
        flags_ = WebPDemuxGetI(demux_, WEBP_FF_FORMAT_FLAGS);
        header_.width = WebPDemuxGetI(demux_, WEBP_FF_CANVAS_WIDTH);
        header_.height = WebPDemuxGetI(demux_, WEBP_FF_CANVAS_HEIGHT);
        const bool animated = (flags_ & ANIMATION_FLAG) != 0;
        header_.color = animated || frame_.has_alpha ? ColorType::Rgba8 : ColorType::Rgb8;
        if (frame_.x_offset < 0 || frame_.y_offset < 0 || frame_.width <= 0 || frame_.height <= 0 ||
            static_cast<std::uint64_t>(frame_.x_offset) + frame_.width > header_.width ||
            static_cast<std::uint64_t>(frame_.y_offset) + frame_.height > header_.height) {
            return fail("frame lies outside the canvas");
        }
        return {};
    }

    const Header& header() const override { return header_; }

    std::expected<void, std::string> set_allocation_limit(std::uint64_t bytes) override {
        memory_.set_limit(bytes);
        return {};
    }

    std::expected<std::vector<std::uint8_t>, std::string> icc_profile() override {
        std::vector<std::uint8_t> profile;
        if ((flags_ & ICCP_FLAG) == 0) return profile;
        WebPChunkIterator chunk;
        if (WebPDemuxGetChunk(demux_, "ICCP", 1, &chunk)) {
            if (chunk.chunk.size > memory_.limit()) {
                WebPDemuxReleaseChunkIterator(&chunk);
                return fail(kLimitExceeded);
            }
            profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        return profile;
    }

    std::expected<void, std::string> decode(std::span<std::uint8_t> out) override {
        const std::size_t pixel_size = header_.color == ColorType::Rgba8 ? 4 : 3;
        const std::size_t stride = std::size_t{header_.width} * pixel_size;
        if (out.size() != stride * header_.height) return fail("unexpected output size");
        const std::size_t offset =
            std::size_t(frame_.y_offset) * stride + std::size_t(frame_.x_offset) * pixel_size;

        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return fail("library version mismatch");
        config.output.colorspace = pixel_size == 4 ? MODE_RGBA : MODE_RGB;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = out.data() + offset;
        config.output.u.RGBA.stride = static_cast<int>(stride);
        config.output.u.RGBA.size = out.size() - offset;
        const VP8StatusCode status =
            WebPDecode(frame_.fragment.bytes, frame_.fragment.size, &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK) return fail(status_text(status));
        return {};
    }

private:
    static std::unexpected<std::string> fail(std::string_view text) {
        return std::unexpected("WebP: " + std::string(text));
    }

    std::span<const std::uint8_t> bytes_;
    AllocationLimit memory_;
    WebPDemuxer* demux_ = nullptr;
    WebPIterator frame_{};
    bool have_frame_ = false;
    std::uint32_t flags_ = 0;
    Header header_;
};

}  // namespace

DecoderResult open_webp(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    auto decoder = std::make_unique<WebpDecoder>(bytes, limit);
    if (auto opened = decoder->open(); !opened) return std::unexpected(std::move(opened.error()));
    return decoder;
}

}  // namespace tsr::formats::codec
