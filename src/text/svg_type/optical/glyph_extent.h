#pragma once
// Where laid-out glyphs stand: the matrix placing a glyph's em-space outline in the text's
// user space, and how far the outlines of a set of glyphs reach along a straight line.
#include <array>
#include <optional>
#include <span>

#include "geom/primitives.h"

namespace tsr::svg_type {

struct SvgTypeGlyph;

// a b c d e f: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
using GlyphMatrix = std::array<float, 6>;

// Em units (y down) to user space as laid out.
GlyphMatrix em_transform(const SvgTypeGlyph& glyph);

// The layout's matrix, except that a rotated glyph stretched by a character-scale edit is
// stretched along its own turned axis rather than along the baseline.
GlyphMatrix glyph_transform(const SvgTypeGlyph& glyph);

struct GlyphExtent {
    float min = 0;
    float max = 0;
    friend bool operator==(const GlyphExtent&, const GlyphExtent&) = default;
};

// The least and greatest coordinate along `axis` at which the glyphs' outlines cross the
// line of points P with normal · P = level; none without a crossing.
std::optional<GlyphExtent> outline_extent_at(std::span<const SvgTypeGlyph* const> glyphs, Pt axis, Pt normal, float level);

}  // namespace tsr::svg_type
