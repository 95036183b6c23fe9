#include "document/pixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "resources/leased_buffer.h"

namespace tsr {

namespace {

constexpr const char* kCopyFailed = "Not enough memory to copy pixel samples";
constexpr const char* kNativeAuthoritative = "Edit authoritative native samples instead of the display cache";

std::uint64_t byte_count(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{width} * height * 4;
}

std::uint32_t load_pixel(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// PixelBuffer

PixelBuffer::PixelBuffer(SampleStorage storage) : storage_(std::make_shared<SampleStorage>(std::move(storage))) {}

std::expected<PixelBuffer, std::string> PixelBuffer::zeroed(std::size_t n) {
    auto buffer = resources::alloc_pixel_samples(n);
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    return PixelBuffer(SampleStorage(std::move(*buffer)));
}

std::expected<PixelBuffer, std::string> PixelBuffer::from_vec(std::vector<std::uint8_t> bytes) {
    auto storage = resources::LeasedBuffer<std::uint8_t>::from_vec(std::move(bytes));
    if (!storage) return std::unexpected(std::move(storage.error()));
    return PixelBuffer(std::move(*storage));
}

std::expected<PixelBuffer, std::string> PixelBuffer::copy_of(std::span<const std::uint8_t> bytes) {
    auto copy = resources::LeasedBuffer<std::uint8_t>::copy_from_slice(PixelBudget::global(), bytes);
    if (!copy) return std::unexpected(std::string(kCopyFailed));
    return PixelBuffer(SampleStorage(std::move(*copy)));
}

std::span<const std::uint8_t> PixelBuffer::bytes() const {
    return storage_ ? storage_->bytes() : std::span<const std::uint8_t>();
}

std::size_t PixelBuffer::size() const { return storage_ ? storage_->size() : 0; }

std::expected<std::span<std::uint8_t>, std::string> PixelBuffer::make_mut() {
    if (!storage_) return std::span<std::uint8_t>();
    if (storage_.use_count() != 1) {
        auto copy = resources::LeasedBuffer<std::uint8_t>::copy_from_slice(storage_->lease().budget(),
                                                                          storage_->bytes());
        if (!copy) return std::unexpected(std::string(kCopyFailed));
        storage_ = std::make_shared<SampleStorage>(std::move(*copy));
    }
    // Other handles may have just let go; their reads happen before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    return storage_->make_mut();
}

bool operator==(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.storage_ == b.storage_) return true;
    const auto x = a.bytes();
    const auto y = b.bytes();
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size()) == 0);
}

// ---------------------------------------------------------------------------------------
// Render images

namespace pixels {

std::expected<void, std::string> check_dimensions(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return std::unexpected(std::string("Pixel dimensions must be positive"));
    if (std::uint64_t{width} * height >= (std::uint64_t{1} << 59))
        return std::unexpected(std::string("Pixel dimensions overflow addressable memory"));
    return {};
}

}  // namespace pixels

namespace document {

std::expected<RenderImage, std::string> pixmap_from_rgba(std::uint32_t width, std::uint32_t height,
                                                         resources::LeasedBuffer<std::uint8_t> storage) {
    if (auto ok = pixels::check_dimensions(width, height); !ok) return std::unexpected(std::move(ok.error()));
    if (storage.size() != byte_count(width, height))
        return std::unexpected(std::string("Paint surface dimensions do not match storage"));
    auto shared = resources::adopt_pixel_vec(std::move(storage).into_shared());
    if (!shared) return std::unexpected(std::string("Invalid paint surface storage"));
    return RenderImage{width, height, PixelBuffer(std::move(*shared))};
}

std::expected<RenderImage, std::string> premultiplied_pixmap(std::uint32_t width, std::uint32_t height,
                                                             std::span<const std::uint8_t> rgba) {
    if (auto ok = pixels::check_dimensions(width, height); !ok) return std::unexpected(std::move(ok.error()));
    if (rgba.size() != byte_count(width, height))
        return std::unexpected(std::string("Invalid display pixel dimensions"));
    auto buffer = PixelBuffer::zeroed(rgba.size());
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    auto out = buffer->make_mut();
    if (!out) return std::unexpected(std::move(out.error()));
    std::uint8_t* dst = out->data();
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 255) {
            std::memcpy(dst + i, rgba.data() + i, 4);
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const unsigned t = rgba[i + c] * a + 128;
            dst[i + c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
        }
        dst[i + 3] = static_cast<std::uint8_t>(a);
    }
    return RenderImage{width, height, std::move(*buffer)};
}

}  // namespace document

// ---------------------------------------------------------------------------------------
// Pixels

Pixels::Pixels(const Pixels& o) : native(o.native), width(o.width), height(o.height), rgba(o.rgba),
                                  generation_(o.generation_) {}

Pixels& Pixels::operator=(const Pixels& o) {
    if (this != &o) {
        native = o.native;
        width = o.width;
        height = o.height;
        rgba = o.rgba;
        generation_ = o.generation_;
        caches_.reset();
    }
    return *this;
}

Pixels::Caches& Pixels::caches() const {
    if (!caches_) caches_ = std::make_unique<Caches>();
    return *caches_;
}

std::expected<Pixels, std::string> Pixels::create(std::uint32_t width, std::uint32_t height) {
    if (auto ok = pixels::check_dimensions(width, height); !ok) return std::unexpected(std::move(ok.error()));
    auto buffer = PixelBuffer::zeroed(byte_count(width, height));
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    return from_rgba_bytes(width, height, std::move(*buffer));
}

std::expected<Pixels, std::string> Pixels::from_rgba_bytes(std::uint32_t width, std::uint32_t height,
                                                           PixelBuffer bytes) {
    if (auto ok = pixels::check_dimensions(width, height); !ok) return std::unexpected(std::move(ok.error()));
    if (bytes.size() != byte_count(width, height))
        return std::unexpected(std::string("Pixel dimensions do not match byte storage"));
    Pixels p;
    p.width = width;
    p.height = height;
    p.rgba = std::move(bytes);
    return p;
}

std::optional<Pixels> Pixels::from_rgba_vec(std::uint32_t width, std::uint32_t height,
                                            std::vector<std::uint8_t> bytes) {
    auto buffer = PixelBuffer::from_vec(std::move(bytes));
    if (!buffer) return std::nullopt;
    auto p = from_rgba_bytes(width, height, std::move(*buffer));
    if (!p) return std::nullopt;
    return std::move(*p);
}

std::expected<Pixels, std::string> Pixels::from_pixmap(std::uint32_t width, std::uint32_t height,
                                                       std::span<const std::uint8_t> premultiplied) {
    auto buffer = PixelBuffer::zeroed(premultiplied.size());
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    auto out = buffer->make_mut();
    if (!out) return std::unexpected(std::move(out.error()));
    std::uint8_t* dst = out->data();
    for (std::size_t i = 0; i + 3 < premultiplied.size(); i += 4) {
        const std::uint8_t a = premultiplied[i + 3];
        if (a == 255) {
            std::memcpy(dst + i, premultiplied.data() + i, 4);
        } else if (a == 0) {
            std::memset(dst + i, 0, 4);
        } else {
            const double scale = static_cast<double>(a) / 255.0;
            for (int c = 0; c < 3; ++c) {
                const double v = std::min(std::max(premultiplied[i + c] / scale + 0.5, 0.0), 255.0);
                dst[i + c] = static_cast<std::uint8_t>(v);
            }
            dst[i + 3] = a;
        }
    }
    return from_rgba_bytes(width, height, std::move(*buffer));
}

std::expected<void, std::string> Pixels::replace_rgba(std::vector<std::uint8_t> bytes) {
    if (native) return std::unexpected(std::string(kNativeAuthoritative));
    if (auto ok = pixels::check_dimensions(width, height); !ok) return std::unexpected(std::move(ok.error()));
    if (bytes.size() != byte_count(width, height))
        return std::unexpected(std::string("Invalid replacement pixel dimensions"));
    auto buffer = PixelBuffer::from_vec(std::move(bytes));
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    rgba = std::move(*buffer);
    invalidate_cache();
    return {};
}

std::expected<std::span<std::uint8_t>, std::string> Pixels::rgba_samples_mut() {
    if (native) return std::unexpected(std::string(kNativeAuthoritative));
    return rgba.make_mut();
}

void Pixels::invalidate_cache() {
    ++generation_;
    caches_.reset();
}

std::expected<void, std::string> Pixels::refresh_pixmap() const {
    auto& cache = caches().render;
    if (cache && cache->generation == generation_ && cache->image.width == width && cache->image.height == height)
        return {};
    auto image = document::premultiplied_pixmap(width, height, rgba.bytes());
    if (!image) return std::unexpected(std::move(image.error()));
    cache = RenderCache{generation_, std::move(*image)};
    return {};
}

const RenderImage* Pixels::render_image() const {
    if (caches_ && caches_->render && caches_->render->generation == generation_) return &caches_->render->image;
    return nullptr;
}

std::expected<RenderImage, std::string> Pixels::decoded_image() const {
    if (auto ok = refresh_pixmap(); !ok) return std::unexpected(std::move(ok.error()));
    const RenderImage& cached = caches_->render->image;
    auto copy = PixelBuffer::copy_of(cached.pixels.bytes());
    if (!copy) return std::unexpected(std::move(copy.error()));
    return RenderImage{cached.width, cached.height, std::move(*copy)};
}

std::optional<RenderImage> Pixels::try_decoded_image() const {
    auto image = decoded_image();
    if (!image) return std::nullopt;
    return std::move(*image);
}

std::optional<std::uint32_t> Pixels::solid_color() const {
    auto& cache = caches().solid;
    if (cache && cache->generation == generation_) return cache->answer;
    const auto bytes = rgba.bytes();
    std::optional<std::uint32_t> answer;
    if (bytes.size() >= 4) {
        const std::uint32_t first = load_pixel(bytes.data());
        answer = first;
        for (std::size_t i = 4; i + 3 < bytes.size(); i += 4) {
            if (load_pixel(bytes.data() + i) != first) {
                answer.reset();
                break;
            }
        }
    }
    cache = SolidCache{generation_, answer};
    return answer;
}

bool Pixels::is_fully_transparent() const {
    if (native) {
        const auto& s = native->samples.get();
        for (std::size_t i = 3; i < s.size(); i += 4)
            if (!(s[i] <= 0.0f)) return false;
        return true;
    }
    const auto bytes = rgba.bytes();
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        if (bytes[i] != 0) return false;
    return true;
}

bool operator==(const Pixels& a, const Pixels& b) {
    return a.width == b.width && a.height == b.height && a.native == b.native && a.rgba == b.rgba;
}

}  // namespace tsr
