// Document compositing at 4000 x 3000 (the layer stack into a reused target, and the whole render
// entry): 20 raster layers with mixed blend modes and opacity and
// 20 plain normal layers (1 and 8 threads), single-threaded pixman OVER of the same layers side
// by side, a vector layer of 10,000 shapes, a Gaussian blur of radius 50 and the glass effect over
// a 1000 x 750 disc. Prints the ratio
// of normal-blend compositing on 8 threads to pixman.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compositor/compositor.h"
#include "document/document.h"
#include "glass/glass.h"
#include "parallel/pool.h"
#include "raster/filters.h"

#include "bench_layers.h"

namespace bench {
namespace raster = tsr::raster;
namespace compositor = tsr::compositor;

constexpr int kShapes = 10'000;

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
}

std::vector<std::uint8_t> layer_bytes(int l) {
    std::vector<std::uint8_t> bytes(std::size_t{kWidth} * kHeight * 4);
    fill_layer(bytes, l, false);
    return bytes;
}

tsr::Document raster_document(bool mixed) {
    tsr::Document doc;
    doc.width = kWidth;
    doc.height = kHeight;
    for (int l = 0; l < kLayers; ++l) {
        tsr::Layer layer = tsr::Layer::with_name("Layer " + std::to_string(l));
        auto pixels = tsr::Pixels::from_rgba_vec(kWidth, kHeight, layer_bytes(l));
        if (!pixels) fail("layer pixels refused");
        layer.kind.v = tsr::LayerKind::Raster{.pixels = std::move(*pixels)};
        if (mixed) {
            layer.blend = static_cast<tsr::BlendMode>(l % 16);
            layer.opacity = 0.5f + 0.5f * static_cast<float>(l % 3) / 2;
        }
        doc.layers.push_back(std::move(layer));
    }
    return doc;
}

const tsr::Document& mixed_document() {
    static const tsr::Document doc = raster_document(true);
    return doc;
}
const tsr::Document& normal_document() {
    static const tsr::Document doc = raster_document(false);
    return doc;
}

// The layer stack composited into one reused target, as pixman composites into its own.
void render(benchmark::State& state, const tsr::Document& doc) {
    tsr::parallel::ThreadCap cap(static_cast<std::size_t>(state.range(0)));
    auto target = raster::Pixmap::create(kWidth, kHeight);
    if (!target) fail(target.error());
    // Warm the documents' render images and the per-thread source pixmaps outside the timing.
    if (!compositor::render_layer_stack(*target, doc, {}, {}, false, 0, {})) fail("warm-up render failed");
    for (auto _ : state) {
        if (auto done = compositor::render_layer_stack(*target, doc, {}, {}, false, 0, {}); !done) fail(done.error());
        benchmark::DoNotOptimize(target->data().data());
    }
    set_pixel_rate(state);
}

// The whole entry, with its fresh pixmap, surround and page per call.
void RenderToPixmap(benchmark::State& state) {
    tsr::parallel::ThreadCap cap(static_cast<std::size_t>(state.range(0)));
    const auto& doc = normal_document();
    if (!compositor::render_to_pixmap(doc, {}, kWidth, kHeight, {}, 0, false)) fail("warm-up render failed");
    for (auto _ : state) {
        auto out = compositor::render_to_pixmap(doc, {}, kWidth, kHeight, {}, 0, false);
        if (!out) fail(compositor::last_render_error().value_or("pixmap refused"));
        benchmark::DoNotOptimize(out->data().data());
    }
}

void CompositeMixed(benchmark::State& state) { render(state, mixed_document()); }
void CompositeNormal(benchmark::State& state) { render(state, normal_document()); }

// Single-threaded pixman OVER of the same layers, premultiplied as the compositor draws them.
void PixmanOver(benchmark::State& state) {
    const auto& doc = normal_document();
    std::vector<std::vector<std::uint32_t>> premultiplied;
    for (const auto& layer : doc.layers) {
        const auto& px = layer.kind.raster()->pixels;
        if (!px.refresh_pixmap()) fail("render image refused");
        const auto bytes = px.render_image()->pixels.bytes();
        std::vector<std::uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        premultiplied.push_back(std::move(words));
    }
    std::vector<std::uint32_t> target(std::size_t{kWidth} * kHeight);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, kWidth, kHeight, target.data(), kWidth * 4);
    std::vector<pixman_image_t*> srcs;
    for (auto& words : premultiplied)
        srcs.push_back(pixman_image_create_bits(PIXMAN_a8b8g8r8, kWidth, kHeight, words.data(), kWidth * 4));
    for (auto _ : state) {
        for (pixman_image_t* src : srcs)
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(target.data());
    }
    for (pixman_image_t* src : srcs) pixman_image_unref(src);
    pixman_image_unref(dst);
    set_pixel_rate(state);
}

const tsr::Document& vector_document() {
    static const tsr::Document doc = [] {
        tsr::Document d;
        d.width = kWidth;
        d.height = kHeight;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0, 1);
        std::vector<tsr::Shape> shapes;
        for (int i = 0; i < kShapes; ++i) {
            tsr::Shape s;
            s.id = static_cast<std::uint64_t>(i + 1);
            const float x = u(rng) * kWidth, y = u(rng) * kHeight, r = 5 + u(rng) * 60;
            switch (i % 3) {
                case 0: s.geom.kind = tsr::geom::Rect{{x, y}, {r * 2, r}, r / 4}; break;
                case 1: s.geom.kind = tsr::geom::Ellipse{{x, y}, {r, r * 0.7f}}; break;
                default: s.geom.kind = tsr::geom::Star{{x, y}, {r, r}, 0.5f, 5}; break;
            }
            s.style.fill.v = tsr::Rgba{static_cast<std::uint8_t>(u(rng) * 255), static_cast<std::uint8_t>(u(rng) * 255),
                                       static_cast<std::uint8_t>(u(rng) * 255), 255};
            if (i % 4 == 0) s.style.stroke = tsr::Stroke{.color = {0, 0, 0, 255}, .width = 2};
            s.opacity = i % 5 == 0 ? 0.6f : 1.0f;
            shapes.push_back(std::move(s));
        }
        tsr::Layer layer = tsr::Layer::with_name("shapes");
        layer.kind.v = tsr::LayerKind::Vector{std::move(shapes)};
        d.layers.push_back(std::move(layer));
        return d;
    }();
    return doc;
}

void VectorLayer(benchmark::State& state) {
    tsr::parallel::ThreadCap cap(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto out = compositor::render_to_pixmap(vector_document(), {}, kWidth, kHeight, {}, 0, false);
        if (!out) fail(compositor::last_render_error().value_or("pixmap refused"));
        benchmark::DoNotOptimize(out->data().data());
    }
    state.counters["shapes_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kShapes, benchmark::Counter::kIsRate);
}

void GaussianBlur(benchmark::State& state) {
    tsr::parallel::ThreadCap cap(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::uint8_t> bytes = layer_bytes(3);
    raster::RasterFilterParams params;
    params.kind = raster::RasterFilterKind::GaussianBlur;
    params.p0 = 50;
    for (auto _ : state) {
        auto out = raster::filter_rgba8(bytes, kWidth, kHeight, params);
        if (!out) fail(out.error());
        benchmark::DoNotOptimize(out->data());
    }
}

// The glass effect over an opaque disc of 1000 x 750 pixels with the default parameters.
void GlassEffect(benchmark::State& state) {
    tsr::parallel::ThreadCap cap(static_cast<std::size_t>(state.range(0)));
    constexpr std::uint32_t w = 1000, h = 750;
    auto source = raster::Pixmap::create(w, h);
    if (!source) fail(source.error());
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if ((x - 500.0f) * (x - 500.0f) + (y - 375.0f) * (y - 375.0f) < 300.0f * 300.0f)
                source->set_pixel(x, y, {static_cast<std::uint8_t>(x / 4), static_cast<std::uint8_t>(y / 3), 90, 255});
    for (auto _ : state) {
        auto copy = source->clone();
        if (!copy) fail(copy.error());
        if (auto done = tsr::glass::apply(*copy, tsr::DarivUzodu{}); !done) fail(done.error());
        benchmark::DoNotOptimize(copy->data().data());
    }
    state.counters["pixels_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * w * h, benchmark::Counter::kIsRate);
}

BENCHMARK(CompositeMixed)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(CompositeNormal)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(RenderToPixmap)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(PixmanOver)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(VectorLayer)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(GaussianBlur)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(GlassEffect)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [&](const std::string& prefix) {
        for (const auto& [name, rate] : reporter.rates)
            if (name.rfind(prefix, 0) == 0) return rate;
        return 0.0;
    };
    const double pixman = find("PixmanOver");
    if (pixman > 0) {
        std::printf("normal compositing 8 threads / pixman OVER 1 thread: %.2f\n", find("CompositeNormal/8") / pixman);
        std::printf("normal compositing 1 thread / pixman OVER 1 thread:  %.2f\n", find("CompositeNormal/1") / pixman);
    }
    return 0;
}
