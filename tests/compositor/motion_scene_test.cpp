// Nested compositions: timing, placement, the visible page outline and the shared budget.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compositor/motion_scene.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

Document red_document(float w, float h, bool transparent = true) {
    Document doc = test::empty_document(w, h);
    doc.transparent = transparent;
    doc.layers = {test::solid_raster_layer("red", static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                           {255, 0, 0, 255})};
    return doc;
}

Composition composition_of(Document doc, float start = 0, float end = 10) {
    Composition c;
    c.id = 4242;
    c.document = Box<Document>(std::move(doc));
    c.start = start;
    c.end = end;
    return c;
}

std::expected<raster::Pixmap, std::string> compose(const Document& doc, std::uint32_t w, std::uint32_t h, float time,
                                                   CompositionBudget& budget, const DisplayStateMap& states = {}) {
    auto target = test::transparent_pixmap(w, h);
    if (auto done = render_compositions(target, doc, {}, 0, states, time, [] { return true; }, budget); !done)
        return std::unexpected(done.error());
    return target;
}

TEST(VisibleCompositionQuad, ClipsToTheTarget) {
    const raster::Point page[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto inside = visible_composition_quad(page, raster::Transform::translate(1, 1), 10, 10);
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, (std::vector<PolygonPoint>{{1, 1}, {5, 1}, {5, 5}, {1, 5}}));
    auto clipped = visible_composition_quad(page, raster::Transform::translate(-2, 0), 10, 10);
    ASSERT_TRUE(clipped);
    double max_x = 0, min_x = 10;
    for (const auto& p : *clipped) max_x = std::max(max_x, p.x), min_x = std::min(min_x, p.x);
    EXPECT_EQ(min_x, 0);
    EXPECT_EQ(max_x, 2);
    EXPECT_TRUE(visible_composition_quad(page, raster::Transform::translate(20, 0), 10, 10)->empty()) << "off target";
    EXPECT_TRUE(visible_composition_quad(page, raster::Transform::scale(0, 1), 10, 10)->empty()) << "zero width";
    EXPECT_EQ(visible_composition_quad(page, {1, 0, 0, 1, nan, 0}, 10, 10).error(),
              "CompositionTransform: nonfinite placement");
    const float inf = std::numeric_limits<float>::infinity();
    const raster::Point endless[4] = {{0, 0}, {inf, 0}, {inf, 4}, {0, 4}};
    EXPECT_EQ(visible_composition_quad(endless, {}, 10, 10).error(), "CompositionTransform: nonfinite page bounds");
}

TEST(Compositions, PlacedClippedAndTimed) {
    Document top = test::empty_document(4, 4);
    Composition c = composition_of(red_document(2, 2), 1, 2);
    c.position = {1, 1};
    top.motion.compositions = {c};
    for (float time : {1.0f, 2.0f}) {
        CompositionBudget budget;
        auto out = compose(top, 4, 4, time, budget);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(out->pixel(1, 1), (Rgba8{255, 0, 0, 255})) << "drawn at time " << time;
        EXPECT_EQ(out->pixel(2, 2), (Rgba8{255, 0, 0, 255}));
        EXPECT_EQ(out->pixel(0, 0), (Rgba8{}));
        EXPECT_EQ(out->pixel(3, 3), (Rgba8{}));
        EXPECT_EQ(budget.pixels_left, 32'000'000u - 4);
        EXPECT_EQ(budget.compositions_left, 127u);
    }
    CompositionBudget budget;
    auto before = compose(top, 4, 4, 0.5f, budget);
    EXPECT_EQ(before->pixel(1, 1), (Rgba8{})) << "outside its time window";
    EXPECT_EQ(budget.compositions_left, 128u);
}

TEST(Compositions, WhitePageUnlessTransparent) {
    Document nested = test::empty_document(2, 1);
    nested.layers = {test::solid_raster_layer("red", 1, 1, {255, 0, 0, 255})};
    Document top = test::empty_document(2, 1);
    top.motion.compositions = {composition_of(nested)};
    CompositionBudget budget;
    auto out = compose(top, 2, 1, 0, budget);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->pixel(0, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(out->pixel(1, 0), (Rgba8{255, 255, 255, 255}));
    (*top.motion.compositions[0].document).transparent = true;
    CompositionBudget again;
    EXPECT_EQ(compose(top, 2, 1, 0, again)->pixel(1, 0), (Rgba8{}));
}

TEST(Compositions, OpacityTimesTheAnimatedOverride) {
    Document top = test::empty_document(1, 1);
    Composition c = composition_of(red_document(1, 1));
    c.opacity = 0.5f;
    top.motion.compositions = {c};
    DisplayStateMap states;
    states[c.id].opacity_override = 0.5f;
    CompositionBudget budget;
    auto out = compose(top, 1, 1, 0, budget, states);
    ASSERT_TRUE(out) << out.error();
    EXPECT_NEAR(out->pixel(0, 0).a, 64, 1);
    EXPECT_EQ(out->pixel(0, 0).r, out->pixel(0, 0).a);
}

TEST(Compositions, LocalTimeLoopsOrClamps) {
    // The middle document shows its own composition only at local times 1.4 to 1.6.
    Document middle = test::empty_document(1, 1);
    middle.transparent = true;
    middle.motion.duration = 2;
    middle.motion.compositions = {composition_of(red_document(1, 1), 1.4f, 1.6f)};
    struct Case {
        const char* what;
        bool looped;
        float source_start;
        bool drawn;
    };
    for (const Case c : {Case{"-0.5 loops to 1.5", true, -0.5f, true}, Case{"-0.5 clamps to 0", false, -0.5f, false},
                         Case{"3.5 loops to 1.5", true, 3.5f, true}, Case{"3.5 clamps to 2", false, 3.5f, false}}) {
        Document top = test::empty_document(1, 1);
        Composition comp = composition_of(middle);
        comp.looped = c.looped;
        comp.source_start = c.source_start;
        top.motion.compositions = {comp};
        CompositionBudget budget;
        auto out = compose(top, 1, 1, 0, budget);
        ASSERT_TRUE(out) << c.what << ": " << out.error();
        EXPECT_EQ(out->pixel(0, 0).a, c.drawn ? 255 : 0) << c.what;
    }
}

TEST(Compositions, OffTargetCostsACountButNoPixels) {
    Document top = test::empty_document(4, 4);
    Composition c = composition_of(red_document(2, 2));
    c.position = {100, 100};
    top.motion.compositions = {c};
    CompositionBudget budget;
    ASSERT_TRUE(compose(top, 4, 4, 0, budget));
    EXPECT_EQ(budget.compositions_left, 127u);
    EXPECT_EQ(budget.pixels_left, 32'000'000u);
}

TEST(Compositions, LimitsAndErrorsTable) {
    struct Case {
        const char* what;
        Document top;
        const char* error;
    };
    Document many = test::empty_document(2, 2);
    many.motion.compositions.assign(129, composition_of(red_document(1, 1)));
    Document nan_rotation = test::empty_document(2, 2);
    nan_rotation.motion.compositions = {composition_of(red_document(1, 1))};
    nan_rotation.motion.compositions[0].rotation = std::numeric_limits<float>::quiet_NaN();
    auto nested_chain = [](int levels) {
        Document doc = red_document(2, 2);
        for (int i = 0; i < levels; ++i) {
            Document outer = test::empty_document(2, 2);
            outer.motion.compositions = {composition_of(doc)};
            doc = outer;
        }
        return doc;
    };
    std::vector<Case> cases;
    cases.push_back({"129 compositions", many, "CompositionLimit: too many composition layers"});
    cases.push_back({"NaN rotation", nan_rotation, "CompositionTransform: nonfinite placement"});
    cases.push_back({"eight levels render", nested_chain(8), nullptr});
    cases.push_back({"nine levels fail", nested_chain(9), "CompositionDepth: at most eight nested compositions"});
    for (const auto& c : cases) {
        CompositionBudget budget;
        auto out = compose(c.top, 2, 2, 0, budget);
        if (c.error) {
            ASSERT_FALSE(out) << c.what;
            EXPECT_EQ(out.error(), c.error) << c.what;
        } else {
            ASSERT_TRUE(out) << c.what << ": " << out.error();
            EXPECT_EQ(out->pixel(0, 0), (Rgba8{255, 0, 0, 255})) << c.what;
        }
    }
    // The pixel budget is shared by every surface of one render.
    CompositionBudget small;
    small.pixels_left = 7;
    Document two = test::empty_document(2, 2);
    two.motion.compositions.assign(2, composition_of(red_document(2, 2)));
    auto over = compose(two, 2, 2, 0, small);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "CompositionPixels: visible nested surfaces exceed 32 million pixels");
}

TEST(Compositions, RenderEntryKeepsTheStackWhenCompositionsFail) {
    Document doc = test::empty_document(2, 2);
    doc.transparent = true;
    Layer blue = test::solid_raster_layer("blue", 2, 2, {0, 0, 255, 255});
    doc.layers = {blue};
    Document chain = red_document(1, 1);
    for (int i = 0; i < 9; ++i) {
        Document outer = test::empty_document(1, 1);
        outer.motion.compositions = {composition_of(chain)};
        chain = outer;
    }
    doc.motion.compositions = std::move(chain.motion.compositions);
    auto image = render_to_pixmap(doc, {}, 2, 2, {}, 0, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(1, 1), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(last_render_error(), "CompositionDepth: at most eight nested compositions");
}

}  // namespace
}  // namespace tsr::compositor
