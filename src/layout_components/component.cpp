#include "layout_components/component.h"

#include "document/records_schema.h"

namespace tsr::layout {

using namespace schema;

const RecordDesc& describe(tag<InstanceNode>) {
    using N = InstanceNode;
    static const Record r{"InstanceNode",
                          field<&N::source>("source"),
                          field<&N::instance>("instance"),
                          field<&N::slot>("slot"),
                          field<&N::nested_main, dflt | omit_none>("nested_main"),
                          field<&N::baseline>("baseline")};
    return r.desc;
}

namespace component_binding {
const RecordDesc& describe(tag<Main>) {
    static const Record r{"ComponentBinding::Main", field<&Main::family>("family"), field<&Main::variant>("variant"),
                          field<&Main::slots, dflt>("slots"), field<&Main::properties, dflt | omit_empty>("properties")};
    return r.desc;
}
const RecordDesc& describe(tag<Instance>) {
    static const Record r{"ComponentBinding::Instance", field<&Instance::main>("main"),
                          field<&Instance::nodes>("nodes")};
    return r.desc;
}
}  // namespace component_binding

const EnumDesc& describe_variant(tag<ComponentBinding>) {
    static const VariantEnum<decltype(ComponentBinding::v)> e("ComponentBinding", {"Main", "Instance"});
    return e.desc;
}

}  // namespace tsr::layout
