#pragma once
// Surfaces and images an imported model carries: materials with their texture references,
// and decoded textures.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/name_tables.h"

namespace tsr {

// A texture by its position in the same model's `textures` list, with the UV set it reads.
struct TexRef {
    std::uint64_t texture = 0;
    std::uint32_t uv_set = 0;
    friend bool operator==(const TexRef&, const TexRef&) = default;
};

struct Material {
    std::string name;
    std::array<float, 4> base_color{1, 1, 1, 1};
    std::optional<TexRef> base_color_tex;
    float metallic = 1;
    float roughness = 1;
    std::optional<TexRef> metallic_roughness_tex;
    std::optional<TexRef> normal_tex;
    float normal_scale = 1;
    std::optional<TexRef> occlusion_tex;
    float occlusion_strength = 1;
    std::array<float, 3> emissive{};
    std::optional<TexRef> emissive_tex;
    AlphaMode alpha_mode = AlphaMode::Opaque;
    float alpha_cutoff = 0.5f;
    bool double_sided = false;
    bool unlit = false;
    friend bool operator==(const Material&, const Material&) = default;
};

// Decoded texels, four floats each, row after row; wrap modes for u, then v.
struct Texture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::array<float, 4>> data;
    std::array<TextureWrap, 2> wrap{TextureWrap::Repeat, TextureWrap::Repeat};
    friend bool operator==(const Texture&, const Texture&) = default;
};

const schema::RecordDesc& describe(schema::tag<TexRef>);
const schema::RecordDesc& describe(schema::tag<Material>);
const schema::RecordDesc& describe(schema::tag<Texture>);

}  // namespace tsr
