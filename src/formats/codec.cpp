#include "formats/codec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tsr::formats {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() &&
           std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
    if (starts_with(bytes, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return ImageFormat::Gif;
    if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8)) return ImageFormat::Webp;
    // Classic and big TIFF, in both byte orders.
    if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv) ||
        starts_with(bytes, "II+\0"sv) || starts_with(bytes, "MM\0+"sv)) {
        return ImageFormat::Tiff;
    }
    if (starts_with(bytes, "BM"sv)) return ImageFormat::Bmp;
    return std::nullopt;
}

namespace codec {

int channel_count(ColorType type) {
    switch (type) {
        case ColorType::L8:
        case ColorType::L16:
        case ColorType::L32F:
            return 1;
        case ColorType::La8:
        case ColorType::La16:
        case ColorType::La32F:
            return 2;
        case ColorType::Rgb8:
        case ColorType::Rgb16:
        case ColorType::Rgb32F:
            return 3;
        case ColorType::Rgba8:
        case ColorType::Rgba16:
        case ColorType::Rgba32F:
            return 4;
    }
    throw std::logic_error("unknown colour type");
}

int bytes_per_sample(ColorType type) {
    switch (type) {
        case ColorType::L8:
        case ColorType::La8:
        case ColorType::Rgb8:
        case ColorType::Rgba8:
            return 1;
        case ColorType::L16:
        case ColorType::La16:
        case ColorType::Rgb16:
        case ColorType::Rgba16:
            return 2;
        case ColorType::L32F:
        case ColorType::La32F:
        case ColorType::Rgb32F:
        case ColorType::Rgba32F:
            return 4;
    }
    throw std::logic_error("unknown colour type");
}

bool is_deep(ColorType type) { return bytes_per_sample(type) > 1; }

bool AllocationLimit::try_reserve(std::uint64_t bytes) {
    if (bytes > limit_ || used_ > limit_ - bytes) {
        refused_ = true;
        return false;
    }
    used_ += bytes;
    return true;
}

void AllocationLimit::release(std::uint64_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }

ScratchBuffer::~ScratchBuffer() {
    if (limit_ != nullptr) limit_->release(bytes_.size());
}

std::expected<std::span<std::uint8_t>, std::string> ScratchBuffer::allocate(AllocationLimit& limit,
                                                                            std::uint64_t bytes) {
    if (limit_ != nullptr) {
        limit_->release(bytes_.size());
        std::vector<std::uint8_t>().swap(bytes_);
        limit_ = nullptr;
    }
    if (!limit.try_reserve(bytes)) return std::unexpected(std::string(kLimitExceeded));
    try {
        bytes_.resize(bytes);
    } catch (const std::bad_alloc&) {
        limit.release(bytes);
        return std::unexpected(std::string(kLimitExceeded));
    } catch (const std::length_error&) {
        limit.release(bytes);
        return std::unexpected(std::string(kLimitExceeded));
    }
    limit_ = &limit;
    return std::span<std::uint8_t>(bytes_);
}

DecoderResult open_decoder(ImageFormat format, std::span<const std::uint8_t> bytes,
                           std::uint64_t limit) {
    switch (format) {
        case ImageFormat::Png:
            return open_png(bytes, limit);
        case ImageFormat::Jpeg:
            return open_jpeg(bytes, limit);
        case ImageFormat::Gif:
            return open_gif(bytes, limit);
        case ImageFormat::Webp:
            return open_webp(bytes, limit);
        case ImageFormat::Tiff:
            return open_tiff(bytes, limit);
        case ImageFormat::Bmp:
            return open_bmp(bytes, limit);
    }
    throw std::logic_error("unknown image format");
}

}  // namespace codec
}  // namespace tsr::formats
