#include "scene3d/scene.h"

#include "document/records_schema.h"

namespace tsr::scene3d {

using namespace schema;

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

}  // namespace tsr::scene3d
