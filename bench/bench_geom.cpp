#include <benchmark/benchmark.h>

#include <cmath>

#include "geom/geom.h"

namespace {

// A closed zig-zag ring of curved and straight nodes, so both flattening paths are taken.
tsr::Geom big_path(float radius) {
    constexpr int kAnchors = 100000;
    tsr::geom::Path path;
    path.closed = true;
    path.anchors.reserve(kAnchors);
    for (int i = 0; i < kAnchors; ++i) {
        const float a = 6.2831855f * static_cast<float>(i) / kAnchors;
        const float r = i % 2 == 0 ? 5000.0f : 4900.0f;
        tsr::Anchor an;
        an.pt = {r * std::cos(a), r * std::sin(a)};
        if (i % 3 == 0) {
            an.h_in = {-20.0f * std::sin(a), 20.0f * std::cos(a)};
            an.h_out = {20.0f * std::sin(a), -20.0f * std::cos(a)};
        }
        an.radius = radius;
        path.anchors.push_back(an);
    }
    return tsr::Geom{std::move(path)};
}

void BM_PathBounds(benchmark::State& state) {
    const tsr::Geom g = big_path(static_cast<float>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(g.bounds());
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PathBounds)->Arg(0)->Arg(4)->ArgName("radius")->Unit(benchmark::kMillisecond);

void BM_PathFlatten(benchmark::State& state) {
    const tsr::Geom g = big_path(static_cast<float>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(g.flatten(32));
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PathFlatten)->Arg(0)->Arg(4)->ArgName("radius")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
