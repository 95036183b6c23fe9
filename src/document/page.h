#pragma once
// The page records of a document: guides, ruler, grid and artboards.
#include <cstdint>
#include <string>

#include "document/schema_decl.h"
#include "geom/primitives.h"

namespace tsr {

// A vertical guide is the line x = pos, a horizontal one y = pos.
struct Guide {
    bool vertical = false;
    float pos = 0;
    friend bool operator==(const Guide&, const Guide&) = default;
};

enum class MeasureUnit : std::uint8_t { Pixels, Millimeters, Centimeters, Inches, Points };
using RulerUnit = MeasureUnit;

struct RulerSettings {
    Pt origin;
    MeasureUnit unit = MeasureUnit::Pixels;
    bool guides_visible = true;
    bool guides_locked = true;
    friend bool operator==(const RulerSettings&, const RulerSettings&) = default;
};

struct Grid {
    bool visible = false;
    bool snap = true;
    float size = 8;
    std::uint32_t subdivisions = 1;
    friend bool operator==(const Grid&, const Grid&) = default;
};

struct Artboard {
    std::uint64_t id = 0;
    std::string name;
    Pt origin;
    Pt size;  // width, height
    float rotation = 0;  // radians, about the centre

    // "Artboard " + (index + 1) with a fresh id at (x, y), unrotated.
    static Artboard new_numbered(std::uint32_t index, float x, float y, float width, float height);
    friend bool operator==(const Artboard&, const Artboard&) = default;
};

const schema::RecordDesc& describe(schema::tag<Guide>);
const schema::EnumDesc& describe(schema::tag<MeasureUnit>);
const schema::RecordDesc& describe(schema::tag<RulerSettings>);
const schema::RecordDesc& describe(schema::tag<Grid>);
const schema::RecordDesc& describe(schema::tag<Artboard>);

}  // namespace tsr
