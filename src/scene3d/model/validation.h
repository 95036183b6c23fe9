#pragma once
// The structure rules and budgets every model passes before the program keeps it.
#include <cstdint>
#include <expected>

#include "document/scene_records.h"
#include "scene3d/model/import_error.h"

namespace tsr::validation {

inline constexpr std::size_t kMaxListEntries = 65'536;
inline constexpr std::size_t kMaxTextures = 256;
inline constexpr std::uint64_t kMaxTexels = 16'000'000;
inline constexpr std::uint64_t kMaxVertices = 2'000'000;
inline constexpr std::uint64_t kMaxTriangles = 2'000'000;
inline constexpr double kMaxCoordinate = 1e12;

// Never changes the model; the first failed check decides the message.
std::expected<void, ModelImportError> validate_model(const Model& model);

}  // namespace tsr::validation
