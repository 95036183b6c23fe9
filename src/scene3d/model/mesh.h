#pragma once
// Geometry, skins and animations of an imported model.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/name_tables.h"

namespace tsr {

// One drawable piece of a mesh: per-vertex lists, a triangle list and a material index.
struct Primitive {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<float, 4>> tangents;
    std::vector<std::array<std::uint16_t, 4>> joints;
    std::vector<std::array<float, 4>> weights;
    std::vector<std::uint32_t> indices;
    std::optional<std::uint64_t> material;
    friend bool operator==(const Primitive&, const Primitive&) = default;
};

struct Mesh {
    std::string name;
    std::vector<Primitive> primitives;
    friend bool operator==(const Mesh&, const Mesh&) = default;
};

using Matrix4 = std::array<std::array<double, 4>, 4>;  // row-major

// Joint nodes of a skinned mesh, each with its inverse bind matrix.
struct Skin {
    std::vector<std::uint64_t> joints;
    std::vector<Matrix4> inverse_bind;
    friend bool operator==(const Skin&, const Skin&) = default;
};

namespace model {
// Keys driving one property of one node; `values` holds keys × groups × components floats.
struct Channel {
    std::uint64_t node = 0;
    ChannelPath path = ChannelPath::Translation;
    Interpolation interp = Interpolation::Step;
    std::vector<float> times;
    std::vector<float> values;
    friend bool operator==(const Channel&, const Channel&) = default;
};
const schema::RecordDesc& describe(schema::tag<Channel>);
}  // namespace model

struct Animation {
    std::string name;
    std::vector<model::Channel> channels;
    friend bool operator==(const Animation&, const Animation&) = default;
};

const schema::RecordDesc& describe(schema::tag<Primitive>);
const schema::RecordDesc& describe(schema::tag<Mesh>);
const schema::RecordDesc& describe(schema::tag<Skin>);
const schema::RecordDesc& describe(schema::tag<Animation>);

}  // namespace tsr
