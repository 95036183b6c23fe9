#include "layout_prototype/interaction.h"

#include "document/records_schema.h"

namespace tsr::layout {

using namespace schema;

namespace prototype_action {
const RecordDesc& describe(tag<Navigate>) {
    static const Record r{"PrototypeAction::Navigate", field<&Navigate::target>("target")};
    return r.desc;
}
const RecordDesc& describe(tag<OpenOverlay>) {
    static const Record r{"PrototypeAction::OpenOverlay", field<&OpenOverlay::target>("target")};
    return r.desc;
}
const RecordDesc& describe(tag<SetVariant>) {
    static const Record r{"PrototypeAction::SetVariant", field<&SetVariant::component>("component")};
    return r.desc;
}
}  // namespace prototype_action

const EnumDesc& describe_variant(tag<PrototypeAction>) {
    static const VariantEnum<decltype(PrototypeAction::v)> e(
        "PrototypeAction", {"Navigate", "Back", "OpenOverlay", "CloseOverlay", "SetVariant"});
    return e.desc;
}

const RecordDesc& describe(tag<Interaction>) {
    static const Record r{"Interaction", field<&Interaction::trigger, dflt>("trigger"),
                          field<&Interaction::action>("action"), field<&Interaction::transition, dflt>("transition"),
                          field<&Interaction::duration_ms, dflt>("duration_ms")};
    return r.desc;
}

}  // namespace tsr::layout
