#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/blend_mode.h"
#include "document/effects.h"
#include "document/image_fill.h"
#include "document/schema_decl.h"
#include "document/style.h"

namespace tsr {

// The reusable look of a vector object.
struct Appearance {
    Style style;
    FilterStack filters;
    float opacity = 1;
    float fill_opacity = 1;
    BlendMode blend = BlendMode::Normal;
    bool blend_interior = false;
    std::optional<ImageFill> image;
    friend bool operator==(const Appearance&, const Appearance&) = default;
};

// A named appearance shared by the objects listed in `members`.
struct LinkedStyle {
    std::uint64_t id = 0;
    std::string name;
    Appearance appearance;
    std::vector<std::uint64_t> members;
    friend bool operator==(const LinkedStyle&, const LinkedStyle&) = default;
};

const schema::RecordDesc& describe(schema::tag<Appearance>);
const schema::RecordDesc& describe(schema::tag<LinkedStyle>);

}  // namespace tsr
