#include "formats/psd/effects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "document/effects.h"

namespace tsr::fx {

bool only_near_zero(std::span<const std::size_t> indices, const std::array<float, 20>& values) {
    for (std::size_t i : indices) {
        if (i > 19) throw std::logic_error("colour matrix index out of range");
        if (!(std::fabs(values[i]) <= 0.00001f)) return false;
    }
    return true;
}

}  // namespace tsr::fx

namespace tsr::effects {

namespace {
constexpr std::array<std::size_t, 13> kCrossTerms{1, 2, 3, 5, 7, 8, 10, 11, 13, 15, 16, 17, 19};
}

bool matrix_has_cross_terms(const std::array<float, 20>& values) {
    return !fx::only_near_zero(kCrossTerms, values);
}

}  // namespace tsr::effects

namespace tsr::psd {
namespace {

bool near(float a, float b) { return std::fabs(a - b) <= 0.00001f; }

// Keys of four characters are written as a zero length and the characters.
void put_key(ByteList& out, std::string_view key) {
    put_u32(out, key.size() == 4 ? 0 : static_cast<std::uint32_t>(key.size()));
    put_text(out, key);
}

void put_bool_item(ByteList& out, std::string_view key, std::uint8_t value) {
    put_key(out, key);
    put_text(out, "bool");
    put_u8(out, value);
}

void put_unit_item(ByteList& out, std::string_view key, std::string_view unit, double value) {
    put_key(out, key);
    put_text(out, "UntF");
    put_text(out, unit);
    put_f64(out, value);
}

void put_double_item(ByteList& out, std::string_view key, double value) {
    put_key(out, key);
    put_text(out, "doub");
    put_f64(out, value);
}

}  // namespace

std::optional<Overlay> overlay_of(const FilterStack& filters) {
    if (filters.items.size() != 1) return std::nullopt;
    const auto* matrix = std::get_if<Fx::ColorMatrix>(&filters.items.front().v);
    if (matrix == nullptr) return std::nullopt;
    const auto& m = matrix->values;
    if (!std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); })) return std::nullopt;
    const double k = 1.0 - double{m[0]};
    if (!(k >= 0.00001 && k <= 1)) return std::nullopt;
    if (!near(m[6], m[0]) || !near(m[12], m[0]) || !near(m[18], 1.0f)) return std::nullopt;
    if (effects::matrix_has_cross_terms(m)) return std::nullopt;
    const double c[3] = {m[4] / k, m[9] / k, m[14] / k};
    for (double v : c) {
        if (!(v >= 0 && v <= 1)) return std::nullopt;
    }
    return Overlay{255 * c[0], 255 * c[1], 255 * c[2], 100 * k, static_cast<std::uint8_t>(filters.enabled ? 1 : 0)};
}

void write_descriptor_head(ByteList& out, std::string_view class_id, std::uint32_t items) {
    put_u32(out, 0);  // empty Unicode name
    put_key(out, class_id);
    put_u32(out, items);
}

void write_legacy_color(ByteList& out, double red, double green, double blue) {
    const auto word = [](double v) {
        const double r = std::round(v / 255.0 * 65535.0);
        return static_cast<std::uint16_t>(std::clamp(std::isnan(r) ? 0.0 : r, 0.0, 65535.0));
    };
    put_u16(out, 0);
    put_u16(out, word(red));
    put_u16(out, word(green));
    put_u16(out, word(blue));
    put_u16(out, 0);
}

std::pair<ByteList, ByteList> color_overlay_blocks(const Overlay& overlay) {
    ByteList legacy;
    put_u16(legacy, 0);  // version
    put_u16(legacy, 2);  // effect count
    put_text(legacy, "8BIMcmnS");
    put_u32(legacy, 7);
    put_u32(legacy, 0);
    put_u8(legacy, overlay.state);
    put_u16(legacy, 0);
    put_text(legacy, "8BIMsofi");
    put_u32(legacy, 34);
    put_u32(legacy, 2);
    put_text(legacy, "8BIMnorm");
    write_legacy_color(legacy, overlay.red, overlay.green, overlay.blue);
    const double alpha = std::round(std::clamp(overlay.opacity / 100.0 * 255.0, 0.0, 255.0));
    put_u8(legacy, static_cast<std::uint8_t>(std::isnan(alpha) ? 0 : alpha));
    put_u8(legacy, 1);
    write_legacy_color(legacy, overlay.red, overlay.green, overlay.blue);

    ByteList object;
    put_u32(object, 0);   // object effects version
    put_u32(object, 16);  // descriptor version
    write_descriptor_head(object, "Lefx", 3);
    put_bool_item(object, "masterFXSwitch", overlay.state);
    put_unit_item(object, "Scl ", "#Prc", 100.0);
    put_key(object, "SoFi");
    put_text(object, "Objc");
    write_descriptor_head(object, "SoFi", 6);
    put_bool_item(object, "enab", 1);
    put_bool_item(object, "present", 1);
    put_bool_item(object, "showInDialog", 1);
    put_key(object, "Md  ");
    put_text(object, "enum");
    put_key(object, "BlnM");
    put_key(object, "Nrml");
    put_unit_item(object, "Opct", "#Prc", overlay.opacity);
    put_key(object, "Clr ");
    put_text(object, "Objc");
    write_descriptor_head(object, "RGBC", 3);
    put_double_item(object, "Rd  ", overlay.red);
    put_double_item(object, "Grn ", overlay.green);
    put_double_item(object, "Bl  ", overlay.blue);
    return {std::move(legacy), std::move(object)};
}

}  // namespace tsr::psd
