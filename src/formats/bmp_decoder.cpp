#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "formats/codec.h"

// Windows and OS/2 bitmaps: 1-, 2-, 4- and 8-bit palettes (plain or run-length encoded), 16- and
// 32-bit bit fields, 24-bit BGR. Every offset, size and count comes from the file and is checked
// before it is used.

namespace tsr::formats::codec {
namespace {

constexpr std::uint64_t kFileHeader = 14;
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

struct Field {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // The field's value scaled to 0..255.
    std::uint8_t extract(std::uint32_t pixel) const {
        if (bits == 0) return 0;
        const std::uint64_t value = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
        const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
        return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
    }
};

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

class BmpDecoder final : public Decoder {
public:
    explicit BmpDecoder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::expected<void, std::string> open() {
        if (bytes_.size() < kFileHeader + 4) return fail("file ends inside its header");
        pixel_offset_ = u32(10);
        info_size_ = u32(kFileHeader);
        static constexpr std::array<std::uint32_t, 7> kSizes = {12, 40, 52, 56, 64, 108, 124};
        if (std::find(kSizes.begin(), kSizes.end(), info_size_) == kSizes.end()) {
            return fail("unsupported header size " + std::to_string(info_size_));
        }
        if (kFileHeader + info_size_ > bytes_.size()) return fail("file ends inside its header");

        std::uint32_t colors_used = 0;
        if (info_size_ == 12) {
            header_.width = u16(18);
            header_.height = u16(20);
            bit_count_ = u16(24);
        } else {
            const std::int32_t width = static_cast<std::int32_t>(u32(18));
            const std::int32_t height = static_cast<std::int32_t>(u32(22));
            if (width < 0) return fail("width is negative");
            if (height == INT32_MIN) return fail("height is out of range");
            top_down_ = height < 0;
            header_.width = static_cast<std::uint32_t>(width);
            header_.height = static_cast<std::uint32_t>(top_down_ ? -height : height);
            bit_count_ = u16(28);
            compression_ = u32(30);
            colors_used = u32(46);
        }
        if (auto checked = check_encoding(); !checked) return checked;
        if (auto masks = read_masks(); !masks) return masks;
        if (bit_count_ <= 8) {
            if (auto palette = read_palette(colors_used); !palette) return palette;
        }
        if (pixel_offset_ > bytes_.size()) return fail("pixel data lies past the end of the file");
        const bool rle = compression_ == kRle8 || compression_ == kRle4;
        header_.color = alpha_.mask != 0 || rle ? ColorType::Rgba8 : ColorType::Rgb8;
        return {};
    }

    const Header& header() const override { return header_; }

    std::expected<void, std::string> set_allocation_limit(std::uint64_t) override { return {}; }

    std::expected<std::vector<std::uint8_t>, std::string> icc_profile() override {
        std::vector<std::uint8_t> profile;
        if (info_size_ < 124 || u32(kFileHeader + 56) != kProfileEmbedded) return profile;
        // The profile's offset counts from the start of the info header.
        const std::uint64_t start = kFileHeader + std::uint64_t{u32(kFileHeader + 112)};
        const std::uint64_t length = u32(kFileHeader + 116);
        if (start > bytes_.size() || length > bytes_.size() - start) {
            return fail("embedded color profile lies past the end of the file");
        }
        profile.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(start + length));
        return profile;
    }

    std::expected<void, std::string> decode(std::span<std::uint8_t> out) override {
        const std::size_t pixel = header_.color == ColorType::Rgba8 ? 4 : 3;
        if (out.size() != std::size_t{header_.width} * header_.height * pixel) {
            return fail("unexpected output size");
        }
        if (compression_ == kRle8 || compression_ == kRle4) return decode_rle(out);
        return decode_rows(out, pixel);
    }

private:
    static std::unexpected<std::string> fail(std::string_view text) {
        return std::unexpected("BMP: " + std::string(text));
    }

    // Callers keep offsets inside the file.
    std::uint16_t u16(std::uint64_t at) const {
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::uint32_t u32(std::uint64_t at) const {
        return static_cast<std::uint32_t>(bytes_[at]) |
               static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes_[at + 2]) << 16 |
               static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
    }

    std::expected<void, std::string> check_encoding() {
        switch (bit_count_) {
            case 1:
            case 2:
            case 4:
            case 8:
            case 16:
            case 24:
            case 32:
                break;
            default:
                return fail("unsupported bit depth " + std::to_string(bit_count_));
        }
        // OS/2 2.x headers reuse 3 and 4 for Huffman and 24-bit run lengths.
        const bool os2 = info_size_ == 64;
        const bool known =
            compression_ == kRgb || (compression_ == kRle8 && bit_count_ == 8) ||
            (compression_ == kRle4 && bit_count_ == 4) ||
            (!os2 && (compression_ == kBitFields || compression_ == kAlphaBitFields) &&
             (bit_count_ == 16 || bit_count_ == 32));
        if (!known) {
            return fail("unsupported compression " + std::to_string(compression_) + " at " +
                        std::to_string(bit_count_) + " bits per pixel");
        }
        if (top_down_ && (compression_ == kRle8 || compression_ == kRle4)) {
            return fail("a top-down image cannot be run-length encoded");
        }
        return {};
    }

    std::expected<void, std::string> read_masks() {
        if (compression_ == kBitFields || compression_ == kAlphaBitFields) {
            // Version 2 and later headers hold the masks; older ones are followed by them.
            const bool in_header = info_size_ >= 52;
            const std::uint64_t at = kFileHeader + 40;
            const bool with_alpha = in_header ? info_size_ >= 56 : compression_ == kAlphaBitFields;
            if (!in_header) mask_bytes_ = with_alpha ? 16 : 12;
            if (at + (with_alpha ? 16 : 12) > bytes_.size()) {
                return fail("file ends inside its bit field masks");
            }
            red_.mask = u32(at);
            green_.mask = u32(at + 4);
            blue_.mask = u32(at + 8);
            alpha_.mask = with_alpha ? u32(at + 12) : 0;
        } else if (bit_count_ == 16) {
            red_.mask = 0x7C00;
            green_.mask = 0x03E0;
            blue_.mask = 0x001F;
        } else if (bit_count_ == 32) {
            red_.mask = 0x00FF0000;
            green_.mask = 0x0000FF00;
            blue_.mask = 0x000000FF;
        }
        const std::uint64_t limit =
            bit_count_ >= 32 ? 0xFFFFFFFFu : (std::uint64_t{1} << bit_count_) - 1;
        for (Field* field : {&red_, &green_, &blue_, &alpha_}) {
            if (field->mask == 0) continue;
            if (field->mask > limit) return fail("bit field mask exceeds the pixel size");
            field->shift = std::countr_zero(field->mask);
            field->bits = std::popcount(field->mask);
            if (std::countr_one(field->mask >> field->shift) != field->bits) {
                return fail("bit field mask is not contiguous");
            }
        }
        const std::uint32_t r = red_.mask, g = green_.mask, b = blue_.mask, a = alpha_.mask;
        if ((r & g) != 0 || (r & b) != 0 || (g & b) != 0 || (a & (r | g | b)) != 0) {
            return fail("bit field masks overlap");
        }
        return {};
    }

    std::expected<void, std::string> read_palette(std::uint32_t colors_used) {
        const std::uint64_t entry = info_size_ == 12 ? 3 : 4;
        const std::uint64_t start = kFileHeader + info_size_ + mask_bytes_;
        const std::uint64_t largest = std::uint64_t{1} << bit_count_;
        std::uint64_t count =
            colors_used == 0 ? largest : std::min<std::uint64_t>(colors_used, largest);
        // Only entries that lie before the pixels (or, with a misplaced pixel offset, in the file).
        const std::uint64_t end = pixel_offset_ > start
                                      ? std::min<std::uint64_t>(pixel_offset_, bytes_.size())
                                      : bytes_.size();
        const std::uint64_t present = start < end ? (end - start) / entry : 0;
        count = std::min(count, present);
        if (count == 0) return fail("color palette is missing");
        palette_.resize(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* p = bytes_.data() + start + i * entry;
            palette_[i] = Color{p[2], p[1], p[0]};
        }
        return {};
    }

    // Palette indices past the palette read as black.
    Color palette_color(unsigned index) const {
        return index < palette_.size() ? palette_[index] : Color{};
    }

    std::expected<void, std::string> decode_rows(std::span<std::uint8_t> out, std::size_t pixel) {
        const std::uint64_t width = header_.width;
        const std::uint64_t height = header_.height;
        const std::uint64_t used = (width * bit_count_ + 7) / 8;
        const std::uint64_t stride = (width * bit_count_ + 31) / 32 * 4;
        // The last row need not carry its padding.
        const unsigned __int128 needed =
            static_cast<unsigned __int128>(stride) * (height - 1) + used;
        if (needed > bytes_.size() - pixel_offset_) return fail("pixel data is truncated");

        const std::size_t out_stride = width * pixel;
        const unsigned index_mask = (1u << std::min<int>(bit_count_, 8)) - 1u;
        for (std::uint64_t row = 0; row < height; ++row) {
            const std::uint8_t* in = bytes_.data() + pixel_offset_ + row * stride;
            const std::uint64_t y = top_down_ ? row : height - 1 - row;
            std::uint8_t* to = out.data() + y * out_stride;
            for (std::uint64_t x = 0; x < width; ++x, to += pixel) {
                Color c;
                std::uint8_t a = 255;
                if (bit_count_ <= 8) {
                    const std::uint64_t bit = x * bit_count_;
                    const unsigned shift = 8u - bit_count_ - static_cast<unsigned>(bit % 8);
                    c = palette_color((in[bit / 8] >> shift) & index_mask);
                } else if (bit_count_ == 24) {
                    const std::uint8_t* p = in + x * 3;
                    c = Color{p[2], p[1], p[0]};
                } else {
                    const std::uint8_t* p = in + x * (bit_count_ / 8);
                    std::uint32_t v = static_cast<std::uint32_t>(p[0] | p[1] << 8);
                    if (bit_count_ == 32) {
                        v |= static_cast<std::uint32_t>(p[2]) << 16 |
                             static_cast<std::uint32_t>(p[3]) << 24;
                    }
                    c = Color{red_.extract(v), green_.extract(v), blue_.extract(v)};
                    if (alpha_.mask != 0) a = alpha_.extract(v);
                }
                to[0] = c.r;
                to[1] = c.g;
                to[2] = c.b;
                if (pixel == 4) to[3] = a;
            }
        }
        return {};
    }

    // Run-length data; pixels it skips stay transparent.
    std::expected<void, std::string> decode_rle(std::span<std::uint8_t> out) {
        const std::uint64_t width = header_.width;
        const std::uint64_t height = header_.height;
        const bool four = compression_ == kRle4;
        std::uint64_t at = pixel_offset_;
        std::uint64_t x = 0;
        std::uint64_t y = 0;  // counted from the bottom row
        auto put = [&](unsigned index) {
            if (x < width && y < height) {
                const Color c = palette_color(index);
                std::uint8_t* to = out.data() + ((height - 1 - y) * width + x) * 4;
                to[0] = c.r;
                to[1] = c.g;
                to[2] = c.b;
                to[3] = 255;
            }
            ++x;
        };
        while (y < height) {
            if (bytes_.size() - at < 2) return fail("pixel data is truncated");
            const unsigned count = bytes_[at];
            const unsigned value = bytes_[at + 1];
            at += 2;
            if (count > 0) {
                for (unsigned i = 0; i < count; ++i) {
                    put(four ? (i % 2 == 0 ? value >> 4 : value & 15u) : value);
                }
                continue;
            }
            if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (bytes_.size() - at < 2) return fail("pixel data is truncated");
                x += bytes_[at];
                y += bytes_[at + 1];
                at += 2;
            } else {
                const std::uint64_t length = four ? (value + 1) / 2 : value;
                const std::uint64_t padded = (length + 1) / 2 * 2;
                if (bytes_.size() - at < length) return fail("pixel data is truncated");
                for (unsigned i = 0; i < value; ++i) {
                    const std::uint8_t byte = bytes_[at + (four ? i / 2 : i)];
                    put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15u) : byte);
                }
                at += std::min<std::uint64_t>(padded, bytes_.size() - at);
            }
        }
        return {};
    }

    std::span<const std::uint8_t> bytes_;
    Header header_;
    std::uint64_t pixel_offset_ = 0;
    std::uint32_t info_size_ = 0;
    std::uint32_t compression_ = kRgb;
    std::uint16_t bit_count_ = 0;
    std::uint64_t mask_bytes_ = 0;
    bool top_down_ = false;
    Field red_, green_, blue_, alpha_;
    std::vector<Color> palette_;
};

}  // namespace

DecoderResult open_bmp(std::span<const std::uint8_t> bytes, std::uint64_t) {
    auto decoder = std::make_unique<BmpDecoder>(bytes);
    if (auto opened = decoder->open(); !opened) return std::unexpected(std::move(opened.error()));
    return decoder;
}

}  // namespace tsr::formats::codec
