#pragma once
// Small writers shared by every part of the SVG scene writer: number forms, escaping,
// colours, SMIL elements and embedded PNG images.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/blend_mode.h"
#include "document/style.h"

namespace tsr {
class Pixels;
}

namespace tsr::svg {

// Shortest decimal text that reads back as the same f32, never in exponent form.
std::string num(float v);
void append_num(std::string& out, float v);
// Exactly `decimals` digits after the point.
std::string fixed(double v, int decimals);
void append_fixed(std::string& out, double v, int decimals);

// The CSS mix-blend-mode keyword.
std::string_view blend_keyword(BlendMode mode);

// "&" "<" ">" and the double quote as entities; everything else unchanged.
std::string escape_attribute(std::string_view text);

// "#RRGGBB", continued with `" stop-opacity="a` for a translucent colour.
std::string stop_color(Rgba c);
// "#RRGGBB" when opaque, else "rgba(r,g,b,a)" with a to three decimals.
std::string solid_color(Rgba c);

// Six numbers in SVG order (a b c d e f), shortest form, single spaces.
std::string matrix_numbers(const std::array<float, 6>& m);

std::string write_smil_animate(std::string_view element, std::string_view attribute, std::string_view extra,
                               float duration, bool looping, std::span<const float> times,
                               std::string_view values);

// PNG bytes of straight-alpha RGBA8 pixels.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                                       std::span<const std::uint8_t> rgba);

// An `<image>` of the pixels placed by the transform (SVG order a b c d e f).
std::expected<std::string, std::string> write_embedded_png(const Pixels& pixels, const std::array<float, 6>& transform);

}  // namespace tsr::svg
