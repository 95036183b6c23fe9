// Encoding and decoding whole documents through the record engine: one with 10,000 shapes of
// mixed kinds and styles, and one with a 4000 × 3000 raster layer.
#include <benchmark/benchmark.h>

#include <string>

#include "document/records_schema.h"
#include "document/stored_forms.h"

namespace {

using namespace tsr;

Document shapes_document() {
    Document doc;
    doc.name = "Shapes";
    doc.width = 1920;
    doc.height = 1080;
    doc.dpi = 72;
    Layer layer;
    layer.id = 1;
    layer.name = "Vector";
    LayerKind::Vector v;
    for (int i = 0; i < 10'000; ++i) {
        const float f = static_cast<float>(i);
        Shape s;
        s.id = 100 + i;
        s.name = "Shape " + std::to_string(i);
        switch (i % 5) {
            case 0: s.geom = Geom{geom::Rect{{f, f * 0.5f}, {40, 20}, 2}}; break;
            case 1: s.geom = Geom{geom::Ellipse{{f, 3}, {10, 12.5f}}}; break;
            case 2: s.geom = Geom{geom::Star{{f, 1}, {9, 9}, 0.5f, 5}}; break;
            case 3: {
                geom::Path p;
                for (int k = 0; k < 6; ++k) p.anchors.push_back(Anchor{{f + k, f - k}, {0.5f, 0.25f}, {-0.5f, 0}, 0});
                p.closed = true;
                s.geom = Geom{std::move(p)};
                break;
            }
            default: s.geom = Geom{geom::Line{{0, f}, {f, 0}}};
        }
        switch (i % 3) {
            case 0: s.style.fill = Fill{Rgba{static_cast<std::uint8_t>(i), 20, 30, 255}}; break;
            case 1: s.style.fill = Fill{Fill::Linear{{0, 0}, {1, 1}, Rgba{255, 0, 0, 255}, Rgba{0, 0, 255, 128}}}; break;
            default: {
                Gradient g;
                g.kind = GradientKind::Radial;
                g.stops = {GradientStop{0, Rgba{1, 2, 3, 255}}, GradientStop{1, Rgba{4, 5, 6, 0}}};
                s.style.fill = Fill{std::move(g)};
            }
        }
        if (i % 4 == 0) {
            Stroke st;
            st.color = Rgba{0, 0, 0, 255};
            st.width = 1.5f;
            st.dash = std::array<float, 2>{4, 2};
            s.style.stroke = st;
        }
        if (i % 7 == 0) s.filters.items.push_back(Fx{fx::Shadow{BlendMode::Multiply, 0.5f, true, 0, 2, 2, 4, {}}});
        s.opacity = 0.9f;
        v.shapes.push_back(std::move(s));
    }
    layer.kind = LayerKind{std::move(v)};
    doc.layers.push_back(std::move(layer));
    return doc;
}

Document raster_document() {
    Document doc;
    doc.name = "Raster";
    doc.width = 4000;
    doc.height = 3000;
    doc.dpi = 300;
    Layer layer;
    layer.id = 1;
    layer.name = "Photo";
    std::vector<std::uint8_t> rgba(std::size_t{4000} * 3000 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    LayerKind::Raster r;
    r.pixels = *Pixels::from_rgba_bytes(4000, 3000, *PixelBuffer::from_vec(std::move(rgba)));
    layer.kind = LayerKind{std::move(r)};
    doc.layers.push_back(std::move(layer));
    return doc;
}

void encode(benchmark::State& state, const Document& doc) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = schema::to_text(doc);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void decode(benchmark::State& state, const Document& doc) {
    const std::string text = schema::to_text(doc);
    for (auto _ : state) {
        auto back = schema::from_text<Document>(text);
        if (!back) state.SkipWithError(back.error().c_str());
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}

void BM_EncodeShapes(benchmark::State& state) {
    static const Document doc = shapes_document();
    encode(state, doc);
}
void BM_DecodeShapes(benchmark::State& state) {
    static const Document doc = shapes_document();
    decode(state, doc);
}
void BM_EncodeRaster(benchmark::State& state) {
    static const Document doc = raster_document();
    encode(state, doc);
}
void BM_DecodeRaster(benchmark::State& state) {
    static const Document doc = raster_document();
    decode(state, doc);
}

// The native save packs raster pixels as base64 PNG text before encoding; opening unpacks it.
void BM_PackRaster(benchmark::State& state) {
    static const Document doc = raster_document();
    const Pixels& px = std::get<LayerKind::Raster>(doc.layers[0].kind.v).pixels;
    for (auto _ : state) {
        auto text = document::pack_pixels(px);
        if (!text) state.SkipWithError(text.error().c_str());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(px.rgba.size()) * state.iterations());
}
void BM_UnpackRaster(benchmark::State& state) {
    static const Document doc = raster_document();
    const Pixels& px = std::get<LayerKind::Raster>(doc.layers[0].kind.v).pixels;
    const std::string text = *document::pack_pixels(px);
    for (auto _ : state) {
        Pixels loaded;
        loaded.width = px.width;
        loaded.height = px.height;
        loaded.rgba = *PixelBuffer::copy_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        if (auto r = document::unpack_pixels(loaded); !r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(px.rgba.size()) * state.iterations());
}

BENCHMARK(BM_EncodeShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackRaster)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
