#pragma once
// A document's 3D scene rendered for the compositor: a linear-light premultiplied float RGBA
// surface of the target's size, placed by the document-to-target transform.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "scene3d/render/render.h"

namespace tsr {
struct Document;
}

namespace tsr::scene3d {

// Document point (x, y) lands on target (sx·x + kx·y + tx, ky·x + sy·y + ty).
struct SurfaceTransform {
    double sx = 1, kx = 0, ky = 0, sy = 1, tx = 0, ty = 0;
};

// Fails with the renderer's text; a document without a scene gives a transparent surface.
std::expected<render::ScenePixels, std::string> render_scene_surface(const Document& document, std::uint32_t width,
                                                                     std::uint32_t height,
                                                                     const SurfaceTransform& transform,
                                                                     double document_width, double document_height,
                                                                     double time, const render::KeepGoing& progress);

}  // namespace tsr::scene3d
