#include <gtest/gtest.h>

#include <cmath>

#include "motion/sampling.h"

namespace tsr::motion {
namespace {

Key key(float t, float value, Ease ease = {}) {
    Key k;
    k.t = t;
    k.value = value;
    k.ease = ease;
    return k;
}

Track track(std::uint64_t target, Prop prop, std::vector<Key> keys) { return Track{target, prop, std::move(keys)}; }

TEST(MotionEase, Curves) {
    EXPECT_EQ(Ease{Ease::EaseIn{}}.apply(0.5f), 0.25f);
    EXPECT_EQ(Ease{Ease::EaseOut{}}.apply(0.5f), 0.75f);
    EXPECT_EQ(Ease{Ease::EaseInOut{}}.apply(0.25f), (3 - 0.5f) * 0.0625f);
    EXPECT_EQ(Ease{Ease::Linear{}}.apply(1.5f), 1.0f);
    EXPECT_EQ(Ease{Ease::Hold{}}.apply(0.999f), 0.0f);
    EXPECT_EQ(Ease{Ease::Hold{}}.apply(1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(Ease{Ease::Linear{}}.apply(NAN)));
    const Ease bezier{Ease::CubicBezier{0.42f, 0, 0.58f, 1}};
    EXPECT_NEAR(bezier.apply(0.5f), 0.5f, 1e-6f);
    EXPECT_EQ(bezier.apply(0), 0.0f);
    EXPECT_EQ(bezier.apply(1), 1.0f);
    EXPECT_LT(bezier.apply(0.2f), 0.2f);  // slow start
}

TEST(MotionSampleKeys, EdgeCases) {
    EXPECT_FALSE(sample_keys({}, 0, 2));
    const Key one[] = {key(1, 7)};
    for (float t : {0.0f, 1.0f, 5.0f}) EXPECT_EQ(sample_keys(one, t, 2), 7.0f);
    const Key two[] = {key(0.5f, 10), key(1.5f, 20)};
    EXPECT_EQ(sample_keys(two, 0, 2), 10.0f);   // before the first key
    EXPECT_EQ(sample_keys(two, 1, 2), 15.0f);
    EXPECT_EQ(sample_keys(two, 9, 2), 20.0f);   // past the clip's end
    const Key hold[] = {key(0, 1, Ease{Ease::Hold{}}), key(1, 2)};
    EXPECT_EQ(sample_keys(hold, 0.999f, 2), 1.0f);
    EXPECT_EQ(sample_keys(hold, 1, 2), 2.0f);
    // Two keys at time 1: time 1 belongs to the first segment, at its end.
    const Key doubled[] = {key(0, 0), key(1, 10), key(1, 50), key(2, 60)};
    EXPECT_EQ(sample_keys(doubled, 1, 2), 10.0f);
    EXPECT_EQ(sample_keys(doubled, 1.5f, 2), 55.0f);
}

TEST(MotionColorTrack, AllKeysNeedColours) {
    Motion m;
    Key a = key(0, 0), b = key(1, 0);
    a.color = Rgba{0, 0, 0, 0};
    b.color = Rgba{255, 10, 255, 255};
    m.tracks = {track(3, Prop::Fill, {a, b})};
    EXPECT_EQ(sample_color_track(m, 3, Prop::Fill, 0.5f), (Rgba{128, 5, 128, 128}));
    m.tracks[0].keys[1].color.reset();
    EXPECT_FALSE(sample_color_track(m, 3, Prop::Fill, 0.5f));
    EXPECT_FALSE(sample_keyed_pose(m, 3, 0.5f).fill);
}

TEST(MotionPose, FirstTrackPerPropertyAndNeutralValues) {
    Motion m;
    m.tracks = {track(1, Prop::X, {key(0, 0), key(2, 20)}), track(1, Prop::X, {key(0, 99)}),
                track(1, Prop::Opacity, {key(0, 1.7f)}), track(2, Prop::Y, {key(0, 5)})};
    const AnimatedPose p = sample_object_pose(m, 1, 1);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.scale, 1);
    EXPECT_EQ(p.width, 1);
    EXPECT_EQ(p.opacity, 1.7f);  // keyed values are not clamped
    EXPECT_FALSE(p.fill_reveal);
    EXPECT_EQ(sample_property(m, 2, Prop::Y, 0), 5.0f);
    EXPECT_FALSE(sample_property(m, 2, Prop::X, 0));
}

TEST(MotionSampleTimes, KeysEasedSegmentsHoldsAndExpressions) {
    Motion m;
    m.duration = 2;
    EXPECT_TRUE(object_sample_times(m, 1).empty());
    m.tracks = {track(1, Prop::X, {key(0.5f, 0), key(1, 1)}), track(1, Prop::Y, {})};
    EXPECT_EQ(object_sample_times(m, 1), (std::vector<float>{0, 0.5f, 1, 2}));
    m.tracks[0].keys[0].ease = Ease{Ease::EaseIn{}};
    const auto eased = object_sample_times(m, 1);
    EXPECT_EQ(eased.size(), 4u + 15u);
    EXPECT_FLOAT_EQ(eased[2], 0.5f + 0.5f / 16);
    m.tracks[0].keys[0].ease = Ease{Ease::Hold{}};
    EXPECT_EQ(object_sample_times(m, 1), (std::vector<float>{0, 0.5f, 1 - 1e-5f, 1, 2}));
    // Times beyond the duration, non-finite ones and near-duplicates go.
    m.tracks = {track(1, Prop::X, {key(0.000001f, 0), key(3, 1), key(NAN, 2)})};
    EXPECT_EQ(object_sample_times(m, 1), (std::vector<float>{0, 2}));
    // An expression samples a frame grid.
    m.tracks.clear();
    m.fps = 2;
    m.expressions = {Expression{1, Prop::X, "time", true}};
    EXPECT_EQ(object_sample_times(m, 1), (std::vector<float>{0, 0.5f, 1, 1.5f, 2}));
    m.expressions[0].enabled = false;
    EXPECT_TRUE(object_sample_times(m, 1).empty());
    // A zero duration still spans 0.05 s.
    m.duration = 0;
    m.tracks = {track(1, Prop::X, {key(0, 1)})};
    EXPECT_EQ(object_sample_times(m, 1), (std::vector<float>{0, 0.05f}));
}

TEST(MotionTargets, AnimatedIdsAndTimeRemap) {
    Motion m;
    m.tracks = {track(9, Prop::X, {}), track(2, Prop::Y, {key(0, 1)}), track(9, Prop::Y, {})};
    m.expressions = {Expression{5, Prop::X, "1", false}, Expression{2, Prop::Scale, "2", true}};
    EXPECT_EQ(animated_object_ids(m), (std::vector<std::uint64_t>{2, 5, 9}));
    EXPECT_FALSE(evaluate_time_remap({}, 1, 4));
    // Parent seconds to source seconds, clamped to 0 .. max(end, last key time).
    const Key remap[] = {key(1, 10), key(3, 30, Ease{Ease::Hold{}}), key(5, 0)};
    EXPECT_EQ(evaluate_time_remap(remap, 0, 4), 10.0f);
    EXPECT_EQ(evaluate_time_remap(remap, 2, 4), 20.0f);
    EXPECT_EQ(evaluate_time_remap(remap, 4.5f, 4), 30.0f) << "held";
    EXPECT_EQ(evaluate_time_remap(remap, 9, 4), 0.0f);
    EXPECT_EQ(evaluate_time_remap(remap, -3, 4), 10.0f);
}

}  // namespace
}  // namespace tsr::motion
