#include <benchmark/benchmark.h>

#include <string>

#include "text/composer/compose.h"
#include "text/composer/shaping.h"
#include "typography/font_registry.h"

namespace {

const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kParagraph =
    "Typography is the craft of arranging type to make written language legible, readable and "
    "appealing when displayed. The arrangement of type involves selecting typefaces, point sizes, "
    "line lengths, line spacing, and letter spacing, and adjusting the space between pairs of letters.";

tsr::TypeRun paragraph_text() {
    tsr::TypeRun t;
    t.font = kFont;
    t.content = kParagraph;
    t.px = 16;
    return t;
}

// One line of about sixty characters in one font.
void BM_ShapeLine(benchmark::State& state) {
    const tsr::TypeRun t = paragraph_text();
    auto face = tsr::text::face_with_variations(tsr::text::cached_font_file(kFont), {});
    const std::string line = kParagraph.substr(0, 60);
    for (auto _ : state) benchmark::DoNotOptimize(tsr::composer::shape_line(t, &*face, line, 0, false));
    state.SetItemsProcessed(state.iterations() * 60);
}
BENCHMARK(BM_ShapeLine);

// The same line in three font runs.
void BM_ShapeMixedLine(benchmark::State& state) {
    tsr::TypeRun t = paragraph_text();
    tsr::CharSpan bigger;
    bigger.start = 20;
    bigger.end = 40;
    bigger.px = 20;
    t.spans = {bigger};
    auto face = tsr::text::face_with_variations(tsr::text::cached_font_file(kFont), {});
    const std::string line = kParagraph.substr(0, 60);
    for (auto _ : state) benchmark::DoNotOptimize(tsr::composer::shape_line(t, &*face, line, 0, false));
    state.SetItemsProcessed(state.iterations() * 60);
}
BENCHMARK(BM_ShapeMixedLine);

// Breaking the whole paragraph into lines of 300 px, hyphenated.
void BM_BreakParagraph(benchmark::State& state) {
    const tsr::TypeRun t = paragraph_text();
    auto face = tsr::text::face_with_variations(tsr::text::cached_font_file(kFont), {});
    tsr::ParagraphStyle p;
    p.hyphenate = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(tsr::composer::break_lines(t, kParagraph, 0, p, &*face, 300));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kParagraph.size()));
}
BENCHMARK(BM_BreakParagraph)->Arg(0)->Arg(1);

// A 280-character paragraph composed into justified lines of 300 px. The origin moves each
// time, so every composition misses the memo and is built afresh.
tsr::TypeRun composed_paragraph() {
    tsr::TypeRun t = paragraph_text();
    t.content = kParagraph + " ";
    t.wrap_width = 300;
    t.align = tsr::TextAlign{tsr::text_align::Justify{}};
    return t;
}

void BM_ComposeParagraph(benchmark::State& state) {
    tsr::TypeRun t = composed_paragraph();
    float x = 0;
    for (auto _ : state) {
        t.origin.x = x += 1;
        benchmark::DoNotOptimize(tsr::composer::compose_text(t));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.content.size()));
}
BENCHMARK(BM_ComposeParagraph);

// The same paragraph again: a memo lookup (one serialisation and one hash).
void BM_ComposeParagraphFromMemo(benchmark::State& state) {
    const tsr::TypeRun t = composed_paragraph();
    tsr::composer::compose_text(t);
    for (auto _ : state) benchmark::DoNotOptimize(tsr::composer::compose_text(t));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.content.size()));
}
BENCHMARK(BM_ComposeParagraphFromMemo);

}  // namespace

BENCHMARK_MAIN();
