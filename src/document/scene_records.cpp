// Field tables of the 3D scene and the imported model records it holds.
#include "document/scene_records.h"

#include "document/records_schema.h"
#include "document/records_text.h"

namespace tsr {

using namespace schema;

namespace camera_projection {
const RecordDesc& describe(tag<Perspective>) {
    static const Record r{"CameraProjection::Perspective", field<&Perspective::yfov>("yfov"),
                          field<&Perspective::aspect>("aspect"), field<&Perspective::znear>("znear"),
                          field<&Perspective::zfar, dflt>("zfar")};
    return r.desc;
}
const RecordDesc& describe(tag<Orthographic>) {
    static const Record r{"CameraProjection::Orthographic", field<&Orthographic::xmag>("xmag"),
                          field<&Orthographic::ymag>("ymag"), field<&Orthographic::znear, dflt>("znear"),
                          field<&Orthographic::zfar, dflt>("zfar")};
    return r.desc;
}
}  // namespace camera_projection

const EnumDesc& describe_variant(tag<CameraProjection>) {
    static const VariantEnum<decltype(CameraProjection::v)> e("CameraProjection", {"Perspective", "Orthographic"});
    return e.desc;
}
const RecordDesc& describe(tag<ModelCamera>) {
    static const Record r{"ModelCamera", field<&ModelCamera::name>("name"),
                          field<&ModelCamera::projection>("projection")};
    return r.desc;
}

namespace model_light_kind {
const RecordDesc& describe(tag<Spot>) {
    static const Record r{"ModelLightKind::Spot", field<&Spot::inner>("inner"), field<&Spot::outer>("outer")};
    return r.desc;
}
}  // namespace model_light_kind

const EnumDesc& describe_variant(tag<ModelLightKind>) {
    static const VariantEnum<decltype(ModelLightKind::v)> e("ModelLightKind", {"Directional", "Point", "Spot"});
    return e.desc;
}
const RecordDesc& describe(tag<ModelLight>) {
    static const Record r{"ModelLight",
                          field<&ModelLight::name>("name"),
                          field<&ModelLight::kind>("kind"),
                          field<&ModelLight::color>("color"),
                          field<&ModelLight::intensity>("intensity"),
                          field<&ModelLight::range>("range")};
    return r.desc;
}

const RecordDesc& describe(tag<TexRef>) {
    static const Record r{"TexRef", field<&TexRef::texture, 0, UsizeCodec>("texture"), field<&TexRef::uv_set>("uv_set")};
    return r.desc;
}

const RecordDesc& describe(tag<Material>) {
    using M = Material;
    static const Record r{"Material",
                          field<&M::name, dflt>("name"),
                          field<&M::base_color, dflt>("base_color"),
                          field<&M::base_color_tex, dflt>("base_color_tex"),
                          field<&M::metallic, dflt>("metallic"),
                          field<&M::roughness, dflt>("roughness"),
                          field<&M::metallic_roughness_tex, dflt>("metallic_roughness_tex"),
                          field<&M::normal_tex, dflt>("normal_tex"),
                          field<&M::normal_scale, dflt>("normal_scale"),
                          field<&M::occlusion_tex, dflt>("occlusion_tex"),
                          field<&M::occlusion_strength, dflt>("occlusion_strength"),
                          field<&M::emissive, dflt>("emissive"),
                          field<&M::emissive_tex, dflt>("emissive_tex"),
                          field<&M::alpha_mode, dflt>("alpha_mode"),
                          field<&M::alpha_cutoff, dflt>("alpha_cutoff"),
                          field<&M::double_sided, dflt>("double_sided"),
                          field<&M::unlit, dflt>("unlit")};
    return r.desc;
}

const RecordDesc& describe(tag<Texture>) {
    static const Record r{"Texture", field<&Texture::width>("width"), field<&Texture::height>("height"),
                          field<&Texture::data>("data"), field<&Texture::wrap>("wrap")};
    return r.desc;
}

namespace {
// A material index, none or a position read as "usize".
struct OptionalUsize {
    static bool read(De& de, std::optional<std::uint64_t>& v) {
        bool some;
        if (!de.read_option(some)) return false;
        if (!some) {
            v.reset();
            return true;
        }
        return de.read_u64(v.emplace(), UINT64_MAX, "usize");
    }
    static bool write(json::Emitter& e, const std::optional<std::uint64_t>& v) { return v ? e.u64(*v) : e.null(); }
};
}  // namespace

const RecordDesc& describe(tag<Primitive>) {
    using P = Primitive;
    static const Record r{"Primitive",
                          field<&P::positions, dflt>("positions"),
                          field<&P::normals, dflt>("normals"),
                          field<&P::uvs, dflt>("uvs"),
                          field<&P::tangents, dflt>("tangents"),
                          field<&P::joints, dflt>("joints"),
                          field<&P::weights, dflt>("weights"),
                          field<&P::indices, dflt>("indices"),
                          field<&P::material, dflt, OptionalUsize>("material")};
    return r.desc;
}

const RecordDesc& describe(tag<Mesh>) {
    static const Record r{"Mesh", field<&Mesh::name, dflt>("name"), field<&Mesh::primitives, dflt>("primitives")};
    return r.desc;
}

const RecordDesc& describe(tag<Skin>) {
    static const Record r{"Skin", field<&Skin::joints, dflt>("joints"), field<&Skin::inverse_bind, dflt>("inverse_bind")};
    return r.desc;
}

namespace model {
const RecordDesc& describe(tag<Channel>) {
    static const Record r{"Channel", field<&Channel::node>("node"), field<&Channel::path>("path"),
                          field<&Channel::interp>("interp"), field<&Channel::times>("times"),
                          field<&Channel::values>("values")};
    return r.desc;
}
}  // namespace model

const RecordDesc& describe(tag<Animation>) {
    static const Record r{"Animation", field<&Animation::name, dflt>("name"),
                          field<&Animation::channels, dflt>("channels")};
    return r.desc;
}

const RecordDesc& describe(tag<Light>) {
    static const Record r{"Light",
                          field<&Light::kind>("kind"),
                          field<&Light::position>("position"),
                          field<&Light::direction>("direction"),
                          field<&Light::color>("color"),
                          field<&Light::intensity>("intensity"),
                          field<&Light::range>("range")};
    return r.desc;
}

namespace {
// `[7,2]`: the object id, then the node position.
struct ImportedCameraCodec {
    struct Visitor final : SeqVisitor {
        ImportedCamera& out;
        std::size_t i = 0;
        explicit Visitor(ImportedCamera& o) : out(o) {
            limit = 2;
            expecting = "a tuple of size 2";
        }
        bool element(De& de) override {
            return i++ == 0 ? de.read_u64(out.object, UINT64_MAX, "u64") : de.read_u64(out.node, UINT64_MAX, "usize");
        }
        bool end(De& de, std::size_t n) override { return n == 2 || de.fail_invalid_length(n, "a tuple of size 2"); }
    };
    static bool read(De& de, std::optional<ImportedCamera>& v) {
        bool some;
        if (!de.read_option(some)) return false;
        if (!some) {
            v.reset();
            return true;
        }
        Visitor vis(v.emplace());
        return de.read_seq(vis);
    }
    static bool write(json::Emitter& e, const std::optional<ImportedCamera>& v) {
        if (!v) return e.null();
        return e.begin_array() && e.u64(v->object) && e.u64(v->node) && e.end_array();
    }
};
}  // namespace

const RecordDesc& describe(tag<Model>) {
    static const Record r{"Model",
                          field<&Model::meshes, dflt>("meshes"),
                          field<&Model::nodes, dflt>("nodes"),
                          field<&Model::roots, dflt>("roots"),
                          field<&Model::materials, dflt>("materials"),
                          field<&Model::textures, dflt>("textures"),
                          field<&Model::skins, dflt>("skins"),
                          field<&Model::animations, dflt>("animations"),
                          field<&Model::cameras, dflt>("cameras"),
                          field<&Model::lights, dflt>("lights")};
    return r.desc;
}

const RecordDesc& describe(tag<Object>) {
    static const Record r{"Object",
                          field<&Object::id, dflt>("id"),
                          field<&Object::name, dflt>("name"),
                          field<&Object::model, dflt>("model"),
                          field<&Object::translation, dflt>("translation"),
                          field<&Object::rotation, dflt>("rotation"),
                          field<&Object::scale, dflt>("scale"),
                          field<&Object::animation, dflt>("animation"),
                          field<&Object::time_offset, dflt>("time_offset"),
                          field<&Object::time_scale, dflt>("time_scale"),
                          field<&Object::looped, dflt>("looped"),
                          field<&Object::opacity, dflt>("opacity"),
                          field<&Object::visible, dflt>("visible")};
    return r.desc;
}

const RecordDesc& describe(tag<Scene>) {
    static const Record r{"Scene",
                          field<&Scene::objects, dflt>("objects"),
                          field<&Scene::camera, dflt>("camera"),
                          field<&Scene::imported_camera, dflt, ImportedCameraCodec>("imported_camera"),
                          field<&Scene::lights, dflt>("lights"),
                          field<&Scene::ambient, dflt>("ambient"),
                          field<&Scene::imported_lights, dflt>("imported_lights")};
    return r.desc;
}

}  // namespace tsr
