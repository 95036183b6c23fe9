#include "document/feature_scan.h"

#include <algorithm>
#include <array>
#include <limits>

#include "json/text_reader.h"
#include "json/value.h"

namespace tsr {

namespace {

constexpr std::uint64_t kMaxCompositions = 128;
constexpr std::uint64_t kMaxCompositionDepth = 8;
constexpr std::uint64_t kMaxFontAxes = 64;
constexpr int kDepthBudget = 128;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

using Error = std::string;

// Folds the entries of one object into its summary.
class ObjectFold {
public:
    explicit ObjectFold(const FeatureScanRules& rules) : rules_(rules) { s_.present = true; }

    bool entry(std::string_view key, const FormatFeatureScan& v, Error& err) {
        any_ = true;
        std::uint64_t comps = v.compositions;
        std::uint64_t depth = v.depth;
        if (key == "font_variations" && v.count > kMaxFontAxes) return fail(err, kFontAxesLimit);
        if (key == "compositions" && !count_compositions(v, comps, depth, err)) return false;
        if ((key == "row" || key == "column") && v.present) s_.layout.grid = true;
        if ((key == "row_span" || key == "column_span") && v.present && v.number != 1u) s_.layout.grid = true;
        if (key == "align" && v.marker == std::optional<std::string_view>("Baseline")) s_.layout.baseline = true;
        if (key == "properties" && v.non_empty && v.marker != std::optional<std::string_view>("List"))
            s_.layout.list_properties = true;
        if (key == "icc_profile") icc_profile_ = v;
        else if (key == "icc_bytes") icc_bytes_ = v;
        else if (key == "intent") intent_ = v;
        else if (key == "samples") samples_ = v;
        else if (key == "mode") mode_ = v;
        else if (key == "version") s_.version = v.number;
        else if (key == "path") path_ = v;
        else if (key == "value") value_ = v;
        else if (key == "Value" || key == "Variant") {
            s_.marker = v.marker;
            s_.layout = v.layout;
        }
        s_.revision = std::max({s_.revision, v.revision, rule(key, v)});
        if (key != "collaboration") add(comps, depth);
        return true;
    }

    bool finish(FormatFeatureScan& out, Error& err) {
        const bool icc = icc_bytes_ ? (icc_bytes_->number ? *icc_bytes_->number != 0 : icc_bytes_->non_empty)
                                    : (icc_profile_ && icc_profile_->non_empty);
        const auto intent_is = [&](std::uint32_t n) { return intent_ && intent_->number == n; };
        if (icc || (samples_ && samples_->present && intent_ && !intent_is(1)) ||
            (mode_ && mode_->present && intent_ && !intent_is(0)))
            s_.revision = std::max<std::uint32_t>(s_.revision, 20);
        if (path_ && value_ && path_->marker) {
            s_.revision = std::max(s_.revision, rule(*path_->marker, *value_));
            if (*path_->marker == "compositions") {
                std::uint64_t comps = 0, depth = 0;
                if (!count_compositions(*value_, comps, depth, err)) return false;
                add(comps, depth);
            }
        }
        s_.non_empty = any_;
        out = std::move(s_);
        return true;
    }

private:
    static bool fail(Error& err, std::string_view text) {
        err = std::string(text);
        return false;
    }
    static bool count_compositions(const FormatFeatureScan& v, std::uint64_t& comps, std::uint64_t& depth, Error& err) {
        comps = sat_add(v.count, v.compositions);
        if (comps > kMaxCompositions) return fail(err, kCompositionLimit);
        depth = v.count > 0 ? sat_add(v.depth, 1) : v.depth;
        if (depth > kMaxCompositionDepth) return fail(err, kCompositionDepth);
        return true;
    }
    std::uint32_t rule(std::string_view key, const FormatFeatureScan& v) const {
        return rules_.revision ? rules_.revision(key, v) : 0;
    }
    void add(std::uint64_t comps, std::uint64_t depth) {
        s_.compositions = sat_add(s_.compositions, comps);
        s_.depth = std::max(s_.depth, depth);
    }

    const FeatureScanRules& rules_;
    FormatFeatureScan s_;
    bool any_ = false;
    std::optional<FormatFeatureScan> icc_profile_, icc_bytes_, intent_, samples_, mode_, path_, value_;
};

// Folds the elements of one array into its summary.
struct ArrayFold {
    FormatFeatureScan s;
    ArrayFold() { s.present = true; }
    void element(const FormatFeatureScan& v) {
        ++s.count;
        s.compositions = sat_add(s.compositions, v.compositions);
        s.depth = std::max(s.depth, v.depth);
        s.revision = std::max(s.revision, v.revision);
        s.layout.baseline = s.layout.baseline || v.layout.baseline;
    }
    FormatFeatureScan finish() {
        s.non_empty = s.count > 0;
        return std::move(s);
    }
};

FormatFeatureScan scan_bool(bool b) {
    FormatFeatureScan s;
    s.boolean = b;
    s.non_empty = s.present = true;
    return s;
}
FormatFeatureScan scan_u64(std::uint64_t u) {
    FormatFeatureScan s;
    if (u <= std::numeric_limits<std::uint32_t>::max()) s.number = static_cast<std::uint32_t>(u);
    s.non_empty = s.present = true;
    return s;
}
FormatFeatureScan scan_other_number() {
    FormatFeatureScan s;
    s.non_empty = s.present = true;
    return s;
}
FormatFeatureScan scan_string(std::string_view text, const FeatureScanRules& rules) {
    FormatFeatureScan s;
    s.marker = project::feature_marker(text, rules);
    s.non_empty = !text.empty();
    s.present = true;
    return s;
}

// Trees: borrowed or owned (released as soon as summarised).
template <class V>
bool scan_tree(V&& v, const FeatureScanRules& rules, FormatFeatureScan& out, Error& err, int budget) {
    using K = json::Value::Kind;
    switch (v.kind()) {
        case K::Null: out = {}; return true;
        case K::Bool: out = scan_bool(v.as_bool()); return true;
        case K::PosInt: out = scan_u64(v.as_u64()); return true;
        case K::NegInt:
        case K::Float: out = scan_other_number(); return true;
        case K::String: out = scan_string(v.as_string(), rules); return true;
        default: break;
    }
    if (budget == 0) {
        err = "recursion limit exceeded";
        return false;
    }
    if (v.kind() == K::Array) {
        ArrayFold fold;
        for (auto& e : v.as_array()) {
            FormatFeatureScan es;
            if (!scan_tree(std::forward<V>(e), rules, es, err, budget - 1)) return false;
            if constexpr (!std::is_const_v<std::remove_reference_t<V>>) e = json::Value();
            fold.element(es);
        }
        out = fold.finish();
        return true;
    }
    ObjectFold fold(rules);
    for (auto& [key, value] : v.as_object()) {
        FormatFeatureScan es;
        if (!scan_tree(std::forward<V>(value), rules, es, err, budget - 1)) return false;
        if constexpr (!std::is_const_v<std::remove_reference_t<V>>) value = json::Value();
        if (!fold.entry(key, es, err)) return false;
    }
    return fold.finish(out, err);
}

// JSON text, read directly with the reader's own error texts.
class TextScan {
public:
    TextScan(std::string_view text, const FeatureScanRules& rules) : r_(text), rules_(rules) {}

    std::expected<FormatFeatureScan, std::string> run() {
        FormatFeatureScan s;
        if (!value(s) || !r_.finish()) return std::unexpected(error());
        return s;
    }

private:
    std::string error() const { return limit_.empty() ? r_.error_message() : limit_; }

    bool value(FormatFeatureScan& out) {
        const int c = r_.peek();
        switch (c) {
            case -1: return r_.fail_here("EOF while parsing a value");
            case 'n': r_.bump(); out = {}; return r_.read_ident("ull");
            case 't': r_.bump(); out = scan_bool(true); return r_.read_ident("rue");
            case 'f': r_.bump(); out = scan_bool(false); return r_.read_ident("alse");
            case '"': {
                std::string_view s;
                if (!r_.read_string(s, scratch_)) return false;
                out = scan_string(s, rules_);
                return true;
            }
            case '[': {
                r_.bump();
                if (!r_.enter()) return false;
                const bool ok = array(out);
                r_.leave();
                return ok;
            }
            case '{': {
                r_.bump();
                if (!r_.enter()) return false;
                const bool ok = object(out);
                r_.leave();
                return ok;
            }
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    json::Number n;
                    if (!r_.read_number(n)) return false;
                    out = n.kind == json::Number::Kind::PosInt ? scan_u64(n.u) : scan_other_number();
                    return true;
                }
                return r_.fail_peek("expected value");
        }
    }

    bool array(FormatFeatureScan& out) {
        ArrayFold fold;
        int c = r_.peek();
        if (c < 0) return r_.fail_here("EOF while parsing a list");
        if (c != ']') {
            for (;;) {
                FormatFeatureScan es;
                if (!value(es)) return false;
                fold.element(es);
                bool more = false;
                if (!r_.next_in_container(']', more)) return false;
                if (!more) break;
            }
        }
        r_.bump();
        out = fold.finish();
        return true;
    }

    bool object(FormatFeatureScan& out) {
        ObjectFold fold(rules_);
        int c = r_.peek();
        if (c < 0) return r_.fail_here("EOF while parsing an object");
        if (c != '}') {
            for (;;) {
                if (c != '"') return r_.fail_peek("key must be a string");
                std::string key;
                if (!r_.read_string(key) || !r_.read_colon()) return false;
                FormatFeatureScan es;
                if (!value(es)) return false;
                if (!fold.entry(key, es, limit_)) return r_.fail_here(limit_);
                bool more = false;
                if (!r_.next_in_container('}', more)) return false;
                if (!more) break;
                c = r_.peek();
            }
        }
        r_.bump();
        if (!fold.finish(out, limit_)) return r_.fail_here(limit_);
        return true;
    }

    json::TextReader r_;
    const FeatureScanRules& rules_;
    std::string scratch_;
    std::string limit_;  // a limit's text: reported without a position
};

}  // namespace

namespace project {

std::optional<std::string_view> feature_marker(std::string_view text, const FeatureScanRules& rules) {
    static constexpr std::array<std::string_view, 7> kExact{"U16", "F32", "Cmyk", "Hold", "List", "Baseline",
                                                            "CubicBezier"};
    static constexpr std::array<std::string_view, 7> kSettings{"quick_mask",        "saved_channels",
                                                               "export_folder",     "export_subfolders",
                                                               "export_resolution", "font_variations",
                                                               "screen_export"};
    if (text.empty()) return std::nullopt;
    const std::size_t n = text.size();
    if (n == 3 || n == 4 || n == 8 || n == 11)
        for (const std::string_view name : kExact)
            if (name.size() == n && name == text) return name;
    if (text.front() != '/') return std::nullopt;
    for (const std::string_view name : kSettings) {
        std::size_t at = 0;
        while (at <= n) {
            std::size_t end = text.find('/', at);
            if (end == std::string_view::npos) end = n;
            const std::string_view seg = text.substr(at, end - at);
            if (seg.size() == name.size() && seg == name) return name;
            at = end + 1;
        }
    }
    if (rules.layout_path)
        if (auto name = rules.layout_path(text)) return name;
    if (rules.general_path) return rules.general_path(text);
    return std::nullopt;
}

}  // namespace project

std::expected<FormatFeatureScan, std::string> scan_features(json::Value&& owned, const FeatureScanRules& rules) {
    FormatFeatureScan s;
    Error err;
    json::Value tree = std::move(owned);
    if (!scan_tree(tree, rules, s, err, kDepthBudget)) return std::unexpected(std::move(err));
    return s;
}

std::expected<FormatFeatureScan, std::string> scan_features(const json::Value& tree, const FeatureScanRules& rules) {
    FormatFeatureScan s;
    Error err;
    if (!scan_tree(tree, rules, s, err, kDepthBudget)) return std::unexpected(std::move(err));
    return s;
}

std::expected<FormatFeatureScan, std::string> scan_features_text(std::string_view text,
                                                                 const FeatureScanRules& rules) {
    return TextScan(text, rules).run();
}

std::expected<ProjectTextScan, std::string> scan_project_text(std::string_view text, const FeatureScanRules& rules) {
    auto s = scan_features_text(text, rules);
    if (!s) return std::unexpected(std::move(s.error()));
    return ProjectTextScan{s->version, std::max<std::uint32_t>(1, s->revision)};
}

}  // namespace tsr
