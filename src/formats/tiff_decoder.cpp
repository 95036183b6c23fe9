#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/codec.h"

// The first directory. Grey and RGB images with 8- or 16-bit integer or 32-bit float samples keep
// their samples; every other layout libtiff can render becomes 8-bit RGBA through its RGBA
// interface.

namespace tsr::formats::codec {
namespace {

struct TiffSource {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
    std::string error;
};

extern "C" {

static tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t length) {
    auto* source = static_cast<TiffSource*>(handle);
    if (length <= 0 || source->position >= source->bytes.size()) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(length),
                                                        source->bytes.size() - source->position);
    std::memcpy(out, source->bytes.data() + source->position, count);
    source->position += count;
    return static_cast<tmsize_t>(count);
}

static tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }

static toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = source->position;
    if (whence == SEEK_END) base = source->bytes.size();
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source->position = base + offset;
    return source->position;
}

static int tiff_close(thandle_t) { return 0; }

static toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }

// Mapping lets libtiff read strips in place instead of copying them.
static int tiff_map(thandle_t handle, void** base, toff_t* size) {
    auto* source = static_cast<TiffSource*>(handle);
    *base = const_cast<std::uint8_t*>(source->bytes.data());
    *size = source->bytes.size();
    return 1;
}

static void tiff_unmap(thandle_t, void*, toff_t) {}

static int tiff_error(TIFF*, void* user_data, const char*, const char* format, va_list arguments) {
    auto* source = static_cast<TiffSource*>(user_data);
    if (source->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        source->error = text;
    }
    return 1;  // handled: libtiff's global handler stays silent
}

static int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // extern "C"

std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
float load32f(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
void store32f(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }

class TiffDecoder final : public Decoder {
public:
    TiffDecoder(std::span<const std::uint8_t> bytes, std::uint64_t limit)
        : source_{bytes}, memory_(limit) {}
    ~TiffDecoder() override {
        if (tiff_ != nullptr) TIFFClose(tiff_);
    }

    std::expected<void, std::string> open() {
        if (auto opened = open_directory(); !opened) return opened;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (!TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) ||
            !TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height)) {
            return fail("image size is missing");
        }
        header_.width = width;
        header_.height = height;
        if (auto layout = choose_layout(); !layout) return layout;
        return {};
    }

    const Header& header() const override { return header_; }

    // libtiff fixes its allocation cap when a file is opened, so the file is opened again.
    std::expected<void, std::string> set_allocation_limit(std::uint64_t bytes) override {
        memory_.set_limit(bytes);
        TIFFClose(tiff_);
        tiff_ = nullptr;
        return open_directory();
    }

    std::expected<std::vector<std::uint8_t>, std::string> icc_profile() override {
        std::uint32_t length = 0;
        void* data = nullptr;
        std::vector<std::uint8_t> profile;
        if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &length, &data) && data != nullptr) {
            const auto* begin = static_cast<const std::uint8_t*>(data);
            profile.assign(begin, begin + length);
        }
        return profile;
    }

    std::expected<void, std::string> decode(std::span<std::uint8_t> out) override {
        const std::uint64_t expected =
            std::uint64_t{header_.width} * header_.height * channels_ * sample_bytes_;
        if (out.size() != expected) return fail("unexpected output size");
        if (rgba_fallback_) return decode_rgba(out);
        std::expected<void, std::string> read;
        if (TIFFIsTiled(tiff_)) {
            read = read_tiles(out);
        } else if (!separate_ && samples_ == channels_) {
            read = read_strips(out);
        } else {
            read = read_scanlines(out);
        }
        if (!read) return read;
        finish_samples(out);
        return {};
    }

private:
    std::unexpected<std::string> fail(std::string_view text) const {
        return std::unexpected("TIFF: " + std::string(text));
    }
    std::unexpected<std::string> library_error(std::string_view fallback) const {
        return fail(source_.error.empty() ? fallback : std::string_view(source_.error));
    }

    std::expected<void, std::string> open_directory() {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) return fail(kLimitExceeded);
        const std::uint64_t cap = std::min<std::uint64_t>(memory_.limit(), INT64_MAX);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(cap));
        TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &source_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, &source_);
        source_.position = 0;
        tiff_ = TIFFClientOpenExt("image", "r", &source_, tiff_read, tiff_write, tiff_seek,
                                  tiff_close, tiff_size, tiff_map, tiff_unmap, options);
        TIFFOpenOptionsFree(options);
        if (tiff_ == nullptr) return library_error("cannot read the file header");
        return {};
    }

    std::expected<void, std::string> choose_layout() {
        std::uint16_t photometric = 0;
        const bool has_photometric = TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
        std::uint16_t samples = 1;
        std::uint16_t bits = 1;
        std::uint16_t format = SAMPLEFORMAT_UINT;
        std::uint16_t planar = PLANARCONFIG_CONTIG;
        std::uint16_t extra_count = 0;
        std::uint16_t* extra = nullptr;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);

        const bool grey = has_photometric && (photometric == PHOTOMETRIC_MINISBLACK ||
                                              photometric == PHOTOMETRIC_MINISWHITE);
        const bool rgb = has_photometric && photometric == PHOTOMETRIC_RGB;
        const int colors = grey ? 1 : rgb ? 3 : 0;
        const bool integer = format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16);
        const bool floating = format == SAMPLEFORMAT_IEEEFP && bits == 32;
        if (colors != 0 && (integer || floating) && samples >= colors) {
            const bool alpha = samples > colors;
            channels_ = colors + (alpha ? 1 : 0);
            samples_ = samples;
            sample_bytes_ = bits / 8;
            separate_ = planar == PLANARCONFIG_SEPARATE;
            inverted_ = photometric == PHOTOMETRIC_MINISWHITE;
            associated_ =
                alpha && extra_count > 0 && extra != nullptr && extra[0] == EXTRASAMPLE_ASSOCALPHA;
            static constexpr ColorType kTypes[3][4] = {
                {ColorType::L8, ColorType::La8, ColorType::Rgb8, ColorType::Rgba8},
                {ColorType::L16, ColorType::La16, ColorType::Rgb16, ColorType::Rgba16},
                {ColorType::L32F, ColorType::La32F, ColorType::Rgb32F, ColorType::Rgba32F},
            };
            header_.color = kTypes[sample_bytes_ == 1   ? 0
                                   : sample_bytes_ == 2 ? 1
                                                        : 2][channels_ - 1];
            return {};
        }
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tiff_, message)) return fail(message);
        rgba_fallback_ = true;
        channels_ = 4;
        samples_ = 4;
        sample_bytes_ = 1;
        header_.color = ColorType::Rgba8;
        return {};
    }

    // The first channels_ samples of `count` pixels that hold `from_samples` samples each.
    void copy_pixels(const std::uint8_t* from, std::size_t from_samples, std::uint8_t* to,
                     std::size_t count) const {
        const std::size_t pixel = std::size_t(channels_) * sample_bytes_;
        const std::size_t step = from_samples * sample_bytes_;
        for (std::size_t i = 0; i < count; ++i, from += step, to += pixel) {
            std::memcpy(to, from, pixel);
        }
    }

    // One plane's samples into channel `channel` of `count` output pixels.
    void copy_plane(const std::uint8_t* from, std::uint8_t* to, int channel,
                    std::size_t count) const {
        const std::size_t pixel = std::size_t(channels_) * sample_bytes_;
        to += std::size_t(channel) * sample_bytes_;
        for (std::size_t i = 0; i < count; ++i, from += sample_bytes_, to += pixel) {
            std::memcpy(to, from, sample_bytes_);
        }
    }

    std::size_t row_bytes() const { return std::size_t{header_.width} * channels_ * sample_bytes_; }

    std::expected<void, std::string> read_strips(std::span<std::uint8_t> out) {
        std::uint32_t rows_per_strip = header_.height;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        if (rows_per_strip == 0 || rows_per_strip > header_.height) rows_per_strip = header_.height;
        const std::size_t stride = row_bytes();
        if (TIFFScanlineSize64(tiff_) != stride) return read_scanlines(out);
        std::uint32_t strip = 0;
        for (std::uint32_t row = 0; row < header_.height; row += rows_per_strip, ++strip) {
            const std::uint32_t rows = std::min(rows_per_strip, header_.height - row);
            const std::size_t size = std::size_t{rows} * stride;
            if (TIFFReadEncodedStrip(tiff_, strip, out.data() + std::size_t{row} * stride,
                                     static_cast<tmsize_t>(size)) < 0) {
                return library_error("cannot read a strip");
            }
        }
        return {};
    }

    std::expected<void, std::string> read_scanlines(std::span<std::uint8_t> out) {
        ScratchBuffer line;
        auto buffer = line.allocate(memory_, TIFFScanlineSize64(tiff_));
        if (!buffer) return fail(buffer.error());
        const std::size_t stride = row_bytes();
        const int planes = separate_ ? channels_ : 1;
        const std::size_t plane_samples = separate_ ? 1 : samples_;
        const std::size_t needed = std::size_t{header_.width} * plane_samples * sample_bytes_;
        if (buffer->size() < needed) return fail("scanline is shorter than its pixels");
        for (int plane = 0; plane < planes; ++plane) {
            for (std::uint32_t row = 0; row < header_.height; ++row) {
                if (TIFFReadScanline(tiff_, buffer->data(), row,
                                     static_cast<std::uint16_t>(plane)) < 0) {
                    return library_error("cannot read a scanline");
                }
                std::uint8_t* target = out.data() + std::size_t{row} * stride;
                if (separate_) {
                    copy_plane(buffer->data(), target, plane, header_.width);
                } else {
                    copy_pixels(buffer->data(), samples_, target, header_.width);
                }
            }
        }
        return {};
    }

    std::expected<void, std::string> read_tiles(std::span<std::uint8_t> out) {
        std::uint32_t tile_width = 0;
        std::uint32_t tile_height = 0;
        if (!TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tile_width) ||
            !TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tile_height) || tile_width == 0 ||
            tile_height == 0) {
            return fail("invalid tile size");
        }
        ScratchBuffer tile;
        auto buffer = tile.allocate(memory_, TIFFTileSize64(tiff_));
        if (!buffer) return fail(buffer.error());
        const std::size_t plane_samples = separate_ ? 1 : samples_;
        const std::size_t tile_stride = std::size_t{tile_width} * plane_samples * sample_bytes_;
        if (buffer->size() < tile_stride * tile_height)
            return fail("tile is shorter than its pixels");
        const std::size_t stride = row_bytes();
        const std::size_t pixel = std::size_t(channels_) * sample_bytes_;
        const int planes = separate_ ? channels_ : 1;
        for (int plane = 0; plane < planes; ++plane) {
            for (std::uint32_t y = 0; y < header_.height; y += tile_height) {
                for (std::uint32_t x = 0; x < header_.width; x += tile_width) {
                    if (TIFFReadTile(tiff_, buffer->data(), x, y, 0,
                                     static_cast<std::uint16_t>(plane)) < 0) {
                        return library_error("cannot read a tile");
                    }
                    const std::uint32_t rows = std::min(tile_height, header_.height - y);
                    const std::uint32_t columns = std::min(tile_width, header_.width - x);
                    for (std::uint32_t r = 0; r < rows; ++r) {
                        const std::uint8_t* from = buffer->data() + r * tile_stride;
                        std::uint8_t* to = out.data() + std::size_t{y + r} * stride + x * pixel;
                        if (separate_) {
                            copy_plane(from, to, plane, columns);
                        } else {
                            copy_pixels(from, samples_, to, columns);
                        }
                    }
                }
            }
        }
        return {};
    }

    // White-is-zero grey is inverted; premultiplied alpha becomes straight alpha.
    void finish_samples(std::span<std::uint8_t> out) const {
        if (!inverted_ && !associated_) return;
        const int colors = channels_ <= 2 ? 1 : 3;
        const bool unpremultiply = associated_ && (channels_ == 2 || channels_ == 4);
        const std::size_t pixel = std::size_t(channels_) * sample_bytes_;
        for (std::size_t at = 0; at + pixel <= out.size(); at += pixel) {
            std::uint8_t* p = out.data() + at;
            const std::uint8_t* a = p + std::size_t(colors) * sample_bytes_;
            for (int c = 0; c < colors; ++c) {
                std::uint8_t* s = p + std::size_t(c) * sample_bytes_;
                if (sample_bytes_ == 1) {
                    unsigned v = inverted_ ? 255u - *s : *s;
                    if (unpremultiply && *a != 0) v = std::min(255u, (v * 255u + *a / 2u) / *a);
                    *s = static_cast<std::uint8_t>(v);
                } else if (sample_bytes_ == 2) {
                    std::uint32_t v = inverted_ ? 65535u - load16(s) : load16(s);
                    const std::uint32_t av = unpremultiply ? load16(a) : 0;
                    if (av != 0) v = std::min(65535u, (v * 65535u + av / 2u) / av);
                    store16(s, static_cast<std::uint16_t>(v));
                } else {
                    float v = inverted_ ? 1.0f - load32f(s) : load32f(s);
                    const float av = unpremultiply ? load32f(a) : 0.0f;
                    if (av != 0.0f) v /= av;
                    store32f(s, v);
                }
            }
        }
    }

    std::expected<void, std::string> decode_rgba(std::span<std::uint8_t> out) {
        char message[1024] = {};
        TIFFRGBAImage image;
        if (!TIFFRGBAImageBegin(&image, tiff_, 0, message)) return fail(message);
        // Asking for the file's own orientation keeps rows in stored order.
        image.req_orientation = image.orientation;
        const int ok = TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(out.data()),
                                        header_.width, header_.height);
        TIFFRGBAImageEnd(&image);
        if (!ok) return library_error("cannot read the image");
        // libtiff packs A B G R into one word and premultiplies alpha.
        for (std::size_t at = 0; at + 4 <= out.size(); at += 4) {
            std::uint32_t word;
            std::memcpy(&word, out.data() + at, 4);
            const unsigned a = TIFFGetA(word);
            unsigned rgb[3] = {TIFFGetR(word), TIFFGetG(word), TIFFGetB(word)};
            for (unsigned& c : rgb) {
                if (a != 0 && a != 255) c = std::min(255u, (c * 255u + a / 2u) / a);
            }
            out[at] = static_cast<std::uint8_t>(rgb[0]);
            out[at + 1] = static_cast<std::uint8_t>(rgb[1]);
            out[at + 2] = static_cast<std::uint8_t>(rgb[2]);
            out[at + 3] = static_cast<std::uint8_t>(a);
        }
        return {};
    }

    TiffSource source_;
    AllocationLimit memory_;
    TIFF* tiff_ = nullptr;
    Header header_;
    int channels_ = 4;
    int samples_ = 4;
    int sample_bytes_ = 1;
    bool separate_ = false;
    bool inverted_ = false;
    bool associated_ = false;
    bool rgba_fallback_ = false;
};

}  // namespace

DecoderResult open_tiff(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    auto decoder = std::make_unique<TiffDecoder>(bytes, limit);
    if (auto opened = decoder->open(); !opened) return std::unexpected(std::move(opened.error()));
    return decoder;
}

}  // namespace tsr::formats::codec
