#include "scene3d/model/camera_light.h"

#include "document/records_schema.h"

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

}  // namespace tsr
