#pragma once
// Which native-format revision a document needs: the lowest one that holds all its features.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "document/feature_scan.h"

namespace tsr {
struct Document;
}  // namespace tsr

namespace tsr::project {

inline constexpr std::uint32_t kMinWrittenRevision = 5;
inline constexpr std::uint32_t kNewestRevision = 40;
// Content this build cannot write; the encoder refuses it.
inline constexpr std::uint32_t kUnwritableRevision = 41;

// The document followed by the documents of its nested compositions, depth first; refuses
// trees deeper than eight or with more than 128 compositions.
std::expected<std::vector<const Document*>, std::string> collect_compositions(const Document& doc);
std::expected<std::vector<Document*>, std::string> collect_compositions_mut(Document& doc);

// One document, without descending into compositions: 5 to 41.
std::uint32_t document_format_revision(const Document& doc);
// The highest revision over the composition tree; 41 when the tree is refused.
std::uint32_t required_format_version(const Document& doc);
// The key table: `key` is one JSON key or a "/"-joined path; at least 1.
std::uint32_t required_format_revision(std::string_view key, const FormatFeatureScan& summary);

// Hooks that rate keys with the table above, for the JSON summary walker.
const FeatureScanRules& revision_rules();

}  // namespace tsr::project
