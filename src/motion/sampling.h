#pragma once
// Values of a document's animation at a time: keyed tracks, easing and object poses.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "document/motion.h"
#include "motion/expressions.h"

namespace tsr {

// The animated state of one object at one time.
struct AnimatedPose {
    std::optional<float> opacity;
    std::optional<float> stroke_reveal;
    std::optional<float> fill_reveal;
    std::optional<float> gradient_angle;
    std::optional<float> stroke_width;
    std::optional<float> dash;
    std::optional<float> gap;
    std::optional<float> dash_length;
    float x = 0;
    float y = 0;
    float rotation = 0;  // radians
    float scale = 1;
    float width = 1;
    float height = 1;
    std::optional<Rgba> fill;
    friend bool operator==(const AnimatedPose&, const AnimatedPose&) = default;
};

namespace motion {

// The key list's value at t on a clip of the given duration; none without keys. The earlier
// key's ease governs each segment.
std::optional<float> sample_keys(std::span<const Key> keys, float t, float duration);
// The first (target, property) track when every key carries a colour.
std::optional<Rgba> sample_color_track(const Motion& motion, std::uint64_t target, AnimatedProperty property, float t);
AnimatedPose sample_keyed_pose(const Motion& motion, std::uint64_t target, float t);
// The keyed pose with the object's enabled expressions applied; an expression that fails leaves
// the keyed value in place.
AnimatedPose sample_object_pose(const Motion& motion, std::uint64_t target, float t);
// The enabled expression's value (unclamped), else the first track's value; none without either.
std::optional<float> sample_property(const Motion& motion, std::uint64_t target, AnimatedProperty property, float t);
using PoseMap = std::unordered_map<std::uint64_t, AnimatedPose>;
// Poses of the objects that expressions drive in one frame, sharing one work budget; the first
// expression error fails the frame. Objects without an entry take `sample_object_pose`.
std::expected<PoseMap, ExpressionError> sample_all_poses(const Motion& motion, const CancelCheck& cancel, float t);
// Target ids of every track and expression, ascending, without repeats.
std::vector<std::uint64_t> animated_object_ids(const Motion& motion);
// The source time a composition's remap keys give at parent time t; none without keys.
std::optional<float> evaluate_time_remap(std::span<const Key> keys, float t, float end);
// Ascending times at which the object's animation is sampled; empty when nothing animates it.
std::vector<float> object_sample_times(const Motion& motion, std::uint64_t target);

}  // namespace motion
}  // namespace tsr
