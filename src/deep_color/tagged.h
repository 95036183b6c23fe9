#pragma once
// Tagged output forms of documents: the grey PNG of Gray documents.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tsr::tagged {

// 8-bit grey with alpha from a premultiplied RGBA8 image: the first channel, unpremultiplied.
std::expected<std::vector<std::uint8_t>, std::string> encode_gray_png(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> premultiplied);

}  // namespace tsr::tagged
