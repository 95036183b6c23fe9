#pragma once
// The animation part of a document: keyframed tracks, expressions and nested compositions.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/scene_records.h"
#include "document/schema_decl.h"
#include "document/style.h"
#include "geom/box.h"
#include "geom/primitives.h"

namespace tsr {

struct Document;

enum class AnimatedProperty : std::uint8_t {
    X,
    Y,
    Rotation,
    Scale,
    Opacity,
    StrokeReveal,
    FillReveal,
    GradientAngle,
    Width,
    Height,
    StrokeWidth,
    Fill,
    Dash,
    Gap,
    DashLength,
};
using Prop = AnimatedProperty;

// The easing kinds, named through Ease.
namespace ease {

struct Linear {
    friend bool operator==(const Linear&, const Linear&) = default;
};
struct EaseIn {
    friend bool operator==(const EaseIn&, const EaseIn&) = default;
};
struct EaseOut {
    friend bool operator==(const EaseOut&, const EaseOut&) = default;
};
struct EaseInOut {
    friend bool operator==(const EaseInOut&, const EaseInOut&) = default;
};
struct Hold {
    friend bool operator==(const Hold&, const Hold&) = default;
};
struct CubicBezier {
    using struct_variant_tag = void;
    float x1 = 0;
    float y1 = 0;
    float x2 = 1;
    float y2 = 1;
    friend bool operator==(const CubicBezier&, const CubicBezier&) = default;
};

}  // namespace ease

struct Ease {
    using Linear = ease::Linear;
    using EaseIn = ease::EaseIn;
    using EaseOut = ease::EaseOut;
    using EaseInOut = ease::EaseInOut;
    using Hold = ease::Hold;
    using CubicBezier = ease::CubicBezier;
    using Variant = std::variant<Linear, EaseIn, EaseOut, EaseInOut, Hold, CubicBezier>;

    Variant v;

    // The eased fraction of x clamped to 0…1 (defined with the motion samplers, src/motion).
    float apply(float x) const;
    friend bool operator==(const Ease&, const Ease&) = default;
};

struct Key {
    float t = 0;
    float value = 0;
    Ease ease;
    std::optional<Rgba> color;
    friend bool operator==(const Key&, const Key&) = default;
};

struct Track {
    std::uint64_t shape = 0;  // the animated object, layer or composition
    AnimatedProperty prop = AnimatedProperty::X;
    std::vector<Key> keys;
    friend bool operator==(const Track&, const Track&) = default;
};

struct Expression {
    std::uint64_t shape = 0;
    AnimatedProperty prop = AnimatedProperty::X;
    std::string source;
    bool enabled = true;
    friend bool operator==(const Expression&, const Expression&) = default;
};

// A nested document placed on the timeline.
struct Composition {
    std::uint64_t id = 0;
    std::string name;
    Box<Document> document;
    float start = 0;
    float end = 0;
    float source_start = 0;
    std::vector<Key> time_remap;
    float speed = 1;
    bool looped = false;
    Pt position;
    Pt anchor;
    Pt scale{1, 1};
    float rotation = 0;
    float opacity = 1;
    bool visible = true;

    Composition();
    Composition(const Composition&);
    Composition(Composition&&) noexcept;
    Composition& operator=(const Composition&);
    Composition& operator=(Composition&&) noexcept;
    ~Composition();
    friend bool operator==(const Composition&, const Composition&);
};

struct Motion {
    float duration = 2.0f;
    float fps = 30.0f;
    bool looped = true;
    std::vector<Track> tracks;
    std::vector<Expression> expressions;
    std::vector<Composition> compositions;
    std::optional<Scene> scene3d;

    Motion clone() const { return *this; }
    friend bool operator==(const Motion&, const Motion&) = default;
};

namespace motion {
// Removes, keeping the order of the rest, every track and expression whose target is one of `ids`.
void remove_tracks_for_objects(Motion& motion, const std::vector<std::uint64_t>& ids);
}  // namespace motion

const schema::EnumDesc& describe(schema::tag<AnimatedProperty>);
namespace ease {
const schema::RecordDesc& describe(schema::tag<Ease::CubicBezier>);
}  // namespace ease
const schema::RecordDesc& describe(schema::tag<Key>);
const schema::RecordDesc& describe(schema::tag<Track>);
const schema::RecordDesc& describe(schema::tag<Expression>);
const schema::RecordDesc& describe(schema::tag<Composition>);
const schema::RecordDesc& describe(schema::tag<Motion>);

}  // namespace tsr
