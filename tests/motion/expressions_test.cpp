// The expression language through the samplers: grammar, functions, references, limits and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "motion/sampling.h"

namespace tsr::motion {
namespace {

Key key(float t, float value) {
    Key k;
    k.t = t;
    k.value = value;
    return k;
}

// Evaluates `source` as the X expression of object 7 at time t.
std::expected<std::optional<float>, ExpressionError> eval(const std::string& source, float t = 0, Motion m = {}) {
    m.expressions.insert(m.expressions.begin(), Expression{7, Prop::X, source, true});
    EvaluationContext context{m, t, 100000, {}, {}};
    return expressions::evaluate_channel(context, 7, Prop::X);
}

std::string error_of(const std::string& source) {
    auto r = eval(source);
    return r ? "no error" : expression_error_text(r.error());
}

TEST(Expressions, ArithmeticAndPrecedence) {
    struct Case {
        const char* text;
        float value;
    };
    for (const Case c : {Case{"1 + 2 * 3", 7}, Case{"(1 + 2) * 3", 9}, Case{"2 ^ 3 ^ 2", 512}, Case{"-2 ^ 2", -4},
                         Case{"-2*3", -6}, Case{"8 - 3 - 2", 3}, Case{"7 % -3", 1}, Case{"-7 % 3", -1},
                         Case{"5. + .5 + 1e3 + 2.5E-2", 1005.525f}, Case{" \t+4\r\n", 4}, Case{"pi", 3.14159265f},
                         Case{"round(-2.5) + round(2.5)", 0}, Case{"clamp(5, 0, 2)", 2}, Case{"lerp(10, 20, 0.25)", 12.5f},
                         Case{"smoothstep(0, 2, 1)", 0.5f}, Case{"max(min(3, 4), 1)", 3}, Case{"id + duration + fps", 39},
                         Case{"sqrt(16) + abs(-1) + floor(1.5) + ceil(1.5)", 8}}) {
        auto r = eval(c.text);
        ASSERT_TRUE(r) << c.text << ": " << expression_error_text(r.error());
        EXPECT_FLOAT_EQ(**r, c.value) << c.text;
    }
}

TEST(Expressions, ValueAndTimeOnAKeyedProperty) {
    Motion m;
    m.tracks = {Track{7, Prop::X, {key(0, 100)}}};
    EXPECT_FLOAT_EQ(**eval("value + sin(time * tau) * 40", 0, m), 100);
    EXPECT_FLOAT_EQ(**eval("value + sin(time * tau) * 40", 0.25f, m), 140);
    // Without keys `value` is the neutral value.
    Motion none;
    none.expressions = {Expression{7, Prop::Scale, "value", true}};
    EvaluationContext context{none, 0, 100000, {}, {}};
    EXPECT_EQ(**expressions::evaluate_channel(context, 7, Prop::Scale), 1.0f);
}

TEST(Expressions, ErrorTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    const std::string long_text(4097, '1');
    for (const Case c : {
             Case{"1 / 0", "DivideByZero: object 7 X: zero divisor at byte 5"},
             Case{"10 ^ 400", "NonFinite: object 7 X: non-finite arithmetic at byte 8"},
             Case{"sqrt(-1)", "InvalidArgument: object 7 X: unknown function or invalid arguments at byte 8"},
             Case{"clamp(1, 2, 1)", "InvalidArgument: object 7 X: unknown function or invalid arguments at byte 14"},
             Case{"smoothstep(1, 1, 0)", "InvalidArgument: object 7 X: unknown function or invalid arguments at byte 19"},
             Case{"sin(1, 2)", "InvalidArgument: object 7 X: unknown function or invalid arguments at byte 9"},
             Case{"max(1, 2, 3, 4, 5)", "InvalidArgument: object 7 X: at most four arguments"},
             Case{"max(1 2)", "Syntax: object 7 X: expected comma at byte 6"},
             Case{"2 2", "Syntax: object 7 X: unexpected text at byte 2"},
             Case{"", "Syntax: object 7 X: expected number, variable or function at byte 0"},
             Case{"1.2.3", "Syntax: object 7 X: invalid number at byte 5"},
             Case{"(1", "Syntax: object 7 X: expected closing parenthesis at byte 2"},
             Case{"PI", "UnknownName: object 7 X: unknown variable at byte 2"},
             Case{"1e39", "NonFinite: object 7 X: result must be finite at byte 4"},
             Case{"property(3.5, X)", "InvalidArgument: object 7 X: property requires an exact id and property name at byte 12"},
             Case{"property(-1, X)", "InvalidArgument: object 7 X: property requires an exact id and property name at byte 11"},
             Case{"property(3 X)", "InvalidArgument: object 7 X: property requires an exact id and property name at byte 11"},
             Case{"property(3, Fill)", "InvalidArgument: object 7 X: property requires a numeric channel at byte 16"},
             Case{"property(3, Colour)", "UnknownName: object 7 X: unknown property at byte 18"},
             Case{"property(3, Opacity)", "UnknownName: object 7 X: referenced channel has no value at byte 20"},
             Case{"property(7, X)", "Cycle: object 7 X: circular property reference"},
         }) {
        EXPECT_EQ(error_of(c.text), c.error) << c.text;
    }
    EXPECT_EQ(error_of(long_text), "WorkLimit: object 7 X: expression exceeds 4096 bytes");
    const std::string nest31 = std::string(31, '(') + "1" + std::string(31, ')');
    const std::string nest32 = std::string(32, '(') + "1" + std::string(32, ')');
    EXPECT_EQ(error_of(nest31), "no error");
    EXPECT_EQ(error_of(nest32), "DepthLimit: object 7 X: expression nests too deeply");
}

TEST(Expressions, ReferencesCyclesAndBudgets) {
    Motion m;
    m.tracks = {Track{3, Prop::Opacity, {key(0, 0.25f)}}};
    m.expressions = {Expression{3, Prop::Y, "property(3, Opacity) * 4 + property(5, X)", true},
                     Expression{5, Prop::X, "10", true}};
    auto r = eval("property(3, Y)", 0, m);
    ASSERT_TRUE(r) << expression_error_text(r.error());
    EXPECT_EQ(**r, 11.0f);
    // Two objects reading each other: the cycle shows in whichever is evaluated first.
    Motion loop;
    loop.expressions = {Expression{1, Prop::X, "property(2, X)", true}, Expression{2, Prop::X, "property(1, X)", true}};
    EvaluationContext context{loop, 0, 100000, {}, {}};
    auto cycle = expressions::evaluate_channel(context, 1, Prop::X);
    ASSERT_FALSE(cycle);
    EXPECT_EQ(expression_error_text(cycle.error()), "Cycle: object 2 X: circular property reference");
    EXPECT_TRUE(context.stack.empty()) << "pairs are popped on failure";
    // A spent budget and a cancelled frame.
    EvaluationContext poor{loop, 0, 3, {}, {}};
    EXPECT_EQ(expression_error_text(expressions::evaluate_channel(poor, 1, Prop::X).error()),
              "WorkLimit: object 1 X: frame expression budget exhausted");
    EvaluationContext stopped{loop, 0, 100000, {}, [] { return false; }};
    EXPECT_EQ(expression_error_text(expressions::evaluate_channel(stopped, 1, Prop::X).error()),
              "Cancelled: object 0 X: render cancelled");
}

TEST(Expressions, RandomAndNoise) {
    const float a = **eval("random(1)", 0), b = **eval("random(1)", 5);
    EXPECT_EQ(a, b) << "same object and seed at every time";
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 1);
    Motion other;
    other.expressions = {Expression{8, Prop::X, "random(1)", true}};
    EvaluationContext context{other, 0, 100000, {}, {}};
    EXPECT_NE(**expressions::evaluate_channel(context, 8, Prop::X), a);
    const float mid = **eval("noise(2.5, 1)"), lo = **eval("noise(2, 1)"), hi = **eval("noise(3, 1)");
    EXPECT_FLOAT_EQ(mid, (lo + hi) / 2);
}

TEST(ExpressionSamplers, ClampsFallbacksAndFrameErrors) {
    Motion m;
    m.tracks = {Track{1, Prop::X, {key(0, 5)}}};
    m.expressions = {Expression{1, Prop::Opacity, "1.7", true}, Expression{1, Prop::X, "1 / 0", true},
                     Expression{2, Prop::Y, "time * 10", true}, Expression{2, Prop::Scale, "3", false}};
    const AnimatedPose pose = sample_object_pose(m, 1, 0);
    EXPECT_EQ(pose.opacity, 1.0f) << "clamped in the pose";
    EXPECT_EQ(pose.x, 5) << "a failing expression keeps the keyed value";
    EXPECT_EQ(sample_property(m, 1, Prop::Opacity, 0), 1.7f) << "unclamped as a property";
    EXPECT_EQ(sample_property(m, 1, Prop::X, 0), 5.0f);
    auto frame = sample_all_poses(m, {}, 0.5f);
    ASSERT_FALSE(frame);
    EXPECT_EQ(expression_error_text(frame.error()), "DivideByZero: object 1 X: zero divisor at byte 5");
    m.expressions[1].enabled = false;
    auto ok = sample_all_poses(m, {}, 0.5f);
    ASSERT_TRUE(ok) << expression_error_text(ok.error());
    EXPECT_EQ(ok->size(), 2u);
    EXPECT_EQ(ok->at(1).opacity, 1.0f);
    EXPECT_EQ(ok->at(1).x, 5) << "entries start from the keyed pose";
    EXPECT_EQ(ok->at(2).y, 5);
    EXPECT_EQ(ok->at(2).scale, 1) << "disabled expressions are not evaluated";
    m.expressions.assign(257, Expression{1, Prop::Y, "1", true});
    EXPECT_EQ(expression_error_text(sample_all_poses(m, {}, 0).error()),
              "WorkLimit: object 0 X: at most 256 expressions per composition");
}

}  // namespace
}  // namespace tsr::motion
