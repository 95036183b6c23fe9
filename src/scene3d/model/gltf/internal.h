#pragma once
// Shared by the glTF reader's source files: member access on the parsed tree, accessor decoding and
// the per-primitive reader.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/scene_records.h"
#include "json/value.h"
#include "scene3d/model/import_error.h"

namespace tsr::gltf {

using json::Value;

inline std::unexpected<ModelImportError> invalid(std::string m) {
    return std::unexpected(ModelImportError::invalid(std::move(m)));
}
inline std::unexpected<ModelImportError> unsupported(std::string m) {
    return std::unexpected(ModelImportError::unsupported(std::move(m)));
}

// Object member, or nullptr (also when `v` is not an object).
inline const Value* member(const Value* v, std::string_view key) {
    return v && v->kind() == Value::Kind::Object ? v->find(key) : nullptr;
}
inline const Value* member(const Value& v, std::string_view key) { return member(&v, key); }

// Present only when written as a non-negative integer.
inline std::optional<std::uint64_t> unsigned_of(const Value* v) {
    if (v && v->kind() == Value::Kind::PosInt) return v->as_u64();
    return std::nullopt;
}

inline std::optional<double> number_of(const Value* v) {
    if (!v) return std::nullopt;
    switch (v->kind()) {
        case Value::Kind::PosInt: return static_cast<double>(v->as_u64());
        case Value::Kind::NegInt: return static_cast<double>(v->as_i64());
        case Value::Kind::Float: return v->as_f64();
        default: return std::nullopt;
    }
}

inline const std::string* string_of(const Value* v) {
    return v && v->kind() == Value::Kind::String ? &v->as_string() : nullptr;
}

// A missing or non-array member reads as empty.
inline const Value::Array& array_of(const Value* v) {
    static const Value::Array empty;
    return v && v->kind() == Value::Kind::Array ? v->as_array() : empty;
}

struct AccessorContext {
    const Value& root;
    const std::vector<std::vector<std::uint8_t>>& buffers;
};

struct FloatAccessor {
    std::vector<float> values;
    std::size_t element_size = 1;
};

std::expected<FloatAccessor, ModelImportError> read_float_accessor(const AccessorContext& ctx, std::uint64_t index);
std::expected<std::vector<std::uint32_t>, ModelImportError> read_index_accessor(const AccessorContext& ctx,
                                                                                std::uint64_t index);

std::expected<void, ModelImportError> check_attribute_accessor(const Value& root, std::uint64_t index,
                                                               std::string_view type, bool integer);

std::expected<Primitive, ModelImportError> read_primitive(const Value& primitive, const AccessorContext& ctx,
                                                          const std::vector<Material>& materials);

// Materials, textures and samplers.
std::expected<void, ModelImportError> check_textures_and_materials(const Value& root);
struct TexturesAndMaterials {
    std::vector<Shared<Texture>> textures;
    std::vector<Material> materials;
};
std::expected<TexturesAndMaterials, ModelImportError> read_textures_and_materials(
    const Value& root, const std::vector<std::vector<std::uint8_t>>& buffers,
    const std::function<std::expected<std::vector<std::uint8_t>, ModelImportError>(std::string_view)>& load);
std::optional<TexRef> texture_ref(const Value* info, const std::vector<std::uint64_t>& texture_map);

// Skins, animations, cameras and lights.
std::expected<void, ModelImportError> check_skins_animations_cameras(const Value& root);
std::expected<std::pair<std::vector<Skin>, std::vector<Animation>>, ModelImportError> read_skins_and_animations(
    const AccessorContext& ctx);
std::vector<ModelCamera> read_cameras(const Value* cameras);
std::vector<ModelLight> read_lights(const Value* punctual);

// glTF matrices list their numbers column by column; models store rows.
inline Matrix4 column_major(const float* v) {
    Matrix4 m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = v[c * 4 + r];
    return m;
}

}  // namespace tsr::gltf
