#pragma once
// One-pass summary of a document's JSON form: the native-format revision its content
// needs, the declared revision, and the limits on font axes and compositions.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tsr::json {
class Value;
}  // namespace tsr::json

namespace tsr {

struct FormatFeatureScan {
    std::optional<std::uint32_t> version;  // an object's `version` key, when a u32
    std::optional<std::uint32_t> number;   // a number that is a u32
    std::optional<std::string_view> marker;  // a string's feature name (a constant)
    std::uint64_t count = 0;         // elements of an array
    std::uint64_t compositions = 0;  // saturating
    std::uint64_t depth = 0;         // deepest composition nesting
    std::uint32_t revision = 0;
    bool non_empty = false;
    bool present = false;
    struct LayoutFlags {
        bool grid = false;
        bool baseline = false;
        bool list_properties = false;
        friend bool operator==(const LayoutFlags&, const LayoutFlags&) = default;
    } layout;
    std::optional<bool> boolean;

    friend bool operator==(const FormatFeatureScan&, const FormatFeatureScan&) = default;
};

// The neighbours the scan consults: the revision a key (or a path's feature name) needs
// with the summary of its value, and the classifiers of paths that name none of the
// settings keys. Absent hooks answer 0 and none.
struct FeatureScanRules {
    std::uint32_t (*revision)(std::string_view key, const FormatFeatureScan& value) = nullptr;
    std::optional<std::string_view> (*layout_path)(std::string_view path) = nullptr;
    std::optional<std::string_view> (*general_path)(std::string_view path) = nullptr;
};

namespace project {
// The feature name a text value stands for, or none (a constant, never the input's bytes).
std::optional<std::string_view> feature_marker(std::string_view text, const FeatureScanRules& rules = {});
}  // namespace project

inline constexpr std::string_view kFontAxesLimit = "Font axes exceed 64 coordinates";
inline constexpr std::string_view kCompositionLimit = "CompositionLimit: at most 128 compositions";
inline constexpr std::string_view kCompositionDepth = "CompositionDepth: at most eight nested compositions";

// The same summary from an owned tree (released while walked), a borrowed tree, or text.
std::expected<FormatFeatureScan, std::string> scan_features(json::Value&& owned, const FeatureScanRules& rules = {});
std::expected<FormatFeatureScan, std::string> scan_features(const json::Value& tree, const FeatureScanRules& rules = {});
std::expected<FormatFeatureScan, std::string> scan_features_text(std::string_view text,
                                                                 const FeatureScanRules& rules = {});

struct ProjectTextScan {
    std::optional<std::uint32_t> declared;  // the root's `version`
    std::uint32_t needed = 1;               // at least 1
};
std::expected<ProjectTextScan, std::string> scan_project_text(std::string_view text, const FeatureScanRules& rules = {});

}  // namespace tsr
