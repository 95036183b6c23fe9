#pragma once
// 8-bit coverage masks, admitted against the pixel budget.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "raster/geometry.h"
#include "raster/path.h"
#include "resources/leased_buffer.h"

namespace tsr::raster {

class Pixmap;

enum class MaskType : std::uint8_t {
    Alpha,
    // Luminance of the straight colour times alpha.
    Luminance,
};

// width x height coverage bytes, byte (x + y * width); created empty (0).
class Mask {
public:
    // The same size limits as a pixmap.
    static std::expected<Mask, std::string> create(std::uint32_t width, std::uint32_t height);
    static std::expected<Mask, std::string> from_pixmap(const Pixmap& pixmap, MaskType type);

    Mask(Mask&&) noexcept = default;
    Mask& operator=(Mask&&) noexcept = default;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::span<const std::uint8_t> data() const { return buffer_.samples(); }
    std::span<std::uint8_t> data_mut() { return buffer_.samples_mut(); }

    // Adds the path's coverage (union: m + c - m c).
    void fill_path(const Path& path, FillRule rule, bool anti_alias, const Transform& transform);
    // Multiplies by the other mask, which must have the same size (std::invalid_argument).
    void intersect(const Mask& other);
    void invert();

private:
    Mask(std::uint32_t width, std::uint32_t height, resources::LeasedBuffer<std::uint8_t> buffer)
        : width_(width), height_(height), buffer_(std::move(buffer)) {}

    std::uint32_t width_;
    std::uint32_t height_;
    resources::LeasedBuffer<std::uint8_t> buffer_;
};

}  // namespace tsr::raster
