#pragma once
// Components of page layouts: a main's named properties and slot table, and an instance's
// copied objects with their baselines. (The document's frame layout still keeps the binding
// as a stored value of its own.)
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/name_tables.h"
#include "document/records_libs.h"
#include "document/shape.h"

namespace tsr::layout {

// A main's exposed property is the document's record.
using tsr::ComponentProperty;

// One copied object of an instance, with the snapshot it was last derived from.
struct InstanceNode {
    std::uint64_t source = 0;
    std::uint64_t instance = 0;
    std::uint64_t slot = 0;
    std::optional<std::uint64_t> nested_main;
    Shape baseline;
    friend bool operator==(const InstanceNode&, const InstanceNode&) = default;
};

namespace component_binding {
struct Main {
    using struct_variant_tag = void;
    std::uint64_t family = 0;
    std::string variant;
    std::map<std::uint64_t, std::uint64_t> slots;  // object -> slot key
    std::vector<ComponentProperty> properties;
    friend bool operator==(const Main&, const Main&) = default;
};
struct Instance {
    using struct_variant_tag = void;
    std::uint64_t main = 0;
    std::vector<InstanceNode> nodes;
    friend bool operator==(const Instance&, const Instance&) = default;
};
const schema::RecordDesc& describe(schema::tag<Main>);
const schema::RecordDesc& describe(schema::tag<Instance>);
}  // namespace component_binding

struct ComponentBinding {
    std::variant<component_binding::Main, component_binding::Instance> v;
    friend bool operator==(const ComponentBinding&, const ComponentBinding&) = default;
};

const schema::RecordDesc& describe(schema::tag<InstanceNode>);
const schema::EnumDesc& describe_variant(schema::tag<ComponentBinding>);

}  // namespace tsr::layout
