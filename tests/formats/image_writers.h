#pragma once
// Small image files made by the tests themselves, with the same libraries the decoders use (BMP
// by hand).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tsr::testing {

using Bytes = std::vector<std::uint8_t>;

// Samples in native byte order: 1 byte each for 8-bit files, 2 for 16-bit.
struct PngSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int color_type = 0;  // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    Bytes samples;
    Bytes palette;       // RGB triples
    Bytes transparency;  // tRNS payload
    Bytes icc;
};
Bytes write_png(const PngSpec& spec);
// Rewrites the IHDR size (and its CRC) of a PNG.
Bytes with_png_size(Bytes png, std::uint32_t width, std::uint32_t height);

struct JpegSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int components = 3;  // 1 grey, 3 RGB, 4 CMYK (written with an Adobe marker, inverted)
    bool progressive = false;
    Bytes samples;
    Bytes icc;
};
Bytes write_jpeg(const JpegSpec& spec);
// Repeats the first scan of a progressive JPEG at its end until it has `scans` scans.
Bytes with_repeated_first_scan(Bytes jpeg, int scans);
// Rewrites the frame size of a JPEG.
Bytes with_jpeg_size(Bytes jpeg, std::uint16_t width, std::uint16_t height);

// Lossless; RGBA samples, written without alpha unless `alpha`.
Bytes write_webp(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                 bool alpha, std::span<const std::uint8_t> icc = {});
// Lossy at the highest quality, with lossless alpha.
Bytes write_lossy_webp(std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgba);
// An animation of two frames on a canvas; the first placed at (x, y).
Bytes write_animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t x,
                          std::uint32_t y, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> first_rgba,
                          std::span<const std::uint8_t> second_rgba);
// Rewrites the size in a simple lossless WebP's header.
Bytes with_webp_size(Bytes webp, std::uint32_t width, std::uint32_t height);

struct GifSpec {
    int screen_width = 1;
    int screen_height = 1;
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    bool interlaced = false;
    Bytes palette;  // RGB triples, a power of two of them
    std::optional<int> transparent;
    Bytes indices;  // width × height, rows top to bottom
    Bytes icc;
};
Bytes write_gif(const GifSpec& spec);

struct TiffSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int samples_per_pixel = 3;
    int bits = 8;
    int sample_format = 1;  // SAMPLEFORMAT_*
    int photometric = 2;    // PHOTOMETRIC_*
    int planar = 1;         // PLANARCONFIG_*
    std::vector<std::uint16_t> extra_samples;
    int compression = 1;               // COMPRESSION_*
    std::uint32_t rows_per_strip = 0;  // 0: libtiff's default
    std::uint32_t tile_size = 0;       // non-zero: square tiles of this size
    Bytes palette_rgb;                 // 16-bit colormap entries, for PHOTOMETRIC_PALETTE
    Bytes samples;  // chunky, native byte order; planes in turn when planar is separate
    Bytes icc;
};
Bytes write_tiff(const TiffSpec& spec);

// A made-up ICC profile with a valid header, no tags and filler; `space` is "RGB " or "GRAY".
Bytes fake_icc_profile(const char* space);

// 16-bit values as native-order bytes; floats likewise.
Bytes u16_bytes(std::initializer_list<std::uint16_t> values);
Bytes f32_bytes(std::initializer_list<float> values);

// A little-endian byte writer for hand-made files.
struct LeWriter {
    Bytes bytes;
    LeWriter& u8(std::uint8_t v);
    LeWriter& u16(std::uint16_t v);
    LeWriter& u32(std::uint32_t v);
    LeWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    LeWriter& raw(std::span<const std::uint8_t> data);
    LeWriter& text(std::string_view data);
    LeWriter& zeros(std::size_t count);
};

}  // namespace tsr::testing
