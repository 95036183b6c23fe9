#pragma once
// The text object as far as the geometry reads it. The text model extends it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geom/primitives.h"

namespace tsr {

struct TextFrame {
    Pt size;
    std::array<float, 4> inset{};
    friend bool operator==(const TextFrame&, const TextFrame&) = default;
};

struct TextOnPath {
    std::uint64_t path_id = 0;
    friend bool operator==(const TextOnPath&, const TextOnPath&) = default;
};

struct SvgText {
    std::string base_font;
    float base_px = 0;
    friend bool operator==(const SvgText&, const SvgText&) = default;
};

struct SvgTypeLayout {
    Bounds bounds;
    friend bool operator==(const SvgTypeLayout&, const SvgTypeLayout&) = default;
};

struct TypeRun {
    Pt origin;
    std::optional<AffineTransform> transform;
    std::optional<SvgText> svg_text;
    std::string content;
    float px = 0;
    std::optional<float> wrap_width;
    std::optional<TextOnPath> on_path;
    std::optional<TextFrame> frame;

    // Caches kept by the text model; never stored.
    std::vector<std::vector<Pt>> outline_cache;       // glyph outlines, document coordinates
    std::shared_ptr<const SvgTypeLayout> svg_layout;  // laid-out SVG type, shared read-only

    // One four-point polyline standing in for text that has no usable font.
    std::vector<std::vector<Pt>> placeholder_outline() const;

    TypeRun clone() const { return *this; }
    static bool eq(const TypeRun& a, const TypeRun& b) { return a == b; }
    // Field by field with IEEE float equality; a cached layout compares by value.
    friend bool operator==(const TypeRun& a, const TypeRun& b);
};

namespace text {
// The box (origin.x, origin.y − px) sized 0.55·px·(longest line in characters, at least 1)
// by px·(line count), corners top-left, top-right, bottom-right, bottom-left.
std::vector<Pt> placeholder_outline_rect(std::string_view content, float px, Pt origin);
}  // namespace text

}  // namespace tsr
