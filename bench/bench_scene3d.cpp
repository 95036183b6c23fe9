// Software scene render: about 10,000 lit triangles at 1920 × 1080.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "scene3d/primitives.h"
#include "scene3d/render/render.h"
#include "scene3d/scene.h"

namespace {

tsr::Scene ten_thousand_triangles() {
    tsr::Scene scene;
    tsr::Material m;
    m.base_color = {0.8f, 0.5f, 0.3f, 1};
    m.metallic = 0.1f;
    m.roughness = 0.6f;
    tsr::scene3d::ShapeParams p;
    p.radius = 1;
    p.segments = 100;
    p.rings = 51;  // 2 × 100 × (51 − 1) = 10,000 triangles
    auto id = tsr::scene3d::add_model_object(scene, tsr::scene3d::primitive_model(tsr::scene3d::ShapeKind::Sphere, p, m),
                                             "Sphere");
    if (!id) throw std::runtime_error(id.error());
    return scene;
}

void BM_RenderSphere1080p(benchmark::State& state) {
    const tsr::Scene scene = ten_thousand_triangles();
    tsr::render::SceneView view;
    view.view_width = 1920;
    view.view_height = 1080;
    view.width = 1920;
    view.height = 1080;
    for (auto _ : state) {
        auto pixels = tsr::render::render_scene(scene, view, [] { return true; }, 0);
        if (!pixels) state.SkipWithError(pixels.error().c_str());
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(BM_RenderSphere1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
