#include "json/value.h"

#include <cmath>

#include "json/text_writer.h"

namespace tsr::json {

Value Value::f64(double v) {
    if (!std::isfinite(v)) return Value();
    Value x;
    x.kind_ = Kind::Float;
    x.f_ = v;
    return x;
}

Value& Value::operator=(const Value& other) {
    if (this == &other) return *this;
    kind_ = other.kind_;
    b_ = other.b_;
    u_ = other.u_;
    s_ = other.s_;
    a_ = other.a_ ? std::make_unique<Array>(*other.a_) : nullptr;
    o_ = other.o_ ? std::make_unique<Object>(*other.o_) : nullptr;
    return *this;
}

const Value* Value::find(std::string_view key) const {
    if (kind_ != Kind::Object) return nullptr;
    auto it = o_->find(key);
    return it == o_->end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Value::Kind::Null: return true;
        case Value::Kind::Bool: return a.b_ == b.b_;
        case Value::Kind::PosInt: return a.u_ == b.u_;
        case Value::Kind::NegInt: return a.i_ == b.i_;
        case Value::Kind::Float: return a.f_ == b.f_;
        case Value::Kind::String: return a.s_ == b.s_;
        case Value::Kind::Array: return *a.a_ == *b.a_;
        case Value::Kind::Object: return *a.o_ == *b.o_;
    }
    return false;
}

bool Value::emit(Emitter& out) const {
    switch (kind_) {
        case Kind::Null: return out.null();
        case Kind::Bool: return out.boolean(b_);
        case Kind::PosInt: return out.u64(u_);
        case Kind::NegInt: return out.i64(i_);
        case Kind::Float: return out.f64(f_);
        case Kind::String: return out.string(s_);
        case Kind::Array:
            if (!out.begin_array()) return false;
            for (const Value& v : *a_)
                if (!v.emit(out)) return false;
            return out.end_array();
        case Kind::Object:
            if (!out.begin_object()) return false;
            for (const auto& [k, v] : *o_)
                if (!out.key(k) || !v.emit(out)) return false;
            return out.end_object();
    }
    return false;
}

std::string Value::to_text() const {
    std::string s;
    ByteBuffer sink(s);
    TextWriter<ByteBuffer> w(sink);
    emit(w);
    return s;
}

std::string Value::to_pretty_text() const {
    std::string s;
    ByteBuffer sink(s);
    TextWriter<ByteBuffer, true> w(sink);
    emit(w);
    return s;
}

bool ValueBuilder::put(Value v) {
    if (stack_.empty()) {
        root_ = std::move(v);
        return true;
    }
    Frame& top = stack_.back();
    if (top.node.kind() == Value::Kind::Array) {
        top.node.as_array().push_back(std::move(v));
    } else {
        top.node.as_object().insert_or_assign(std::move(top.key), std::move(v));
        top.key.clear();
    }
    return true;
}

bool ValueBuilder::begin_object() {
    stack_.push_back({Value::object(), {}});
    return true;
}

bool ValueBuilder::key(std::string_view k) {
    stack_.back().key.assign(k);
    return true;
}

bool ValueBuilder::end_object() {
    Value v = std::move(stack_.back().node);
    stack_.pop_back();
    return put(std::move(v));
}

bool ValueBuilder::begin_array() {
    stack_.push_back({Value::array(), {}});
    return true;
}

bool ValueBuilder::end_array() { return end_object(); }

}  // namespace tsr::json
