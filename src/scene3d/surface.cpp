#include "scene3d/surface.h"

#include "document/document.h"

namespace tsr::scene3d {

std::expected<render::ScenePixels, std::string> render_scene_surface(const Document& document, std::uint32_t width,
                                                                     std::uint32_t height,
                                                                     const SurfaceTransform& transform,
                                                                     double document_width, double document_height,
                                                                     double time, const render::KeepGoing& progress) {
    if (!document.motion.scene3d) {
        render::ScenePixels empty{width, height, {}};
        empty.pixels.assign(std::size_t{width} * height, {0, 0, 0, 0});
        return empty;
    }
    render::SceneView view;
    view.a = transform.sx;
    view.b = transform.ky;
    view.c = transform.kx;
    view.d = transform.sy;
    view.e = transform.tx;
    view.f = transform.ty;
    view.view_width = document_width;
    view.view_height = document_height;
    view.width = width;
    view.height = height;
    return render::render_scene(*document.motion.scene3d, view, progress, time);
}

}  // namespace tsr::scene3d
