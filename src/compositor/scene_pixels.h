#pragma once
// The whole document as one premultiplied RGBA8 image, for exports and channel reads.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "raster/pixmap.h"

namespace tsr {
struct Document;
}

namespace tsr::compositor {

struct SceneRequest {
    float scale = 1;  // pixels per document unit
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr const char* kPrecisionRefusal =
    "This RGBA8 renderer cannot preserve native pixel or mask precision. Use the float compositor, PSD or TIFF, "
    "or convert an explicit document copy to 8-bit.";

// Refuses documents whose native pixel or mask precision an 8-bit image would lose.
std::expected<void, std::string> collect_rgba8_scene(const Document& document);

std::expected<raster::Pixmap, std::string> render_scene_pixels(const Document& document, const SceneRequest& request);

// True while the job may go on.
using FrameCancel = std::function<bool()>;
std::expected<raster::Pixmap, std::string> render_frame_rgba8(const Document& document, bool transparent,
                                                              const FrameCancel& cancel, float scale, float time);

}  // namespace tsr::compositor
