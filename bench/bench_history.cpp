// Applying 10,000 edits to a document of 1,000 layers through the undo history, then undoing
// them all. The history keeps edits, not documents, so each step costs what its edit costs.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "document/history.h"

namespace {

using namespace tsr;
using E = DocumentEdit;

constexpr int kLayers = 1000;
constexpr int kEdits = 10000;

Document make_document() {
    Document doc = Document::create("Bench", false, 1, false, 1920, 1080, 72, false);
    doc.layers.clear();
    for (int i = 0; i < kLayers; ++i) {
        if (i % 10 == 9) {
            doc.layers.push_back(*Layer::new_blank_raster("Photo " + std::to_string(i), 16, 16));
            continue;
        }
        Layer layer = Layer::with_name("Layer " + std::to_string(i));
        LayerKind::Vector shapes;
        for (int k = 0; k < 3; ++k)
            shapes.shapes.push_back(Shape::create(Geom{geom::Rect{{float(k), float(i)}, {20, 10}, 0}}, Style{}));
        layer.kind.v = std::move(shapes);
        doc.layers.push_back(std::move(layer));
    }
    return doc;
}

// A mix of what panels and layer commands send, each built against the document as the
// edits before it left it.
std::vector<E> make_edits(Document doc) {
    std::mt19937_64 rng(7);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::vector<E> edits;
    edits.reserve(kEdits);
    while (edits.size() < kEdits) {
        const std::size_t i = below(doc.layers.size());
        const Layer& layer = doc.layers[i];
        const auto* vec = layer.kind.vector();
        E edit;
        switch (below(6)) {
        case 0:
            edit = E::SetLayerProperties{i, {layer.name, layer.opacity, layer.visible, layer.locked, layer.blend},
                                         {layer.name, float(below(100)) / 100, !layer.visible, layer.locked, layer.blend}};
            break;
        case 1:
            edit = E::MoveLayer{i, below(doc.layers.size())};
            break;
        case 2:
            if (!vec || vec->shapes.empty()) continue;
            edit = E::SetShapeOpacity{i, vec->shapes[0].id, vec->shapes[0].opacity, float(below(100)) / 100};
            break;
        case 3: {
            if (!vec || vec->shapes.empty()) continue;
            Style style = vec->shapes.back().style;
            style.fill.v = Rgba{std::uint8_t(below(256)), 0, 0, 255};
            edit = E::SetShapeStyle{i, vec->shapes.back().id, vec->shapes.back().style, style};
            break;
        }
        case 4: {
            Layer fresh = Layer::with_name("New");
            edit = E::Batch{{E::InsertLayer{fresh, doc.layers.size()}, E::MoveLayer{doc.layers.size(), i}}};
            break;
        }
        default: {
            FilterStack filters = layer.filters;
            filters.items.push_back(Fx{Fx::Blur{2}});
            edit = E::SetLayerFilters{i, layer.filters, filters};
            break;
        }
        }
        doc.apply_edit(edit);
        edits.push_back(std::move(edit));
    }
    return edits;
}

void BM_ApplyAndUndo(benchmark::State& state) {
    const Document start = make_document();
    const std::vector<E> edits = make_edits(start);
    for (auto _ : state) {
        state.PauseTiming();
        Document doc = start;
        std::vector<E> batch = edits;
        History history;
        history.unlimited = true;  // keep every step so that all of them can be undone
        state.ResumeTiming();

        for (E& edit : batch) history.apply(doc, std::move(edit));
        while (auto step = history.undo_step()) doc.apply_edit(step->edit);
        benchmark::DoNotOptimize(doc.layers.data());

        state.PauseTiming();
        if (!(doc == start)) state.SkipWithError("undo did not restore the document");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEdits * 2);
}
BENCHMARK(BM_ApplyAndUndo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
