#pragma once
// The expression language: one numeric property of one object computed from time and from
// other properties, parsed and evaluated in one pass under a per-frame work budget.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/motion.h"

namespace tsr::motion {

enum class ExpressionErrorKind : std::uint8_t {
    Syntax,
    UnknownName,
    InvalidArgument,
    DivideByZero,
    NonFinite,
    WorkLimit,
    DepthLimit,
    Cycle,
    Cancelled,
};

struct ExpressionError {
    std::string message;
    std::uint64_t object = 0;
    ExpressionErrorKind kind = ExpressionErrorKind::Syntax;
    AnimatedProperty property = AnimatedProperty::X;
    friend bool operator==(const ExpressionError&, const ExpressionError&) = default;
};

// Answers whether to go on; asked before every unit of work.
using CancelCheck = std::function<bool()>;

// Shared by all evaluations of one sampling call or one frame.
struct EvaluationContext {
    const Motion& motion;
    float time = 0;
    std::uint64_t budget = 100000;
    std::vector<std::pair<std::uint64_t, AnimatedProperty>> stack;
    CancelCheck cancel;  // empty: always go on
};

// The label shown for a property ("Rotate" for Rotation, "Draw stroke" for StrokeReveal, ...).
std::string_view property_label(AnimatedProperty property);
// "{kind}: object {id} {label}: {message}".
std::string expression_error_text(const ExpressionError& error);

namespace expressions {

// One unit of work: the cancel check, then one unit off the budget.
std::expected<void, ExpressionError> step(EvaluationContext& context);
// The property as expressions see it: its first enabled expression, else its keyed value, else none.
std::expected<std::optional<float>, ExpressionError> evaluate_channel(EvaluationContext& context,
                                                                      std::uint64_t object,
                                                                      AnimatedProperty property);

}  // namespace expressions
}  // namespace tsr::motion
