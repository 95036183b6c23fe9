#include "scene3d/model/mesh.h"

#include "document/records_schema.h"

namespace tsr {

using namespace schema;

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

}  // namespace tsr
