#pragma once
// JSON value tree: objects keep one entry per key in ascending byte order of the keys;
// non-negative integers, negative integers and floats stay apart.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/emitter.h"

namespace tsr::json {

class Value {
public:
    enum class Kind : std::uint8_t { Null, Bool, PosInt, NegInt, Float, String, Array, Object };
    using Array = std::vector<Value>;
    using Object = std::map<std::string, Value, std::less<>>;

    Value() = default;
    static Value boolean(bool v) { Value x; x.kind_ = Kind::Bool; x.b_ = v; return x; }
    static Value u64(std::uint64_t v) { Value x; x.kind_ = Kind::PosInt; x.u_ = v; return x; }
    // Negative values are kept as NegInt; zero and above become PosInt.
    static Value i64(std::int64_t v) {
        if (v >= 0) return u64(static_cast<std::uint64_t>(v));
        Value x; x.kind_ = Kind::NegInt; x.i_ = v; return x;
    }
    static Value f64(double v);  // non-finite values become null
    static Value string(std::string s) { Value x; x.kind_ = Kind::String; x.s_ = std::move(s); return x; }
    static Value array(Array a = {}) { Value x; x.kind_ = Kind::Array; x.a_ = std::make_unique<Array>(std::move(a)); return x; }
    static Value object(Object o = {}) { Value x; x.kind_ = Kind::Object; x.o_ = std::make_unique<Object>(std::move(o)); return x; }

    Value(const Value& other) { *this = other; }
    Value& operator=(const Value& other);
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool as_bool() const { return b_; }
    std::uint64_t as_u64() const { return u_; }
    std::int64_t as_i64() const { return i_; }
    double as_f64() const { return f_; }
    const std::string& as_string() const { return s_; }
    std::string& as_string() { return s_; }
    const Array& as_array() const { return *a_; }
    Array& as_array() { return *a_; }
    const Object& as_object() const { return *o_; }
    Object& as_object() { return *o_; }

    // Object member by key, or nullptr.
    const Value* find(std::string_view key) const;

    friend bool operator==(const Value& a, const Value& b);

    // Emits the tree (keys in their stored, ascending order).
    bool emit(Emitter& out) const;
    // Compact text of the tree.
    std::string to_text() const;
    std::string to_pretty_text() const;

private:
    Kind kind_ = Kind::Null;
    bool b_ = false;
    union {
        std::uint64_t u_ = 0;
        std::int64_t i_;
        double f_;
    };
    std::string s_;
    std::unique_ptr<Array> a_;
    std::unique_ptr<Object> o_;
};

// Builds a value tree from emitted tokens (the value-tree sink of the record writers).
class ValueBuilder final : public Emitter {
public:
    bool begin_object() override;
    bool key(std::string_view k) override;
    bool end_object() override;
    bool begin_array() override;
    bool end_array() override;
    bool null() override { return put(Value()); }
    bool boolean(bool v) override { return put(Value::boolean(v)); }
    bool u64(std::uint64_t v) override { return put(Value::u64(v)); }
    bool i64(std::int64_t v) override { return put(Value::i64(v)); }
    bool f32(float v) override { return put(Value::f64(static_cast<double>(v))); }
    bool f64(double v) override { return put(Value::f64(v)); }
    bool string(std::string_view s) override { return put(Value::string(std::string(s))); }
    bool begin_string() override { pending_.clear(); return true; }
    bool string_piece(std::string_view raw) override { pending_.append(raw); return true; }
    bool end_string() override { return put(Value::string(std::move(pending_))); }
    const std::string& error() const override { return error_; }

    Value take() { return std::move(root_); }

private:
    bool put(Value v);
    struct Frame {
        Value node;
        std::string key;
    };
    std::vector<Frame> stack_;
    Value root_;
    std::string pending_;
    std::string error_;
};

}  // namespace tsr::json
