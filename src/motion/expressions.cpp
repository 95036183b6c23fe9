#include "motion/expressions.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "document/schema/schema.h"
#include "motion/sampling.h"

namespace tsr::motion {

namespace {

constexpr std::size_t kMaxSourceBytes = 4096;
constexpr std::size_t kMaxReferences = 32;
constexpr int kMaxNesting = 32;
constexpr std::size_t kMaxArguments = 4;
constexpr double kMaxF32 = 3.4028234663852886e38;
constexpr double kMaxId = 9007199254740991.0;

using Kind = ExpressionErrorKind;

ExpressionError make_error(const EvaluationContext& context, Kind kind, std::string message) {
    ExpressionError e{std::move(message), 0, kind, AnimatedProperty::X};
    if (!context.stack.empty()) {
        e.object = context.stack.back().first;
        e.property = context.stack.back().second;
    }
    return e;
}

std::string_view kind_name(Kind kind) {
    static constexpr std::string_view names[] = {"Syntax",   "UnknownName", "InvalidArgument",
                                                 "DivideByZero", "NonFinite", "WorkLimit",
                                                 "DepthLimit", "Cycle",     "Cancelled"};
    return names[static_cast<std::size_t>(kind)];
}

float neutral_value(AnimatedProperty p) {
    switch (p) {
        case Prop::Scale:
        case Prop::Opacity:
        case Prop::StrokeReveal:
        case Prop::FillReveal:
        case Prop::Width:
        case Prop::Height:
            return 1;
        default:
            return 0;
    }
}

// One step of SplitMix64 on state z, as a fraction in [0, 1).
double unit_random(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) {
    return is_digit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <typename T>
using Result = std::expected<T, ExpressionError>;

class Parser {
public:
    Parser(EvaluationContext& context, std::string_view text, double value, std::uint64_t object)
        : ctx_(context), text_(text), value_(value), object_(object) {}

    Result<double> parse_expr(int m) {
        if (auto s = expressions::step(ctx_); !s) return std::unexpected(s.error());
        if (++depth_ > kMaxNesting) return std::unexpected(limit(Kind::DepthLimit, "expression nests too deeply"));
        if (auto s = expressions::step(ctx_); !s) return std::unexpected(s.error());
        auto left = operand();
        if (!left) return left;
        double v = *left;
        for (;;) {
            skip_space();
            if (at_end()) break;
            const char op = text_[pos_];
            double rhs = 0;
            if (op == '*' || op == '/' || op == '%') {
                if (m > 3) break;
                ++pos_;
                auto r = parse_expr(4);
                if (!r) return r;
                rhs = *r;
                if (op != '*' && rhs == 0) return std::unexpected(positioned(Kind::DivideByZero, "zero divisor"));
                v = op == '*' ? v * rhs : op == '/' ? v / rhs : std::fmod(v, rhs);
            } else if (op == '+' || op == '-') {
                if (m > 1) break;
                ++pos_;
                auto r = parse_expr(2);
                if (!r) return r;
                v = op == '+' ? v + *r : v - *r;
            } else if (op == '^') {
                ++pos_;
                auto r = parse_expr(5);
                if (!r) return r;
                v = std::pow(v, *r);
            } else {
                break;
            }
            if (!std::isfinite(v)) return std::unexpected(positioned(Kind::NonFinite, "non-finite arithmetic"));
        }
        --depth_;
        return v;
    }

    void skip_space() {
        while (!at_end() && is_space(text_[pos_])) ++pos_;
    }
    bool at_end() const { return pos_ >= text_.size(); }
    ExpressionError positioned(Kind kind, std::string_view message) const {
        return make_error(ctx_, kind, std::string(message) + " at byte " + std::to_string(pos_));
    }
    ExpressionError limit(Kind kind, std::string_view message) const {
        return make_error(ctx_, kind, std::string(message));
    }

private:
    Result<double> operand() {
        skip_space();
        if (at_end()) return std::unexpected(positioned(Kind::Syntax, "expected number, variable or function"));
        const char c = text_[pos_];
        if (c == '-' || c == '+') {
            ++pos_;
            auto r = parse_expr(5);
            if (!r) return r;
            return c == '-' ? -*r : *r;
        }
        if (c == '(') {
            ++pos_;
            auto r = parse_expr(0);
            if (!r) return r;
            skip_space();
            if (at_end() || text_[pos_] != ')')
                return std::unexpected(positioned(Kind::Syntax, "expected closing parenthesis"));
            ++pos_;
            return r;
        }
        if (is_digit(c) || c == '.') return number();
        const std::string_view name = identifier();
        if (name.empty())
            return std::unexpected(positioned(Kind::Syntax, "expected number, variable or function"));
        skip_space();
        if (!at_end() && text_[pos_] == '(') {
            ++pos_;
            if (name == "property") return property_reference();
            return call(name);
        }
        return variable(name);
    }

    std::string_view identifier() {
        const std::size_t start = pos_;
        while (!at_end() && is_name_char(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    Result<double> number() {
        const std::size_t start = pos_;
        while (!at_end() && (is_digit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
        if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            while (!at_end() && is_digit(text_[pos_])) ++pos_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        double v = 0;
        // from_chars reads no leading '+' and no hexadecimal here, so a whole match is a decimal number.
        const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
        if (ec != std::errc{} || end != last) return std::unexpected(positioned(Kind::Syntax, "invalid number"));
        return v;
    }

    Result<double> variable(std::string_view name) const {
        if (name == "time") return static_cast<double>(ctx_.time);
        if (name == "value") return value_;
        if (name == "duration") return static_cast<double>(ctx_.motion.duration);
        if (name == "fps") return static_cast<double>(ctx_.motion.fps);
        if (name == "id") return static_cast<double>(object_);
        if (name == "pi") return 3.141592653589793;
        if (name == "tau") return 6.283185307179586;
        return std::unexpected(positioned(Kind::UnknownName, "unknown variable"));
    }

    Result<double> call(std::string_view name) {
        std::vector<double> args;
        skip_space();
        if (!at_end() && text_[pos_] == ')') {
            ++pos_;
        } else {
            for (;;) {
                auto a = parse_expr(0);
                if (!a) return a;
                args.push_back(*a);
                skip_space();
                if (!at_end() && text_[pos_] == ')') {
                    ++pos_;
                    break;
                }
                if (!at_end() && text_[pos_] == ',') {
                    if (args.size() == kMaxArguments)
                        return std::unexpected(limit(Kind::InvalidArgument, "at most four arguments"));
                    ++pos_;
                    continue;
                }
                return std::unexpected(positioned(Kind::Syntax, "expected comma"));
            }
        }
        auto r = apply_function(name, args);
        if (!r) return std::unexpected(positioned(Kind::InvalidArgument, "unknown function or invalid arguments"));
        if (!std::isfinite(*r)) return std::unexpected(positioned(Kind::NonFinite, "function result is non-finite"));
        return *r;
    }

    std::optional<double> apply_function(std::string_view name, const std::vector<double>& a) const {
        const std::size_t n = a.size();
        if (n == 1) {
            const double x = a[0];
            if (name == "sin") return std::sin(x);
            if (name == "cos") return std::cos(x);
            if (name == "tan") return std::tan(x);
            if (name == "abs") return std::fabs(x);
            if (name == "sqrt") return x >= 0 ? std::optional<double>(std::sqrt(x)) : std::nullopt;
            if (name == "floor") return std::floor(x);
            if (name == "ceil") return std::ceil(x);
            if (name == "round") return std::round(x);
            if (name == "random") return unit_random(object_ ^ std::bit_cast<std::uint64_t>(x));
        } else if (n == 2) {
            if (name == "min") return std::min(a[0], a[1]);
            if (name == "max") return std::max(a[0], a[1]);
            if (name == "noise") return noise(a[0], a[1]);
        } else if (n == 3) {
            if (name == "lerp") return (a[1] - a[0]) * a[2] + a[0];
            if (name == "clamp") {
                if (!(a[1] <= a[2])) return std::nullopt;
                return a[0] < a[1] ? a[1] : a[0] > a[2] ? a[2] : a[0];
            }
            if (name == "smoothstep") {
                if (!(a[0] < a[1])) return std::nullopt;
                const double s = std::clamp((a[2] - a[0]) / (a[1] - a[0]), 0.0, 1.0);
                return s * s * (3 - 2 * s);
            }
        }
        return std::nullopt;
    }

    double noise(double x, double seed) const {
        double f = x - std::trunc(x);
        if (f < 0) f += 1;
        std::int64_t i = 0;
        const double fl = std::floor(x);
        if (std::isnan(fl)) i = 0;
        else if (fl >= 9223372036854775807.0) i = std::numeric_limits<std::int64_t>::max();
        else if (fl <= -9223372036854775808.0) i = std::numeric_limits<std::int64_t>::min();
        else i = static_cast<std::int64_t>(fl);
        const std::uint64_t h = object_ ^ std::bit_cast<std::uint64_t>(seed);
        const std::uint64_t ui = static_cast<std::uint64_t>(i);
        const double a = unit_random(h ^ ui), b = unit_random(h ^ (ui + 1));
        return a + (b - a) * f * f * (3 - 2 * f);
    }

    Result<double> property_reference() {
        auto id = parse_expr(0);
        if (!id) return id;
        skip_space();
        const double v = *id;
        if (!(v >= 0) || v > kMaxId || std::trunc(v) != v || at_end() || text_[pos_] != ',')
            return std::unexpected(
                positioned(Kind::InvalidArgument, "property requires an exact id and property name"));
        ++pos_;
        skip_space();
        const std::string_view name = identifier();
        const int index = describe(schema::tag<AnimatedProperty>{}).find(name);
        if (name.empty() || index < 0) return std::unexpected(positioned(Kind::UnknownName, "unknown property"));
        const auto property = static_cast<AnimatedProperty>(index);
        skip_space();
        if (property == Prop::Fill || at_end() || text_[pos_] != ')')
            return std::unexpected(positioned(Kind::InvalidArgument, "property requires a numeric channel"));
        ++pos_;
        auto channel = expressions::evaluate_channel(ctx_, static_cast<std::uint64_t>(v), property);
        if (!channel) return std::unexpected(std::move(channel.error()));
        if (!*channel) return std::unexpected(positioned(Kind::UnknownName, "referenced channel has no value"));
        return static_cast<double>(**channel);
    }

    EvaluationContext& ctx_;
    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    double value_;
    std::uint64_t object_;
};

}  // namespace

std::string_view property_label(AnimatedProperty property) {
    static constexpr std::string_view labels[] = {
        "X",           "Y",        "Rotate",       "Scale", "Opacity", "Draw stroke", "Fill reveal", "Gradient",
        "Width",       "Height",   "Stroke width", "Fill",  "Dash",    "Gap",         "Dash length"};
    return labels[static_cast<std::size_t>(property)];
}

std::string expression_error_text(const ExpressionError& error) {
    std::string out(kind_name(error.kind));
    out += ": object ";
    out += std::to_string(error.object);
    out += ' ';
    out += property_label(error.property);
    out += ": ";
    out += error.message;
    return out;
}

namespace expressions {

std::expected<void, ExpressionError> step(EvaluationContext& context) {
    if (context.cancel && !context.cancel()) return std::unexpected(make_error(context, Kind::Cancelled, "render cancelled"));
    if (context.budget == 0)
        return std::unexpected(make_error(context, Kind::WorkLimit, "frame expression budget exhausted"));
    --context.budget;
    return {};
}

std::expected<std::optional<float>, ExpressionError> evaluate_channel(EvaluationContext& context,
                                                                      std::uint64_t object,
                                                                      AnimatedProperty property) {
    if (auto s = step(context); !s) return std::unexpected(s.error());
    const Motion& motion = context.motion;
    const std::uint64_t lookups = motion.tracks.size() + motion.expressions.size();
    if (context.budget < lookups)
        return std::unexpected(make_error(context, Kind::WorkLimit, "property lookup budget exhausted"));
    context.budget -= lookups;

    std::optional<float> keyed;
    const auto track = std::find_if(motion.tracks.begin(), motion.tracks.end(),
                                    [&](const Track& t) { return t.shape == object && t.prop == property; });
    if (track != motion.tracks.end()) {
        keyed = sample_keys(track->keys, context.time, motion.duration);
        if (context.budget < track->keys.size())
            return std::unexpected(make_error(context, Kind::WorkLimit, "keyframe lookup budget exhausted"));
        context.budget -= track->keys.size();
    }
    const auto expression = std::find_if(motion.expressions.begin(), motion.expressions.end(), [&](const Expression& e) {
        return e.enabled && e.shape == object && e.prop == property;
    });
    if (expression == motion.expressions.end()) return keyed;

    const std::pair<std::uint64_t, AnimatedProperty> pair{object, property};
    if (std::find(context.stack.begin(), context.stack.end(), pair) != context.stack.end())
        return std::unexpected(make_error(context, Kind::Cycle, "circular property reference"));
    if (context.stack.size() >= kMaxReferences)
        return std::unexpected(make_error(context, Kind::DepthLimit, "property references nest too deeply"));

    context.stack.push_back(pair);
    auto evaluate = [&]() -> std::expected<std::optional<float>, ExpressionError> {
        if (expression->source.size() > kMaxSourceBytes)
            return std::unexpected(make_error(context, Kind::WorkLimit, "expression exceeds 4096 bytes"));
        Parser parser(context, expression->source, keyed.value_or(neutral_value(property)), object);
        auto v = parser.parse_expr(0);
        if (!v) return std::unexpected(std::move(v.error()));
        parser.skip_space();
        if (!parser.at_end()) return std::unexpected(parser.positioned(Kind::Syntax, "unexpected text"));
        if (!std::isfinite(*v) || std::fabs(*v) > kMaxF32)
            return std::unexpected(parser.positioned(Kind::NonFinite, "result must be finite"));
        return static_cast<float>(*v);
    };
    auto result = evaluate();
    context.stack.pop_back();
    return result;
}

}  // namespace expressions
}  // namespace tsr::motion
