#pragma once
// Internal to the raster module: exact-area anti-aliased coverage of outlines in device pixels.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "raster/geometry.h"
#include "raster/path.h"

namespace tsr::raster::detail {

// Outlines added here are clipped to [0, width) x [0, height), each side at most 2^22 pixels.
// Once bounds() has been asked, rows may be swept concurrently.
class CoverageRaster {
public:
    CoverageRaster(std::uint32_t width, std::uint32_t height);
    ~CoverageRaster();
    CoverageRaster(const CoverageRaster&) = delete;
    CoverageRaster& operator=(const CoverageRaster&) = delete;

    // The path's sub-paths, each closed, mapped by the transform. False (nothing added) when a
    // mapped point is not finite.
    bool add_fill(const Path& path, const Transform& transform);
    // The outline of the stroke: stroked in path space, then mapped.
    bool add_stroke(const Path& path, const Stroke& stroke, const Transform& transform);

    // The touched pixels, clipped; none when nothing can be covered. Ends adding.
    std::optional<IntRect> bounds();

    // Coverage (0..255) of row y for columns x0 .. x0 + row.size(); row must be zero on entry.
    // Anti-aliasing off gives 255 where more than half of a pixel is covered, else 0.
    void sweep_row(std::int32_t y, std::int32_t x0, std::span<std::uint8_t> row, FillRule rule,
                   bool anti_alias) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tsr::raster::detail
