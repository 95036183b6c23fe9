#pragma once
// Records a shape's frame layout holds: the automatic arrangement of a frame's children with
// its grid tracks and responsive rules, prototype interactions, and component bindings.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/name_tables.h"
#include "document/records_libs.h"
#include "document/schema_decl.h"
#include "document/stored_forms.h"
#include "geom/box.h"

namespace tsr {

struct Layer;
struct Shape;

// ---- Stacks, grid tracks and breakpoints ----------------------------------------------

// `Fixed` pixels, `Hug` the content, or a `Fraction` weight of the space left.
struct GridTrackSize {
    struct Hug {
        friend bool operator==(const Hug&, const Hug&) = default;
    };
    std::variant<float, Hug, float> v{std::in_place_index<1>};
    friend bool operator==(const GridTrackSize&, const GridTrackSize&) = default;
};

struct GridTrack {
    GridTrackSize size;
    std::optional<float> min;  // pixels
    std::optional<float> max;
    friend bool operator==(const GridTrack&, const GridTrack&) = default;
};

struct AutoStack {
    StackDirection direction = StackDirection::Vertical;
    float gap = 0;
    std::array<float, 4> padding{};  // top, right, bottom, left
    StackAlign align = StackAlign::Start;
    StackFlow flow = StackFlow::Stack;
    StackJustify justify = StackJustify::Start;
    float cross_gap = 12;
    std::uint32_t columns = 3;
    std::vector<GridTrack> column_tracks;
    std::vector<GridTrack> row_tracks;
    friend bool operator==(const AutoStack&, const AutoStack&) = default;
};

// Overrides that apply at viewport widths at or below `max_width`.
struct LayoutBreakpoint {
    float max_width = 0;
    std::optional<float> text_size;
    std::optional<StackDirection> direction;
    std::optional<StackFlow> flow;
    std::optional<std::uint32_t> columns;
    std::optional<float> gap;
    std::optional<float> cross_gap;
    std::optional<std::array<float, 4>> padding;
    std::optional<StackAlign> align;
    std::optional<StackJustify> justify;
    friend bool operator==(const LayoutBreakpoint&, const LayoutBreakpoint&) = default;
};

// ---- Prototype interactions -----------------------------------------------------------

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

// How an object of a page layout responds in a clickable prototype.
struct Interaction {
    InteractionTrigger trigger = InteractionTrigger::Click;
    PrototypeAction action;
    InteractionTransition transition = InteractionTransition::Instant;
    std::uint32_t duration_ms = 240;
    friend bool operator==(const Interaction&, const Interaction&) = default;
};

// ---- Components -----------------------------------------------------------------------

// One copied object of an instance, with the snapshot it was last derived from. The
// baseline is a whole shape in its own allocation: a shape's layout holds these nodes.
struct InstanceNode {
    std::uint64_t source = 0;
    std::uint64_t instance = 0;
    std::uint64_t slot = 0;
    std::optional<std::uint64_t> nested_main;
    Box<Shape> baseline;

    InstanceNode();
    InstanceNode(const InstanceNode&);
    InstanceNode(InstanceNode&&) noexcept;
    InstanceNode& operator=(const InstanceNode&);
    InstanceNode& operator=(InstanceNode&&) noexcept;
    ~InstanceNode();
    friend bool operator==(const InstanceNode&, const InstanceNode&);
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

namespace layout_components {
// The component consistency check of a document's layers: the first problem's text.
std::expected<void, std::string> validate_component_bindings(std::span<const Layer> layers);
}  // namespace layout_components

const schema::EnumDesc& describe_variant(schema::tag<GridTrackSize>);
const schema::RecordDesc& describe(schema::tag<GridTrack>);
const schema::RecordDesc& describe(schema::tag<AutoStack>);
const schema::RecordDesc& describe(schema::tag<LayoutBreakpoint>);
const schema::EnumDesc& describe_variant(schema::tag<PrototypeAction>);
const schema::RecordDesc& describe(schema::tag<Interaction>);
const schema::RecordDesc& describe(schema::tag<InstanceNode>);
const schema::EnumDesc& describe_variant(schema::tag<ComponentBinding>);

}  // namespace tsr
