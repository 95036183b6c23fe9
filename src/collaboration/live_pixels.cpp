#include "collaboration/live_pixels.h"

#include <zstd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "encoding/base64.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::live {
namespace {

constexpr int kWindowLog = 27;
constexpr std::string_view kSizeError = "Invalid live pixel buffer size";

struct DCtx {
    ZSTD_DCtx* p = ZSTD_createDCtx();
    ~DCtx() { ZSTD_freeDCtx(p); }
};

// The samples and the admission that pays for them, released together.
struct Held {
    std::vector<float> samples;
    MemoryLease lease;
};

}  // namespace

std::expected<Shared<std::vector<float>>, std::string> decode_samples(std::string_view text, std::uint64_t count) {
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / sizeof(float))
        return std::unexpected(std::string("Live sample size overflow"));
    const std::uint64_t bytes = count * sizeof(float);
    auto compressed = base64::decode(text);
    if (!compressed) return std::unexpected(std::move(compressed.error()));
    auto lease = MemoryLease::acquire(PixelBudget::global(), bytes);
    if (!lease) return std::unexpected(std::move(lease.error()));
    if (count > std::vector<float>().max_size()) return std::unexpected(std::string(kSizeError));
    std::vector<float> samples(static_cast<std::size_t>(count));

    DCtx d;
    ZSTD_DCtx_setParameter(d.p, ZSTD_d_windowLogMax, kWindowLog);
    ZSTD_inBuffer in{compressed->data(), compressed->size(), 0};
    ZSTD_outBuffer out{samples.data(), static_cast<std::size_t>(bytes), 0};
    char spill = 0;  // room for one byte past the end tells a longer stream apart
    ZSTD_outBuffer extra{&spill, 1, 0};
    for (;;) {
        ZSTD_outBuffer& target = out.pos < out.size ? out : extra;
        const std::size_t in_before = in.pos, out_before = target.pos;
        const std::size_t left = ZSTD_decompressStream(d.p, &target, &in);
        if (ZSTD_isError(left)) return std::unexpected(std::string(ZSTD_getErrorName(left)));
        if (extra.pos) return std::unexpected(std::string(kSizeError));
        if (left == 0) break;  // the frame is complete
        if (in.pos == in_before && target.pos == out_before) return std::unexpected(std::string(kSizeError));
    }
    if (out.pos != out.size || in.pos != in.size) return std::unexpected(std::string(kSizeError));
    for (float& f : samples) {
        // Stored little-endian.
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f)) return std::unexpected(std::string("Nonfinite live native sample"));
    }
    auto held = std::make_shared<const Held>(Held{std::move(samples), std::move(*lease)});
    return Shared<std::vector<float>>::adopt(std::shared_ptr<const std::vector<float>>(held, &held->samples));
}

std::expected<Shared<std::vector<float>>, std::string> read_cmyk_plane(const json::Value& payload, std::uint32_t width,
                                                                     std::uint32_t height) {
    const json::Value* text = payload.kind() == json::Value::Kind::Object ? payload.find("cmyk") : nullptr;
    if (!text || text->kind() != json::Value::Kind::String)
        return std::unexpected(std::string("Missing live native ") + "cmyk");
    if (width == 0 || height == 0) return std::unexpected(std::string("Pixel dimensions must be positive"));
    // 20 bytes a pixel must fit a signed 64-bit size.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels >= 461'168'601'842'738'791ULL)
        return std::unexpected(std::string("Pixel dimensions overflow addressable memory"));
    return decode_samples(text->as_string(), pixels * 5);
}

}  // namespace tsr::live
