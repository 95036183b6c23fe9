#pragma once
// Export-for-Screens settings: assets of artwork and the output rows every asset is written with.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/schema_decl.h"

namespace tsr::json {
struct Content;
}  // namespace tsr::json

namespace tsr {

enum class ExportFormat : std::uint8_t { Png, Jpeg, Tiff, Svg, Psd, Psb, Pdf, Ora, Idml };
enum class ExportVariant : std::uint8_t { Png8, WebP, Gif };

// A custom output size; every variant carries one number.
struct ExportResolution {
    enum Kind : std::size_t { Scale, Width, Height, Ppi };
    std::variant<double, double, double, double> v;

    // From buffered content, once the row's reader has settled that a value is present.
    static std::expected<ExportResolution, std::string> read_content(const json::Content& c);
    friend bool operator==(const ExportResolution&, const ExportResolution&) = default;
};

struct ExportObject {
    std::uint64_t layer = 0;
    std::uint64_t shape = 0;
    friend bool operator==(const ExportObject&, const ExportObject&) = default;
};

struct ExportAsset {
    std::uint64_t id = 0;
    std::string name;
    std::vector<ExportObject> objects;
    friend bool operator==(const ExportAsset&, const ExportAsset&) = default;
};

struct ExportRow {
    std::uint64_t id = 1;
    std::uint32_t scale = 1;
    ExportFormat format = ExportFormat::Png;
    std::string suffix;
    std::optional<ExportResolution> export_resolution;
    std::string export_folder;
    float export_bleed = 0;
    std::optional<std::uint8_t> export_quality;
    std::optional<ExportVariant> export_variant;
    friend bool operator==(const ExportRow&, const ExportRow&) = default;
};

// The defaults hold one output row at scale 1.
struct ScreenExportSettings {
    std::vector<ExportAsset> assets;
    std::vector<ExportRow> rows{ExportRow{}};
    std::string prefix;
    bool export_subfolders = false;

    ScreenExportSettings clone() const { return *this; }
    // The first broken rule of the assets and rows, as one text for the user.
    std::expected<void, std::string> validate() const;
    friend bool operator==(const ScreenExportSettings&, const ScreenExportSettings&) = default;
};

using Catalog = ScreenExportSettings;
using Resolution = ExportResolution;

// File extensions of a row's outputs.
std::string_view file_extension(ExportFormat f);
std::string_view file_extension(ExportVariant v);

const schema::EnumDesc& describe(schema::tag<ExportFormat>);
const schema::EnumDesc& describe(schema::tag<ExportVariant>);
const schema::RecordDesc& describe(schema::tag<ExportObject>);
const schema::RecordDesc& describe(schema::tag<ExportAsset>);
const schema::RecordDesc& describe(schema::tag<ExportRow>);
const schema::RecordDesc& describe(schema::tag<ScreenExportSettings>);

}  // namespace tsr

// `export` is a C++ keyword, so the module's namespace carries a trailing underscore.
namespace tsr::export_ {
// A text usable as one file-name component: at most 80 bytes, no leading or trailing
// white space, no control characters, none of / \ : * ? " < > |, not ending in a full stop.
bool is_valid_file_stem(std::string_view text, bool allow_empty);
}  // namespace tsr::export_
