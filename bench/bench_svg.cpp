// Writing the SVG of a 10,000-shape document, and parsing and rendering that SVG at
// 4000 x 3000, beside rsvg-convert on the same file when it is installed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "document/document.h"
#include "svg/markup.h"
#include "svg/render.h"
#include "svg/scene.h"

extern char** environ;

namespace {

using namespace tsr;

Document big_document() {
    Document d;
    d.width = 4000;
    d.height = 3000;
    std::vector<Shape> shapes;
    for (std::uint64_t i = 0; i < 10000; ++i) {
        Shape s;
        s.id = 1000 + i;
        s.name = "Shape " + std::to_string(i);
        const float x = static_cast<float>(i % 100) * 40, y = static_cast<float>(i / 100) * 30;
        const auto c = static_cast<std::uint8_t>(i * 37);
        switch (i % 4) {
            case 0: s.geom = Geom{geom::Rect{{x, y}, {36, 26}, 0}}; break;
            case 1: s.geom = Geom{geom::Ellipse{{x + 18, y + 13}, {18, 13}}}; break;
            case 2: s.geom = Geom{geom::Path{{{{x, y}}, {{x + 36, y + 4}, {-10, 0}, {}}, {{x + 18, y + 26}}}, true}}; break;
            default: s.geom = Geom{geom::Rect{{x, y}, {36, 26}, 6}}; break;
        }
        s.style.fill.v = Rgba{c, static_cast<std::uint8_t>(255 - c), 128, 255};
        if (i % 3 == 0) {
            s.style.stroke = Stroke{};
            s.style.stroke->width = 1.5f;
            s.style.stroke->color = {0, 0, 0, 255};
        }
        shapes.push_back(std::move(s));
    }
    Layer l;
    l.id = 1;
    l.name = "Shapes";
    l.kind.v = layer_kind::Vector{std::move(shapes)};
    d.layers.push_back(std::move(l));
    return d;
}

const Document& document() {
    static const Document d = big_document();
    return d;
}

const std::string& markup() {
    static const std::string s = *svg::exchange_svg(document());
    return s;
}

void BM_WriteSceneSvg(benchmark::State& state) {
    for (auto _ : state) {
        auto r = svg::exchange_svg(document());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * markup().size()));
}
BENCHMARK(BM_WriteSceneSvg)->Unit(benchmark::kMillisecond);

// The scene parsed and drawn at 4000 x 3000; none, with the run marked failed, when a step fails.
std::optional<raster::Pixmap> parse_and_render(benchmark::State& state) {
    auto tree = svg::parse_tree(markup(), svg::parse_options());
    auto pm = raster::Pixmap::create(4000, 3000);
    if (!tree || !pm) {
        state.SkipWithError("parse or allocation failed");
        return std::nullopt;
    }
    svg::render_tree(**tree, {}, *pm);
    return std::move(*pm);
}

void BM_ParseAndRender(benchmark::State& state) {
    for (auto _ : state) {
        auto pm = parse_and_render(state);
        if (!pm) return;
        benchmark::DoNotOptimize(pm->data().data());
    }
}
BENCHMARK(BM_ParseAndRender)->Unit(benchmark::kMillisecond);

// 400 shapes of which every other one carries a composed drop shadow and the rest a blur, at 1000 x 800:
// the writer's filter text and the renderer's filter primitives.
Document effects_document() {
    Document d;
    d.width = 1000;
    d.height = 800;
    std::vector<Shape> shapes;
    for (std::uint64_t i = 0; i < 400; ++i) {
        Shape s;
        s.id = 20000 + i;
        const float x = static_cast<float>(i % 20) * 50, y = static_cast<float>(i / 20) * 40;
        s.geom = Geom{geom::Rect{{x + 8, y + 8}, {30, 22}, 4}};
        s.style.fill.v = Rgba{static_cast<std::uint8_t>(i * 13), 90, 200, 255};
        if (i % 2 == 0) {
            Fx::Shadow shadow;
            shadow.dx = 3, shadow.dy = 3, shadow.blur = 2.5f, shadow.color = {0, 0, 0, 160};
            s.filters.items = {Fx{shadow}};
        } else {
            s.filters.items = {Fx{Fx::Blur{1.5f}}, Fx{Fx::Saturate{0.5f}}};
        }
        shapes.push_back(std::move(s));
    }
    Layer l;
    l.id = 2;
    l.name = "Effects";
    l.kind.v = layer_kind::Vector{std::move(shapes)};
    d.layers.push_back(std::move(l));
    return d;
}

const Document& effects() {
    static const Document d = effects_document();
    return d;
}

void BM_WriteEffectsSvg(benchmark::State& state) {
    for (auto _ : state) {
        auto r = svg::exchange_svg(effects());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_WriteEffectsSvg)->Unit(benchmark::kMillisecond);

void BM_RenderEffectsSvg(benchmark::State& state) {
    static const std::string text = *svg::exchange_svg(effects());
    for (auto _ : state) {
        auto tree = svg::parse_tree(text, svg::parse_options());
        auto pm = raster::Pixmap::create(1000, 800);
        if (!tree || !pm) {
            state.SkipWithError("parse or allocation failed");
            return;
        }
        svg::render_tree(**tree, {}, *pm);
        benchmark::DoNotOptimize(pm->data().data());
    }
}
BENCHMARK(BM_RenderEffectsSvg)->Unit(benchmark::kMillisecond)->Iterations(3);

// Like for like with the reference, which also writes a PNG file: render, then encode.
void BM_ParseRenderEncodePng(benchmark::State& state) {
    for (auto _ : state) {
        auto pm = parse_and_render(state);
        if (!pm) return;
        std::vector<std::uint8_t> straight(pm->data().begin(), pm->data().end());
        for (std::size_t i = 0; i < straight.size(); i += 4)
            if (const unsigned a = straight[i + 3]; a && a < 255)
                for (int k = 0; k < 3; ++k) straight[i + k] = static_cast<std::uint8_t>(std::min(255u, (straight[i + k] * 255 + a / 2) / a));
        auto png = svg::encode_png_rgba(4000, 3000, straight);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_ParseRenderEncodePng)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference: rsvg-convert on the same file, run as a subprocess with an argv array.
void BM_RsvgConvert(benchmark::State& state) {
    if (::access("/usr/bin/rsvg-convert", X_OK) != 0) {
        state.SkipWithError("rsvg-convert is not installed");
        return;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("tsr-bench-svg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "scene.svg").string(), out = (dir / "scene.png").string();
    std::ofstream(in, std::ios::binary) << markup();
    std::vector<std::string> args{"rsvg-convert", "-f", "png", "-o", out, in};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, "/usr/bin/rsvg-convert", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("rsvg-convert did not start");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("rsvg-convert failed");
            break;
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RsvgConvert)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
