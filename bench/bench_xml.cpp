// Parsing a generated 50 MB SVG-like document (groups, paths with long attribute values,
// text with references, comments) into the read-only tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "xml/xml.h"

namespace {

const std::string& svg_text() {
    static const std::string text = [] {
        constexpr std::size_t target = 50u << 20;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> coord(0, 1000);
        std::string s;
        s.reserve(target + (1 << 20));
        s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n"
             "     xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"1000\" height=\"1000\">\n";
        char buf[64];
        for (int layer = 0; s.size() < target; ++layer) {
            s += "  <g id=\"layer" + std::to_string(layer) + "\" inkscape:label=\"Layer " + std::to_string(layer) +
                 "\" inkscape:groupmode=\"layer\">\n";
            s += "    <!-- layer " + std::to_string(layer) + " -->\n";
            for (int i = 0; i < 40; ++i) {
                s += "    <path id=\"p" + std::to_string(layer) + "_" + std::to_string(i) + "\" d=\"M";
                for (int k = 0; k < 12; ++k) {
                    std::snprintf(buf, sizeof buf, " %.2f,%.2f", coord(rng), coord(rng));
                    s += buf;
                    if (k == 0) s += " C";
                }
                s += " Z\" fill=\"#3a7bd5\" stroke=\"#000000\" stroke-width=\"1.5\" style=\"opacity:0.8;fill-rule:evenodd\"/>\n";
            }
            s += "    <text x=\"10\" y=\"20\" xml:space=\"preserve\">Caption &amp; notes for layer " +
                 std::to_string(layer) + " &#x2014; <tspan font-weight=\"bold\">bold part</tspan> and more</text>\n";
            s += "    <use xlink:href=\"#p" + std::to_string(layer) + "_0\" x=\"5\" y=\"5\"/>\n  </g>\n";
        }
        s += "</svg>\n";
        return s;
    }();
    return text;
}

void BM_ParseSvgLike(benchmark::State& state) {
    const std::string& text = svg_text();
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto doc = tsr::xml::Document::parse(text);
        if (!doc) {
            state.SkipWithError(doc.error().message.c_str());
            break;
        }
        nodes = doc->node_count();
        benchmark::DoNotOptimize(nodes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_ParseSvgLike)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
