#include "deep_color/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "deep_color/color_pixels.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::tiff {
namespace {

// The encoder's output: a growable byte vector with a write position.
struct Sink {
    std::vector<std::uint8_t> bytes;
    std::uint64_t pos = 0;
    std::string error;
};

tsize_t sink_read(thandle_t h, tdata_t buf, tsize_t n) {
    auto* s = static_cast<Sink*>(h);
    const std::uint64_t have = s->pos < s->bytes.size() ? s->bytes.size() - s->pos : 0;
    const std::uint64_t take = std::min<std::uint64_t>(have, static_cast<std::uint64_t>(n));
    std::memcpy(buf, s->bytes.data() + s->pos, take);
    s->pos += take;
    return static_cast<tsize_t>(take);
}

tsize_t sink_write(thandle_t h, tdata_t buf, tsize_t n) {
    auto* s = static_cast<Sink*>(h);
    const std::uint64_t end = s->pos + static_cast<std::uint64_t>(n);
    try {
        if (end > s->bytes.size()) s->bytes.resize(end);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(s->bytes.data() + s->pos, buf, static_cast<std::size_t>(n));
    s->pos = end;
    return n;
}

toff_t sink_seek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<Sink*>(h);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<std::int64_t>(s->pos);
    else if (whence == SEEK_END) base = static_cast<std::int64_t>(s->bytes.size());
    const std::int64_t next = base + static_cast<std::int64_t>(off);
    if (next < 0) return static_cast<toff_t>(-1);
    s->pos = static_cast<std::uint64_t>(next);
    return static_cast<toff_t>(next);
}

int sink_close(thandle_t) { return 0; }
toff_t sink_size(thandle_t h) { return static_cast<toff_t>(static_cast<Sink*>(h)->bytes.size()); }
int sink_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void sink_unmap(thandle_t, tdata_t, toff_t) {}

// Keeps the first message; returning 1 keeps libtiff's global handlers silent.
int record_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
    auto* s = static_cast<Sink*>(user_data);
    if (s->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        s->error = text;
    }
    return 1;
}
int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::uint16_t quantise(float v, float scale) {
    const float c = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * scale;
    return static_cast<std::uint16_t>(std::min(std::round(c), scale));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_cmyk_tiff(const deep_color::Raster& raster,
                                                                       bool with_resolution, double ppi) {
    std::uint32_t resolution = 0;
    if (with_resolution) {
        const double n = std::round(ppi * 10000);
        if (!std::isfinite(ppi) || !(ppi > 0) || !(n >= 1) || n > 4294967295.0) {
            return std::unexpected(std::string("The requested PPI cannot be represented by TIFF resolution tags"));
        }
        resolution = static_cast<std::uint32_t>(n);
    }
    if (!raster.native) return std::unexpected(std::string("TIFF needs native CMYK pixels"));
    if (!raster.native->cmyk) return std::unexpected(std::string("TIFF needs retained CMYK ink samples"));
    auto lease = MemoryLease::acquire(PixelBudget::global(), 0);
    if (!lease) return std::unexpected(lease.error());
    const auto inks = raster.native->cmyk->values();
    const std::size_t n = std::size_t{raster.w} * raster.h;
    if (raster.w == 0 || raster.h == 0 || inks.size() < n * 5) {
        return std::unexpected(std::string("TIFF needs retained CMYK ink samples"));
    }
    const deep_color::SampleDepth depth = raster.native->depth;
    const std::uint16_t bytes_per_sample = depth == deep_color::SampleDepth::U8 ? 1 : depth == deep_color::SampleDepth::U16 ? 2 : 4;

    Sink sink;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return std::unexpected(std::string("Could not start the TIFF encoder"));
    TIFFOpenOptionsSetErrorHandlerExtR(options, record_error, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_warning, &sink);
    TIFF* tif = TIFFClientOpenExt("cmyk.tif", "wl", &sink, sink_read, sink_write, sink_seek, sink_close, sink_size,
                                  sink_map, sink_unmap, options);
    TIFFOpenOptionsFree(options);
    auto failed = [&](const char* fallback) {
        return std::unexpected(sink.error.empty() ? std::string(fallback) : sink.error);
    };
    if (tif == nullptr) return failed("Could not start the TIFF encoder");
    struct Closer {
        TIFF* t;
        ~Closer() {
            if (t) TIFFClose(t);
        }
    } closer{tif};
    const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    const double strip_bytes = static_cast<double>(raster.w) * 4 * bytes_per_sample;
    const std::uint32_t rows_per_strip = static_cast<std::uint32_t>(std::max(1.0, std::ceil(1'000'000.0 / strip_bytes)));
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, raster.w) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, raster.h) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 5) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bytes_per_sample * 8) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, bytes_per_sample == 4 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT) &&
              TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    if (ok && with_resolution) {
        const float r = static_cast<float>(resolution / 10000.0);
        ok = TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) && TIFFSetField(tif, TIFFTAG_XRESOLUTION, r) &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, r);
    } else if (ok) {
        ok = TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE) && TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0f) &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0f);
    }
    const auto profile = raster.native->icc_profile.values();
    if (ok && !profile.empty()) {
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
    }
    if (!ok) return failed("Could not write the TIFF tags");
    std::vector<std::uint8_t> row(std::size_t{raster.w} * 5 * bytes_per_sample);
    for (std::uint32_t y = 0; y < raster.h; ++y) {
        const float* src = inks.data() + std::size_t{y} * raster.w * 5;
        for (std::size_t i = 0; i < std::size_t{raster.w} * 5; ++i) {
            if (bytes_per_sample == 1) {
                row[i] = static_cast<std::uint8_t>(quantise(src[i], 255));
            } else if (bytes_per_sample == 2) {
                const std::uint16_t v = quantise(src[i], 65535);
                std::memcpy(row.data() + i * 2, &v, 2);
            } else {
                std::memcpy(row.data() + i * 4, src + i, 4);
            }
        }
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return failed("Could not write TIFF pixels");
    }
    closer.t = nullptr;
    TIFFClose(tif);  // finishes the directory
    if (!sink.error.empty()) return std::unexpected(sink.error);
    return std::move(sink.bytes);
}

}  // namespace tsr::tiff
