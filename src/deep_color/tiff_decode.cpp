#include "deep_color/tiff_decode.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "deep_color/color_pixels.h"
#include "resources/leased_buffer.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::tiff {
namespace {

using deep_color::SampleDepth;

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kParseReserve = 16 * kMiB;
constexpr std::uint64_t kIfdValueLimit = 16 * kMiB;
constexpr std::uint64_t kIccLimit = 16 * kMiB;
constexpr std::uint64_t kMinWorkingLease = 65'536;
constexpr std::uint16_t kIccTag = 34675;

constexpr const char* kNoProfileAwareDecoder =
    "This tagged TIFF color model has no profile-aware native decoder. Convert it to tagged RGB/CMYK before "
    "import; its ICC profile cannot be silently discarded.";
constexpr const char* kAuxiliarySamples = "TIFF auxiliary samples are unsupported; original source is unchanged";
constexpr const char* kPrecisionLoss = "TIFF sample type cannot be represented without precision loss";
constexpr const char* kSampleBytesOverflow = "TIFF sample bytes overflow";
constexpr const char* kInvalidLayout = "Invalid TIFF sample layout";
constexpr const char* kMissingRowLayout = "Missing TIFF row layout";
constexpr const char* kWorkingOverflow = "TIFF codec working bytes overflow";
constexpr const char* kIccTagType = "Invalid TIFF ICC profile tag type";
constexpr const char* kIccTooLarge = "TIFF ICC profile exceeds the metadata limit";
constexpr const char* kIccTruncated = "Truncated TIFF ICC profile";
constexpr const char* kRowOffsetOverflow = "TIFF row offset overflows";
constexpr const char* kSampleOffsetOverflow = "TIFF sample offset overflows";
constexpr const char* kOutsideLayout = "TIFF pixel lies outside decoded layout";
// libtiff failed without saying why.
constexpr const char* kDecoderFailed = "decoding failed";

using Error = std::unexpected<std::string>;
Error fail(const char* text) { return Error(std::string(text)); }

struct Source {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
    std::string error;
};

extern "C" {

static tmsize_t source_read(thandle_t handle, void* out, tmsize_t length) {
    auto* s = static_cast<Source*>(handle);
    if (length <= 0 || s->position >= s->bytes.size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(length), s->bytes.size() - s->position);
    std::memcpy(out, s->bytes.data() + s->position, n);
    s->position += n;
    return static_cast<tmsize_t>(n);
}

static tmsize_t source_write(thandle_t, void*, tmsize_t) { return -1; }

static toff_t source_seek(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<Source*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = s->position;
    if (whence == SEEK_END) base = s->bytes.size();
    if (offset > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
    s->position = base + offset;
    return s->position;
}

static int source_close(thandle_t) { return 0; }
static toff_t source_size(thandle_t handle) { return static_cast<Source*>(handle)->bytes.size(); }
// Strips are read in place from the caller's bytes.
static int source_map(thandle_t handle, void** base, toff_t* size) {
    auto* s = static_cast<Source*>(handle);
    *base = const_cast<std::uint8_t*>(s->bytes.data());
    *size = s->bytes.size();
    return 1;
}
static void source_unmap(thandle_t, void*, toff_t) {}

static int source_error(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* s = static_cast<Source*>(user);
    if (s->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        s->error = text;
    }
    return 1;
}

static int source_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // extern "C"

// libtiff's own text, named like the other image decoders' texts.
Error decoder_error(const Source& source) {
    return Error("TIFF: " + (source.error.empty() ? std::string(kDecoderFailed) : source.error));
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens the first directory; every allocation of libtiff is capped at `limit` bytes.
std::expected<TiffHandle, std::string> open_tiff(Source& source, std::uint64_t limit) {
    source.position = 0;
    source.error.clear();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return decoder_error(source);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                     limit, std::numeric_limits<tmsize_t>::max())));
    TIFFOpenOptionsSetErrorHandlerExtR(options, source_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, source_warning, &source);
    TIFF* tiff = TIFFClientOpenExt("image", "r", &source, source_read, source_write, source_seek, source_close,
                                   source_size, source_map, source_unmap, options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) return decoder_error(source);
    return TiffHandle(tiff);
}

bool is_tiff_signature(std::span<const std::uint8_t> b) {
    if (b.size() < 4) return false;
    const std::uint8_t c[4] = {b[0], b[1], b[2], b[3]};
    static constexpr std::uint8_t kSignatures[4][4] = {
        {0x49, 0x49, 0x2A, 0x00}, {0x4D, 0x4D, 0x00, 0x2A}, {0x49, 0x49, 0x2B, 0x00}, {0x4D, 0x4D, 0x00, 0x2B}};
    return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                       [&](const std::uint8_t (&s)[4]) { return std::memcmp(s, c, 4) == 0; });
}

// The ICCProfile entry of the first directory as stored: its type, count and value position.
struct IccEntry {
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t value_offset = 0;  // where the bytes start (inline or not)
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> b) : b_(b), big_endian_(b[0] == 0x4D) {}

    std::optional<std::uint64_t> u(std::uint64_t at, int size) const {
        if (at > b_.size() || b_.size() - at < static_cast<std::uint64_t>(size)) return std::nullopt;
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint64_t byte = b_[at + (big_endian_ ? i : size - 1 - i)];
            v = (v << 8) | byte;
        }
        return v;
    }

private:
    std::span<const std::uint8_t> b_;
    bool big_endian_;
};

// Walks the first directory by hand: libtiff hides a tag's stored type.
std::optional<IccEntry> find_icc_entry(std::span<const std::uint8_t> bytes) {
    const Reader r(bytes);
    const bool big = bytes[2] == 0x2B || bytes[3] == 0x2B;
    const auto ifd = big ? r.u(8, 8) : r.u(4, 4);
    if (!ifd) return std::nullopt;
    const auto count = big ? r.u(*ifd, 8) : r.u(*ifd, 2);
    if (!count) return std::nullopt;
    const std::uint64_t entry_size = big ? 20 : 12;
    const std::uint64_t first = *ifd + (big ? 8 : 2);
    for (std::uint64_t i = 0; i < *count; ++i) {
        if (i > (bytes.size() / entry_size) + 1) break;
        const std::uint64_t at = first + i * entry_size;
        const auto tag = r.u(at, 2);
        if (!tag) return std::nullopt;
        if (*tag != kIccTag) continue;
        const auto type = r.u(at + 2, 2);
        const auto n = big ? r.u(at + 4, 8) : r.u(at + 4, 4);
        if (!type || !n) return std::nullopt;
        IccEntry e{static_cast<std::uint16_t>(*type), *n, at + (big ? 12 : 8)};
        const std::uint64_t inline_bytes = big ? 8 : 4;
        // BYTE and UNDEFINED values longer than the slot live at the offset it holds.
        if (*n > inline_bytes) {
            const auto offset = big ? r.u(at + 12, 8) : r.u(at + 8, 4);
            if (!offset) return std::nullopt;
            e.value_offset = *offset;
        }
        return e;
    }
    return std::nullopt;
}

enum class Model : std::uint8_t { Rgb, Rgba, Cmyk, Cmyka };

int channels_of(Model m) {
    switch (m) {
        case Model::Rgb: return 3;
        case Model::Rgba: return 4;
        case Model::Cmyk: return 4;
        case Model::Cmyka: return 5;
    }
    return 0;
}

bool is_cmyk(Model m) { return m == Model::Cmyk || m == Model::Cmyka; }
bool has_alpha(Model m) { return m == Model::Rgba || m == Model::Cmyka; }

std::optional<Model> color_model(TIFF* tiff, std::uint16_t samples) {
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
    if (photometric == PHOTOMETRIC_RGB) {
        if (samples == 3) return Model::Rgb;
        if (samples >= 4) return Model::Rgba;
        return std::nullopt;
    }
    if (photometric == PHOTOMETRIC_SEPARATED) {
        std::uint16_t inkset = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkset);
        if (inkset != INKSET_CMYK) return std::nullopt;
        if (samples == 4) return Model::Cmyk;
        if (samples >= 5) return Model::Cmyka;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}
std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Where the decoded samples lie: rows of `row_stride` bytes, planes `plane_stride` apart.
struct Layout {
    std::uint64_t size = 0;
    std::uint64_t row_stride = 0;
    std::uint64_t plane_stride = 0;
    std::uint64_t planes = 1;
};

// Decodes every strip or tile of the directory into `out`, laid out as `layout` says.
std::expected<void, std::string> read_image(TIFF* tiff, Source& source, std::span<std::uint8_t> out,
                                            const Layout& layout, std::uint32_t w, std::uint32_t h,
                                            std::uint64_t sample_bytes, std::uint64_t channels) {
    const bool planar = layout.planes > 1;
    // Bytes of one pixel within one row of one plane.
    const std::uint64_t pixel_bytes = planar ? sample_bytes : sample_bytes * channels;
    if (TIFFIsTiled(tiff)) {
        std::uint32_t tw = 0, tl = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tl);
        if (tw == 0 || tl == 0) return fail(kInvalidLayout);
        const std::uint64_t tile_row = std::uint64_t{tw} * pixel_bytes;
        auto tile = resources::alloc_pixel_samples(tile_row * tl);
        if (!tile) return Error(std::move(tile.error()));
        for (std::uint64_t plane = 0; plane < layout.planes; ++plane) {
            for (std::uint32_t y = 0; y < h; y += tl) {
                for (std::uint32_t x = 0; x < w; x += tw) {
                    const ttile_t index = TIFFComputeTile(tiff, x, y, 0, static_cast<std::uint16_t>(plane));
                    if (TIFFReadEncodedTile(tiff, index, tile->samples_mut().data(),
                                            static_cast<tmsize_t>(tile->size())) < 0) {
                        return decoder_error(source);
                    }
                    const std::uint32_t cols = std::min(tw, w - x);
                    const std::uint32_t rows = std::min(tl, h - y);
                    for (std::uint32_t r = 0; r < rows; ++r) {
                        std::memcpy(out.data() + plane * layout.plane_stride + (y + r) * layout.row_stride +
                                        x * pixel_bytes,
                                    tile->samples().data() + r * tile_row, cols * pixel_bytes);
                    }
                }
            }
        }
        return {};
    }
    std::uint32_t rows_per_strip = h;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, h);
    const std::uint32_t strips_per_plane = (h - 1) / rows_per_strip + 1;
    for (std::uint64_t plane = 0; plane < layout.planes; ++plane) {
        for (std::uint32_t s = 0; s < strips_per_plane; ++s) {
            const std::uint32_t y = s * rows_per_strip;
            const std::uint32_t rows = std::min(rows_per_strip, h - y);
            const auto strip = static_cast<tstrip_t>(plane * strips_per_plane + s);
            std::uint8_t* at = out.data() + plane * layout.plane_stride + y * layout.row_stride;
            if (TIFFReadEncodedStrip(tiff, strip, at, static_cast<tmsize_t>(rows * layout.row_stride)) < 0) {
                return decoder_error(source);
            }
        }
    }
    return {};
}

float sample_value(const std::uint8_t* p, std::uint64_t sample_bytes) {
    if (sample_bytes == 1) return static_cast<float>(*p) / 255.0f;
    if (sample_bytes == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) / 65535.0f;
    }
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

bool is_associated_alpha(std::vector<std::uint16_t> extra_samples) {
    return !extra_samples.empty() && extra_samples.front() == EXTRASAMPLE_ASSOCALPHA;
}

std::expected<std::optional<deep_color::Raster>, std::string> decode_tagged_tiff(std::span<const std::uint8_t> bytes) {
    if (!is_tiff_signature(bytes)) return std::nullopt;
    const std::shared_ptr<PixelBudget> budget = PixelBudget::global();
    auto parse_lease = MemoryLease::acquire(budget, kParseReserve);
    if (!parse_lease) return Error(std::move(parse_lease.error()));

    Source source{bytes};
    auto opened = open_tiff(source, kIfdValueLimit);
    if (!opened) return Error(std::move(opened.error()));
    TIFF* tiff = opened->get();

    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::optional<IccEntry> icc = find_icc_entry(bytes);
    const std::optional<Model> model = color_model(tiff, samples);
    if (!model) {
        if (icc) return fail(kNoProfileAwareDecoder);
        return std::nullopt;
    }
    const std::uint64_t channels = static_cast<std::uint64_t>(channels_of(*model));
    if (samples != channels) return fail(kAuxiliarySamples);

    std::uint32_t w = 0, h = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h)) {
        return decoder_error(source);
    }
    auto n = deep_color::checked_pixel_buffer_len(w, h, channels);
    if (!n) return Error(std::move(n.error()));

    std::uint16_t format = SAMPLEFORMAT_UINT, bits = 1, planar_config = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar_config);
    SampleDepth depth;
    if (format == SAMPLEFORMAT_UINT && bits == 8) {
        depth = SampleDepth::U8;
    } else if (format == SAMPLEFORMAT_UINT && bits == 16) {
        depth = SampleDepth::U16;
    } else if (format == SAMPLEFORMAT_IEEEFP && bits == 32) {
        depth = SampleDepth::F32;
    } else {
        return fail(kPrecisionLoss);
    }
    const std::uint64_t sample_bytes = bits / 8;
    const auto needed = mul(*n, sample_bytes);
    if (!needed) return fail(kSampleBytesOverflow);
    Layout layout;
    layout.size = *needed;
    if (planar_config == PLANARCONFIG_SEPARATE) {
        layout.planes = channels;
        layout.row_stride = std::uint64_t{w} * sample_bytes;
        layout.plane_stride = layout.row_stride * h;
    } else {
        layout.row_stride = std::uint64_t{w} * channels * sample_bytes;
        layout.plane_stride = layout.size;
    }
    if (layout.size < *needed || (layout.planes != 1 && layout.planes != channels)) return fail(kInvalidLayout);
    if (layout.row_stride == 0) return fail(kMissingRowLayout);
    if (layout.plane_stride == 0) layout.plane_stride = layout.size;

    // The largest piece the codec decodes at once, and the file it reads from.
    std::expected<std::uint64_t, std::string> chunk = std::unexpected(std::string());
    std::uint32_t tw = 0, tl = 0, rows_per_strip = 0;
    if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw) && TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tl)) {
        chunk = deep_color::checked_pixel_buffer_len(tw, tl, channels);
    } else if (TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip)) {
        chunk = deep_color::checked_pixel_buffer_len(w, std::min(rows_per_strip, h), channels);
    } else {
        chunk = deep_color::checked_pixel_buffer_len(w, h, channels);
    }
    if (!chunk) return Error(std::move(chunk.error()));
    const auto chunk_bytes = mul(*chunk, sample_bytes);
    const auto working = chunk_bytes ? add(*chunk_bytes, bytes.size()) : std::nullopt;
    if (!working) return fail(kWorkingOverflow);
    const std::uint64_t working_lease_size = std::max(*working, kMinWorkingLease);
    auto working_lease = MemoryLease::acquire(budget, working_lease_size);
    if (!working_lease) return Error(std::move(working_lease.error()));

    std::vector<std::uint8_t> profile;
    if (icc) {
        if (icc->type != TIFF_BYTE && icc->type != TIFF_UNDEFINED) return fail(kIccTagType);
        if (icc->count > kIccLimit) return fail(kIccTooLarge);
        auto held = resources::alloc_pixel_samples(icc->count);
        if (!held) return Error(std::move(held.error()));
        const std::uint64_t available =
            icc->value_offset < bytes.size() ? bytes.size() - icc->value_offset : 0;
        if (available < icc->count) return fail(kIccTruncated);
        std::memcpy(held->samples_mut().data(), bytes.data() + icc->value_offset, icc->count);
        profile.assign(held->samples().begin(), held->samples().end());
    }

    std::vector<std::uint16_t> extra;
    {
        std::uint16_t count = 0;
        std::uint16_t* values = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &values) && values != nullptr) {
            extra.assign(values, values + count);
        }
    }
    const bool premultiplied = is_associated_alpha(std::move(extra));

    // The codec's buffers and state may now use both leases held.
    opened->reset();
    auto reopened = open_tiff(source, working_lease_size + kParseReserve);
    if (!reopened) return Error(std::move(reopened.error()));
    auto decoded = resources::alloc_pixel_samples(layout.size);
    if (!decoded) return Error(std::move(decoded.error()));
    if (auto read = read_image(reopened->get(), source, decoded->samples_mut(), layout, w, h, sample_bytes, channels);
        !read) {
        return Error(std::move(read.error()));
    }
    reopened->reset();

    const std::uint64_t out_channels = is_cmyk(*model) ? 5 : 4;
    const std::uint64_t pixels = std::uint64_t{w} * h;
    auto floats = deep_color::FloatStorage::zeroed(pixels * out_channels);
    if (!floats) return Error(std::move(floats.error()));
    {
        auto out = *floats->make_mut();
        const std::span<const std::uint8_t> in = decoded->samples();
        const std::uint64_t colours = has_alpha(*model) ? channels - 1 : channels;
        for (std::uint64_t i = 0; i < pixels; ++i) {
            const std::uint64_t row = i / w, column = i % w;
            const auto row_offset = mul(row, layout.row_stride);
            if (!row_offset) return fail(kRowOffsetOverflow);
            float* px = out.data() + i * out_channels;
            for (std::uint64_t c = 0; c < channels; ++c) {
                const auto within = layout.planes == 1 ? mul(column * channels + c, sample_bytes)
                                                       : add(column * sample_bytes, c * layout.plane_stride);
                const auto offset = within ? add(*row_offset, *within) : std::nullopt;
                if (!offset) return fail(kSampleOffsetOverflow);
                if (*offset > in.size() || in.size() - *offset < sample_bytes) return fail(kOutsideLayout);
                px[c] = sample_value(in.data() + *offset, sample_bytes);
            }
            if (!has_alpha(*model)) px[out_channels - 1] = 1.0f;
            if (premultiplied) {
                const float a = px[out_channels - 1];
                for (std::uint64_t c = 0; c < colours; ++c) px[c] = a > 0.0f ? px[c] / a : 0.0f;
            }
        }
    }
    decoded = std::unexpected(std::string());  // the file's samples are no longer needed

    if (is_cmyk(*model)) {
        auto raster = deep_color::from_cmyka(w, h, depth, std::move(*floats), std::move(profile), 1);
        if (!raster) return Error(std::move(raster.error()));
        return std::optional(std::move(*raster));
    }
    if (depth == SampleDepth::U8 && profile.empty()) {
        auto data = deep_color::ByteStorage::zeroed(floats->size());
        if (!data) return Error(std::move(data.error()));
        auto out = *data->make_mut();
        const auto in = floats->values();
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = deep_color::float_to_byte(in[i]);
        return std::optional(deep_color::Raster{w, h, std::move(*data), std::nullopt, 1});
    }
    auto raster = deep_color::from_float_rgba(w, h, depth, std::move(*floats));
    if (!raster) return Error(std::move(raster.error()));
    if (!profile.empty()) {
        if (auto tagged = deep_color::assign_rgb_profile(*raster, std::move(profile), 1); !tagged) {
            return Error(std::move(tagged.error()));
        }
    }
    return std::optional(std::move(*raster));
}

}  // namespace tsr::tiff
