#include "motion/sampling.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tsr {

float Ease::apply(float x) const {
    if (x < 0) x = 0;
    if (x > 1) x = 1;
    return std::visit(
        [x](const auto& e) -> float {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Ease::Linear>) {
                return x;
            } else if constexpr (std::is_same_v<T, Ease::EaseIn>) {
                return x * x;
            } else if constexpr (std::is_same_v<T, Ease::EaseOut>) {
                return 1 - (1 - x) * (1 - x);
            } else if constexpr (std::is_same_v<T, Ease::EaseInOut>) {
                return (3 - 2 * x) * x * x;
            } else if constexpr (std::is_same_v<T, Ease::Hold>) {
                return x >= 1 ? 1.0f : 0.0f;
            } else {
                if (x <= 0 || x >= 1) return x;
                // Always 24 halvings and one final midpoint, in f32, so results are fixed to the bit.
                float lo = 0, hi = 1;
                for (int i = 0; i < 24; ++i) {
                    const float g = (hi + lo) * 0.5f;
                    const float bx = g * g * g + 3 * (1 - g) * g * g * e.x2 + 3 * (1 - g) * (1 - g) * g * e.x1;
                    if (x > bx)
                        lo = g;
                    else
                        hi = g;
                }
                const float g = (lo + hi) * 0.5f;
                return g * g * g + 3 * (1 - g) * g * g * e.y2 + 3 * (1 - g) * (1 - g) * g * e.y1;
            }
        },
        v);
}

namespace motion {
namespace {

// Steps 2 to 7 of key sampling over any value kind: `at(i)` is key i's value, `mix(a, b, e)`
// the value an eased fraction e of the way from key a to key b.
template <typename At, typename Mix>
auto sample_with(std::span<const Key> keys, float t, float duration, At at, Mix mix) -> decltype(at(0)) {
    const Key& last = keys.back();
    // fmax ignores a NaN on either side.
    const float end = std::fmax(duration, last.t);
    float tc = t;
    if (tc < 0) tc = 0;
    if (tc > end) tc = end;
    if (keys.front().t >= tc) return at(0);
    if (tc >= last.t || keys.size() == 1) return at(keys.size() - 1);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        const Key& a = keys[i];
        const Key& b = keys[i + 1];
        if (a.t <= tc && tc <= b.t) {
            const float u = (tc - a.t) / std::max(b.t - a.t, 1e-9f);
            return mix(i, i + 1, a.ease.apply(u));
        }
    }
    return at(keys.size() - 1);
}

const Track* first_track(const Motion& motion, std::uint64_t target, AnimatedProperty property) {
    for (const Track& track : motion.tracks)
        if (track.shape == target && track.prop == property) return &track;
    return nullptr;
}

std::optional<float> sample_track(const Motion& motion, std::uint64_t target, AnimatedProperty property, float t) {
    const Track* track = first_track(motion, target, property);
    return track ? sample_keys(track->keys, t, motion.duration) : std::nullopt;
}

void add_segment_times(const Key& a, const Key& b, std::vector<float>& times) {
    if (std::holds_alternative<Ease::Linear>(a.ease.v)) return;
    if (std::holds_alternative<Ease::Hold>(a.ease.v)) {
        // The step shows just before the next key.
        const float before = b.t - 1e-5f;
        if (before > a.t) times.push_back(before);
        return;
    }
    for (int j = 1; j < 16; ++j) times.push_back(a.t + (b.t - a.t) * static_cast<float>(j) / 16.0f);
}

}  // namespace

std::optional<float> sample_keys(std::span<const Key> keys, float t, float duration) {
    if (keys.empty()) return std::nullopt;
    return sample_with(
        keys, t, duration, [&](std::size_t i) -> std::optional<float> { return keys[i].value; },
        [&](std::size_t a, std::size_t b, float e) -> std::optional<float> {
            return keys[a].value + (keys[b].value - keys[a].value) * e;
        });
}

std::optional<Rgba> sample_color_track(const Motion& motion, std::uint64_t target, AnimatedProperty property, float t) {
    const Track* track = first_track(motion, target, property);
    if (!track || track->keys.empty()) return std::nullopt;
    std::span<const Key> keys = track->keys;
    if (std::any_of(keys.begin(), keys.end(), [](const Key& k) { return !k.color; })) return std::nullopt;
    auto channel = [](float from, float to, float e) {
        const float c = std::round(from + (to - from) * e);  // halves away from zero
        return static_cast<std::uint8_t>(std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 255.0f));
    };
    return sample_with(
        keys, t, motion.duration, [&](std::size_t i) -> std::optional<Rgba> { return *keys[i].color; },
        [&](std::size_t a, std::size_t b, float e) -> std::optional<Rgba> {
            const Rgba& p = *keys[a].color;
            const Rgba& q = *keys[b].color;
            return Rgba{channel(p.r, q.r, e), channel(p.g, q.g, e), channel(p.b, q.b, e), channel(p.a, q.a, e)};
        });
}

AnimatedPose sample_keyed_pose(const Motion& motion, std::uint64_t target, float t) {
    AnimatedPose pose;
    auto value = [&](AnimatedProperty p) { return sample_track(motion, target, p, t); };
    pose.x = value(Prop::X).value_or(0);
    pose.y = value(Prop::Y).value_or(0);
    pose.rotation = value(Prop::Rotation).value_or(0);
    pose.scale = value(Prop::Scale).value_or(1);
    pose.width = value(Prop::Width).value_or(1);
    pose.height = value(Prop::Height).value_or(1);
    pose.opacity = value(Prop::Opacity);
    pose.stroke_reveal = value(Prop::StrokeReveal);
    pose.fill_reveal = value(Prop::FillReveal);
    pose.gradient_angle = value(Prop::GradientAngle);
    pose.stroke_width = value(Prop::StrokeWidth);
    pose.dash = value(Prop::Dash);
    pose.gap = value(Prop::Gap);
    pose.dash_length = value(Prop::DashLength);
    pose.fill = sample_color_track(motion, target, Prop::Fill, t);
    return pose;
}

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// An expression's value v on the pose; Fill carries no numeric value and is skipped.
void apply_expression_value(AnimatedPose& pose, AnimatedProperty property, float v) {
    switch (property) {
        case Prop::X: pose.x = v; break;
        case Prop::Y: pose.y = v; break;
        case Prop::Rotation: pose.rotation = v; break;
        case Prop::Scale: pose.scale = v; break;
        case Prop::Width: pose.width = v; break;
        case Prop::Height: pose.height = v; break;
        case Prop::Opacity: pose.opacity = clamp01(v); break;
        case Prop::StrokeReveal: pose.stroke_reveal = clamp01(v); break;
        case Prop::FillReveal: pose.fill_reveal = clamp01(v); break;
        case Prop::GradientAngle: pose.gradient_angle = v; break;
        case Prop::StrokeWidth: pose.stroke_width = v; break;
        case Prop::Dash: pose.dash = v; break;
        case Prop::Gap: pose.gap = v; break;
        case Prop::DashLength: pose.dash_length = v; break;
        case Prop::Fill: break;
    }
}

constexpr std::size_t kMaxFrameExpressions = 256;

}  // namespace

AnimatedPose sample_object_pose(const Motion& motion, std::uint64_t target, float t) {
    AnimatedPose pose = sample_keyed_pose(motion, target, t);
    EvaluationContext context{motion, t, 100000, {}, {}};
    for (const Expression& e : motion.expressions) {
        if (!e.enabled || e.shape != target || e.prop == Prop::Fill) continue;
        auto v = expressions::evaluate_channel(context, target, e.prop);
        if (v && *v) apply_expression_value(pose, e.prop, **v);
    }
    return pose;
}

std::optional<float> sample_property(const Motion& motion, std::uint64_t target, AnimatedProperty property, float t) {
    const bool driven = std::any_of(motion.expressions.begin(), motion.expressions.end(), [&](const Expression& e) {
        return e.enabled && e.shape == target && e.prop == property;
    });
    if (driven) {
        EvaluationContext context{motion, t, 100000, {}, {}};
        if (auto v = expressions::evaluate_channel(context, target, property); v && *v) return *v;
    }
    return sample_track(motion, target, property, t);
}

std::expected<PoseMap, ExpressionError> sample_all_poses(const Motion& motion, const CancelCheck& cancel, float t) {
    if (motion.expressions.size() > kMaxFrameExpressions)
        return std::unexpected(ExpressionError{"at most 256 expressions per composition", 0,
                                               ExpressionErrorKind::WorkLimit, Prop::X});
    EvaluationContext context{motion, t, 100000, {}, cancel};
    PoseMap poses;
    for (const Expression& e : motion.expressions) {
        if (!e.enabled) continue;
        auto v = expressions::evaluate_channel(context, e.shape, e.prop);
        if (!v) return std::unexpected(std::move(v.error()));
        if (!*v) continue;
        auto it = poses.find(e.shape);
        if (it == poses.end()) it = poses.emplace(e.shape, sample_keyed_pose(motion, e.shape, t)).first;
        apply_expression_value(it->second, e.prop, **v);
    }
    return poses;
}

std::vector<std::uint64_t> animated_object_ids(const Motion& motion) {
    std::vector<std::uint64_t> ids;
    for (const Track& track : motion.tracks) ids.push_back(track.shape);
    for (const Expression& e : motion.expressions) ids.push_back(e.shape);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::optional<float> evaluate_time_remap(std::span<const Key> keys, float t, float end) {
    return sample_keys(keys, t, end);
}

std::vector<float> object_sample_times(const Motion& motion, std::uint64_t target) {
    const bool keyed = std::any_of(motion.tracks.begin(), motion.tracks.end(),
                                   [&](const Track& k) { return k.shape == target && !k.keys.empty(); });
    const bool driven = std::any_of(motion.expressions.begin(), motion.expressions.end(),
                                    [&](const Expression& e) { return e.shape == target && e.enabled; });
    if (!keyed && !driven) return {};
    const float end = std::max(motion.duration, 0.05f);
    std::vector<float> times{0, end};
    for (const Track& track : motion.tracks) {
        if (track.shape != target) continue;
        for (std::size_t i = 0; i < track.keys.size(); ++i) {
            times.push_back(track.keys[i].t);
            if (i + 1 < track.keys.size()) add_segment_times(track.keys[i], track.keys[i + 1], times);
        }
    }
    if (driven) {
        const double frames = std::ceil(static_cast<double>(motion.duration) * motion.fps);
        const int n = std::isnan(frames) ? 1 : static_cast<int>(std::clamp(frames, 1.0, 10000.0));
        for (int i = 0; i <= n; ++i) times.push_back(motion.duration * static_cast<float>(i) / static_cast<float>(n));
    }
    std::erase_if(times, [end](float t) { return !std::isfinite(t) || t > end; });
    std::sort(times.begin(), times.end());
    std::vector<float> merged;
    for (float t : times)
        if (merged.empty() || t - merged.back() >= 1e-5f) merged.push_back(t);
    return merged;
}

}  // namespace motion
}  // namespace tsr
