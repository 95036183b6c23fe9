// The native float compositor on a 4000 × 3000 document of ten raster layers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "deep_color/composite.h"

namespace {

using namespace tsr;

composite::FloatDocument make_document() {
    composite::FloatDocument doc;
    doc.width = 4000;
    doc.height = 3000;
    doc.color.depth = deep_color::SampleDepth::F32;
    const std::uint32_t w = 1000, h = 750;
    for (std::uint64_t k = 0; k < 10; ++k) {
        std::vector<float> samples(std::size_t{w} * h * 4);
        for (std::size_t i = 0; i < samples.size(); i += 4) {
            samples[i] = static_cast<float>((i / 4 + k * 97) % w) / w;
            samples[i + 1] = static_cast<float>(k) / 10.0f;
            samples[i + 2] = static_cast<float>((i / 4) / w) / h;
            samples[i + 3] = 0.5f + 0.05f * static_cast<float>(k);
        }
        auto raster = deep_color::from_float_rgba(
            w, h, deep_color::SampleDepth::F32,
            *deep_color::FloatStorage::from_vec(std::move(samples)));
        composite::FloatLayer layer;
        layer.id = k + 1;
        layer.pixels = std::move(*raster);
        layer.content_transform = composite::Affine{4, 0, 0, 4, 0, 0};
        layer.blend = static_cast<composite::BlendMode>(k % 12);
        layer.opacity = 0.8f;
        doc.layers.push_back(std::move(layer));
    }
    return doc;
}

void BM_FloatCompositor_4000x3000_10Layers(benchmark::State& state) {
    const composite::FloatDocument doc = make_document();
    for (auto _ : state) {
        auto result = deep_color::render_native_float(doc, 1, nullptr);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(result->data.values().data());
    }
    state.SetItemsProcessed(state.iterations() * 4000 * 3000);
}
BENCHMARK(BM_FloatCompositor_4000x3000_10Layers)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
