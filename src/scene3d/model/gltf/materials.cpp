#include <limits>

#include "scene3d/model/gltf/internal.h"
#include "scene3d/model/texture.h"

namespace tsr::gltf {

namespace {

constexpr std::uint64_t kMaxPixels = 16'000'000;
constexpr const char* kTextureMembers[] = {"baseColorTexture", "metallicRoughnessTexture", "normalTexture",
                                           "occlusionTexture", "emissiveTexture"};

TextureWrap wrap_of(const Value* v) {
    switch (unsigned_of(v).value_or(10497)) {
        case 33071: return TextureWrap::Clamp;
        case 33648: return TextureWrap::Mirror;
        default: return TextureWrap::Repeat;
    }
}

template <std::size_t N>
void read_factor(const Value* v, std::array<float, N>& out) {
    const auto& elements = array_of(v);
    for (std::size_t i = 0; i < elements.size() && i < N; ++i)
        if (auto x = number_of(&elements[i])) out[i] = static_cast<float>(*x);
}

void read_number(const Value* v, float& out) {
    if (auto x = number_of(v)) out = static_cast<float>(*x);
}

}  // namespace

std::expected<void, ModelImportError> check_textures_and_materials(const Value& root) {
    const std::size_t images = array_of(member(root, "images")).size();
    const std::size_t samplers = array_of(member(root, "samplers")).size();
    const auto& textures = array_of(member(root, "textures"));
    for (const Value& t : textures) {
        const auto source = unsigned_of(member(t, "source"));
        const auto sampler = unsigned_of(member(t, "sampler"));
        if (!source || *source >= images || (sampler && *sampler >= samplers))
            return invalid("texture source or sampler out of range");
    }
    for (const Value& m : array_of(member(root, "materials"))) {
        for (const Value* holder : {&m, member(m, "pbrMetallicRoughness")}) {
            if (!holder) continue;
            for (const char* name : kTextureMembers) {
                const Value* info = member(holder, name);
                if (!info) continue;
                const auto index = unsigned_of(member(info, "index"));
                if (!index || *index >= textures.size())
                    return invalid(std::string(name) + ": texture index out of range");
                const auto set = unsigned_of(member(info, "texCoord"));
                if (set && *set != 0) return unsupported(std::string(name) + ": only TEXCOORD_0 is supported");
            }
        }
    }
    return {};
}

std::optional<TexRef> texture_ref(const Value* info, const std::vector<std::uint64_t>& map) {
    if (!info) return std::nullopt;
    const auto index = unsigned_of(member(info, "index"));
    if (!index || *index >= map.size()) return std::nullopt;
    const auto set = unsigned_of(member(info, "texCoord")).value_or(0);
    return TexRef{map[*index], static_cast<std::uint32_t>(std::min<std::uint64_t>(set, 0xFFFFFFFFu))};
}

std::expected<TexturesAndMaterials, ModelImportError> read_textures_and_materials(
    const Value& root, const std::vector<std::vector<std::uint8_t>>& buffers,
    const std::function<std::expected<std::vector<std::uint8_t>, ModelImportError>(std::string_view)>& load) {
    // Images: decoded once each, counted whether a texture uses them or not.
    std::vector<Shared<Texture>> decoded;
    std::uint64_t image_pixels = 0;
    const auto& views = array_of(member(root, "bufferViews"));
    for (const Value& image : array_of(member(root, "images"))) {
        std::vector<std::uint8_t> bytes;
        if (const std::string* uri = string_of(member(image, "uri"))) {
            auto loaded = load(*uri);
            if (!loaded) return std::unexpected(loaded.error());
            bytes = std::move(*loaded);
        } else {
            const auto view_index = unsigned_of(member(image, "bufferView"));
            if (!view_index) return invalid("image requires uri or bufferView");
            if (*view_index >= views.size()) return invalid("image bufferView out of range");
            const Value& view = views[*view_index];
            const std::uint64_t buffer = unsigned_of(member(view, "buffer")).value_or(0);
            const std::uint64_t offset = unsigned_of(member(view, "byteOffset")).value_or(0);
            const std::uint64_t length = unsigned_of(member(view, "byteLength")).value_or(0);
            if (offset > std::numeric_limits<std::uint64_t>::max() - length) return invalid("image offset overflow");
            if (buffer >= buffers.size() || offset + length > buffers[buffer].size())
                return invalid("image outside buffer");
            bytes.assign(buffers[buffer].begin() + static_cast<std::ptrdiff_t>(offset),
                         buffers[buffer].begin() + static_cast<std::ptrdiff_t>(offset + length));
        }
        auto texture = scene3d::decode_texture(bytes);
        if (!texture) return std::unexpected(texture.error());
        image_pixels += texture->data.size();
        if (image_pixels > kMaxPixels) return invalid("total texture pixel budget exceeded");
        decoded.push_back(Shared<Texture>(std::move(*texture)));
    }

    TexturesAndMaterials out;
    std::vector<std::uint64_t> map;
    const auto& samplers = array_of(member(root, "samplers"));
    std::uint64_t texture_pixels = 0;
    for (const Value& t : array_of(member(root, "textures"))) {
        const Shared<Texture>& image = decoded[*unsigned_of(member(t, "source"))];
        std::array<TextureWrap, 2> wrap{TextureWrap::Repeat, TextureWrap::Repeat};
        if (const auto s = unsigned_of(member(t, "sampler")); s && *s < samplers.size())
            wrap = {wrap_of(member(samplers[*s], "wrapS")), wrap_of(member(samplers[*s], "wrapT"))};
        texture_pixels += image->data.size();
        if (texture_pixels > kMaxPixels) return invalid("texture sampler copies exceed pixel budget");
        if (image->wrap == wrap) {
            out.textures.push_back(image);
        } else {
            Texture copy = *image;
            copy.wrap = wrap;
            out.textures.push_back(Shared<Texture>(std::move(copy)));
        }
        map.push_back(out.textures.size() - 1);
    }

    for (const Value& m : array_of(member(root, "materials"))) {
        Material mat;
        const Value* pbr = member(m, "pbrMetallicRoughness");
        const Value* ext = member(m, "extensions");
        if (const std::string* name = string_of(member(m, "name"))) mat.name = *name;
        mat.base_color = {1, 1, 1, 1};
        read_factor(member(pbr, "baseColorFactor"), mat.base_color);
        mat.base_color_tex = texture_ref(member(pbr, "baseColorTexture"), map);
        mat.metallic = 1;
        mat.roughness = 1;
        read_number(member(pbr, "metallicFactor"), mat.metallic);
        read_number(member(pbr, "roughnessFactor"), mat.roughness);
        mat.metallic_roughness_tex = texture_ref(member(pbr, "metallicRoughnessTexture"), map);
        mat.normal_tex = texture_ref(member(m, "normalTexture"), map);
        mat.normal_scale = 1;
        read_number(member(member(m, "normalTexture"), "scale"), mat.normal_scale);
        mat.occlusion_tex = texture_ref(member(m, "occlusionTexture"), map);
        mat.occlusion_strength = 1;
        read_number(member(member(m, "occlusionTexture"), "strength"), mat.occlusion_strength);
        std::array<float, 3> emissive{0, 0, 0};
        std::array<double, 3> factor{0, 0, 0};
        const auto& e = array_of(member(m, "emissiveFactor"));
        for (std::size_t i = 0; i < e.size() && i < 3; ++i)
            if (auto x = number_of(&e[i])) factor[i] = *x;
        const double strength =
            number_of(member(member(ext, "KHR_materials_emissive_strength"), "emissiveStrength")).value_or(1.0);
        for (int i = 0; i < 3; ++i) emissive[i] = static_cast<float>(factor[i] * strength);
        mat.emissive = emissive;
        mat.emissive_tex = texture_ref(member(m, "emissiveTexture"), map);
        const std::string* mode = string_of(member(m, "alphaMode"));
        mat.alpha_mode = !mode ? AlphaMode::Opaque
                         : *mode == "BLEND" ? AlphaMode::Blend
                         : *mode == "MASK"  ? AlphaMode::Mask
                                            : AlphaMode::Opaque;
        mat.alpha_cutoff = 0.5f;
        read_number(member(m, "alphaCutoff"), mat.alpha_cutoff);
        const Value* ds = member(m, "doubleSided");
        mat.double_sided = ds && ds->kind() == Value::Kind::Bool && ds->as_bool();
        mat.unlit = member(ext, "KHR_materials_unlit") != nullptr;
        out.materials.push_back(std::move(mat));
    }
    return out;
}

}  // namespace tsr::gltf
