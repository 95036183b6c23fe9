#pragma once
// The deep-colour pipeline on the document's pixel records: tagged TIFF decoding, embedded
// profiles of decoded images and the checks applied before native rasters are accepted.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deep_color/storage.h"
#include "document/pixels.h"

namespace tsr::deep_color {

// The document record of a raster: native samples, inks and profile are shared, not copied.
std::expected<Pixels, std::string> pixels_from_raster(Raster raster);

// `tiff::decode_tagged_tiff` as document pixels. No value: not a TIFF that this reader handles.
std::expected<std::optional<Pixels>, std::string> decode_tagged_tiff(std::span<const std::uint8_t> bytes);

// Tags decoded RGB pixels with the profile: the samples stay in the profile's space and the
// display bytes are rendered through it (intent 1, depth kept, 8-bit pixels become U8 native).
std::expected<Pixels, std::string> apply_embedded_icc(const Pixels& pixels, std::span<const std::uint8_t> profile);

// The native part of a pixel record against its size; a record without one passes.
std::expected<void, std::string> validate_native_raster(const Pixels& pixels);

}  // namespace tsr::deep_color
