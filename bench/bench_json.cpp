// Reading and writing a large document of typed records through the record engine,
// side by side with RapidJSON parsing the same text into its DOM (full precision) and
// writing it back. Prints the engine/RapidJSON throughput ratios at the end.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "document/schema/schema.h"

namespace bench {
namespace schema = tsr::schema;

struct Point {
    float x = 0, y = 0;
};
const schema::RecordDesc& describe(schema::tag<Point>) {
    static const schema::Record r{"Point", schema::field<&Point::x>("x"), schema::field<&Point::y>("y")};
    return r.desc;
}

struct Stroke {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    float width = 1;
    std::optional<std::array<float, 2>> dash;
};
const schema::RecordDesc& describe(schema::tag<Stroke>) {
    static const schema::Record r{"Stroke", schema::field<&Stroke::r>("r"), schema::field<&Stroke::g>("g"),
                                  schema::field<&Stroke::b>("b"), schema::field<&Stroke::a>("a"),
                                  schema::field<&Stroke::width>("width"), schema::field<&Stroke::dash>("dash")};
    return r.desc;
}

struct Shape {
    std::uint64_t id = 0;
    std::string name;
    float rotation = 0;
    double opacity = 1;
    std::int32_t z = 0;
    bool visible = true;
    std::vector<Point> points;
    std::optional<Stroke> stroke;
    std::vector<std::string> tags;
};
const schema::RecordDesc& describe(schema::tag<Shape>) {
    static const schema::Record r{"Shape",
                                  schema::field<&Shape::id>("id"),
                                  schema::field<&Shape::name>("name"),
                                  schema::field<&Shape::rotation>("rotation"),
                                  schema::field<&Shape::opacity>("opacity"),
                                  schema::field<&Shape::z>("z"),
                                  schema::field<&Shape::visible>("visible"),
                                  schema::field<&Shape::points>("points"),
                                  schema::field<&Shape::stroke, schema::omit_none>("stroke"),
                                  schema::field<&Shape::tags, schema::dflt>("tags")};
    return r.desc;
}

struct Doc {
    std::uint32_t version = 1;
    std::vector<Shape> shapes;
};
const schema::RecordDesc& describe(schema::tag<Doc>) {
    static const schema::Record r{"Doc", schema::field<&Doc::version>("version"), schema::field<&Doc::shapes>("shapes")};
    return r.desc;
}

const Doc& sample_doc() {
    static const Doc doc = [] {
        Doc d;
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<float> f(-2000.0f, 2000.0f);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < 120000; ++i) {
            Shape s;
            s.id = rng() >> 11;
            s.name = "Shape \"" + std::to_string(i) + "\" layer\tnine";
            s.rotation = f(rng) / 1000.0f;
            s.opacity = u(rng);
            s.z = static_cast<std::int32_t>(rng() % 2000) - 1000;
            s.visible = (i % 3) != 0;
            int n = 12 + static_cast<int>(rng() % 24);
            for (int k = 0; k < n; ++k) s.points.push_back({f(rng), f(rng)});
            if (i % 2) s.stroke = Stroke{12, 34, 56, 255, 2.5f, std::array<float, 2>{4, 2}};
            s.tags = {"alpha", "beta"};
            d.shapes.push_back(std::move(s));
        }
        return d;
    }();
    return doc;
}

const std::string& sample_text() {
    static const std::string text = schema::to_text(sample_doc());
    return text;
}

void EngineRead(benchmark::State& state) {
    const std::string& text = sample_text();
    for (auto _ : state) {
        auto doc = schema::from_text<Doc>(text);
        if (!doc) state.SkipWithError(doc.error().c_str());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void RapidJsonRead(benchmark::State& state) {
    const std::string& text = sample_text();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("parse error");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void EngineWrite(benchmark::State& state) {
    const Doc& doc = sample_doc();
    std::size_t n = 0;
    for (auto _ : state) {
        std::string out = schema::to_text(doc);
        n = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void RapidJsonWrite(benchmark::State& state) {
    const std::string& text = sample_text();
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    std::size_t n = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        d.Accept(w);
        n = buf.GetSize();
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

BENCHMARK(EngineRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RapidJsonRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(EngineWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RapidJsonWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Collects the throughputs so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) rates[r.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("document: %.1f MB of JSON text\n", bench::sample_text().size() / 1e6);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        auto x = reporter.rates.find(a), y = reporter.rates.find(b);
        if (x == reporter.rates.end() || y == reporter.rates.end() || y->second == 0) return 0.0;
        return x->second / y->second;
    };
    std::printf("read ratio (engine / RapidJSON):  %.2f\n", ratio("EngineRead", "RapidJsonRead"));
    std::printf("write ratio (engine / RapidJSON): %.2f\n", ratio("EngineWrite", "RapidJsonWrite"));
    benchmark::Shutdown();
    return 0;
}
