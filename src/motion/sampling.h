#pragma once
// Values of a document's animation at a time: keyed tracks, easing and object poses.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "document/motion.h"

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
// The keyed pose with expressions applied. The expression language is not built yet, so an
// expression leaves the keyed value in place, as an expression that fails does.
AnimatedPose sample_object_pose(const Motion& motion, std::uint64_t target, float t);
// The first (target, property) track's value; none without keys (expressions as above).
std::optional<float> sample_property(const Motion& motion, std::uint64_t target, AnimatedProperty property, float t);
// Ascending times at which the object's animation is sampled; empty when nothing animates it.
std::vector<float> object_sample_times(const Motion& motion, std::uint64_t target);

}  // namespace motion
}  // namespace tsr
