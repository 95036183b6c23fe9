#pragma once
// STL models, binary (with facet colours) and ASCII, as flat-shaded one-mesh models.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/scene_records.h"
#include "scene3d/model/import_error.h"

namespace tsr::stl {

using ColorKey = std::optional<std::array<std::uint8_t, 3>>;

struct TriangleGroup {
    ColorKey key;
    Primitive primitive;
};

// Collects triangles in file coordinates (z up), grouped by facet colour.
class TriangleAccumulator {
public:
    void add(const ColorKey& key, const std::array<float, 3>& stored_normal, const std::array<float, 3>& a,
             const std::array<float, 3>& b, const std::array<float, 3>& c);
    std::size_t triangle_count() const { return triangles_; }
    std::vector<TriangleGroup>& groups() { return groups_; }

private:
    std::vector<TriangleGroup> groups_;
    std::map<ColorKey, std::size_t> index_;
    std::size_t triangles_ = 0;
};

std::expected<Model, ModelImportError> read_stl(std::span<const std::uint8_t> bytes);
std::expected<Model, ModelImportError> assemble_model(std::vector<TriangleGroup> groups, std::string name);

}  // namespace tsr::stl
