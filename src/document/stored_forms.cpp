// Samples text, ink samples, packed pixels and the save-time check of non-finite floats.
#include "document/stored_forms.h"

#include <png.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "document/records_schema.h"
#include "encoding/base64.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr {

using namespace schema;

const EnumDesc& describe(tag<StackDirection>) {
    static const UnitEnum<StackDirection, 2> e("StackDirection", {"Vertical", "Horizontal"});
    return e.desc;
}
const EnumDesc& describe(tag<StackAlign>) {
    static const UnitEnum<StackAlign, 5> e("StackAlign", {"Start", "Center", "End", "Stretch", "Baseline"});
    return e.desc;
}
const EnumDesc& describe(tag<StackFlow>) {
    static const UnitEnum<StackFlow, 3> e("StackFlow", {"Stack", "Wrap", "Grid"});
    return e.desc;
}
const EnumDesc& describe(tag<StackJustify>) {
    static const UnitEnum<StackJustify, 6> e(
        "StackJustify", {"Start", "Center", "End", "SpaceBetween", "SpaceAround", "SpaceEvenly"});
    return e.desc;
}
std::string_view studio_name(Studio s) {
    const EnumDesc& d = describe(tag<Studio>{});
    return d.variants[static_cast<std::size_t>(s)].name;
}

const EnumDesc& describe_variant(tag<Leading>) {
    static const VariantEnum<std::variant<float, float>> e("Leading", {"Auto", "Fixed"});
    return e.desc;
}

// ---------------------------------------------------------------------------------------
// Samples text

namespace {
static_assert(std::endian::native == std::endian::little, "samples are stored little-endian");

constexpr std::size_t kSamplesPerCall = 1024;
constexpr int kWindowLog = 27;

struct CCtx {
    ZSTD_CCtx* p = ZSTD_createCCtx();
    ~CCtx() { ZSTD_freeCCtx(p); }
};
struct DCtx {
    ZSTD_DCtx* p = ZSTD_createDCtx();
    ~DCtx() { ZSTD_freeDCtx(p); }
};

// Streams the compressed frame of the samples to `out` in pieces.
template <class Out>
bool compress_samples(std::span<const float> samples, Out&& out) {
    CCtx c;
    ZSTD_CCtx_setParameter(c.p, ZSTD_c_compressionLevel, 3);
    std::vector<char> buf(ZSTD_CStreamOutSize());
    std::size_t at = 0;
    for (;;) {
        const std::size_t n = std::min(kSamplesPerCall, samples.size() - at);
        const bool last = at + n == samples.size();
        ZSTD_inBuffer in{samples.data() + at, n * sizeof(float), 0};
        const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
        for (;;) {
            ZSTD_outBuffer o{buf.data(), buf.size(), 0};
            const std::size_t left = ZSTD_compressStream2(c.p, &o, &in, mode);
            if (ZSTD_isError(left)) return false;
            if (o.pos && !out(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buf.data()), o.pos)))
                return false;
            if (last ? left == 0 : in.pos == in.size) break;
        }
        at += n;
        if (last) return true;
    }
}

// Decompresses `bytes`, handing each decompressed piece to `sink`.
template <class Sink>
std::expected<void, std::string> decompress(std::span<const std::uint8_t> bytes, Sink&& sink) {
    DCtx d;
    ZSTD_DCtx_setParameter(d.p, ZSTD_d_windowLogMax, kWindowLog);
    std::vector<char> buf(16 * 1024);
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::size_t last = 1;
    while (in.pos < in.size || last != 0) {
        ZSTD_outBuffer o{buf.data(), buf.size(), 0};
        last = ZSTD_decompressStream(d.p, &o, &in);
        if (ZSTD_isError(last)) return std::unexpected(std::string(ZSTD_getErrorName(last)));
        if (o.pos) {
            auto r = sink(std::span<const char>(buf.data(), o.pos));
            if (!r) return r;
        }
        if (last == 0 && in.pos == in.size) break;
        if (o.pos == 0 && in.pos == in.size) return std::unexpected(std::string("Truncated zstd frame"));
    }
    if (in.pos != in.size) return std::unexpected(std::string("Trailing data after zstd frame"));
    return {};
}

std::uint64_t budget_free() {
    const auto s = PixelBudget::global()->snapshot();
    return s.budget > s.reserved ? s.budget - s.reserved : 0;
}
}  // namespace

namespace samples_text {

std::string encode(std::span<const float> samples) {
    std::string out;
    base64::Encoder enc([&](std::string_view t) { out.append(t); });
    compress_samples(samples, [&](std::span<const std::uint8_t> b) {
        enc.update(b);
        return true;
    });
    enc.finish();
    return out;
}

std::expected<std::vector<float>, std::string> decode(std::string_view text) {
    auto bytes = base64::decode(text);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // First pass: count the samples against the free budget.
    std::uint64_t total = 0;
    auto counted = decompress(*bytes, [&](std::span<const char> piece) -> std::expected<void, std::string> {
        total += piece.size();
        if (total > budget_free()) return std::unexpected(std::string("Native samples exceed the shared pixel budget"));
        return {};
    });
    if (!counted) return std::unexpected(std::move(counted.error()));
    if (total % 4 != 0) return std::unexpected(std::string("Truncated native sample"));
    std::vector<float> out;
    out.reserve(total / 4);
    std::string carry;  // pieces may split a sample
    auto filled = decompress(*bytes, [&](std::span<const char> piece) -> std::expected<void, std::string> {
        if ((out.size() * 4 + piece.size()) > total)
            return std::unexpected(std::string("Native samples changed during decoding"));
        carry.append(piece.data(), piece.size());
        std::size_t i = 0;
        for (; i + 4 <= carry.size(); i += 4) {
            float f;
            std::memcpy(&f, carry.data() + i, 4);
            if (!std::isfinite(f)) return std::unexpected(std::string("Nonfinite native sample"));
            out.push_back(f);
        }
        carry.erase(0, i);
        return {};
    });
    if (!filled) return std::unexpected(std::move(filled.error()));
    if (out.size() * 4 != total) return std::unexpected(std::string("Native samples changed during decoding"));
    return out;
}

}  // namespace samples_text

bool SamplesText::read(De& de, Shared<std::vector<float>>& v) {
    std::string text;
    if (!de.read_string(text)) return false;
    auto samples = samples_text::decode(text);
    if (!samples) return de.fail(std::move(samples.error()));
    v = Shared<std::vector<float>>(std::move(*samples));
    return true;
}

bool SamplesText::write(json::Emitter& e, const Shared<std::vector<float>>& v) {
    if (!e.begin_string()) return false;
    bool ok = true;
    base64::Encoder enc([&](std::string_view t) { ok = ok && e.string_piece(t); });
    compress_samples(v.get(), [&](std::span<const std::uint8_t> b) {
        enc.update(b);
        return ok;
    });
    enc.finish();
    return ok && e.end_string();
}

namespace {
// Ink samples grow in a buffer whose capacity the pixel budget admits before it is taken.
struct InkVisitor final : SeqVisitor {
    std::vector<float> out;
    MemoryLease lease;
    explicit InkVisitor(MemoryLease l) : lease(std::move(l)) { expecting = "finite color samples"; }
    bool element(De& de) override {
        float f;
        if (!Codec<float>::read(de, f)) return false;
        if (!std::isfinite(f)) return de.fail("Nonfinite ink sample");
        if (out.size() == out.capacity()) {
            const std::size_t cap = std::max<std::size_t>(16, out.capacity() * 2);
            if (cap > out.max_size()) return de.fail("Ink sample buffer size overflow");
            if (auto ok = PixelBudget::admit(lease, std::uint64_t{cap} * sizeof(float)); !ok)
                return de.fail(std::move(ok.error()));
            out.reserve(cap);
        }
        out.push_back(f);
        return true;
    }
};
}  // namespace

bool InkSamples::read(De& de, std::optional<Shared<std::vector<float>>>& v) {
    bool some;
    if (!de.read_option(some)) return false;
    if (!some) {
        v.reset();
        return true;
    }
    auto lease = MemoryLease::acquire(PixelBudget::global(), 0);
    if (!lease) return de.fail(std::move(lease.error()));
    InkVisitor vis(std::move(*lease));
    if (!de.read_seq(vis)) return false;
    // The samples keep their admission for as long as any copy shares them.
    struct Held {
        std::vector<float> samples;
        MemoryLease lease;
    };
    auto held = std::make_shared<const Held>(Held{std::move(vis.out), std::move(vis.lease)});
    v = Shared<std::vector<float>>::adopt(std::shared_ptr<const std::vector<float>>(held, &held->samples));
    return true;
}

bool InkSamples::write(json::Emitter& e, const std::optional<Shared<std::vector<float>>>& v) {
    if (!v) return e.null();
    return Codec<std::vector<float>>::write(e, v->get());
}

// ---------------------------------------------------------------------------------------
// Packed pixels

namespace document {
namespace {
constexpr std::string_view kPngBase64Signature = "iVBORw0KGgo";

struct PngRead {
    std::span<const std::uint8_t> data;
    std::size_t at = 0;
};

void png_read_fn(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (r->data.size() - r->at < n) png_error(png, "Truncated PNG data");
    std::memcpy(out, r->data.data() + r->at, n);
    r->at += n;
}
void png_write_fn(png_structp png, png_bytep in, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(in), n);
}
void png_flush_fn(png_structp) {}

[[noreturn]] void png_error_fn(png_structp png, png_const_charp msg) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = msg;
    png_longjmp(png, 1);
}
void png_warning_fn(png_structp, png_const_charp) {}

// 8-bit RGBA of the PNG, or its error. Plain C state only across setjmp.
std::expected<std::vector<std::uint8_t>, std::string> decode_png(std::span<const std::uint8_t> bytes,
                                                                 std::uint32_t& w, std::uint32_t& h) {
    std::string err;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_error_fn, png_warning_fn);
    if (!png) return std::unexpected(std::string("PNG decoder unavailable"));
    png_infop info = png_create_info_struct(png);
    PngRead src{bytes};
    std::vector<std::uint8_t> out;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::unexpected("Invalid PNG pixel data: " + err);
    }
    png_set_read_fn(png, &src, png_read_fn);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const std::uint64_t n = std::uint64_t{w} * h * 4;
    if (n > budget_free()) png_error(png, "image exceeds the shared pixel budget");
    out.resize(n);
    rows.resize(h);
    for (std::uint32_t y = 0; y < h; ++y) rows[y] = out.data() + std::size_t{y} * w * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}
}  // namespace

std::expected<std::string, std::string> pack_pixels(const Pixels& p) {
    const auto rgba = p.rgba.bytes();
    if (rgba.size() != std::uint64_t{p.width} * p.height * 4)
        return std::unexpected(std::string("Pixel data does not match its size"));
    std::string err;
    std::string png_bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, png_error_fn, png_warning_fn);
    if (!png) return std::unexpected(std::string("PNG encoder unavailable"));
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected("PNG encoding failed: " + err);
    }
    png_set_write_fn(png, &png_bytes, png_write_fn, png_flush_fn);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < p.height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.data() + std::size_t{y} * p.width * 4));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(png_bytes.data()), png_bytes.size()));
}

std::expected<void, std::string> unpack_pixels(Pixels& p) {
    const auto data = p.rgba.bytes();
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const bool raw_length = data.size() == std::uint64_t{p.width} * p.height * 4;
    if (!text.starts_with(kPngBase64Signature) && raw_length) return {};
    auto bytes = base64::decode(text);
    if (!bytes) {
        // Raw pixels whose first bytes happen to spell the signature stay raw.
        if (raw_length) return {};
        return std::unexpected("Invalid packed pixel data: " + bytes.error());
    }
    std::uint32_t w = 0, h = 0;
    auto rgba = decode_png(*bytes, w, h);
    if (!rgba) {
        if (raw_length) return {};
        return std::unexpected(std::move(rgba.error()));
    }
    if (w != p.width || h != p.height)
        return std::unexpected("Packed pixels are " + std::to_string(w) + "x" + std::to_string(h) + ", expected " +
                               std::to_string(p.width) + "x" + std::to_string(p.height));
    return p.replace_rgba(std::move(*rgba));
}

// ---------------------------------------------------------------------------------------
// Non-finite floats

namespace {
// Follows the writer's tokens to name the path of the first non-finite float.
class FiniteCheck final : public json::Emitter {
public:
    std::string found;  // the path, once found

    bool begin_object() override { return push(false); }
    bool key(std::string_view k) override {
        path_.back().key = k;
        return true;
    }
    bool end_object() override { return pop(); }
    bool begin_array() override { return push(true); }
    bool end_array() override { return pop(); }
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool u64(std::uint64_t) override { return value(); }
    bool i64(std::int64_t) override { return value(); }
    bool f32(float v) override { return std::isfinite(v) ? value() : report(); }
    bool f64(double v) override { return std::isfinite(v) ? value() : report(); }
    bool string(std::string_view) override { return value(); }
    bool begin_string() override { return true; }
    bool string_piece(std::string_view) override { return true; }
    bool end_string() override { return value(); }
    const std::string& error() const override { return error_; }

private:
    struct Level {
        bool array;
        std::size_t index = 0;
        std::string key;
    };
    bool push(bool array) {
        path_.push_back(Level{array});
        return true;
    }
    bool pop() {
        path_.pop_back();
        return value();
    }
    bool value() {
        if (!path_.empty() && path_.back().array) ++path_.back().index;
        return true;
    }
    bool report() {
        for (const Level& l : path_) found += "/" + (l.array ? std::to_string(l.index) : l.key);
        if (found.empty()) found = "/";
        error_ = "non-finite";
        return false;
    }
    std::vector<Level> path_;
    std::string error_;
};
}  // namespace

std::expected<void, std::string> check_finite_for_save(const Document& doc) {
    FiniteCheck check;
    if (schema::write(check, doc)) return {};
    return std::unexpected("The document cannot be saved: the number at " + check.found +
                           " is not finite (NaN or infinity); the existing file was left unchanged");
}

}  // namespace document
}  // namespace tsr
