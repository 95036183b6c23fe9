#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "formats/decode_fixtures.h"

namespace tsr::testing {
namespace {

// Table cases print as their names in failure messages.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

using formats::decode_image;

struct BmpSpec {
    std::uint32_t info_size = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colors_used = 0;
    // Inside the header from version 2 on, after a 40-byte header otherwise.
    std::vector<std::uint32_t> masks;
    Bytes palette;  // raw entries
    Bytes pixels;
    Bytes icc;                                // version 5 headers
    std::optional<std::uint32_t> icc_offset;  // from the start of the info header
};

Bytes make_bmp(const BmpSpec& s) {
    const bool masks_after = s.info_size < 52;
    const std::size_t head =
        14 + s.info_size + (masks_after ? s.masks.size() * 4 : 0) + s.palette.size();
    const auto offset = static_cast<std::uint32_t>(head);
    LeWriter w;
    w.text("BM").u32(0).u32(0).u32(offset);
    std::size_t profile_field = 0;
    if (s.info_size < 40 && s.info_size != 12) {
        w.u32(s.info_size).zeros(s.info_size - 4);
    } else if (s.info_size == 12) {
        w.u32(12)
            .u16(static_cast<std::uint16_t>(s.width))
            .u16(static_cast<std::uint16_t>(s.height));
        w.u16(1).u16(s.bits);
    } else {
        w.u32(s.info_size).i32(s.width).i32(s.height).u16(1).u16(s.bits).u32(s.compression);
        w.u32(static_cast<std::uint32_t>(s.pixels.size()))
            .i32(2835)
            .i32(2835)
            .u32(s.colors_used)
            .u32(0);
        std::size_t written = 40;
        for (std::size_t i = 0;
             !masks_after && written + 4 <= std::min<std::size_t>(s.info_size, 56); ++i) {
            w.u32(i < s.masks.size() ? s.masks[i] : 0);
            written += 4;
        }
        if (s.info_size >= 108) {
            w.u32(s.icc.empty() && !s.icc_offset ? 0 : 0x4D424544);  // 'MBED'
            written += 4;
        }
        if (s.info_size == 124) {
            w.zeros(112 - written);
            profile_field = w.bytes.size();
            w.u32(0).u32(static_cast<std::uint32_t>(s.icc.size())).u32(0);
            written = 124;
        }
        w.zeros(s.info_size - written);
    }
    if (masks_after) {
        for (const std::uint32_t mask : s.masks) w.u32(mask);
    }
    w.raw(s.palette);
    if (w.bytes.size() < offset) w.zeros(offset - w.bytes.size());
    w.raw(s.pixels);
    if (profile_field != 0) {
        const std::uint32_t at =
            s.icc_offset.value_or(static_cast<std::uint32_t>(w.bytes.size() - 14));
        for (int i = 0; i < 4; ++i)
            w.bytes[profile_field + i] = static_cast<std::uint8_t>(at >> (8 * i));
    }
    w.raw(s.icc);
    return w.bytes;
}

const Bytes kPalette = {30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0, 3, 2, 1, 0};
const Bytes kC0 = {10, 20, 30, 255};
const Bytes kC1 = {40, 50, 60, 255};
const Bytes kC2 = {70, 80, 90, 255};
const Bytes kC3 = {1, 2, 3, 255};
const Bytes kClear = {0, 0, 0, 0};

Bytes join(std::initializer_list<Bytes> pixels) {
    Bytes out;
    for (const Bytes& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class Bmp : public BudgetReleased {};

using BmpCase = DecodeCase<BmpSpec>;

class BmpDecodes : public Bmp, public ::testing::WithParamInterface<BmpCase> {};

TEST_P(BmpDecodes, ToStraightRgba) {
    const auto image = decode_image(make_bmp(GetParam().spec));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->pixels.width, GetParam().width);
    EXPECT_EQ(image->pixels.height, GetParam().height);
    EXPECT_EQ(rgba_of(*image), GetParam().rgba);
}

const Bytes kRows24 = {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Layouts, BmpDecodes,
    ::testing::Values(
        BmpCase{"rgb24_bottom_up",
                {.width = 2, .height = 2, .pixels = kRows24},
                2,
                2,
                {7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}},
        BmpCase{"rgb24_top_down",
                {.width = 2, .height = -2, .pixels = kRows24},
                2,
                2,
                {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
        BmpCase{"last_row_without_padding",
                {.width = 1, .height = 2, .pixels = {3, 2, 1, 0, 6, 5, 4}},
                1,
                2,
                {4, 5, 6, 255, 1, 2, 3, 255}},
        BmpCase{"plain_32_bits_ignore_the_fourth_byte",
                {.bits = 32, .pixels = {3, 2, 1, 77}},
                1,
                1,
                {1, 2, 3, 255}},
        BmpCase{"v4_bit_fields_with_alpha",
                {.info_size = 108,
                 .bits = 32,
                 .compression = 3,
                 .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                 .pixels = {3, 2, 1, 77}},
                1,
                1,
                {1, 2, 3, 77}},
        BmpCase{"rgb555", {.bits = 16, .pixels = {0x10, 0x7C, 0, 0}}, 1, 1, {255, 0, 132, 255}},
        BmpCase{"rgb565_masks_after_the_header",
                {.bits = 16,
                 .compression = 3,
                 .masks = {0xF800, 0x07E0, 0x001F},
                 .pixels = {0x00, 0xFC, 0, 0}},
                1,
                1,
                {255, 130, 0, 255}},
        BmpCase{"argb4444_alpha_bit_fields",
                {.bits = 16,
                 .compression = 6,
                 .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
                 .pixels = {0x05, 0x8F, 0, 0}},
                1,
                1,
                {255, 0, 85, 136}},
        BmpCase{"one_bit_alpha",
                {.info_size = 56,
                 .width = 2,
                 .bits = 16,
                 .compression = 3,
                 .masks = {0x7C00, 0x03E0, 0x001F, 0x8000},
                 .pixels = {0x00, 0xFC, 0x1F, 0x00}},
                2,
                1,
                {255, 0, 0, 255, 0, 0, 255, 0}},
        BmpCase{
            "whole_word_mask",
            {.bits = 32, .compression = 3, .masks = {0xFFFFFFFF, 0, 0}, .pixels = {0, 0, 0, 0xAB}},
            1,
            1,
            {0xAB, 0, 0, 255}},
        BmpCase{"palette_8",
                {.width = 3,
                 .bits = 8,
                 .colors_used = 2,
                 .palette = {30, 20, 10, 0, 60, 50, 40, 0},
                 .pixels = {1, 0, 1, 0}},
                3,
                1,
                join({kC1, kC0, kC1})},
        BmpCase{"palette_4",
                {.width = 3, .bits = 4, .palette = kPalette, .pixels = {0x10, 0x20, 0, 0}},
                3,
                1,
                join({kC1, kC0, kC2})},
        BmpCase{"palette_2",
                {.width = 3, .bits = 2, .palette = kPalette, .pixels = {0b11001000, 0, 0, 0}},
                3,
                1,
                join({kC3, kC0, kC2})},
        BmpCase{
            "palette_1",
            {.width = 10, .bits = 1, .palette = kPalette, .pixels = {0b10100000, 0b11000000, 0, 0}},
            10,
            1,
            join({kC1, kC0, kC1, kC0, kC0, kC0, kC0, kC0, kC1, kC1})},
        BmpCase{"index_past_the_palette_is_black",
                {.width = 2,
                 .bits = 8,
                 .colors_used = 2,
                 .palette = {30, 20, 10, 0, 60, 50, 40, 0},
                 .pixels = {7, 1, 0, 0}},
                2,
                1,
                join({{0, 0, 0, 255}, kC1})},
        // A count far beyond 256 reads only the entries that lie before the pixels.
        BmpCase{"oversized_palette_count",
                {.width = 2,
                 .bits = 8,
                 .colors_used = 0xFFFFFFFF,
                 .palette = {30, 20, 10, 0, 60, 50, 40, 0},
                 .pixels = {1, 2, 0, 0}},
                2,
                1,
                join({kC1, {0, 0, 0, 255}})},
        BmpCase{"os2_core_rgb24", {.info_size = 12, .pixels = {3, 2, 1, 0}}, 1, 1, {1, 2, 3, 255}},
        BmpCase{"os2_core_palette",
                {.info_size = 12,
                 .width = 2,
                 .bits = 8,
                 .palette = {30, 20, 10, 60, 50, 40},
                 .pixels = {1, 0, 0, 0}},
                2,
                1,
                join({kC1, kC0})},
        // Row by row from the bottom; pixels a run skips stay transparent.
        BmpCase{"rle8",
                {.width = 4,
                 .height = 2,
                 .bits = 8,
                 .compression = 1,
                 .palette = kPalette,
                 .pixels = {3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1}},
                4,
                2,
                join({kC0, kC1, kC0, kClear, kC1, kC1, kC1, kClear})},
        BmpCase{"rle8_delta",
                {.width = 4,
                 .height = 2,
                 .bits = 8,
                 .compression = 1,
                 .palette = kPalette,
                 .pixels = {0, 2, 2, 1, 1, 1, 0, 1}},
                4,
                2,
                join({kClear, kClear, kC1, kClear, kClear, kClear, kClear, kClear})},
        BmpCase{"rle4",
                {.width = 4,
                 .bits = 4,
                 .compression = 2,
                 .palette = kPalette,
                 .pixels = {4, 0x12, 0, 3, 0x30, 0x20, 0, 1}},
                4,
                1,
                join({kC1, kC2, kC1, kC2})},
        BmpCase{"rle4_absolute",
                {.width = 3,
                 .bits = 4,
                 .compression = 2,
                 .palette = kPalette,
                 .pixels = {0, 3, 0x30, 0x20, 0, 1}},
                3,
                1,
                join({kC3, kC0, kC2})},
        // Runs and jumps past the edges are clipped, not written.
        BmpCase{"rle8_runs_past_the_edges",
                {.width = 2,
                 .height = 2,
                 .bits = 8,
                 .compression = 1,
                 .palette = kPalette,
                 .pixels = {255, 1, 0, 2, 255, 255, 9, 2, 0, 1}},
                2,
                2,
                join({kClear, kClear, kC1, kC1})},
        BmpCase{"rle_missing_its_end_marker_after_the_last_row",
                {.width = 1,
                 .height = 1,
                 .bits = 8,
                 .compression = 1,
                 .palette = kPalette,
                 .pixels = {1, 2, 0, 0}},
                1,
                1,
                kC2}),
    [](const auto& info) { return std::string(info.param.name); });

struct BmpErrorCase {
    const char* name;
    Bytes file;
    std::string error;
};

class BmpRefuses : public Bmp, public ::testing::WithParamInterface<BmpErrorCase> {};

TEST_P(BmpRefuses, WithAClearText) {
    EXPECT_EQ(error_of(decode_image(GetParam().file)), GetParam().error);
}

Bytes with_pixel_offset(Bytes file, std::uint32_t offset) {
    for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    return file;
}

Bytes cut(Bytes file, std::size_t keep) {
    file.resize(keep);
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    HostileHeaders, BmpRefuses,
    ::testing::Values(
        BmpErrorCase{"too_short", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0},
                     "BMP: file ends inside its header"},
        BmpErrorCase{"unknown_header_size", cut(make_bmp({.info_size = 20}), 40),
                     "BMP: unsupported header size 20"},
        BmpErrorCase{"header_past_the_end", cut(make_bmp({.info_size = 124}), 60),
                     "BMP: file ends inside its header"},
        BmpErrorCase{"negative_width", make_bmp({.width = -1}), "BMP: width is negative"},
        BmpErrorCase{"height_of_int_min", make_bmp({.height = INT32_MIN}),
                     "BMP: height is out of range"},
        BmpErrorCase{"zero_width", make_bmp({.width = 0}), "Pixel dimensions must be positive"},
        BmpErrorCase{"zero_height", make_bmp({.height = 0}), "Pixel dimensions must be positive"},
        BmpErrorCase{"huge_dimensions", make_bmp({.width = 100000, .height = 100000}),
                     budget_text(28611)},
        BmpErrorCase{"overflowing_dimensions",
                     make_bmp({.width = INT32_MAX, .height = INT32_MIN + 1}),
                     "Pixel dimensions overflow addressable memory"},
        BmpErrorCase{"bit_depth_7", make_bmp({.bits = 7}), "BMP: unsupported bit depth 7"},
        BmpErrorCase{"rle8_at_24_bits", make_bmp({.compression = 1}),
                     "BMP: unsupported compression 1 at 24 bits per pixel"},
        BmpErrorCase{"embedded_jpeg", make_bmp({.compression = 4}),
                     "BMP: unsupported compression 4 at 24 bits per pixel"},
        BmpErrorCase{"bit_fields_at_24_bits",
                     make_bmp({.compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}}),
                     "BMP: unsupported compression 3 at 24 bits per pixel"},
        BmpErrorCase{"os2_huffman", make_bmp({.info_size = 64, .bits = 16, .compression = 3}),
                     "BMP: unsupported compression 3 at 16 bits per pixel"},
        BmpErrorCase{"top_down_rle",
                     make_bmp({.height = -1, .bits = 8, .compression = 1, .palette = kPalette}),
                     "BMP: a top-down image cannot be run-length encoded"},
        BmpErrorCase{"mask_not_contiguous",
                     make_bmp({.bits = 16,
                               .compression = 3,
                               .masks = {0x7C01, 0x03E0, 0x001E},
                               .pixels = {0, 0, 0, 0}}),
                     "BMP: bit field mask is not contiguous"},
        BmpErrorCase{"masks_overlap",
                     make_bmp({.bits = 16,
                               .compression = 3,
                               .masks = {0x7C00, 0x0FE0, 0x001F},
                               .pixels = {0, 0, 0, 0}}),
                     "BMP: bit field masks overlap"},
        BmpErrorCase{"alpha_overlaps_a_colour",
                     make_bmp({.info_size = 56,
                               .bits = 32,
                               .compression = 3,
                               .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF},
                               .pixels = {0, 0, 0, 0}}),
                     "BMP: bit field masks overlap"},
        BmpErrorCase{"mask_wider_than_the_pixel",
                     make_bmp({.bits = 16,
                               .compression = 3,
                               .masks = {0x1F0000, 0x03E0, 0x001F},
                               .pixels = {0, 0, 0, 0}}),
                     "BMP: bit field mask exceeds the pixel size"},
        BmpErrorCase{"masks_past_the_end", cut(make_bmp({.bits = 16, .compression = 3}), 54),
                     "BMP: file ends inside its bit field masks"},
        BmpErrorCase{"palette_missing", make_bmp({.bits = 8}), "BMP: color palette is missing"},
        BmpErrorCase{"pixel_offset_past_the_end",
                     with_pixel_offset(make_bmp({.pixels = {1, 2, 3, 0}}), 1000),
                     "BMP: pixel data lies past the end of the file"},
        BmpErrorCase{"pixels_truncated",
                     make_bmp({.width = 4, .height = 4, .pixels = Bytes(12, 1)}),
                     "Could not decode image: BMP: pixel data is truncated"},
        BmpErrorCase{
            "rle_absolute_run_past_the_end",
            make_bmp({.bits = 8, .compression = 1, .palette = kPalette, .pixels = {0, 5, 1}}),
            "Could not decode image: BMP: pixel data is truncated"},
        BmpErrorCase{"rle_ending_early",
                     make_bmp({.height = 2,
                               .bits = 8,
                               .compression = 1,
                               .palette = kPalette,
                               .pixels = {1, 1, 0, 0}}),
                     "Could not decode image: BMP: pixel data is truncated"},
        BmpErrorCase{
            "rle_delta_cut_short",
            make_bmp({.bits = 8, .compression = 1, .palette = kPalette, .pixels = {0, 2, 1}}),
            "Could not decode image: BMP: pixel data is truncated"},
        BmpErrorCase{"profile_past_the_end",
                     make_bmp({.info_size = 124,
                               .pixels = {3, 2, 1, 0},
                               .icc = Bytes(4, 0),
                               .icc_offset = 0xFFFFFFF0}),
                     "BMP: embedded color profile lies past the end of the file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every prefix and every single corrupted byte: a result or a clean error, never a crash or a
// read outside the file.
TEST_F(Bmp, DamagedFilesNeverCrash) {
    const Bytes files[] = {
        make_bmp({.width = 2, .height = 2, .pixels = kRows24}),
        make_bmp({.info_size = 108,
                  .bits = 32,
                  .compression = 3,
                  .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                  .pixels = {3, 2, 1, 77}}),
        make_bmp({.width = 10,
                  .bits = 1,
                  .palette = kPalette,
                  .pixels = {0b10100000, 0b11000000, 0, 0}}),
        make_bmp({.width = 4,
                  .height = 2,
                  .bits = 8,
                  .compression = 1,
                  .palette = kPalette,
                  .pixels = {3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1}}),
        make_bmp({.width = 4,
                  .bits = 4,
                  .compression = 2,
                  .palette = kPalette,
                  .pixels = {4, 0x12, 0, 3, 0x30, 0x20, 0, 1}}),
    };
    for (const Bytes& file : files) {
        ASSERT_TRUE(decode_image(file).has_value());
        for (std::size_t keep = 0; keep < file.size(); ++keep) {
            const auto result = decode_image(std::span(file).first(keep));
            EXPECT_TRUE(result || !result.error().empty());
        }
        Bytes damaged = file;
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            for (const std::uint8_t mask : {0xFF, 0x80, 0x01}) {
                damaged[i] ^= mask;
                const auto result = decode_image(damaged);
                EXPECT_TRUE(result || !result.error().empty());
                damaged[i] ^= mask;
            }
        }
    }
}

}  // namespace
}  // namespace tsr::testing
