#include "scene3d/model/geom.h"
#include "scene3d/model/gltf/internal.h"

namespace tsr::gltf {

namespace {

constexpr std::size_t kMaxChannels = 65'536;
constexpr std::uint64_t kMaxAnimationFloats = 16'000'000;

std::optional<ChannelPath> path_of(const Value* v) {
    const std::string* s = string_of(v);
    if (!s) return std::nullopt;
    if (*s == "translation") return ChannelPath::Translation;
    if (*s == "rotation") return ChannelPath::Rotation;
    if (*s == "scale") return ChannelPath::Scale;
    return std::nullopt;
}

double number_or(const Value* v, double fallback) { return number_of(v).value_or(fallback); }

}  // namespace

std::expected<void, ModelImportError> check_skins_animations_cameras(const Value& root) {
    for (const Value& skin : array_of(member(root, "skins"))) {
        for (const Value& j : array_of(member(skin, "joints")))
            if (!unsigned_of(&j)) return invalid("skin joints must be unsigned indices");
        if (auto ibm = unsigned_of(member(skin, "inverseBindMatrices")))
            if (auto ok = check_attribute_accessor(root, *ibm, "MAT4", false); !ok) return ok;
    }
    const std::size_t nodes = array_of(member(root, "nodes")).size();
    for (const Value& anim : array_of(member(root, "animations"))) {
        const auto& channels = array_of(member(anim, "channels"));
        if (channels.size() > kMaxChannels) return invalid("animation channel limit exceeded");
        const auto& samplers = array_of(member(anim, "samplers"));
        for (const Value& s : samplers) {
            if (const std::string* interp = string_of(member(s, "interpolation")))
                if (*interp != "LINEAR" && *interp != "STEP" && *interp != "CUBICSPLINE")
                    return invalid("unknown glTF animation interpolation");
            const auto input = unsigned_of(member(s, "input"));
            if (!input) return invalid("animation input required");
            if (auto ok = check_attribute_accessor(root, *input, "SCALAR", false); !ok) return ok;
        }
        for (const Value& ch : channels) {
            const Value* target = member(ch, "target");
            if (!target) return invalid("animation target required");
            const Value* path_value = member(target, "path");
            const auto path = path_of(path_value);
            if (!path) {
                const std::string* text = string_of(path_value);
                return unsupported("glTF animation target " + (text ? "Some(\"" + *text + "\")" : std::string("None")));
            }
            const auto sampler = unsigned_of(member(ch, "sampler"));
            if (!sampler) return invalid("animation sampler required");
            if (*sampler >= samplers.size()) return invalid("animation sampler out of range");
            const auto node = unsigned_of(member(target, "node"));
            if (!node || *node >= nodes) return invalid("animation target node out of range");
            const auto output = unsigned_of(member(samplers[*sampler], "output"));
            if (!output) return invalid("animation output required");
            if (auto ok = check_attribute_accessor(root, *output, *path == ChannelPath::Rotation ? "VEC4" : "VEC3", false);
                !ok)
                return ok;
        }
    }
    for (const Value& cam : array_of(member(root, "cameras"))) {
        const std::string* type = string_of(member(cam, "type"));
        if (!type || (*type != "orthographic" && *type != "perspective")) return invalid("unknown glTF camera type");
    }
    return {};
}

std::expected<std::pair<std::vector<Skin>, std::vector<Animation>>, ModelImportError> read_skins_and_animations(
    const AccessorContext& ctx) {
    std::vector<Skin> skins;
    for (const Value& s : array_of(member(ctx.root, "skins"))) {
        Skin skin;
        for (const Value& j : array_of(member(s, "joints"))) skin.joints.push_back(*unsigned_of(&j));
        if (auto ibm = unsigned_of(member(s, "inverseBindMatrices"))) {
            auto floats = read_float_accessor(ctx, *ibm);
            if (!floats) return std::unexpected(floats.error());
            for (std::size_t k = 0; k + 16 <= floats->values.size(); k += 16)
                skin.inverse_bind.push_back(column_major(floats->values.data() + k));
        } else {
            skin.inverse_bind.assign(skin.joints.size(), geom::mat4_identity());
        }
        skins.push_back(std::move(skin));
    }
    std::vector<Animation> animations;
    std::uint64_t floats_total = 0;
    for (const Value& a : array_of(member(ctx.root, "animations"))) {
        Animation anim;
        if (const std::string* name = string_of(member(a, "name"))) anim.name = *name;
        const auto& samplers = array_of(member(a, "samplers"));
        for (const Value& ch : array_of(member(a, "channels"))) {
            const Value* target = member(ch, "target");
            const auto node = unsigned_of(member(target, "node"));
            const auto path = path_of(member(target, "path"));
            const auto sampler = unsigned_of(member(ch, "sampler"));
            if (!node || !path || !sampler || *sampler >= samplers.size()) continue;
            const Value& smp = samplers[*sampler];
            const auto input = unsigned_of(member(smp, "input"));
            const auto output = unsigned_of(member(smp, "output"));
            if (!input || !output) continue;
            model::Channel c;
            c.node = *node;
            c.path = *path;
            const std::string* interp = string_of(member(smp, "interpolation"));
            c.interp = interp && *interp == "CUBICSPLINE" ? Interpolation::CubicSpline
                       : interp && *interp == "STEP"      ? Interpolation::Step
                                                          : Interpolation::Linear;
            auto times = read_float_accessor(ctx, *input);
            if (!times) return std::unexpected(times.error());
            auto values = read_float_accessor(ctx, *output);
            if (!values) return std::unexpected(values.error());
            floats_total += times->values.size() + values->values.size();
            if (floats_total > kMaxAnimationFloats) return invalid("animation float budget exceeded");
            c.times = std::move(times->values);
            c.values = std::move(values->values);
            anim.channels.push_back(std::move(c));
        }
        animations.push_back(std::move(anim));
    }
    return std::pair{std::move(skins), std::move(animations)};
}

std::vector<ModelCamera> read_cameras(const Value* cameras) {
    std::vector<ModelCamera> out;
    std::size_t number = 0;
    for (const Value& c : array_of(cameras)) {
        ++number;
        ModelCamera cam;
        const std::string* name = string_of(member(c, "name"));
        cam.name = name && !name->empty() ? *name : "Camera " + std::to_string(number);
        const std::string* type = string_of(member(c, "type"));
        const Value* ortho = member(c, "orthographic");
        if (type && *type == "orthographic" && ortho) {
            cam.projection.v = camera_projection::Orthographic{number_or(member(ortho, "xmag"), 1),
                                                               number_or(member(ortho, "ymag"), 1),
                                                               number_or(member(ortho, "znear"), 0),
                                                               number_or(member(ortho, "zfar"), 1000)};
        } else {
            const Value* p = member(c, "perspective");
            cam.projection.v = camera_projection::Perspective{number_or(member(p, "yfov"), 0.8),
                                                              number_of(member(p, "aspectRatio")),
                                                              number_or(member(p, "znear"), 0.01),
                                                              number_of(member(p, "zfar"))};
        }
        out.push_back(std::move(cam));
    }
    return out;
}

std::vector<ModelLight> read_lights(const Value* punctual) {
    std::vector<ModelLight> out;
    std::size_t number = 0;
    for (const Value& l : array_of(member(punctual, "lights"))) {
        ++number;
        ModelLight light;
        const std::string* name = string_of(member(l, "name"));
        light.name = name && !name->empty() ? *name : "Light " + std::to_string(number);
        const std::string* type = string_of(member(l, "type"));
        if (type && *type == "directional") {
            light.kind.v = model_light_kind::Directional{};
        } else if (type && *type == "spot") {
            const Value* spot = member(l, "spot");
            light.kind.v = model_light_kind::Spot{number_or(member(spot, "innerConeAngle"), 0),
                                                  number_or(member(spot, "outerConeAngle"), 0.7853981633974483)};
        } else {
            light.kind.v = model_light_kind::Point{};
        }
        light.color = {1, 1, 1};
        const auto& color = array_of(member(l, "color"));
        for (std::size_t i = 0; i < color.size() && i < 3; ++i)
            if (auto x = number_of(&color[i])) light.color[i] = *x;
        light.intensity = number_or(member(l, "intensity"), 1);
        light.range = number_of(member(l, "range"));
        out.push_back(std::move(light));
    }
    return out;
}

}  // namespace tsr::gltf
