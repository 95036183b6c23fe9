#pragma once
// glTF 2.0 models, JSON and GLB, with KHR_materials_unlit, KHR_materials_emissive_strength and
// KHR_lights_punctual. Two passes: checks that decode nothing, then conversion under budgets.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "document/scene_records.h"
#include "scene3d/model/import_error.h"

namespace tsr::gltf {

// Files the document names by relative URI: the bytes, or nothing.
using Resolver = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)>;

std::expected<Model, ModelImportError> read_gltf(std::span<const std::uint8_t> bytes, const Resolver& resolver);

struct GlbChunks {
    std::span<const std::uint8_t> json;
    std::optional<std::span<const std::uint8_t>> bin;
};
std::expected<GlbChunks, ModelImportError> read_glb_container(std::span<const std::uint8_t> bytes);

// A data URI's payload, or an external file's bytes through the resolver.
std::expected<std::vector<std::uint8_t>, ModelImportError> load_uri(std::string_view uri, const Resolver& resolver);

}  // namespace tsr::gltf
