#pragma once
// Handle frames of selection reshaping and the mappings solved from them: a point of the frame's
// source rectangle goes to (u, v) in the unit square, which the mapping carries into the frame.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/geom.h"

namespace tsr {

// The order of the "Reshape" menu.
enum class EnvelopeKind : std::uint8_t { Distort = 0, Skew = 1, Perspective = 2, WarpMesh = 3 };

struct Envelope {
    // Four corners top-left, top-right, bottom-right, bottom-left; a warp mesh has nine points in
    // rows from the top, each row from the left. Pixel coordinates of the selection's grid.
    std::vector<Pt> points;
    std::array<float, 4> bounds{};  // min x, min y, max x, max y of the source rectangle
    EnvelopeKind kind = EnvelopeKind::Distort;
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

struct EnvelopeMapping {
    enum Mode : std::uint32_t { Bilinear = 0, Perspective = 1, Mesh = 2 };
    Mode mode = Bilinear;
    std::array<Pt, 4> corners{};       // bilinear: top-left, top-right, bottom-right, bottom-left
    std::array<double, 8> coeffs{};    // perspective a..h; the ninth is 1
    std::array<Pt, 9> mesh{};          // mesh: rows from the top, each from the left
    std::array<float, 4> bounds{};
};

// A polyline of mapped points.
using Polyline = std::vector<Pt>;

namespace deform {

// None for a non-finite point, a wrong point count, or four corners that are not strictly convex
// in their clockwise screen order; a perspective whose denominator nears zero is refused too.
std::optional<EnvelopeMapping> solve_mapping(const Envelope& envelope);

// None when the image is not finite or reaches 1e9 in magnitude, or for a perspective point
// whose denominator is within 1e-8 of zero.
std::optional<Pt> map_point(const EnvelopeMapping& mapping, float x, float y);
// The source point whose image is `target`, by Newton steps; `hint_bounds` (min x, min y,
// max x, max y) boxes the mapped rectangle for the first guess.
std::optional<Pt> unmap_point(const EnvelopeMapping& mapping, Pt target, const std::array<float, 4>& hint_bounds);
// Lines of constant x, then of constant y, each of `segments` + 1 samples; a line with an
// unmappable sample is left out.
std::vector<Polyline> grid_lines(const EnvelopeMapping& mapping, std::uint32_t lines, std::uint32_t segments);

// The point and both handle ends mapped; the corner radius kept.
std::optional<Anchor> map_anchor(const EnvelopeMapping& mapping, const Anchor& anchor);
std::optional<std::vector<Anchor>> map_path(const std::vector<Anchor>& nodes, const Envelope& envelope);

}  // namespace deform
}  // namespace tsr
