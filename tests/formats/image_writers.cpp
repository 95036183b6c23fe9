#include "formats/image_writers.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace tsr::testing {
namespace {

extern "C" void png_append(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
extern "C" void png_no_flush(png_structp) {}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
extern "C" void jpeg_fail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

extern "C" int gif_append(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct MemoryFile {
    Bytes data;
    std::uint64_t position = 0;
};
extern "C" tmsize_t mem_read(thandle_t h, void* out, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    const auto count = static_cast<tmsize_t>(std::min<std::uint64_t>(
        n, f->position < f->data.size() ? f->data.size() - f->position : 0));
    std::memcpy(out, f->data.data() + f->position, count);
    f->position += count;
    return count;
}
extern "C" tmsize_t mem_write(thandle_t h, void* in, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->position + n > f->data.size()) f->data.resize(f->position + n);
    std::memcpy(f->data.data() + f->position, in, n);
    f->position += n;
    return n;
}
extern "C" toff_t mem_seek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    f->position = (whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? f->position
                                        : f->data.size()) +
                  offset;
    return f->position;
}
extern "C" int mem_close(thandle_t) { return 0; }
extern "C" toff_t mem_size(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
extern "C" int mem_map(thandle_t, void**, toff_t*) { return 0; }
extern "C" void mem_unmap(thandle_t, void*, toff_t) {}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("fixture writer failed: ") + what);
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

}  // namespace

Bytes write_png(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("fixture writer failed: png");
    }
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(spec.palette.data()),
                     static_cast<int>(spec.palette.size() / 3));
    }
    if (!spec.transparency.empty()) {
        const Bytes& t = spec.transparency;
        if (spec.color_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, t.data(), static_cast<int>(t.size()), nullptr);
        } else {
            png_color_16 value{};
            value.gray = static_cast<png_uint_16>(t[0] << 8 | t[1]);
            if (t.size() >= 6) {
                value.red = static_cast<png_uint_16>(t[0] << 8 | t[1]);
                value.green = static_cast<png_uint_16>(t[2] << 8 | t[3]);
                value.blue = static_cast<png_uint_16>(t[4] << 8 | t[5]);
            }
            png_set_tRNS(png, info, nullptr, 0, &value);
        }
    }
    if (!spec.icc.empty()) {
        png_set_iCCP(png, info, "profile", 0, spec.icc.data(),
                     static_cast<png_uint_32>(spec.icc.size()));
    }
    png_write_info(png, info);
    if (spec.bit_depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    check(spec.samples.size() == row_bytes * spec.height, "png sample count");
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < spec.height; ++y) {
            png_write_row(png, spec.samples.data() + y * row_bytes);
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes with_png_size(Bytes png, std::uint32_t width, std::uint32_t height) {
    // Signature, then IHDR: length, type, width, height, ..., CRC over type and data.
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    const std::uint32_t length = be32(png, 8);
    const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 4 + length));
    put_be32(png, 16 + length, crc);
    return png;
}

Bytes write_jpeg(const JpegSpec& spec) {
    jpeg_compress_struct cinfo;
    JpegFailure failure;
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw std::runtime_error("fixture writer failed: jpeg");
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = spec.width;
    cinfo.image_height = spec.height;
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                           : spec.components == 4 ? JCS_CMYK
                                                  : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // No chroma subsampling, so that small fixtures keep their colours.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    if (spec.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    if (!spec.icc.empty()) {
        jpeg_write_icc_profile(&cinfo, spec.icc.data(), static_cast<unsigned>(spec.icc.size()));
    }
    const std::size_t stride = std::size_t{spec.width} * spec.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<std::uint8_t*>(spec.samples.data()) + cinfo.next_scanline * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes with_repeated_first_scan(Bytes jpeg, int scans) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
    }
    check(starts.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9,
          "progressive jpeg");
    // From the first scan up to the second, tables in between included.
    const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(starts[0]),
                     jpeg.begin() + static_cast<std::ptrdiff_t>(starts[1]));
    jpeg.erase(jpeg.end() - 2, jpeg.end());
    for (int count = static_cast<int>(starts.size()); count < scans; ++count) {
        jpeg.insert(jpeg.end(), scan.begin(), scan.end());
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

Bytes with_jpeg_size(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    throw std::runtime_error("fixture writer failed: no frame header");
}

namespace {

Bytes webp_lossless(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                    bool alpha) {
    Bytes rgb;
    std::uint8_t* encoded = nullptr;
    std::size_t size = 0;
    if (alpha) {
        size =
            WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                   static_cast<int>(width * 4), &encoded);
    } else {
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
        size = WebPEncodeLosslessRGB(rgb.data(), static_cast<int>(width), static_cast<int>(height),
                                     static_cast<int>(width * 3), &encoded);
    }
    check(size > 0, "webp");
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

Bytes assemble(WebPMux* mux) {
    WebPData assembled;
    WebPDataInit(&assembled);
    check(WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK, "webp mux");
    Bytes out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

}  // namespace

Bytes write_webp(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                 bool alpha, std::span<const std::uint8_t> icc) {
    Bytes image = webp_lossless(width, height, rgba, alpha);
    if (icc.empty()) return image;
    WebPMux* mux = WebPMuxNew();
    const WebPData image_data{image.data(), image.size()};
    const WebPData icc_data{icc.data(), icc.size()};
    check(WebPMuxSetImage(mux, &image_data, 1) == WEBP_MUX_OK, "webp image");
    check(WebPMuxSetChunk(mux, "ICCP", &icc_data, 1) == WEBP_MUX_OK, "webp icc");
    return assemble(mux);
}

Bytes write_lossy_webp(std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgba) {
    std::uint8_t* encoded = nullptr;
    const std::size_t size =
        WebPEncodeRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                       static_cast<int>(width * 4), 100.0f, &encoded);
    check(size > 0, "lossy webp");
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

Bytes write_animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t x,
                          std::uint32_t y, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> first_rgba,
                          std::span<const std::uint8_t> second_rgba) {
    const Bytes first = webp_lossless(width, height, first_rgba, true);
    const Bytes second = webp_lossless(width, height, second_rgba, true);
    WebPMux* mux = WebPMuxNew();
    check(WebPMuxSetCanvasSize(mux, static_cast<int>(canvas_width),
                               static_cast<int>(canvas_height)) == WEBP_MUX_OK,
          "webp canvas");
    WebPMuxAnimParams params{0, 0};
    check(WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK, "webp animation");
    for (int i = 0; i < 2; ++i) {
        const Bytes& frame = i == 0 ? first : second;
        WebPMuxFrameInfo info{};
        info.bitstream = WebPData{frame.data(), frame.size()};
        info.x_offset = i == 0 ? static_cast<int>(x) : 0;
        info.y_offset = i == 0 ? static_cast<int>(y) : 0;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        check(WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK, "webp frame");
    }
    return assemble(mux);
}

Bytes with_webp_size(Bytes webp, std::uint32_t width, std::uint32_t height) {
    check(webp.size() > 25 && std::memcmp(webp.data() + 12, "VP8L", 4) == 0,
          "simple lossless webp");
    std::uint32_t bits = std::uint32_t{webp[21]} | std::uint32_t{webp[22]} << 8 |
                         std::uint32_t{webp[23]} << 16 | std::uint32_t{webp[24]} << 24;
    bits = (bits & 0xF0000000u) | ((width - 1) & 0x3FFFu) | ((height - 1) & 0x3FFFu) << 14;
    for (int i = 0; i < 4; ++i) webp[21 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return webp;
}

Bytes write_gif(const GifSpec& spec) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_append, &error);
    check(gif != nullptr, "gif open");
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colors;
    for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3) {
        colors.push_back(GifColorType{spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    }
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    check(map != nullptr, "gif palette");
    check(EGifPutScreenDesc(gif, spec.screen_width, spec.screen_height, 8, 0, map) == GIF_OK,
          "gif screen");
    GifFreeMapObject(map);
    if (!spec.icc.empty()) {
        check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK, "gif icc");
        check(EGifPutExtensionBlock(gif, 11, "ICCRGBG1012") == GIF_OK, "gif icc");
        for (std::size_t at = 0; at < spec.icc.size(); at += 255) {
            const int n = static_cast<int>(std::min<std::size_t>(255, spec.icc.size() - at));
            check(EGifPutExtensionBlock(gif, n, spec.icc.data() + at) == GIF_OK, "gif icc");
        }
        check(EGifPutExtensionTrailer(gif) == GIF_OK, "gif icc");
    }
    if (spec.transparent) {
        const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(*spec.transparent)};
        check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK, "gif control");
    }
    check(EGifPutImageDesc(gif, spec.left, spec.top, spec.width, spec.height, spec.interlaced,
                           nullptr) == GIF_OK,
          "gif image");
    std::vector<int> order;
    if (spec.interlaced) {
        for (int pass = 0; pass < 4; ++pass) {
            static constexpr int kStart[] = {0, 4, 2, 1};
            static constexpr int kStep[] = {8, 8, 4, 2};
            for (int row = kStart[pass]; row < spec.height; row += kStep[pass])
                order.push_back(row);
        }
    } else {
        for (int row = 0; row < spec.height; ++row) order.push_back(row);
    }
    Bytes line(spec.width);
    for (const int row : order) {
        std::copy_n(spec.indices.begin() + row * spec.width, spec.width, line.begin());
        check(EGifPutLine(gif, line.data(), spec.width) == GIF_OK, "gif line");
    }
    check(EGifCloseFile(gif, &error) == GIF_OK, "gif close");
    return out;
}

Bytes write_tiff(const TiffSpec& spec) {
    MemoryFile file;
    TIFF* tif = TIFFClientOpen("fixture", "wl", &file, mem_read, mem_write, mem_seek, mem_close,
                               mem_size, mem_map, mem_unmap);
    check(tif != nullptr, "tiff open");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples_per_pixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.sample_format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    if (!spec.extra_samples.empty()) {
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES,
                     static_cast<std::uint16_t>(spec.extra_samples.size()),
                     spec.extra_samples.data());
    }
    if (!spec.palette_rgb.empty()) {
        const std::size_t n = spec.palette_rgb.size() / 3;
        std::vector<std::uint16_t> r(n), g(n), b(n);
        for (std::size_t i = 0; i < n; ++i) {
            r[i] = static_cast<std::uint16_t>(spec.palette_rgb[3 * i] * 257);
            g[i] = static_cast<std::uint16_t>(spec.palette_rgb[3 * i + 1] * 257);
            b[i] = static_cast<std::uint16_t>(spec.palette_rgb[3 * i + 2] * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (!spec.icc.empty()) {
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(spec.icc.size()),
                     spec.icc.data());
    }
    if (spec.tile_size != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, spec.tile_size);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, spec.tile_size);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                     spec.rows_per_strip != 0 ? spec.rows_per_strip : TIFFDefaultStripSize(tif, 0));
    }
    const int planes = spec.planar == PLANARCONFIG_SEPARATE ? spec.samples_per_pixel : 1;
    const int plane_samples = planes == 1 ? spec.samples_per_pixel : 1;
    const std::size_t row_bytes = (std::size_t{spec.width} * plane_samples * spec.bits + 7) / 8;
    const std::size_t plane_bytes = row_bytes * spec.height;
    check(spec.samples.size() == plane_bytes * planes, "tiff sample count");
    const std::size_t bytes_per_pixel = plane_samples * spec.bits / 8;
    for (int plane = 0; plane < planes; ++plane) {
        const std::uint8_t* base = spec.samples.data() + plane * plane_bytes;
        if (spec.tile_size == 0) {
            for (std::uint32_t row = 0; row < spec.height; ++row) {
                check(TIFFWriteScanline(tif, const_cast<std::uint8_t*>(base + row * row_bytes), row,
                                        static_cast<std::uint16_t>(plane)) == 1,
                      "tiff scanline");
            }
            continue;
        }
        const std::uint32_t t = spec.tile_size;
        Bytes tile(static_cast<std::size_t>(TIFFTileSize(tif)));
        for (std::uint32_t y = 0; y < spec.height; y += t) {
            for (std::uint32_t x = 0; x < spec.width; x += t) {
                std::fill(tile.begin(), tile.end(), 0);
                for (std::uint32_t r = 0; r < t && y + r < spec.height; ++r) {
                    const std::uint32_t columns = std::min(t, spec.width - x);
                    std::memcpy(tile.data() + r * t * bytes_per_pixel,
                                base + (y + r) * row_bytes + x * bytes_per_pixel,
                                columns * bytes_per_pixel);
                }
                check(
                    TIFFWriteTile(tif, tile.data(), x, y, 0, static_cast<std::uint16_t>(plane)) > 0,
                    "tiff tile");
            }
        }
    }
    check(TIFFWriteDirectory(tif) == 1, "tiff directory");
    TIFFClose(tif);
    return file.data;
}

Bytes fake_icc_profile(const char* space) {
    // Past the header, bytes that do not compress: libpng ignores very short iCCP chunks.
    Bytes profile(256, 0);
    std::uint32_t state = 12345;
    for (std::size_t i = 132; i < profile.size(); ++i) {
        state = state * 1103515245u + 12345u;
        profile[i] = static_cast<std::uint8_t>(state >> 24);
    }
    put_be32(profile, 0, static_cast<std::uint32_t>(profile.size()));
    put_be32(profile, 8, 0x02100000);
    std::memcpy(profile.data() + 12, "mntr", 4);
    std::memcpy(profile.data() + 16, space, 4);
    std::memcpy(profile.data() + 20, "XYZ ", 4);
    std::memcpy(profile.data() + 36, "acsp", 4);
    // D50, the only illuminant a profile connection space may use.
    put_be32(profile, 68, 0x0000F6D6);
    put_be32(profile, 72, 0x00010000);
    put_be32(profile, 76, 0x0000D32D);
    return profile;
}

Bytes u16_bytes(std::initializer_list<std::uint16_t> values) {
    Bytes out(values.size() * 2);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

Bytes f32_bytes(std::initializer_list<float> values) {
    Bytes out(values.size() * 4);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

LeWriter& LeWriter::u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
}
LeWriter& LeWriter::u16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}
LeWriter& LeWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
LeWriter& LeWriter::raw(std::span<const std::uint8_t> data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}
LeWriter& LeWriter::text(std::string_view data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}
LeWriter& LeWriter::zeros(std::size_t count) {
    bytes.insert(bytes.end(), count, 0);
    return *this;
}

}  // namespace tsr::testing
