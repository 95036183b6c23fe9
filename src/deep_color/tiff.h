#pragma once
// TIFF output that keeps CMYK inks, their depth and the embedded profile.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "deep_color/storage.h"

namespace tsr::tiff {

// Little-endian, uncompressed C, M, Y, K and unassociated alpha at the raster's depth; with a
// resolution, pixels per inch in the resolution tags.
std::expected<std::vector<std::uint8_t>, std::string> encode_cmyk_tiff(const deep_color::Raster& raster,
                                                                       bool with_resolution, double ppi);

}  // namespace tsr::tiff
