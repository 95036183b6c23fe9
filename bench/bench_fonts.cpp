#include <benchmark/benchmark.h>

#include <string>

#include "text/type_run.h"
#include "typography/font_discovery.h"
#include "typography/glyph_metrics.h"
#include "typography/run_face.h"

namespace {

const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

tsr::TypeRun run_in_font() {
    tsr::TypeRun run;
    run.font = kFont;
    return run;
}

// Opening the face and outlining one glyph, as every uncached request does.
void BM_GlyphOutlineUncached(benchmark::State& state) {
    std::uint16_t glyph = 36;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tsr::text::glyph_outline_in(kFont, {}, 24, glyph));
        glyph = static_cast<std::uint16_t>(36 + (glyph + 1) % 64);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlyphOutlineUncached);

// A shared outline and silhouette from the process-wide tables.
void BM_GlyphOutlineCached(benchmark::State& state) {
    const tsr::TypeRun run = run_in_font();
    for (std::uint16_t g = 36; g < 100; ++g) tsr::metrics::glyph_silhouette(run, g);
    std::uint16_t glyph = 36;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tsr::metrics::glyph_outline(run, glyph));
        benchmark::DoNotOptimize(tsr::metrics::glyph_silhouette(run, glyph));
        glyph = static_cast<std::uint16_t>(36 + (glyph + 1) % 64);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlyphOutlineCached);

// Reading a font file whole and labelling it from its name table, once per discovered font.
void BM_FontLabelFromFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tsr::text::font_label_from_file(kFont));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FontLabelFromFile);

}  // namespace

BENCHMARK_MAIN();
