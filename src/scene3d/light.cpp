#include "scene3d/light.h"

#include "document/records_schema.h"

namespace tsr {

using namespace schema;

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
