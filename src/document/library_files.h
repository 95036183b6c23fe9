#pragma once
// Records read from whole configuration files (the cloud identity, the recorded-actions and
// graphic-styles libraries), the scene camera, and the gesture handed to plug-ins.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <optional>

#include "document/linked_style.h"
#include "document/name_tables.h"
#include "document/schema_decl.h"
#include "geom/primitives.h"

namespace tsr {

// The cloud sign-in; four empty texts mean nobody is signed in.
struct Identity {
    std::string email;
    std::string name;
    std::string token;
    std::string cloud_url;
    friend bool operator==(const Identity&, const Identity&) = default;
};

// One step of a recorded action, replayed on another selection.
namespace step {
struct Duplicate {
    using struct_variant_tag = void;
    Pt delta;
    friend bool operator==(const Duplicate&, const Duplicate&) = default;
};
struct Group {
    friend bool operator==(const Group&, const Group&) = default;
};
struct Ungroup {
    friend bool operator==(const Ungroup&, const Ungroup&) = default;
};
struct Flip {
    using struct_variant_tag = void;
    bool horizontal = false;
    friend bool operator==(const Flip&, const Flip&) = default;
};
struct Outline {
    using struct_variant_tag = void;
    // None converts every selected object.
    std::optional<std::uint64_t> selected;
    friend bool operator==(const Outline&, const Outline&) = default;
};
struct Front {
    friend bool operator==(const Front&, const Front&) = default;
};
struct Back {
    friend bool operator==(const Back&, const Back&) = default;
};
struct Move {
    using struct_variant_tag = void;
    Pt delta;
    friend bool operator==(const Move&, const Move&) = default;
};
}  // namespace step
struct Step {
    using Variant = std::variant<step::Duplicate, step::Group, std::string, step::Ungroup, step::Flip, step::Outline,
                                 step::Front, step::Back, Appearance, step::Move, ObjectAlign>;
    Variant v;
    friend bool operator==(const Step&, const Step&) = default;
};

struct RecordedAction {
    std::uint64_t id = 0;
    std::string name;
    std::vector<Step> steps;
    friend bool operator==(const RecordedAction&, const RecordedAction&) = default;
};
struct GraphicStyle {
    std::uint64_t id = 0;
    std::string name;
    Appearance appearance;
    friend bool operator==(const GraphicStyle&, const GraphicStyle&) = default;
};

template <class E>
struct Library {
    std::vector<E> entries;
    std::uint64_t next = 0;
    friend bool operator==(const Library&, const Library&) = default;
};
template <class E>
struct LibraryFile {
    std::uint8_t version = 1;
    Library<E> library;
    friend bool operator==(const LibraryFile&, const LibraryFile&) = default;
};
using ActionsFile = LibraryFile<RecordedAction>;
using GraphicStylesFile = LibraryFile<GraphicStyle>;

namespace library_files {
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::string_view kActionLibraryVersion = "Unsupported action library version; original file preserved";
inline constexpr std::string_view kActionFileVersion = "Unsupported action file version";
inline constexpr std::string_view kStyleLibraryVersion =
    "Unsupported graphic style library version; original file preserved";

std::expected<Identity, std::string> read_identity(std::string_view bytes);
// The indented form of `cloud-identity.json`.
std::string write_identity(const Identity& identity);
// The library files as read; the version is the caller's to check.
std::expected<ActionsFile, std::string> read_actions(std::string_view bytes);
std::expected<GraphicStylesFile, std::string> read_graphic_styles(std::string_view bytes);
// Compact text of at most 4 MiB, or "Preset library exceeds 4 MiB".
std::expected<std::string, std::string> write_actions(const ActionsFile& file);
std::expected<std::string, std::string> write_graphic_styles(const GraphicStylesFile& file);
}  // namespace library_files

// The viewing camera of a 3-D scene.
namespace projection {
struct Perspective {
    using struct_variant_tag = void;
    double fov = 45.0;
    friend bool operator==(const Perspective&, const Perspective&) = default;
};
struct Orthographic {
    using struct_variant_tag = void;
    double height = 0.0;
    friend bool operator==(const Orthographic&, const Orthographic&) = default;
};
}  // namespace projection
struct Projection {
    std::variant<projection::Perspective, projection::Orthographic> v;
    friend bool operator==(const Projection&, const Projection&) = default;
};
// What kind of light a scene or model light is.
namespace light_kind {
struct Directional {
    friend bool operator==(const Directional&, const Directional&) = default;
};
struct Point {
    friend bool operator==(const Point&, const Point&) = default;
};
struct Spot {
    using struct_variant_tag = void;
    double inner = 0.0;
    double outer = 0.0;
    friend bool operator==(const Spot&, const Spot&) = default;
};
}  // namespace light_kind
struct LightKind {
    std::variant<light_kind::Directional, light_kind::Point, light_kind::Spot> v;
    friend bool operator==(const LightKind&, const LightKind&) = default;
};
struct Camera {
    std::array<double, 3> position{0, 0, 5};
    std::array<double, 3> target{0, 0, 0};
    std::array<double, 3> up{0, 1, 0};
    Projection projection;
    double near = 0.01;
    double far = 10000.0;
    friend bool operator==(const Camera&, const Camera&) = default;
};

// The pointer gesture that started a plug-in; written out only.
struct Gesture {
    std::vector<std::array<float, 2>> points;
    bool alt = false;
    bool shift = false;
    bool ctrl = false;
    friend bool operator==(const Gesture&, const Gesture&) = default;
};

namespace step {
const schema::RecordDesc& describe(schema::tag<Duplicate>);
const schema::RecordDesc& describe(schema::tag<Flip>);
const schema::RecordDesc& describe(schema::tag<Outline>);
const schema::RecordDesc& describe(schema::tag<Move>);
}  // namespace step
const schema::EnumDesc& describe_variant(schema::tag<Step>);
const schema::RecordDesc& describe(schema::tag<Identity>);
const schema::RecordDesc& describe(schema::tag<RecordedAction>);
const schema::RecordDesc& describe(schema::tag<GraphicStyle>);
const schema::RecordDesc& describe(schema::tag<Library<RecordedAction>>);
const schema::RecordDesc& describe(schema::tag<Library<GraphicStyle>>);
const schema::RecordDesc& describe(schema::tag<ActionsFile>);
const schema::RecordDesc& describe(schema::tag<GraphicStylesFile>);
namespace projection {
const schema::RecordDesc& describe(schema::tag<Perspective>);
const schema::RecordDesc& describe(schema::tag<Orthographic>);
}  // namespace projection
const schema::EnumDesc& describe_variant(schema::tag<Projection>);
namespace light_kind {
const schema::RecordDesc& describe(schema::tag<Spot>);
}  // namespace light_kind
const schema::EnumDesc& describe_variant(schema::tag<LightKind>);
const schema::RecordDesc& describe(schema::tag<Camera>);
const schema::RecordDesc& describe(schema::tag<Gesture>);

}  // namespace tsr
