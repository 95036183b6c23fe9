#include "photo/develop_checks.h"

#include <cmath>
#include <cstdint>

namespace tsr {
namespace {

bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }
bool magnitude(float v, float limit) { return within(v, -limit, limit); }

template <std::size_t N>
bool all_within(const std::array<float, N>& values, float lo, float hi) {
    for (float v : values)
        if (!within(v, lo, hi)) return false;
    return true;
}

// UTF-8 text (the readers only produce valid UTF-8) without C0 or C1 control characters.
bool has_control(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // U+0080..U+009F are encoded as C2 80..C2 9F.
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

bool label_ok(const std::string& text, std::size_t min_bytes) {
    return text.size() >= min_bytes && text.size() <= 256 && !has_control(text);
}

bool point_ok(const NormPoint& p) { return all_within(p, 0, 1); }

bool mask_ok(const LocalMask& mask) {
    if (const auto* r = std::get_if<local_mask::Radial>(&mask.v)) {
        return point_ok(r->center) && all_within(r->radius, 0.001f, 2) && magnitude(r->angle, 180) &&
               within(r->feather, 0, 1);
    }
    if (const auto* g = std::get_if<local_mask::Gradient>(&mask.v)) {
        if (!point_ok(g->start) || !point_ok(g->end)) return false;
        const double dx = double(g->end[0]) - g->start[0];
        const double dy = double(g->end[1]) - g->start[1];
        return std::sqrt(dx * dx + dy * dy) > 0.0001;
    }
    const auto& brush = std::get<local_mask::Brush>(mask.v);
    if (brush.strokes.size() > 1024) return false;
    std::size_t points = 0;
    for (const BrushStroke& s : brush.strokes) {
        points += s.points.size();
        if (s.points.empty() || points > 32768) return false;
        for (const NormPoint& p : s.points)
            if (!point_ok(p)) return false;
        if (!within(s.radius, 0.001f, 1) || !within(s.hardness, 0, 1) || !within(s.flow, 0, 1)) return false;
    }
    return true;
}

bool local_ok(const LocalAdjustment& a) {
    return label_ok(a.name, 1) && mask_ok(a.mask) && within(a.opacity, 0, 1) && magnitude(a.exposure, 8) &&
           magnitude(a.temperature, 100) && magnitude(a.tint, 100) && within(a.contrast, 0, 4) &&
           within(a.saturation, 0, 2) && magnitude(a.highlights, 1) && magnitude(a.shadows, 1);
}

}  // namespace

bool lens_profile::is_default(const LensProfile& p) { return p == LensProfile{}; }

bool optical_settings::is_default(const OpticalSettings& o) {
    // Float == already treats -0 as 0 and never matches NaN.
    return o == OpticalSettings{};
}

bool optical_settings::is_valid(const OpticalSettings& o) {
    const LensProfile& p = o.profile;
    return label_ok(p.name, 0) && label_ok(p.camera, 0) && label_ok(p.lens, 0) && within(p.focal_length, 0, 3000) &&
           within(p.aperture, 0, 128) && all_within(p.center, 0, 1) && all_within(p.distortion, -1, 1) &&
           all_within(p.chromatic_aberration, -0.05f, 0.05f) && all_within(p.vignette, -4, 4) &&
           all_within(o.perspective, -0.5f, 0.5f) && magnitude(o.straighten, 45) && within(o.scale, 0.25f, 4);
}

bool photo::crop_rect_is_valid(const std::array<float, 4>& c) {
    return all_within(c, 0, 1) && c[0] < c[2] && c[1] < c[3];
}

std::expected<void, std::string> develop_params::validate(const DevelopParams& d) {
    bool ok = d.local_adjustments.size() <= 32;
    for (const LocalAdjustment& a : d.local_adjustments) ok = ok && local_ok(a);
    ok = ok && optical_settings::is_valid(d.optics) && magnitude(d.exposure, 16) && magnitude(d.temperature, 100) &&
         magnitude(d.tint, 100) && within(d.contrast, 0, 4) && within(d.saturation, 0, 2) &&
         within(d.vibrance, 0, 2) && within(d.grain, 0, 1) && magnitude(d.hue, 180) && magnitude(d.highlights, 1) &&
         magnitude(d.shadows, 1) && magnitude(d.whites, 1) && magnitude(d.blacks, 1) && magnitude(d.clarity, 1) &&
         magnitude(d.vignette, 1) && magnitude(d.dehaze, 1) && magnitude(d.split_balance, 1) &&
         all_within(d.split_shadow, -1, 1) && all_within(d.split_highlight, -1, 1) && all_within(d.curve, 0, 1) &&
         (d.rotate == 0 || d.rotate == 90 || d.rotate == 180 || d.rotate == 270);
    for (const HslBand& b : d.hsl) ok = ok && magnitude(b.hue, 180) && magnitude(b.sat, 1) && magnitude(b.luma, 1);
    if (d.crop) ok = ok && photo::crop_rect_is_valid(*d.crop);
    if (!ok) return std::unexpected(std::string(kInvalidText));
    return {};
}

}  // namespace tsr
