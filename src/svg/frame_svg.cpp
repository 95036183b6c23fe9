#include "document/document.h"
#include "layout_export/isolated_frame.h"
#include "svg/scene.h"

namespace tsr::svg {

std::expected<std::string, std::string> frame_svg_markup(const Document& document, std::size_t layer_index,
                                                         std::uint64_t frame_id) {
    auto isolated = layout_export::isolated_frame_document(document, layer_index, frame_id);
    if (!isolated) return std::unexpected(std::move(isolated.error()));
    auto scene = write_scene_svg(*isolated, {.animate = false, .outline_text = true, .prepare_text = false});
    if (!scene) return std::unexpected(std::move(scene.error()));
    return std::move(scene->svg);
}

}  // namespace tsr::svg
