#include "compositor/scene_pixels.h"

#include <algorithm>
#include <cmath>

#include "compositor/compositor.h"
#include "compositor/gray_preview.h"
#include "compositor/motion_scene.h"
#include "compositor/spot_inks.h"
#include "document/document.h"
#include "project/revision.h"
#include "raster/draw.h"

namespace tsr::compositor {

namespace {

constexpr std::uint64_t kScenePixelLimit = 16'000'000;

bool native_mask(const std::optional<Pixels>& mask) { return mask && mask->native.has_value(); }

std::expected<void, std::string> check_size(const Document& document, std::uint32_t w, std::uint32_t h) {
    const bool nested = document.motion.scene3d.has_value() || !document.motion.compositions.empty();
    if (nested && std::uint64_t{w} * h > kScenePixelLimit)
        return std::unexpected(std::string("ScenePixels: at most 16 million output pixels"));
    return {};
}

}  // namespace

void paint_export_background(raster::Pixmap& image, const Document& document, float scale) {
    if (document.transparent) return;
    if (document.artboards.empty()) {
        fill_device_rect(image, 0xFFFFFFFFu, 0, 0, static_cast<float>(image.width()), static_cast<float>(image.height()));
        return;
    }
    RenderView view{0, 0, scale};
    Document boards_only;
    boards_only.artboards = document.artboards;
    draw_page_backgrounds(image, boards_only, view);
}

namespace {

std::expected<raster::Pixmap, std::string> finish(const Document& document, raster::Pixmap image,
                                                  const raster::Transform& transform, bool animated, float time) {
    if (auto done = render_layer_stack(image, document, transform, {}, animated, time, {}); !done)
        return std::unexpected(done.error());
    CompositionBudget budget;
    if (auto done = render_compositions(image, document, transform, 0, {}, time, [] { return true; }, budget); !done)
        return std::unexpected(done.error());
    if (document.color_tag == ColorTag::Gray) gray_preview(image);
    channels::draw_spot_channels(image, document.saved_channels, transform);
    return image;
}

}  // namespace

std::expected<std::vector<const Document*>, std::string> collect_rgba8_scene(const Document& document) {
    auto scenes = project::collect_compositions(document);
    if (!scenes) return std::unexpected(std::move(scenes.error()));
    for (const Document* doc : *scenes) {
        bool refused = doc->color.depth != SampleDepth::U8 || doc->color.model != ColorModel::Rgb ||
                       !doc->color.icc_profile.empty();
        for (const Layer& layer : doc->layers) {
            if (refused) break;
            if (const auto* r = layer.kind.raster(); r && r->pixels.native) refused = true;
            if (native_mask(layer.mask)) refused = true;
            if (const auto* v = layer.kind.vector())
                for (const Shape& s : v->shapes) refused = refused || native_mask(s.mask);
        }
        if (refused) return std::unexpected(std::string(kPrecisionRefusal));
    }
    return scenes;
}

std::uint32_t clamp_export_scale(std::uint32_t scale) { return std::clamp<std::uint32_t>(scale, 1, 8); }

ExportSize export_size(const Document& document, std::uint32_t scale) {
    const float k = static_cast<float>(clamp_export_scale(scale));
    const auto side = [&](float extent) -> std::uint32_t {
        const float v = std::max(std::round(extent * k), 1.0f);
        if (!(v > 0)) return 0;  // NaN
        if (v >= 4294967296.0f) return 4294967295u;
        return static_cast<std::uint32_t>(v);
    };
    return {side(document.width), side(document.height)};
}

std::expected<raster::Pixmap, std::string> render_document_rgba8(const Document& document, std::uint32_t scale) {
    const std::uint32_t k = clamp_export_scale(scale);
    const ExportSize size = export_size(document, k);
    return render_scene_pixels(document, {static_cast<float>(k), size.width, size.height});
}

std::expected<raster::Pixmap, std::string> render_scene_pixels(const Document& document, const SceneRequest& request) {
    if (auto ok = collect_rgba8_scene(document); !ok) return std::unexpected(ok.error());
    if (auto ok = check_size(document, request.width, request.height); !ok) return std::unexpected(ok.error());
    auto image = raster::Pixmap::create(request.width, request.height);
    if (!image) return std::unexpected(std::string("could not allocate export pixmap"));
    paint_export_background(*image, document, request.scale);
    return finish(document, std::move(*image), {request.scale, 0, 0, request.scale, 0, 0}, false, 0);
}

std::expected<raster::Pixmap, std::string> render_frame_rgba8(const Document& document, bool transparent,
                                                              const FrameCancel& cancel, float scale, float time) {
    if (auto ok = document.validate_compositions(); !ok) return std::unexpected(ok.error());
    if (auto ok = collect_rgba8_scene(document); !ok) return std::unexpected(ok.error());
    if (cancel && !cancel()) return std::unexpected(std::string("Cancelled: render cancelled"));
    scale = std::isfinite(scale) ? std::clamp(scale, 0.1f, 8.0f) : 1.0f;
    if (!std::isfinite(time)) time = 0;
    const CompositionProgress progress = [&cancel] { return !cancel || cancel(); };
    auto states = sample_all_states(document, progress, time);
    if (!states) return std::unexpected(std::move(states.error()));
    const auto side = [scale](float v) {
        const double s = std::round(static_cast<double>(v) * scale);
        return static_cast<std::uint32_t>(std::clamp(std::isnan(s) ? 1.0 : s, 1.0, 4294967295.0));
    };
    const std::uint32_t w = side(document.width), h = side(document.height);
    if (auto ok = check_size(document, w, h); !ok) return std::unexpected(ok.error());
    auto image = raster::Pixmap::create(w, h);
    if (!image) return std::unexpected(std::string("could not allocate export pixmap"));
    if (!transparent) {
        fill_device_rect(*image, 0xFFFFFFFFu, 0, 0, static_cast<float>(w), static_cast<float>(h));
        paint_export_background(*image, document, scale);
    }
    const raster::Transform transform{scale, 0, 0, scale, 0, 0};
    if (auto done = render_layer_stack(*image, document, transform, {}, true, time, *states); !done)
        return std::unexpected(done.error());
    CompositionBudget budget;
    if (auto done = render_compositions(*image, document, transform, 0, *states, time, progress, budget); !done)
        return std::unexpected(done.error());
    if (cancel && !cancel()) return std::unexpected(std::string("Cancelled: render cancelled"));
    if (document.color_tag == ColorTag::Gray) gray_preview(*image);
    channels::draw_spot_channels(*image, document.saved_channels, transform);
    return std::move(*image);
}

}  // namespace tsr::compositor
