#pragma once
// Reading TIFF files without losing what the 8-bit path would lose: 16-bit and float samples,
// CMYK inks with alpha and the embedded ICC profile.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deep_color/storage.h"

namespace tsr::tiff {

// True when the ExtraSamples list is non-empty and its first value is 1 (associated alpha).
bool is_associated_alpha(std::vector<std::uint16_t> extra_samples);

// RGB, RGBA, CMYK and CMYKA TIFF of 8 or 16-bit integer or 32-bit float samples. No value: the
// bytes are not a TIFF this reader handles, and the general decoders may try them. An error is
// final: it never falls back.
std::expected<std::optional<deep_color::Raster>, std::string> decode_tagged_tiff(std::span<const std::uint8_t> bytes);

}  // namespace tsr::tiff
