#pragma once
// FNV-1a with 128-bit state: the content hash behind project font keys and file names.
#include <cstdint>
#include <span>
#include <string>

namespace tsr::typography {

unsigned __int128 fnv1a_128(std::span<const std::uint8_t> bytes);
// 32 lower-case hexadecimal digits, zero padded.
std::string hex128(unsigned __int128 value);

}  // namespace tsr::typography
