#pragma once
// Premultiplied RGBA8 pixmaps, admitted against the pixel budget.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "raster/geometry.h"
#include "resources/leased_buffer.h"

namespace tsr::raster {

// Straight (not premultiplied) colour, each channel 0 to 1.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;

    static Color from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    friend bool operator==(const Color&, const Color&) = default;
};

// One stored pixel: premultiplied bytes R, G, B, A.
struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    // Channels clamped to 0..1, premultiplied and rounded.
    static Rgba8 premultiply(const Color& c);
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// width x height pixels, rows top to bottom; pixel (x, y) at byte (x + y * width) * 4. Created
// transparent.
class Pixmap {
public:
    // Refused for a zero size, a row that does not fit 2^31 bytes, 2^31 or more pixels, or when the
    // pixel budget cannot admit it.
    static std::expected<Pixmap, std::string> create(std::uint32_t width, std::uint32_t height);

    Pixmap(Pixmap&&) noexcept = default;
    Pixmap& operator=(Pixmap&&) noexcept = default;

    std::expected<Pixmap, std::string> clone() const;
    // The part of the rectangle inside the pixmap; refused when that is empty.
    std::expected<Pixmap, std::string> copy_rect(const IntRect& rect) const;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // Bytes per row, width * 4.
    std::size_t stride() const { return std::size_t{width_} * 4; }
    std::span<const std::uint8_t> data() const { return buffer_.samples(); }
    std::span<std::uint8_t> data_mut() { return buffer_.samples_mut(); }

    // x, y must lie inside (std::out_of_range otherwise).
    Rgba8 pixel(std::uint32_t x, std::uint32_t y) const;
    void set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 value);
    void fill(const Color& color);

private:
    Pixmap(std::uint32_t width, std::uint32_t height, resources::LeasedBuffer<std::uint8_t> buffer)
        : width_(width), height_(height), buffer_(std::move(buffer)) {}

    std::uint32_t width_;
    std::uint32_t height_;
    resources::LeasedBuffer<std::uint8_t> buffer_;
};

}  // namespace tsr::raster
