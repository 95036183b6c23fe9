#pragma once
// Shaders, compositing operators and paints of the 2D rasteriser.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "raster/geometry.h"
#include "raster/pixmap.h"

namespace tsr::raster {

// The sixteen blend modes (W3C Compositing and Blending, composited source-over on premultiplied
// values) in the document's order, then destination-out.
enum class BlendMode : std::uint8_t {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    DestinationOut,
    SourceOver = Normal,
};

enum class SpreadMode : std::uint8_t { Pad, Repeat, Reflect };

enum class FilterQuality : std::uint8_t { Nearest, Bilinear };

struct GradientStop {
    float offset = 0;
    Color color;
};

// Built through Shader::linear_gradient.
struct LinearGradient {
    Point start, end;
    std::vector<GradientStop> stops;
    SpreadMode spread = SpreadMode::Pad;
    // From gradient space to the space of the drawn path.
    Transform transform;
};

// Colours run from the start circle to the end circle. Built through Shader::radial_gradient.
struct RadialGradient {
    Point start;
    float start_radius = 0;
    Point end;
    float end_radius = 0;
    std::vector<GradientStop> stops;
    SpreadMode spread = SpreadMode::Pad;
    Transform transform;
};

// A pixmap repeated by its spread. The pixmap is borrowed: it must outlive every draw call that
// uses the pattern.
struct Pattern {
    const Pixmap* pixmap = nullptr;
    SpreadMode spread = SpreadMode::Pad;
    FilterQuality quality = FilterQuality::Nearest;
    float opacity = 1;
    // From pixmap pixels to the space of the drawn path.
    Transform transform;
};

class Shader {
public:
    using Variant = std::variant<Color, LinearGradient, RadialGradient, Pattern>;

    static Shader solid(const Color& color) { return Shader(color); }
    // Stop offsets are clamped to 0..1 and made non-decreasing; one stop gives its solid colour.
    // None without stops, for equal end points, or for values that are not finite or a transform
    // that cannot be inverted.
    static std::optional<Shader> linear_gradient(Point start, Point end,
                                                 std::vector<GradientStop> stops, SpreadMode spread,
                                                 const Transform& transform);
    // None also when the end radius is not positive or the start radius is negative.
    static std::optional<Shader> radial_gradient(Point start, float start_radius, Point end,
                                                 float end_radius, std::vector<GradientStop> stops,
                                                 SpreadMode spread, const Transform& transform);
    static Shader pattern(const Pixmap& pixmap, SpreadMode spread, FilterQuality quality,
                          float opacity, const Transform& transform);

    const Variant& variant() const { return value_; }

private:
    explicit Shader(Variant value) : value_(std::move(value)) {}
    Variant value_;
};

struct Paint {
    Shader shader = Shader::solid(Color{0, 0, 0, 1});
    BlendMode blend_mode = BlendMode::SourceOver;
    bool anti_alias = true;
};

// How a whole pixmap is drawn onto another.
struct PixmapPaint {
    // Clamped to 0..1; not finite counts as 0.
    float opacity = 1;
    BlendMode blend_mode = BlendMode::SourceOver;
    FilterQuality quality = FilterQuality::Nearest;
};

}  // namespace tsr::raster
