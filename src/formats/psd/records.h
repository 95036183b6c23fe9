#pragma once
// Layer records of the Photoshop writer: building them from the layer tree, encoding their
// channels and writing their bytes.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "deep_color/storage.h"
#include "document/pixels.h"
#include "formats/psd/codec.h"
#include "formats/psd/effects.h"
#include "resources/leased_output.h"

namespace tsr {
struct Document;
struct Layer;
}  // namespace tsr

namespace tsr::psd {

struct Rect {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct ExportChannel {
    std::int16_t id = 0;
    SampleStorage data;  // compression code and compressed samples
};

struct ExtraBlock {
    std::array<std::uint8_t, 4> key{};
    ByteList data;
};

struct PsdExportRecord {
    std::string name;
    Rect rect;
    std::vector<ExportChannel> channels;
    std::array<char, 4> blend_key{'n', 'o', 'r', 'm'};
    std::uint8_t opacity = 255;
    std::uint8_t clipping = 0;
    std::uint8_t flags = 8;
    bool has_mask = false;
    Rect mask_rect;
    std::uint32_t section_type = 0;
    Overlay overlay;
    std::optional<ByteList> type_data;
    std::optional<ByteList> placed_data;
    std::vector<ExtraBlock> extra_blocks;
};

// Samples of a canvas or layer image in the file's colour mode: 8-bit straight RGBA bytes, or
// four (RGBA) or five (CMYKA) floats per pixel.
struct FileImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBuffer bytes;
    std::optional<deep_color::FloatStorage> floats;
    std::uint32_t components = 4;
    // Component c of pixel i on the 0..1 scale (floats may lie outside it).
    float sample(std::size_t i, std::uint32_t c) const;
};

// The state carried across one export.
struct RecordBuilder {
    const Document& document;
    std::vector<PsdExportRecord>& records;
    std::set<std::uint64_t>& visited;
    std::uint64_t& pixel_total;
    std::vector<std::string>& notes;
    std::uint32_t depth_bits = 8;  // 8, 16 or 32
    bool psb = false;
};

// The image in the document's colour settings, CMYK as inks and alpha.
std::expected<FileImage, std::string> file_image(deep_color::Raster raster, const Document& document);
std::expected<FileImage, std::string> file_image(const Pixels& pixels, const Document& document);

// One plane at the sample depth into a zeroed, budget-charged buffer: inks written inverted, the
// colour planes of an RGB merged image flattened against white; 8 and 16-bit values clamped.
std::expected<resources::LeasedBuffer<std::uint8_t>, std::string> merged_plane(const FileImage& image,
                                                                             std::uint32_t component,
                                                                             std::uint32_t depth_bits, bool invert,
                                                                             bool flatten_white);

// Compression code 2 and the plane as a zlib stream at level 1.
std::expected<SampleStorage, std::string> deflate_channel(std::span<const std::uint8_t> plane);

std::expected<void, std::string> encode_layer_channels(PsdExportRecord& record, const FileImage& image,
                                                       std::uint32_t depth_bits);
std::expected<void, std::string> encode_mask_channel(PsdExportRecord& record, const Pixels& mask, Rect rect,
                                                     std::uint32_t depth_bits);

// Appends the records of the parent's children (the root when absent).
std::expected<void, std::string> build_layer_records(RecordBuilder& builder, std::optional<std::uint64_t> parent,
                                                     std::uint32_t depth);

// One record's bytes into the layer information section.
std::expected<void, std::string> write_layer_record(resources::LeasedOutput& out, const PsdExportRecord& record,
                                                    bool psb);

std::array<char, 4> blend_key(std::uint8_t blend_mode, bool pass_through);

inline constexpr const char* kSectionLimit = "Photoshop section exceeds PSD's 4 GiB limit; export PSB";
inline constexpr const char* kDimensionsOverflow = "Photoshop dimensions overflow addressable sample memory";

}  // namespace tsr::psd
