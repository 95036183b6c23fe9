#pragma once
// Pixels of raster layers and masks: 8-bit straight-alpha RGBA in a shared, copy-on-write
// buffer charged to the pixel budget, with optional native high-bit-depth samples.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/document_color.h"
#include "document/schema_decl.h"
#include "document/shared.h"

namespace tsr {

class SampleStorage;
namespace resources {
template <class T>
class LeasedBuffer;
}  // namespace resources

// Bytes charged to the pixel budget. Copies share them; writing through make_mut first
// copies them into a new budget buffer while they are shared.
class PixelBuffer {
public:
    PixelBuffer() = default;  // no bytes
    explicit PixelBuffer(SampleStorage storage);

    static std::expected<PixelBuffer, std::string> zeroed(std::size_t n);
    // Adopts the list under a lease of its capacity.
    static std::expected<PixelBuffer, std::string> from_vec(std::vector<std::uint8_t> bytes);
    static std::expected<PixelBuffer, std::string> copy_of(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t> bytes() const;
    std::size_t size() const;
    bool shares_with(const PixelBuffer& o) const { return storage_ && storage_ == o.storage_; }
    std::expected<std::span<std::uint8_t>, std::string> make_mut();

    friend bool operator==(const PixelBuffer& a, const PixelBuffer& b);

private:
    std::shared_ptr<SampleStorage> storage_;
};

// A premultiplied RGBA image of width × height pixels, four bytes each, rows without padding;
// pixel values are R | G << 8 | B << 16 | A << 24.
struct RenderImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBuffer pixels;
};

namespace document {
// Takes over leased storage of exactly width × height × 4 bytes as an image.
std::expected<RenderImage, std::string> pixmap_from_rgba(std::uint32_t width, std::uint32_t height,
                                                         resources::LeasedBuffer<std::uint8_t> storage);
// A new image from straight-alpha RGBA bytes.
std::expected<RenderImage, std::string> premultiplied_pixmap(std::uint32_t width, std::uint32_t height,
                                                             std::span<const std::uint8_t> rgba);
}  // namespace document

// Full-precision samples kept beside the 8-bit ones; when present they are authoritative.
struct NativePixels {
    std::optional<Shared<std::vector<float>>> cmyk;  // five samples per pixel
    Shared<std::vector<std::uint8_t>> icc_profile;
    std::uint32_t intent = 1;
    SampleDepth depth = SampleDepth::U8;
    Shared<std::vector<float>> samples;  // four per pixel, alpha last
    friend bool operator==(const NativePixels&, const NativePixels&) = default;
};

class Pixels {
public:
    std::optional<NativePixels> native;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBuffer rgba;  // width × height × 4 bytes, straight alpha, rows top to bottom

    Pixels() = default;
    // Copies share the sample buffers and start with empty caches.
    Pixels(const Pixels& o);
    Pixels& operator=(const Pixels& o);
    Pixels(Pixels&&) noexcept = default;
    Pixels& operator=(Pixels&&) noexcept = default;

    // Transparent black pixels (`Pixels::new`).
    static std::expected<Pixels, std::string> create(std::uint32_t width, std::uint32_t height);
    static std::expected<Pixels, std::string> from_rgba_bytes(std::uint32_t width, std::uint32_t height,
                                                              PixelBuffer bytes);
    static std::optional<Pixels> from_rgba_vec(std::uint32_t width, std::uint32_t height,
                                               std::vector<std::uint8_t> bytes);
    // From premultiplied RGBA bytes.
    static std::expected<Pixels, std::string> from_pixmap(std::uint32_t width, std::uint32_t height,
                                                          std::span<const std::uint8_t> premultiplied);

    std::expected<void, std::string> replace_rgba(std::vector<std::uint8_t> bytes);
    // Write access to `rgba`, copied first while shared. Call invalidate_cache() after writing.
    std::expected<std::span<std::uint8_t>, std::string> rgba_samples_mut();
    void invalidate_cache();

    // The caches below are filled on reading; one thread at a time.
    std::expected<void, std::string> refresh_pixmap() const;
    // The render image, when refresh_pixmap() has built it for the current pixels.
    const RenderImage* render_image() const;
    // A copy of the render image that the caller owns.
    std::expected<RenderImage, std::string> decoded_image() const;
    std::optional<RenderImage> try_decoded_image() const;
    // The one RGBA value of every pixel (R | G << 8 | B << 16 | A << 24), or none.
    std::optional<std::uint32_t> solid_color() const;
    bool is_fully_transparent() const;

    std::uint64_t generation() const { return generation_; }
    Pixels clone() const { return *this; }
    // The stored fields; generation and caches are not part of the value.
    friend bool operator==(const Pixels& a, const Pixels& b);

private:
    struct RenderCache {
        std::uint64_t generation;
        RenderImage image;
    };
    struct SolidCache {
        std::uint64_t generation;
        std::optional<std::uint32_t> answer;
    };

    struct Caches {
        std::optional<RenderCache> render;
        std::optional<SolidCache> solid;
    };
    Caches& caches() const;

    std::uint64_t generation_ = 1;
    // Filled on first use, so that pixels without caches stay small and cheap to move.
    mutable std::unique_ptr<Caches> caches_;
};

namespace pixels {
// Shared by every constructor of pixel storage: positive and addressable dimensions.
std::expected<void, std::string> check_dimensions(std::uint32_t width, std::uint32_t height);
}  // namespace pixels

const schema::RecordDesc& describe(schema::tag<NativePixels>);
const schema::RecordDesc& describe(schema::tag<Pixels>);

}  // namespace tsr
