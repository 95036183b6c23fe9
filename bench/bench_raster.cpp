// Source-over compositing of 20 layers of 4000 x 3000 through the raster API on the pool (1 and
// 8 threads), side by side with single-threaded pixman OVER on the same layers; and filling
// 10,000 random anti-aliased paths on a 4000 x 3000 pixmap; and several raster filters on 8-bit
// pixels. Prints the pool / pixman ratios.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "parallel/pool.h"
#include "raster/draw.h"
#include "raster/filters.h"

#include "bench_layers.h"

namespace bench {
namespace raster = tsr::raster;

constexpr int kPaths = 10'000;

raster::Pixmap must(std::expected<raster::Pixmap, std::string> p) {
    if (!p) {
        std::fprintf(stderr, "%s\n", p.error().c_str());
        std::exit(1);
    }
    return std::move(*p);
}

// Premultiplied content with every kind of alpha: transparent, opaque and in between.
const std::vector<raster::Pixmap>& layers() {
    static const std::vector<raster::Pixmap> made = [] {
        std::vector<raster::Pixmap> out;
        for (int l = 0; l < kLayers; ++l) {
            raster::Pixmap p = must(raster::Pixmap::create(kWidth, kHeight));
            fill_layer(p.data_mut(), l, true);
            out.push_back(std::move(p));
        }
        return out;
    }();
    return made;
}

void CompositePool(benchmark::State& state) {
    const auto& sources = layers();
    raster::Pixmap target = must(raster::Pixmap::create(kWidth, kHeight));
    tsr::parallel::ThreadCap cap(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (const auto& layer : sources) raster::draw_pixmap(target, 0, 0, layer, {});
        benchmark::DoNotOptimize(target.data().data());
    }
    set_pixel_rate(state);
}

void CompositePixman(benchmark::State& state) {
    const auto& sources = layers();
    raster::Pixmap target = must(raster::Pixmap::create(kWidth, kHeight));
    auto wrap = [](const raster::Pixmap& p) {
        auto* bits = reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(p.data().data()));
        return pixman_image_create_bits(PIXMAN_a8b8g8r8, static_cast<int>(p.width()),
                                        static_cast<int>(p.height()), bits,
                                        static_cast<int>(p.stride()));
    };
    pixman_image_t* dst = wrap(target);
    std::vector<pixman_image_t*> srcs;
    for (const auto& layer : sources) srcs.push_back(wrap(layer));
    for (auto _ : state) {
        for (pixman_image_t* src : srcs) {
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth,
                                     kHeight);
        }
        benchmark::DoNotOptimize(target.data().data());
    }
    for (pixman_image_t* src : srcs) pixman_image_unref(src);
    pixman_image_unref(dst);
    set_pixel_rate(state);
}

struct RandomPath {
    raster::Path path;
    raster::Paint paint;
    raster::FillRule rule;
};

// Star-like closed outlines of lines, quadratics and cubics, 10 to 150 pixels in radius.
const std::vector<RandomPath>& random_paths() {
    static const std::vector<RandomPath> made = [] {
        std::mt19937 rng(20240611);
        std::uniform_real_distribution<float> unit(0, 1);
        std::vector<RandomPath> out;
        out.reserve(kPaths);
        while (out.size() < static_cast<std::size_t>(kPaths)) {
            const float cx = unit(rng) * kWidth;
            const float cy = unit(rng) * kHeight;
            const float radius = 10 + unit(rng) * 140;
            const int corners = 3 + static_cast<int>(unit(rng) * 7);
            auto at = [&](float angle, float r) {
                return raster::Point{cx + r * std::cos(angle), cy + r * std::sin(angle)};
            };
            raster::PathBuilder b;
            const raster::Point first = at(0, radius);
            b.move_to(first.x, first.y);
            for (int i = 1; i <= corners; ++i) {
                const float angle = 6.2831853f * i / corners;
                const raster::Point p =
                    i == corners ? first : at(angle, radius * (0.4f + 0.6f * unit(rng)));
                const raster::Point c1 = at(angle - 2.0f / corners, radius * 1.2f * unit(rng));
                const raster::Point c2 = at(angle - 1.0f / corners, radius * 1.2f * unit(rng));
                switch (i % 3) {
                    case 0: b.line_to(p.x, p.y); break;
                    case 1: b.quad_to(c1.x, c1.y, p.x, p.y); break;
                    default: b.cubic_to(c1.x, c1.y, c2.x, c2.y, p.x, p.y); break;
                }
            }
            b.close();
            auto path = std::move(b).finish();
            if (!path) continue;
            raster::Paint paint;
            paint.shader =
                raster::Shader::solid({unit(rng), unit(rng), unit(rng), 0.3f + 0.7f * unit(rng)});
            out.push_back(
                {std::move(*path), paint,
                 out.size() % 2 == 0 ? raster::FillRule::NonZero : raster::FillRule::EvenOdd});
        }
        return out;
    }();
    return made;
}

void FillRandomPaths(benchmark::State& state) {
    const auto& paths = random_paths();
    raster::Pixmap target = must(raster::Pixmap::create(kWidth, kHeight));
    for (auto _ : state) {
        for (const auto& p : paths) raster::fill_path(target, p.path, p.paint, p.rule, {});
        benchmark::DoNotOptimize(target.data().data());
    }
    state.counters["paths_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPaths, benchmark::Counter::kIsRate);
}

// Neighbourhood, resampling and cell filters on 8-bit pixels of 2000 x 1500, on 1 and 8 threads.
void RasterFilter(benchmark::State& state) {
    constexpr std::uint32_t w = 2000, h = 1500;
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(std::size_t{w} * h * 4);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
        return b;
    }();
    raster::RasterFilterParams params;
    params.kind = static_cast<raster::RasterFilterKind>(state.range(0));
    params.p0 = 12;
    params.p1 = 30;
    tsr::parallel::ThreadCap cap(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        auto out = raster::filter_rgba8(bytes, w, h, params);
        benchmark::DoNotOptimize(out->data());
    }
    state.SetLabel(raster::raster_filter_label(params.kind));
    state.counters["filtered_pixels_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * w * h, benchmark::Counter::kIsRate);
}

BENCHMARK(RasterFilter)
    ->ArgsProduct({{static_cast<long>(raster::RasterFilterKind::GrowAlpha),
                    static_cast<long>(raster::RasterFilterKind::MotionBlur),
                    static_cast<long>(raster::RasterFilterKind::Emboss),
                    static_cast<long>(raster::RasterFilterKind::Pixelate),
                    static_cast<long>(raster::RasterFilterKind::Halftone),
                    static_cast<long>(raster::RasterFilterKind::Swirl)},
                   {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(CompositePool)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(CompositePixman)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(FillRandomPaths)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& a, const std::string& b) {
        auto x = reporter.rates.find(a), y = reporter.rates.find(b);
        if (x == reporter.rates.end() || y == reporter.rates.end() || y->second == 0) return 0.0;
        return x->second / y->second;
    };
    const std::string pixman = "CompositePixman/min_time:3.000/real_time";
    std::printf("composite ratio (pool 1 thread / pixman):  %.2f\n",
                ratio("CompositePool/1/min_time:3.000/real_time", pixman));
    std::printf("composite ratio (pool 8 threads / pixman): %.2f\n",
                ratio("CompositePool/8/min_time:3.000/real_time", pixman));
    benchmark::Shutdown();
    return 0;
}
