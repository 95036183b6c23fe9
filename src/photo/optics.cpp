#include "photo/optics.h"

#include <algorithm>
#include <cmath>

namespace tsr::optics {
namespace {

bool differs(float v, float neutral) { return !(v == neutral); }

float decode_srgb(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

}  // namespace

bool is_active(const OpticalSettings& o) {
    if (!o.enabled) return false;
    const LensProfile& p = o.profile;
    for (float v : p.chromatic_aberration)
        if (differs(v, 0)) return true;
    for (float v : p.vignette)
        if (differs(v, 0)) return true;
    for (float v : p.distortion)
        if (differs(v, 0)) return true;
    for (float v : o.perspective)
        if (differs(v, 0)) return true;
    return differs(o.straighten, 0) || differs(o.scale, 1);
}

SourcePoint map_to_source(const OpticalSettings& o, float x, float y, int channel, float aspect) {
    const LensProfile& p = o.profile;
    const float cx = p.center[0];
    const float cy = p.center[1];
    const float a = aspect;
    const float px = 2 * a * (x - cx) / o.scale;
    const float py = 2 * (y - cy) / o.scale;
    const float theta = o.straighten * 0.017453292f;
    const float qx = px * std::cos(theta) - py * std::sin(theta);
    const float qy = px * std::sin(theta) + py * std::cos(theta);
    const float d = 1 + o.perspective[0] * qx + o.perspective[1] * qy;
    // NaN settings fail this test too.
    if (!(d > 0.01f)) return {};
    const float u = qx / d;
    const float v = qy / d;
    const float r2 = (u * u + v * v) / (a * a + 1);
    const float r4 = r2 * r2;
    float f = 1 + p.distortion[0] * r2 + p.distortion[1] * r4 + p.distortion[2] * r4 * r2;
    if (channel == 0) f *= 1 + p.chromatic_aberration[0];
    if (channel == 2) f *= 1 + p.chromatic_aberration[1];
    const float e = std::clamp(p.vignette[0] * r2 + p.vignette[1] * r4, -8.0f, 8.0f);
    return {cx + u * f / (2 * a), cy + v * f / 2, std::exp2(e)};
}

DevelopSource::Pixel sample_corrected(const OpticalSettings& o, const DevelopSource& s, std::size_t index) {
    const std::size_t W = s.width;
    const std::size_t H = s.height;
    const float x = (static_cast<float>(index % W) + 0.5f) / static_cast<float>(W);
    const float y = (static_cast<float>(index / W) + 0.5f) / static_cast<float>(H);
    const float aspect = static_cast<float>(W) / static_cast<float>(H);
    const bool encoded = s.rgb16.empty();
    float value[3] = {0, 0, 0};
    float alpha[3] = {0, 0, 0};
    for (int ch = 0; ch < 3; ++ch) {
        const SourcePoint sp = map_to_source(o, x, y, ch, aspect);
        if (!(std::isfinite(sp.x) && std::isfinite(sp.y) && sp.x >= 0 && sp.x <= 1 && sp.y >= 0 && sp.y <= 1))
            continue;
        const float fx = std::clamp(sp.x * static_cast<float>(W) - 0.5f, 0.0f, static_cast<float>(W - 1));
        const float fy = std::clamp(sp.y * static_cast<float>(H) - 0.5f, 0.0f, static_cast<float>(H - 1));
        const std::size_t x0 = static_cast<std::size_t>(std::floor(fx));
        const std::size_t y0 = static_cast<std::size_t>(std::floor(fy));
        const std::size_t x1 = std::min(x0 + 1, W - 1);
        const std::size_t y1 = std::min(y0 + 1, H - 1);
        const float tx = fx - static_cast<float>(x0);
        const float ty = fy - static_cast<float>(y0);
        const std::size_t at[4] = {y0 * W + x0, y0 * W + x1, y1 * W + x0, y1 * W + x1};
        const float w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
        float rgb[3] = {0, 0, 0};
        float A = 0;
        for (int k = 0; k < 4; ++k) {
            const DevelopSource::Pixel px = s.pixel(at[k]);
            float c[3] = {px.r, px.g, px.b};
            for (float& v : c) {
                if (encoded) v = decode_srgb(v);
                v *= px.a;
            }
            for (int j = 0; j < 3; ++j) rgb[j] += w[k] * c[j];
            A += w[k] * px.a;
        }
        if (A > 0)
            for (float& v : rgb) v /= A;
        value[ch] = sp.gain * rgb[ch];
        alpha[ch] = A;
    }
    float a = 1;
    for (float v : alpha)
        if (!std::isnan(v)) a = std::min(a, v);
    return {value[0], value[1], value[2], a};
}

}  // namespace tsr::optics
