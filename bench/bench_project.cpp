// Native project save and load of a document with a 4000 × 3000 raster layer and 10,000
// shapes, in MB/s of project file, beside libpng encoding and decoding the same pixels alone.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document/document.h"
#include "project/native_file.h"

namespace {

using namespace tsr;

constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

// A smooth photo-like ramp with a little noise: compressible, but not trivially.
const std::vector<std::uint8_t>& pixels() {
    static const std::vector<std::uint8_t> rgba = [] {
        std::vector<std::uint8_t> v(std::size_t{kWidth} * kHeight * 4);
        std::uint32_t seed = 12345;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 29) - 4;
                std::uint8_t* p = v.data() + (std::size_t{y} * kWidth + x) * 4;
                p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / kWidth) + noise, 0, 255));
                p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / kHeight) + noise, 0, 255));
                p[2] = static_cast<std::uint8_t>(std::clamp(128 + noise * 2, 0, 255));
                p[3] = 255;
            }
        return v;
    }();
    return rgba;
}

Document project_document() {
    Document doc = Document::create("Bench", false, 1, false, kWidth, kHeight, 300, false);
    Layer photo = *Layer::new_blank_raster("Photo", kWidth, kHeight);
    photo.kind.raster()->pixels =
        *Pixels::from_rgba_bytes(kWidth, kHeight, *PixelBuffer::from_vec(std::vector<std::uint8_t>(pixels())));
    doc.layers.push_back(std::move(photo));
    Layer vector = Layer::with_name("Shapes");
    auto& shapes = vector.kind.vector()->shapes;
    for (int i = 0; i < 10'000; ++i) {
        const float f = static_cast<float>(i % 4000);
        Style style;
        style.fill.v = Rgba{static_cast<std::uint8_t>(i), 40, 90, 255};
        if (i % 4 == 0) {
            Stroke st;
            st.width = 1.5f;
            st.color = Rgba{0, 0, 0, 255};
            style.stroke = st;
        }
        Geom g;
        switch (i % 4) {
            case 0: g = Geom{geom::Rect{{f, f * 0.5f}, {40, 20}, 2}}; break;
            case 1: g = Geom{geom::Ellipse{{f, 30}, {10, 12.5f}}}; break;
            case 2: g = Geom{geom::Star{{f, 10}, {9, 9}, 0.5f, 5}}; break;
            default: {
                geom::Path p;
                for (int k = 0; k < 6; ++k) p.anchors.push_back(Anchor{{f + k, f - k}, {0.5f, 0.25f}, {-0.5f, 0}, 0});
                p.closed = true;
                g = Geom{std::move(p)};
            }
        }
        shapes.push_back(Shape::create(std::move(g), std::move(style)));
    }
    doc.layers.push_back(std::move(vector));
    return doc;
}

std::filesystem::path bench_file(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
}

void report(benchmark::State& state, std::uint64_t file_bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes) * state.iterations());
    state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
    state.counters["pixel_MB/s"] =
        benchmark::Counter(static_cast<double>(pixels().size()) / 1e6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_SaveProject(benchmark::State& state) {
    static const Document doc = project_document();
    const auto path = bench_file("tsr-bench-save.tsr");
    for (auto _ : state) {
        auto saved = project::save_project_file(doc, path);
        if (!saved) state.SkipWithError(saved.error().c_str());
    }
    report(state, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void BM_LoadProject(benchmark::State& state) {
    const auto path = bench_file("tsr-bench-load.tsr");
    {
        const Document doc = project_document();
        if (auto saved = project::save_project_file(doc, path); !saved) state.SkipWithError(saved.error().c_str());
    }
    for (auto _ : state) {
        auto loaded = project::load_project_file(path);
        if (!loaded) state.SkipWithError(loaded.error().c_str());
        benchmark::DoNotOptimize(loaded);
    }
    report(state, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

// ---- libpng alone, with the compression level the project file uses ----

void write_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void flush_nothing(png_structp) {}

std::vector<std::uint8_t> encode_png() {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, write_bytes, flush_nothing);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels().data() + std::size_t{y} * kWidth * 4));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};
void read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (n > r->bytes->size() - r->at) png_error(png, "short");
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
}

bool decode_png(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& rgba) {
    Reader reader{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_read_fn(png, &reader, read_bytes);
    png_read_info(png, info);
    const std::size_t stride = std::size_t{png_get_image_width(png, info)} * 4;
    rgba.resize(stride * png_get_image_height(png, info));
    for (std::uint32_t y = 0; y < png_get_image_height(png, info); ++y) png_read_row(png, rgba.data() + stride * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void BM_EncodePngAlone(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = encode_png();
        if (bytes.empty()) state.SkipWithError("PNG encoding failed");
        size = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    report(state, size);
}

void BM_DecodePngAlone(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = encode_png();
    std::vector<std::uint8_t> rgba;
    for (auto _ : state) {
        if (!decode_png(bytes, rgba)) state.SkipWithError("PNG decoding failed");
        benchmark::DoNotOptimize(rgba);
    }
    report(state, bytes.size());
}

}  // namespace

BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePngAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePngAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
