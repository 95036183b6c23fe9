#include "brushes/dynamics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace tsr::brushes {

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

std::uint64_t splitmix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

float draw(std::uint64_t key, std::uint64_t k) {
    return static_cast<float>(splitmix(key + k * kGolden) >> 40) / 16777215.0f;
}

}  // namespace

Dab jitter_dab(const paint::BrushSettings& s, float x, float y) {
    const std::uint64_t key =
        ((std::uint64_t{std::bit_cast<std::uint32_t>(x)} << 32) | std::bit_cast<std::uint32_t>(y)) ^ s.seed;
    const float u1 = draw(key, 1), u2 = draw(key, 2), u3 = draw(key, 3), u4 = draw(key, 4), u5 = draw(key, 5);
    const float theta = 2.0f * std::numbers::pi_v<float> * u1;
    const float reach = s.scatter * std::sqrt(u2) * s.size;
    Dab d;
    d.x = x + std::cos(theta) * reach;
    d.y = y + std::sin(theta) * reach;
    d.angle = s.angle + (2.0f * u3 - 1.0f) * s.angle_jitter;
    d.size = s.size * (s.pressure_size ? std::clamp(s.pressure, 0.01f, 1.0f) : 1.0f) * (1.0f - u4 * s.size_jitter);
    d.flow = s.flow * (s.pressure_opacity ? std::clamp(s.pressure, 0.0f, 1.0f) : 1.0f) * (1.0f - u5 * s.opacity_jitter);
    d.settings = s;
    return d;
}

}  // namespace tsr::brushes
