#pragma once
// Automatic arrangement of a frame's children, its grid tracks and its responsive rules.
// (The document's frame layout still keeps these as stored values of its own.)
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "document/stored_forms.h"

namespace tsr::layout {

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

const schema::EnumDesc& describe_variant(schema::tag<GridTrackSize>);
const schema::RecordDesc& describe(schema::tag<GridTrack>);
const schema::RecordDesc& describe(schema::tag<AutoStack>);
const schema::RecordDesc& describe(schema::tag<LayoutBreakpoint>);

}  // namespace tsr::layout
