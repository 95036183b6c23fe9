#pragma once
// Glyph outlines in em units and their ink silhouettes, computed once per font source,
// variation settings, font generation and glyph, and shared from process-wide tables.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/name_tables.h"
#include "geom/primitives.h"

namespace tsr {
struct TypeRun;
}

namespace tsr::metrics {

struct GlyphKey {
    std::string font;
    AxisSettings variations;
    std::uint64_t generation = 0;
    std::uint16_t glyph = 0;
    // Values compare by their bits: 0.0 and -0.0 differ, a NaN equals the same NaN.
    friend bool operator==(const GlyphKey& a, const GlyphKey& b);
};

// Closed contours in em units, y down; empty when the glyph could not be outlined.
using GlyphOutline = std::vector<std::vector<Pt>>;
using SharedGlyphOutline = std::shared_ptr<const GlyphOutline>;

struct SilhouetteBand {
    std::uint32_t hit = 0;  // 1 when the band crosses ink
    float left = 0;         // smallest crossing x, +infinity without one
    float right = 0;        // largest crossing x, -infinity without one
    friend bool operator==(const SilhouetteBand&, const SilhouetteBand&) = default;
};
inline constexpr std::size_t kSilhouetteBands = 16;
using GlyphSilhouette = std::array<SilhouetteBand, kSilhouetteBands>;
using SharedGlyphSilhouette = std::shared_ptr<const GlyphSilhouette>;

inline constexpr std::size_t kOutlineTableLimit = 4096;
inline constexpr std::size_t kSilhouetteTableLimit = 4096;  // emptied above this

// The height of band k, in em below the baseline (negative: above).
constexpr float silhouette_band_y(std::size_t k) { return static_cast<float>(k) * 0.075f - 0.95f; }

// The outline of a glyph of the text object's font and variations. Never fails.
SharedGlyphOutline glyph_outline(const TypeRun& text, std::uint16_t glyph);
// Where the ink of that glyph reaches left and right at sixteen heights. Never fails.
SharedGlyphSilhouette glyph_silhouette(const TypeRun& text, std::uint16_t glyph);

// The silhouette of an outline.
GlyphSilhouette silhouette_of(const GlyphOutline& outline);

// Entries in the process-wide tables.
std::size_t outline_table_size();
std::size_t silhouette_table_size();

}  // namespace tsr::metrics
