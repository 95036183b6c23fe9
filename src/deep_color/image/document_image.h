#pragma once
// A whole document as PNG file bytes at a small integer scale, deep documents through the still
// export so that they never pass through 8-bit compositing.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tsr {
struct Document;
}

namespace tsr::deep_color {

// The scale is limited to 1..8 (0 counts as 1).
std::expected<std::vector<std::uint8_t>, std::string> render_document_image(const Document& document,
                                                                            std::uint32_t scale);

}  // namespace tsr::deep_color
