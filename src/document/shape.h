#pragma once
// One vector object of a vector layer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/artwork_mask.h"
#include "document/blend_mode.h"
#include "document/effects.h"
#include "document/frame_layout.h"
#include "document/pixels.h"
#include "document/schema_decl.h"
#include "document/style.h"
#include "document/text_wrap.h"
#include "geom/geom.h"

namespace tsr {

struct Shape {
    std::uint64_t id = 0;
    std::string name;
    Geom geom;
    Style style;
    float rotation = 0;  // radians, about the centre of the geometry's bounds
    float opacity = 1;
    float fill_opacity = 1;
    bool blend_interior = false;
    BlendMode blend = BlendMode::Normal;
    bool visible = true;
    bool locked = false;
    bool guide = false;  // a construction guide, not artwork
    FilterStack filters;
    std::array<float, 4> corners{};
    std::optional<Pixels> mask;
    std::vector<ArtworkMask> artwork_masks;
    FrameLayout layout;
    TextWrap text_wrap;

    // A new object with a fresh id, named after its geometry kind (`Shape::new`).
    static Shape create(Geom geom, Style style);
    // Defined once, out of line: copying and comparing the whole record is a lot of code.
    Shape();
    Shape(const Shape&);
    Shape(Shape&&) noexcept;
    Shape& operator=(const Shape&);
    Shape& operator=(Shape&&) noexcept;
    ~Shape();
    friend bool operator==(const Shape&, const Shape&);

    Shape clone() const { return *this; }
};

const schema::RecordDesc& describe(schema::tag<Shape>);

}  // namespace tsr
