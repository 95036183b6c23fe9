#include "document/compositions_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "document/document.h"

namespace tsr {
namespace {

Document base() {
    Document d;
    d.width = 100;
    d.height = 80;
    return d;
}

Composition comp(std::uint64_t id, Document inner = base()) {
    Composition c;
    c.id = id;
    c.end = 1;
    *c.document = std::move(inner);
    return c;
}

std::string run(const Document& d) {
    auto r = d.validate_compositions();
    return r ? std::string() : r.error();
}

Track track(std::vector<float> times) {
    Track t;
    t.shape = 5;
    for (float x : times) t.keys.push_back(Key{x, 0, {}, {}});
    return t;
}

// Nests `levels` compositions below the root, one per level.
Document chain(int levels) {
    Document d = base();
    for (int i = 0; i < levels; ++i) {
        Document outer = base();
        outer.motion.compositions.push_back(comp(1000 + i, std::move(d)));
        d = std::move(outer);
    }
    return d;
}

struct Case {
    const char* name;
    std::function<void(Document&)> edit;
    std::string expect;
};

TEST(ValidateCompositions, EachRuleWithItsText) {
    const std::string size = "CompositionSize: dimensions must be finite and positive";
    const std::string range = "MotionRange: invalid duration or frame rate";
    const std::string expr = "ExpressionLimit: invalid expression data";
    const std::string keys = "KeyframeLimit: composition exceeds keyframe budget";
    const std::string data = "KeyframeData: keys must have finite ordered times, values and valid curves";
    const std::string id = "CompositionId: duplicate or zero target id";
    const std::string xf = "CompositionTransform: invalid timing, transform or opacity";
    const std::string remap = "CompositionTime: invalid time-remap keys";
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {"plain", [](Document&) {}, ""},
        {"zero width before motion", [](Document& d) { d.width = 0; d.motion.fps = 0; }, size},
        {"nan height", [&](Document& d) { d.height = nan; }, size},
        {"short duration", [](Document& d) { d.motion.duration = 0.009f; }, range},
        {"slow fps", [](Document& d) { d.motion.fps = 0.5f; }, range},
        {"edges pass", [](Document& d) { d.motion.duration = 0.01f; d.motion.fps = 240; }, ""},
        {"long expression",
         [](Document& d) { d.motion.expressions.push_back({5, Prop::X, std::string(4097, 'a'), true}); }, expr},
        {"expression at limit",
         [](Document& d) { d.motion.expressions.push_back({5, Prop::X, std::string(4096, 'a'), true}); }, ""},
        {"fill expression", [](Document& d) { d.motion.expressions.push_back({5, Prop::Fill, "1", true}); }, expr},
        {"too many expressions",
         [](Document& d) { d.motion.expressions.assign(257, Expression{5, Prop::X, "1", true}); }, expr},
        {"too many tracks", [](Document& d) { d.motion.tracks.assign(10001, Track{}); }, keys},
        {"equal key times", [](Document& d) { d.motion.tracks.push_back(track({0, 1, 1})); }, data},
        {"negative key", [](Document& d) { d.motion.tracks.push_back(track({-0.5f, 1})); }, data},
        {"bad curve",
         [](Document& d) {
             d.motion.tracks.push_back(track({0, 1}));
             d.motion.tracks[0].keys[0].ease.v = Ease::CubicBezier{1.5f, 0, 0.5f, 1};
         },
         data},
        {"zero id", [](Document& d) { d.motion.compositions.push_back(comp(0)); }, id},
        {"duplicate id",
         [](Document& d) {
             d.motion.compositions.push_back(comp(7));
             d.motion.compositions.push_back(comp(7));
         },
         id},
        {"id without headroom",
         [](Document& d) { d.motion.compositions.push_back(comp(UINT64_MAX - 200000)); }, id},
        {"id of a shape",
         [](Document& d) {
             Layer l;
             l.id = 3;
             Shape s;
             s.id = 9;
             l.kind.v = LayerKind::Vector{{s}};
             d.layers.push_back(l);
             d.motion.compositions.push_back(comp(9));
         },
         id},
        {"start equals end",
         [](Document& d) {
             d.motion.compositions.push_back(comp(7));
             d.motion.compositions[0].end = 0;
         },
         xf},
        {"zero speed",
         [](Document& d) {
             d.motion.compositions.push_back(comp(7));
             d.motion.compositions[0].speed = 0;
         },
         xf},
        {"opacity above one",
         [](Document& d) {
             d.motion.compositions.push_back(comp(7));
             d.motion.compositions[0].opacity = 1.5f;
         },
         xf},
        {"negative speed passes",
         [](Document& d) {
             d.motion.compositions.push_back(comp(7));
             d.motion.compositions[0].speed = -1;
         },
         ""},
        {"remap out of order",
         [](Document& d) {
             d.motion.compositions.push_back(comp(7));
             d.motion.compositions[0].time_remap = track({1, 0.5f}).keys;
         },
         remap},
        {"negative remap time passes",
         [](Document& d) {
             d.motion.compositions.push_back(comp(7));
             d.motion.compositions[0].time_remap = track({-0.5f, 1}).keys;
         },
         ""},
        {"nested fault comes back unchanged",
         [](Document& d) {
             d.motion.compositions.push_back(comp(7));
             d.motion.compositions[0].document->motion.fps = 0;
         },
         range},
        {"same id on two levels passes",
         [](Document& d) {
             Document inner = base();
             inner.motion.compositions.push_back(comp(7));
             d.motion.compositions.push_back(comp(7, std::move(inner)));
         },
         ""},
    };
    for (const Case& c : cases) {
        Document d = base();
        c.edit(d);
        EXPECT_EQ(run(d), c.expect) << c.name;
    }
}

TEST(ValidateCompositions, KeyBudgetCountsEveryTrack) {
    Document d = base();
    Track a = track({});
    for (int i = 0; i < 50000; ++i) a.keys.push_back(Key{static_cast<float>(i), 0, {}, {}});
    d.motion.tracks = {a, a};
    EXPECT_EQ(run(d), "");
    d.motion.tracks[1].keys.push_back(Key{60000, 0, {}, {}});
    EXPECT_EQ(run(d), "KeyframeLimit: composition exceeds keyframe budget");
}

TEST(ValidateCompositions, DepthAndCountLimits) {
    EXPECT_EQ(run(chain(8)), "");
    EXPECT_EQ(run(chain(9)), "CompositionDepth: at most eight nested compositions");

    // 128 over two levels pass; one more anywhere fails.
    Document d = base();
    Document inner = base();
    for (int i = 0; i < 63; ++i) inner.motion.compositions.push_back(comp(100 + i));
    d.motion.compositions.push_back(comp(1, inner));
    for (int i = 0; i < 63; ++i) d.motion.compositions.push_back(comp(200 + i));
    d.motion.compositions.push_back(comp(2));
    EXPECT_EQ(run(d), "");
    d.motion.compositions[0].document->motion.compositions.push_back(comp(99));
    EXPECT_EQ(run(d), "CompositionLimit: at most 128 compositions");

    // The counter is shared with the caller.
    std::uint64_t counter = 127;
    Document one = base();
    one.motion.compositions.push_back(comp(5));
    EXPECT_TRUE(one.validate_compositions(0, &counter));
    EXPECT_EQ(counter, 128u);
    EXPECT_FALSE(one.validate_compositions(0, &counter));
}

TEST(ValidateCompositions, KeyOrder) {
    EXPECT_FALSE(compositions::keys_out_of_order(track({}).keys));
    EXPECT_FALSE(compositions::keys_out_of_order(track({0, 1, 2}).keys));
    EXPECT_TRUE(compositions::keys_out_of_order(track({0, 2, 2}).keys));
    EXPECT_TRUE(compositions::keys_out_of_order(track({0, std::nanf("")}).keys));
}

}  // namespace
}  // namespace tsr
