#pragma once
// Layout-frame properties of a shape.
#include <cstdint>
#include <optional>
#include <vector>

#include "document/image_fill.h"
#include "document/layout_records.h"
#include "document/schema_decl.h"

namespace tsr {

enum class FrameSizing : std::uint8_t { Fixed, Hug, Fill };
enum class FrameConstraint : std::uint8_t { Start, End, Stretch, Center, Scale };

// The shape's cell in its parent's grid.
struct GridPlacement {
    std::optional<std::uint32_t> column;
    std::optional<std::uint32_t> row;
    std::uint32_t column_span = 1;
    std::uint32_t row_span = 1;
    friend bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

// Ids of the design tokens bound to the shape's properties.
struct TokenBindings {
    std::optional<std::uint64_t> fill;
    std::optional<std::uint64_t> stroke;
    std::optional<std::uint64_t> gap;
    std::optional<std::uint64_t> padding;
    std::optional<std::uint64_t> radius;
    friend bool operator==(const TokenBindings&, const TokenBindings&) = default;
};

struct FrameLayout {
    bool frame = false;
    std::optional<std::uint64_t> parent;  // the frame shape, on the same layer, that contains this one
    std::optional<AutoStack> stack;
    FrameConstraint constraint_x = FrameConstraint::Start;
    FrameConstraint constraint_y = FrameConstraint::Start;
    bool placeholder = false;
    FrameSizing width = FrameSizing::Fixed;
    FrameSizing height = FrameSizing::Fixed;
    std::optional<float> min_width;
    std::optional<float> max_width;
    std::optional<float> min_height;
    std::optional<float> max_height;
    bool absolute = false;
    GridPlacement grid;
    bool clip = false;
    std::optional<float> text_size;
    std::optional<float> aspect_ratio;
    std::optional<ImageFill> image;
    std::vector<LayoutBreakpoint> breakpoints;
    TokenBindings tokens;
    std::optional<ComponentBinding> component;
    std::vector<Interaction> interactions;

    FrameLayout clone() const { return *this; }
    friend bool operator==(const FrameLayout&, const FrameLayout&) = default;
};

const schema::EnumDesc& describe(schema::tag<FrameSizing>);
const schema::EnumDesc& describe(schema::tag<FrameConstraint>);
const schema::RecordDesc& describe(schema::tag<GridPlacement>);
const schema::RecordDesc& describe(schema::tag<TokenBindings>);
const schema::RecordDesc& describe(schema::tag<FrameLayout>);

}  // namespace tsr
