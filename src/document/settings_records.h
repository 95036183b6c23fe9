#pragma once
// Records of the program's own files: still-export options, photo catalogue entries and
// preset collections, and the nodes of imported 3-D models.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "document/opaque_record.h"
#include "document/photo_records.h"
#include "document/schema_decl.h"
#include "document/screen_export.h"

namespace tsr::json {
class Value;
}  // namespace tsr::json

namespace tsr {

enum class UpscaleModel : std::uint8_t { General, Quality, Native2, Illustration };

namespace upscale {
struct Settings {
    double factor = 2.0;
    UpscaleModel model = UpscaleModel::General;
    std::uint32_t tile = 192;
    friend bool operator==(const Settings&, const Settings&) = default;
};
}  // namespace upscale

namespace export_scope {
struct Document {
    friend bool operator==(const Document&, const Document&) = default;
};
struct Selection {
    friend bool operator==(const Selection&, const Selection&) = default;
};
}  // namespace export_scope
// What a still export covers: index 0 `Document`, 1 `Artboard` (its id), 2 `Selection`.
struct ExportScope {
    std::variant<export_scope::Document, std::uint64_t, export_scope::Selection> v;
    friend bool operator==(const ExportScope&, const ExportScope&) = default;
};

struct ExportOptions {
    ExportFormat format = ExportFormat::Png;
    std::uint32_t scale = 1;
    bool embed_fonts = false;
    bool ai = false;
    upscale::Settings upscale;
    ExportScope scope;
    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

// Adjustment snapshots belong to the photo schema; kept as read.
struct AdjustmentSnapshot : OpaqueRecord {};

struct SourceIdentity {
    std::uint64_t size_bytes = 0;
    std::uint64_t modified_seconds = 0;
    std::uint32_t modified_nanos = 0;
    friend bool operator==(const SourceIdentity&, const SourceIdentity&) = default;
};

struct CatalogEntry {
    std::string id;
    std::string path;
    std::string name;
    std::string content_sha256;
    SourceIdentity source_identity;
    std::string settings_path;
    std::uint8_t rating = 0;
    std::set<std::string> keywords;  // ascending byte order, each once
    std::optional<std::string> stack;
    DevelopParams develop;
    friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

struct Collection {
    std::uint32_t version = 0;
    std::vector<AdjustmentSnapshot> presets;
    friend bool operator==(const Collection&, const Collection&) = default;
};

// One node of an imported model's scene hierarchy.
struct ModelNode {
    std::string name;
    std::array<double, 3> translation{0, 0, 0};
    std::array<double, 4> rotation{0, 0, 0, 1};
    std::array<double, 3> scale{1, 1, 1};
    std::optional<std::array<std::array<double, 4>, 4>> matrix;
    std::optional<std::uint64_t> mesh;
    std::optional<std::uint64_t> skin;
    std::optional<std::uint64_t> camera;
    std::optional<std::uint64_t> light;
    std::vector<std::uint64_t> children;
    friend bool operator==(const ModelNode&, const ModelNode&) = default;
};

namespace photo {
// Appends the compact entry, or fails with "path contains invalid UTF-8 characters".
std::expected<void, std::string> write_catalog_entry(const CatalogEntry& entry, std::string& out);
std::expected<Collection, std::string> read_collection(json::Value&& tree);
}  // namespace photo

const schema::EnumDesc& describe(schema::tag<UpscaleModel>);
namespace upscale {
const schema::RecordDesc& describe(schema::tag<Settings>);
}  // namespace upscale
const schema::EnumDesc& describe_variant(schema::tag<ExportScope>);
const schema::RecordDesc& describe(schema::tag<ExportOptions>);
const schema::RecordDesc& describe(schema::tag<SourceIdentity>);
const schema::RecordDesc& describe(schema::tag<CatalogEntry>);
const schema::RecordDesc& describe(schema::tag<Collection>);
const schema::RecordDesc& describe(schema::tag<ModelNode>);

}  // namespace tsr
