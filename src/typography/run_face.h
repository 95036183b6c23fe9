#pragma once
// A font in the state text asks for: a face of font bytes with variation settings applied,
// and the outline of one glyph in a font source at a size.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "document/name_tables.h"
#include "geom/primitives.h"
#include "text/path_segments.h"
#include "typography/font_registry.h"

struct FT_FaceRec_;

namespace tsr::text {

// Face 0 of shared font bytes (the first face of a collection), owned by its holder; it may
// move between threads but is used by one at a time.
class FontFace {
public:
    FontFace(FontFace&&) noexcept;
    FontFace& operator=(FontFace&&) noexcept;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();

    // Opens face 0; none when the bytes are no font.
    static std::optional<FontFace> open(FontBytes bytes);

    FT_FaceRec_* ft_face() const { return face_; }
    const FontBytes& bytes() const { return bytes_; }
    std::uint16_t units_per_em() const;
    // Sets the coordinate of every axis named in the list, in list order; tags the face has
    // no axis for, and values that are not finite, change nothing.
    void set_variations(const AxisSettings& settings);
    // The current design coordinates, one per axis; empty for a face without axes.
    std::vector<float> variation_coordinates() const;
    // The glyph's outline in font units, y up; none when the glyph has no outline.
    std::optional<std::vector<PathSegment>> glyph_outline(std::uint16_t glyph) const;

private:
    FontFace() = default;
    struct Library;
    std::unique_ptr<Library> library_;
    FT_FaceRec_* face_ = nullptr;
    FontBytes bytes_;
};

// A face of the bytes with the variation settings applied; none when they are no font.
std::optional<FontFace> face_with_variations(FontBytes bytes, const AxisSettings& variations);

// One glyph's outline in font units (y up) and the scale from font units to the size.
struct GlyphOutlineAt {
    std::vector<PathSegment> segments;
    float scale = 0;  // max(px, 1) / units per em
};

// The glyph in the font source (resolved through the font registry) with the variations,
// scaled for the size `px`; none when the source, its file or the glyph's outline is missing.
std::optional<GlyphOutlineAt> glyph_outline_in(std::string_view font_source, const AxisSettings& variations, float px,
                                               std::uint16_t glyph);

}  // namespace tsr::text
