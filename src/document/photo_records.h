#pragma once
// A photo's develop settings with the records nested in them: local adjustments with their
// masks and brush strokes, the lens corrections with their profile, and the colour mixer's bands.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/schema_decl.h"

namespace tsr {

// Positions are [x, y] fractions of the image's width and height.
using NormPoint = std::array<float, 2>;

struct BrushStroke {
    std::vector<NormPoint> points;
    float radius = 0;  // fraction of the image height
    float hardness = 0;
    float flow = 0;
    bool erase = false;
    friend bool operator==(const BrushStroke&, const BrushStroke&) = default;
};

namespace local_mask {
struct Radial {
    using struct_variant_tag = void;
    NormPoint center{0.5f, 0.5f};
    NormPoint radius{0.25f, 0.25f};
    float angle = 0;  // degrees, clockwise on screen
    float feather = 0.5f;
    friend bool operator==(const Radial&, const Radial&) = default;
};
struct Gradient {
    using struct_variant_tag = void;
    NormPoint start{};
    NormPoint end{};
    friend bool operator==(const Gradient&, const Gradient&) = default;
};
struct Brush {
    using struct_variant_tag = void;
    std::vector<BrushStroke> strokes;
    friend bool operator==(const Brush&, const Brush&) = default;
};
const schema::RecordDesc& describe(schema::tag<Radial>);
const schema::RecordDesc& describe(schema::tag<Gradient>);
const schema::RecordDesc& describe(schema::tag<Brush>);
}  // namespace local_mask

// Where a local adjustment applies; stored with its kind inside the mask's own object.
struct LocalMask {
    std::variant<local_mask::Radial, local_mask::Gradient, local_mask::Brush> v;
    friend bool operator==(const LocalMask&, const LocalMask&) = default;
};

struct LocalAdjustment {
    std::string name = "Local adjustment";
    bool enabled = true;
    LocalMask mask;
    bool invert = false;
    float opacity = 1;
    float exposure = 0;  // stops
    float temperature = 0;
    float tint = 0;
    float contrast = 1;    // factor
    float saturation = 1;  // factor
    float highlights = 0;
    float shadows = 0;
    friend bool operator==(const LocalAdjustment&, const LocalAdjustment&) = default;
};

struct LensProfile {
    std::string name = "Manual calibration";
    std::string camera;
    std::string lens;
    float focal_length = 0;  // millimetres
    float aperture = 0;
    std::array<float, 2> center{0.5f, 0.5f};
    std::array<float, 3> distortion{};  // r², r⁴, r⁶
    std::array<float, 2> chromatic_aberration{};  // red, blue
    std::array<float, 2> vignette{};
    friend bool operator==(const LensProfile&, const LensProfile&) = default;
};

struct OpticalSettings {
    bool enabled = true;
    LensProfile profile;
    std::array<float, 2> perspective{};  // horizontal, vertical
    float straighten = 0;                // degrees
    float scale = 1;
    friend bool operator==(const OpticalSettings&, const OpticalSettings&) = default;
};

struct HslBand {
    float hue = 0;
    float sat = 0;
    float luma = 0;
    friend bool operator==(const HslBand&, const HslBand&) = default;
};

// The whole development state of one photo.
struct DevelopParams {
    float exposure = 0;  // stops
    float temperature = 0;
    float tint = 0;
    float contrast = 1;
    float highlights = 0;
    float shadows = 0;
    float whites = 0;
    float blacks = 0;
    float clarity = 0;
    float saturation = 1;
    float vibrance = 1;
    float grain = 0;
    float vignette = 0;
    float dehaze = 0;
    float hue = 0;  // degrees
    std::array<float, 3> split_shadow{};
    std::array<float, 3> split_highlight{};
    float split_balance = 0;
    std::array<float, 5> curve{0, 0.25f, 0.5f, 0.75f, 1};  // outputs for the inputs 0, ¼, ½, ¾, 1
    std::array<HslBand, 8> hsl{};
    std::uint32_t rotate = 0;  // degrees clockwise
    std::optional<std::array<float, 4>> crop;  // left, top, right, bottom of the turned photo
    OpticalSettings optics;
    std::vector<LocalAdjustment> local_adjustments;
    friend bool operator==(const DevelopParams&, const DevelopParams&) = default;
};

const schema::RecordDesc& describe(schema::tag<BrushStroke>);
const schema::EnumDesc& describe_variant(schema::tag<LocalMask>);
const schema::RecordDesc& describe(schema::tag<LocalAdjustment>);
const schema::RecordDesc& describe(schema::tag<LensProfile>);
const schema::RecordDesc& describe(schema::tag<OpticalSettings>);
const schema::RecordDesc& describe(schema::tag<HslBand>);
const schema::RecordDesc& describe(schema::tag<DevelopParams>);

}  // namespace tsr
