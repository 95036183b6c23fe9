#pragma once
// How an object of a page layout responds in a clickable prototype.
// (The document's frame layout still keeps its interactions as stored values of its own.)
#include <cstdint>
#include <variant>

#include "document/name_tables.h"

namespace tsr::layout {

namespace prototype_action {
struct Navigate {
    using struct_variant_tag = void;
    std::uint64_t target = 0;
    friend bool operator==(const Navigate&, const Navigate&) = default;
};
struct Back {
    friend bool operator==(const Back&, const Back&) = default;
};
struct OpenOverlay {
    using struct_variant_tag = void;
    std::uint64_t target = 0;
    friend bool operator==(const OpenOverlay&, const OpenOverlay&) = default;
};
struct CloseOverlay {
    friend bool operator==(const CloseOverlay&, const CloseOverlay&) = default;
};
// Switches the instance holding the interaction to the variant `component` of its family.
struct SetVariant {
    using struct_variant_tag = void;
    std::uint64_t component = 0;
    friend bool operator==(const SetVariant&, const SetVariant&) = default;
};
const schema::RecordDesc& describe(schema::tag<Navigate>);
const schema::RecordDesc& describe(schema::tag<OpenOverlay>);
const schema::RecordDesc& describe(schema::tag<SetVariant>);
}  // namespace prototype_action

struct PrototypeAction {
    std::variant<prototype_action::Navigate, prototype_action::Back, prototype_action::OpenOverlay,
                 prototype_action::CloseOverlay, prototype_action::SetVariant>
        v;
    friend bool operator==(const PrototypeAction&, const PrototypeAction&) = default;
};

struct Interaction {
    InteractionTrigger trigger = InteractionTrigger::Click;
    PrototypeAction action;
    InteractionTransition transition = InteractionTransition::Instant;
    std::uint32_t duration_ms = 240;
    friend bool operator==(const Interaction&, const Interaction&) = default;
};

const schema::EnumDesc& describe_variant(schema::tag<PrototypeAction>);
const schema::RecordDesc& describe(schema::tag<Interaction>);

}  // namespace tsr::layout
