#pragma once
// The one layer effect kept editable in Photoshop files: a colour matrix that tints towards one
// colour, written as a solid-colour overlay.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "formats/psd/codec.h"

namespace tsr {
struct FilterStack;
}

namespace tsr::fx {
// Every listed entry of the 20 matrix values is within 0.00001 of zero.
bool only_near_zero(std::span<const std::size_t> indices, const std::array<float, 20>& values);
}  // namespace tsr::fx

namespace tsr::effects {
// Any weight between different channels, or towards alpha, above 0.00001 in magnitude.
bool matrix_has_cross_terms(const std::array<float, 20>& values);
}  // namespace tsr::effects

namespace tsr::psd {

struct Overlay {
    double red = 0, green = 0, blue = 0;  // 0..255
    double opacity = 0;                   // percent
    std::uint8_t state = 2;               // 2: none; else the effects' on switch
};

// The overlay a stack of exactly one tinting colour matrix stands for; the state is the stack's
// enabled switch.
std::optional<Overlay> overlay_of(const FilterStack& filters);

// The "lrFX" data and the "lfx2" data of the overlay.
std::pair<ByteList, ByteList> color_overlay_blocks(const Overlay& overlay);

// An empty Unicode name, the class id and the item count.
void write_descriptor_head(ByteList& out, std::string_view class_id, std::uint32_t items);
// Colour space 0 (RGB), the three components scaled to 16 bits, then 0.
void write_legacy_color(ByteList& out, double red, double green, double blue);

}  // namespace tsr::psd
