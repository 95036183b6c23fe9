// Nested compositions on their own clocks: speed, looping, time remapping and sampled poses,
// checked pixel by pixel against positions worked out here.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compositor/motion_scene.h"
#include "compositor/scene_pixels.h"
#include "motion/sampling.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

constexpr Rgba8 kRed{255, 0, 0, 255};

Key key(float t, float value, Ease ease = {}) {
    Key k;
    k.t = t;
    k.value = value;
    k.ease = ease;
    return k;
}

// A transparent 4 x 1 document holding one red pixel whose X offset is keyed: the pixel sits in
// the column its X value names.
struct Strip {
    Document doc;
    std::uint64_t pixel_id = 0;
};

Strip strip(std::vector<Key> x_keys, float duration = 3) {
    Strip s{test::empty_document(4, 1), 0};
    s.doc.transparent = true;
    s.doc.motion.duration = duration;
    Layer red = test::solid_raster_layer("red", 1, 1, {255, 0, 0, 255});
    s.pixel_id = red.id;
    s.doc.layers = {red};
    s.doc.motion.tracks = {Track{red.id, Prop::X, std::move(x_keys)}};
    return s;
}

Composition placed(Document doc, float start, float end) {
    Composition c;
    c.id = 9001;
    c.document = Box<Document>(std::move(doc));
    c.start = start;
    c.end = end;
    return c;
}

Document top_with(Composition c) {
    Document top = test::empty_document(4, 1);
    top.transparent = true;
    top.motion.duration = 10;
    top.motion.compositions = {std::move(c)};
    return top;
}

std::expected<raster::Pixmap, std::string> compose(const Document& top, float time,
                                                   const DisplayStateMap& states = {}) {
    auto target = test::transparent_pixmap(static_cast<std::uint32_t>(top.width), static_cast<std::uint32_t>(top.height));
    CompositionBudget budget;
    if (auto done = render_compositions(target, top, {}, 0, states, time, [] { return true; }, budget); !done)
        return std::unexpected(done.error());
    return target;
}

// The single column that is fully red, none when nothing is drawn; fails on anything else.
std::optional<int> red_column(const raster::Pixmap& image) {
    std::optional<int> column;
    for (std::uint32_t x = 0; x < image.width(); ++x) {
        const Rgba8 p = image.pixel(x, 0);
        if (p == Rgba8{}) continue;
        EXPECT_EQ(p, kRed) << "column " << x;
        EXPECT_FALSE(column) << "a second red column " << x;
        column = static_cast<int>(x);
    }
    return column;
}

TEST(NestedClocks, SpeedLoopingAndRemapping) {
    // The nested pixel moves one column per second of nested time over 0..3.
    const std::vector<Key> walk = {key(0, 0), key(3, 3)};
    struct Case {
        const char* what;
        float start = 1, end = 9, speed = 1, source_start = 0;
        bool looped = false;
        std::vector<Key> remap;
        float time = 0;
        std::optional<int> column;
    };
    const Ease hold{Ease::Hold{}};
    const std::vector<Case> cases = {
        {"at start", 1, 9, 1, 0, false, {}, 1, 0},
        {"two seconds in", 1, 9, 1, 0, false, {}, 3, 2},
        {"at end, clamped to the duration", 1, 9, 1, 0, false, {}, 9, 3},
        {"before start: not drawn", 1, 9, 1, 0, false, {}, 0.5f, std::nullopt},
        {"after end: not drawn", 1, 9, 1, 0, false, {}, 9.5f, std::nullopt},
        {"double speed from 0.5", 1, 9, 2, 0.5f, false, {}, 1.25f, 1},
        {"looped 4 becomes 1", 1, 9, 1, 0, true, {}, 5, 1},
        {"reversed and looped -1 becomes 2", 1, 9, -1, 0, true, {}, 2, 2},
        {"reversed, clamped at 0", 1, 9, -1, 0, false, {}, 2, 0},
        {"remapped halfway", 1, 9, 1, 0, false, {key(1, 2), key(3, 0)}, 2, 1},
        {"remap after its last key", 1, 9, 1, 0, false, {key(1, 2), key(3, 0)}, 6, 0},
        {"remap wins over speed", 1, 9, 5, 2, false, {key(0, 1)}, 4, 1},
        {"remapped past the duration clamps", 1, 9, 1, 0, false, {key(1, 7)}, 2, 3},
        {"remapped past the duration loops", 1, 9, 1, 0, true, {key(1, 7)}, 2, 1},
        {"remapped before 0 clamps", 1, 9, 1, 0, false, {key(1, -1)}, 2, 0},
        {"held remap key", 1, 9, 1, 0, false, {key(1, 1, hold), key(3, 3)}, 2.9f, 1},
        {"held remap reaches the next key", 1, 9, 1, 0, false, {key(1, 1, hold), key(3, 3)}, 3, 3},
    };
    for (const Case& c : cases) {
        Composition comp = placed(strip(walk).doc, c.start, c.end);
        comp.speed = c.speed;
        comp.source_start = c.source_start;
        comp.looped = c.looped;
        comp.time_remap = c.remap;
        auto out = compose(top_with(comp), c.time);
        ASSERT_TRUE(out) << c.what << ": " << out.error();
        EXPECT_EQ(red_column(*out), c.column) << c.what;
    }
}

TEST(NestedClocks, KeysBeforeAfterAndHeldInsideTheNestedDocument) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        float local;
        std::optional<int> column;
    };
    const Ease hold{Ease::Hold{}};
    const std::vector<Case> cases = {
        {"before the first key", {key(1, 1), key(2, 2)}, 0, 1},
        {"after the last key", {key(1, 1), key(2, 2)}, 3, 2},
        {"held just before the next key", {key(0, 0, hold), key(2, 3)}, 1.9f, 0},
        {"held until the next key", {key(0, 0, hold), key(2, 3)}, 2, 3},
        {"one key holds everywhere", {key(1.5f, 2)}, 0.25f, 2},
    };
    for (const Case& c : cases) {
        // Start 0, speed 1: the local time is the parent time.
        auto out = compose(top_with(placed(strip(c.keys).doc, 0, 9)), c.local);
        ASSERT_TRUE(out) << c.what << ": " << out.error();
        EXPECT_EQ(red_column(*out), c.column) << c.what;
    }
    // Halfway between columns 1 and 2 the pixel is split evenly.
    auto half = compose(top_with(placed(strip({key(1, 1), key(2, 2)}).doc, 0, 9)), 1.5f);
    ASSERT_TRUE(half) << half.error();
    for (std::uint32_t x : {1u, 2u}) {
        EXPECT_NEAR(half->pixel(x, 0).r, 128, 1) << x;
        EXPECT_NEAR(half->pixel(x, 0).a, 128, 1) << x;
    }
    EXPECT_EQ(half->pixel(0, 0), Rgba8{});
    EXPECT_EQ(half->pixel(3, 0), Rgba8{});
}

TEST(NestedClocks, AZeroDurationStillSpansAHundredthOfASecond) {
    // Keyed to reach column 1 at 0.01 s: a clock clamped to 0 would leave the pixel in column 0.
    auto out = compose(top_with(placed(strip({key(0, 0), key(0.01f, 1)}, 0).doc, 0, 9)), 5);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(red_column(*out), 1);
}

TEST(NestedClocks, ClocksCompose) {
    // top --(start 1, speed 2)--> middle --(start 0)--> strip: parent time 2 is middle time 2,
    // and strip time 2.
    Document middle = test::empty_document(4, 1);
    middle.transparent = true;
    middle.motion.duration = 3;
    middle.motion.compositions = {placed(strip({key(0, 0), key(3, 3)}).doc, 0, 3)};
    Composition comp = placed(middle, 1, 9);
    comp.speed = 2;
    for (const auto& [time, column] : {std::pair{1.0f, 0}, std::pair{1.5f, 1}, std::pair{2.0f, 2}}) {
        auto out = compose(top_with(comp), time);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(red_column(*out), column) << time;
    }
}

TEST(NestedPoses, TheParentAnimatesTheComposition) {
    // A still 1 x 1 red page, moved by the parent's X track on the composition and faded by its
    // Opacity track on top of the composition's own opacity.
    Document page = test::empty_document(1, 1);
    page.layers = {test::solid_raster_layer("red", 1, 1, {255, 0, 0, 255})};
    Composition comp = placed(page, 0, 9);
    Document top = top_with(comp);
    top.motion.tracks = {Track{comp.id, Prop::X, {key(0, 0), key(2, 2)}}};
    for (const auto& [time, column] : {std::pair{0.0f, 0}, std::pair{1.0f, 1}, std::pair{4.0f, 2}}) {
        auto out = compose(top, time);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(red_column(*out), column) << time;
    }
    // A state handed in by the caller replaces the sampled one.
    DisplayStateMap states;
    states[comp.id].offset_x = 3;
    EXPECT_EQ(red_column(*compose(top, 1, states)), 3);

    top.motion.compositions[0].opacity = 0.5f;
    top.motion.tracks.push_back(Track{comp.id, Prop::Opacity, {key(0, 0.5f)}});
    auto faded = compose(top, 0);
    ASSERT_TRUE(faded) << faded.error();
    EXPECT_NEAR(faded->pixel(0, 0).a, 64, 1);
    EXPECT_EQ(faded->pixel(0, 0).r, faded->pixel(0, 0).a);
    // Width stretches the (white, empty) page about its anchor.
    Document wide = top_with(placed(test::empty_document(1, 1), 0, 9));
    wide.motion.tracks = {Track{comp.id, Prop::Width, {key(0, 3)}}};
    auto stretched = compose(wide, 0);
    ASSERT_TRUE(stretched) << stretched.error();
    for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(stretched->pixel(x, 0), (Rgba8{255, 255, 255, 255})) << x;
    EXPECT_EQ(stretched->pixel(3, 0), Rgba8{});
}

TEST(NestedPoses, ExpressionsInTheNestedDocument) {
    Strip s = strip({});
    s.doc.motion.tracks.clear();
    s.doc.motion.expressions = {Expression{s.pixel_id, Prop::X, "floor(time)", true}};
    Composition comp = placed(s.doc, 1, 9);
    auto out = compose(top_with(comp), 3.5f);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(red_column(*out), 2) << "nested time 2.5";

    s.doc.motion.expressions[0].source = "1 / 0";
    auto broken = compose(top_with(placed(s.doc, 1, 9)), 2);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "DivideByZero: object " + std::to_string(s.pixel_id) + " X: zero divisor at byte 5");
}

TEST(NestedPoses, FramesAndTheCanvasSampleTheTopDocument) {
    Strip s = strip({key(0, 0), key(3, 3)});
    for (const auto& [time, column] : {std::pair{0.0f, 0}, std::pair{2.0f, 2}, std::pair{7.0f, 3}}) {
        auto frame = render_frame_rgba8(s.doc, true, {}, 1, time);
        ASSERT_TRUE(frame) << frame.error();
        EXPECT_EQ(red_column(*frame), column) << "frame at " << time;
        auto canvas = render_to_pixmap(s.doc, {}, 4, 1, {}, time, true);
        ASSERT_TRUE(canvas);
        EXPECT_EQ(canvas->pixel(column, 0), kRed) << "canvas at " << time;
    }
    // Not animated: the canvas shows the document at rest.
    auto still = render_to_pixmap(s.doc, {}, 4, 1, {}, 2, false);
    EXPECT_EQ(still->pixel(0, 0), kRed);

    s.doc.motion.expressions = {Expression{s.pixel_id, Prop::Y, "nope", true}};
    EXPECT_EQ(render_frame_rgba8(s.doc, true, {}, 1, 0).error(),
              "UnknownName: object " + std::to_string(s.pixel_id) + " Y: unknown variable at byte 4");
    // The canvas keeps the keyed pose when an expression fails.
    auto canvas = render_to_pixmap(s.doc, {}, 4, 1, {}, 2, true);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->pixel(2, 0), kRed);
}

}  // namespace
}  // namespace tsr::compositor
