#pragma once
// The cameras and lights an imported model keeps from its source file.
#include <array>
#include <optional>
#include <string>
#include <variant>

#include "document/schema_decl.h"

namespace tsr {

namespace camera_projection {
struct Perspective {
    using struct_variant_tag = void;
    double yfov = 0;  // radians
    std::optional<double> aspect;
    double znear = 0;
    std::optional<double> zfar;
    friend bool operator==(const Perspective&, const Perspective&) = default;
};
struct Orthographic {
    using struct_variant_tag = void;
    double xmag = 0;
    double ymag = 0;
    double znear = 0;
    double zfar = 1000;
    friend bool operator==(const Orthographic&, const Orthographic&) = default;
};
const schema::RecordDesc& describe(schema::tag<Perspective>);
const schema::RecordDesc& describe(schema::tag<Orthographic>);
}  // namespace camera_projection

struct CameraProjection {
    std::variant<camera_projection::Perspective, camera_projection::Orthographic> v;
    friend bool operator==(const CameraProjection&, const CameraProjection&) = default;
};

struct ModelCamera {
    std::string name;
    CameraProjection projection;
    friend bool operator==(const ModelCamera&, const ModelCamera&) = default;
};

namespace model_light_kind {
struct Directional {
    friend bool operator==(const Directional&, const Directional&) = default;
};
struct Point {
    friend bool operator==(const Point&, const Point&) = default;
};
struct Spot {
    using struct_variant_tag = void;
    double inner = 0;  // radians
    double outer = 0;
    friend bool operator==(const Spot&, const Spot&) = default;
};
const schema::RecordDesc& describe(schema::tag<Spot>);
}  // namespace model_light_kind

// The same choices as a scene light's kind, under a name of its own.
struct ModelLightKind {
    std::variant<model_light_kind::Directional, model_light_kind::Point, model_light_kind::Spot> v;
    friend bool operator==(const ModelLightKind&, const ModelLightKind&) = default;
};

struct ModelLight {
    std::string name;
    ModelLightKind kind;
    std::array<double, 3> color{};
    double intensity = 0;
    std::optional<double> range;
    friend bool operator==(const ModelLight&, const ModelLight&) = default;
};

const schema::EnumDesc& describe_variant(schema::tag<CameraProjection>);
const schema::RecordDesc& describe(schema::tag<ModelCamera>);
const schema::EnumDesc& describe_variant(schema::tag<ModelLightKind>);
const schema::RecordDesc& describe(schema::tag<ModelLight>);

}  // namespace tsr
