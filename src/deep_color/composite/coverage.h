#pragma once
// Exact area coverage of filled outlines for the float compositor's vector path, intersected
// with frame clips and an optional luminance mask; each finished row goes to the row painter.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deep_color/composite/paint.h"
#include "deep_color/storage.h"
#include "raster/geometry.h"
#include "raster/path.h"

namespace tsr::composite::coverage {

inline constexpr std::uint64_t kBoundaryOnly = ~std::uint64_t{0};

struct CoverageEdge {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint64_t level = 0;
};

// Fill-rule byte: 0 even-odd, anything else non-zero.
inline constexpr std::uint8_t kEvenOdd = 0;
inline constexpr std::uint8_t kNonZero = 1;

struct FrameClip {
    std::shared_ptr<const raster::Path> outline;
    raster::Transform transform;
    std::optional<std::uint8_t> fill_rule;  // absent: refused
};

struct ShapeMaskPlacement {
    const deep_color::Raster* image = nullptr;
    raster::Transform forward;       // mask pixels to target pixels
    std::array<double, 6> inverse{};  // sx, kx, ky, sy, tx, ty of forward's inverse
};

using EdgeList = std::vector<CoverageEdge>;

std::expected<void, std::string> rasterize(const raster::Path& path,
                                           const raster::Transform& transform,
                                           std::uint8_t fill_rule,
                                           std::span<const FrameClip> clips,
                                           const raster::Transform& clip_base,
                                           const ShapeMaskPlacement* mask, std::uint32_t width,
                                           std::uint32_t height, const Progress& cancel,
                                           const paint::PaintRowTarget& painter);

std::expected<std::shared_ptr<const EdgeList>, std::string> flatten_path(
    const raster::Path& path, const raster::Transform& transform, const Progress& cancel);
// p holds P0, C1, C2, P3 as x, y pairs.
std::expected<void, std::string> flatten_cubic(const std::array<double, 8>& p, int depth,
                                               EdgeList& edges, const Progress& cancel);
double edge_cell_area(double a, double b, double h);
double mask_cell_integral(const CoverageEdge& left, const CoverageEdge& right,
                          const ShapeMaskPlacement& mask, double top, double bottom,
                          std::int64_t column);
std::expected<std::array<double, 2>, std::string> map_mask_point(const ShapeMaskPlacement& mask,
                                                                 float x, float y);

}  // namespace tsr::composite::coverage
