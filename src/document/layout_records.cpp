// Field tables of the records a frame layout holds.
#include "document/layout_records.h"

#include "document/records_schema.h"

namespace tsr {

using namespace schema;

const EnumDesc& describe_variant(tag<GridTrackSize>) {
    static const VariantEnum<decltype(GridTrackSize::v)> e("GridTrackSize", {"Fixed", "Hug", "Fraction"});
    return e.desc;
}

const RecordDesc& describe(tag<GridTrack>) {
    static const Record r{"GridTrack", field<&GridTrack::size>("size"), field<&GridTrack::min, dflt | omit_none>("min"),
                          field<&GridTrack::max, dflt | omit_none>("max")};
    return r.desc;
}

const RecordDesc& describe(tag<AutoStack>) {
    using S = AutoStack;
    static const Record r{"AutoStack",
                          field<&S::direction>("direction"),
                          field<&S::gap>("gap"),
                          field<&S::padding>("padding"),
                          field<&S::align>("align"),
                          field<&S::flow, dflt>("flow"),
                          field<&S::justify, dflt>("justify"),
                          field<&S::cross_gap, dflt>("cross_gap"),
                          field<&S::columns, dflt>("columns"),
                          field<&S::column_tracks, dflt | omit_empty>("column_tracks"),
                          field<&S::row_tracks, dflt | omit_empty>("row_tracks")};
    return r.desc;
}

const RecordDesc& describe(tag<LayoutBreakpoint>) {
    using B = LayoutBreakpoint;
    static const Record r{"LayoutBreakpoint",
                          field<&B::max_width>("max_width"),
                          field<&B::text_size, dflt | omit_none>("text_size"),
                          field<&B::direction, dflt | omit_none>("direction"),
                          field<&B::flow, dflt | omit_none>("flow"),
                          field<&B::columns, dflt | omit_none>("columns"),
                          field<&B::gap, dflt | omit_none>("gap"),
                          field<&B::cross_gap, dflt | omit_none>("cross_gap"),
                          field<&B::padding, dflt | omit_none>("padding"),
                          field<&B::align, dflt | omit_none>("align"),
                          field<&B::justify, dflt | omit_none>("justify")};
    return r.desc;
}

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

InstanceNode::InstanceNode() = default;
InstanceNode::InstanceNode(const InstanceNode&) = default;
InstanceNode::InstanceNode(InstanceNode&&) noexcept = default;
InstanceNode& InstanceNode::operator=(const InstanceNode&) = default;
InstanceNode& InstanceNode::operator=(InstanceNode&&) noexcept = default;
InstanceNode::~InstanceNode() = default;
bool operator==(const InstanceNode& a, const InstanceNode& b) {
    return a.source == b.source && a.instance == b.instance && a.slot == b.slot && a.nested_main == b.nested_main &&
           a.baseline == b.baseline;
}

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

}  // namespace tsr
