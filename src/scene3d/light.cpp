#include "scene3d/light.h"

#include "document/records_schema.h"

namespace tsr {

using namespace schema;

namespace light_kind {
const RecordDesc& describe(tag<Spot>) {
    static const Record r{"LightKind::Spot", field<&Spot::inner>("inner"), field<&Spot::outer>("outer")};
    return r.desc;
}
}  // namespace light_kind

const EnumDesc& describe_variant(tag<LightKind>) {
    static const VariantEnum<decltype(LightKind::v)> e("LightKind", {"Directional", "Point", "Spot"});
    return e.desc;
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

}  // namespace tsr
