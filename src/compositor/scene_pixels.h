#pragma once
// The whole document as one premultiplied RGBA8 image, for exports and channel reads.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "raster/pixmap.h"
#include "resources/leased_output.h"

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

// The document and its nested compositions, depth first; refuses a tree that an 8-bit image would
// lose precision of, or one deeper or larger than the composition limits.
std::expected<std::vector<const Document*>, std::string> collect_rgba8_scene(const Document& document);

// 0 means 1; values above 8 mean 8.
std::uint32_t clamp_export_scale(std::uint32_t scale);
struct ExportSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ExportSize&, const ExportSize&) = default;
};
// The document's size at a clamped export scale, at least 1 x 1 unless it saturates to 0.
ExportSize export_size(const Document& document, std::uint32_t scale);
// The scene at the export size of the clamped scale.
std::expected<raster::Pixmap, std::string> render_document_rgba8(const Document& document, std::uint32_t scale);
// The scene at the clamped scale over white, as a baseline JPEG file at quality max(quality, 1)
// (at most 100). Bytes come back only for a complete file.
std::expected<resources::LeasedOutput, std::string> render_jpeg(const Document& document, std::uint32_t scale,
                                                                std::uint8_t quality);
// The white page under an export: nothing for a transparent document, the artboards when there are
// any, else the whole target.
void paint_export_background(raster::Pixmap& target, const Document& document, float scale);

std::expected<raster::Pixmap, std::string> render_scene_pixels(const Document& document, const SceneRequest& request);

// True while the job may go on.
using FrameCancel = std::function<bool()>;
std::expected<raster::Pixmap, std::string> render_frame_rgba8(const Document& document, bool transparent,
                                                              const FrameCancel& cancel, float scale, float time);

}  // namespace tsr::compositor
