#pragma once
// The one door through which model files enter: picks the reader by extension (else by the
// GLB or binary FBX magic), hands it a guarded loader for side files and validates the result.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/scene_records.h"
#include "scene3d/model/import_error.h"

namespace tsr::scene3d {

inline constexpr std::uint64_t kMaxSourceBytes = 67'108'864;
inline constexpr std::uint64_t kMaxResourceBytes = 67'108'864;
inline constexpr std::uint64_t kMaxTotalResourceBytes = 134'217'728;
inline constexpr std::uint32_t kMaxResourceReads = 256;

// Given a path relative to the model's folder: the file's bytes, or nothing.
using ResourceLoader = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)>;

// The guarded_resource_loader, what the readers receive: checks each path and the read and byte budgets, and records the
// first failure instead of reporting it to the reader; once one is recorded nothing loads.
class GuardedResourceLoader {
public:
    explicit GuardedResourceLoader(ResourceLoader loader) : loader_(std::move(loader)) {}
    std::optional<std::vector<std::uint8_t>> operator()(std::string_view path);
    const std::optional<std::string>& failure() const { return failure_; }

private:
    ResourceLoader loader_;
    std::optional<std::string> failure_;
    std::uint32_t reads_ = 0;
    std::uint64_t bytes_ = 0;
};

// Whether a model may name this path: plain names and "." components only.
bool is_safe_relative_path(std::string_view path);

std::expected<Model, ModelImportError> import_model(std::string_view name, std::span<const std::uint8_t> bytes,
                                                    ResourceLoader loader);

}  // namespace tsr::scene3d
