#pragma once
// Encoded images (PNG, JPEG, WebP, GIF, BMP, TIFF, recognised by content) as model textures:
// RGBA floats as encoded, wrap (Repeat, Repeat).
#include <cstdint>
#include <expected>
#include <span>

#include "document/scene_records.h"
#include "scene3d/model/import_error.h"

namespace tsr::scene3d {

std::expected<Texture, ModelImportError> decode_texture(std::span<const std::uint8_t> bytes);

}  // namespace tsr::scene3d
