// The reader sources: JSON text, JSON value trees, buffered content and the generic value
// tree of host objects. They share the record and enumeration rules and differ only in how
// they walk their input, in what follows a record's last field, and in message wording.
#include <cstring>

#include "document/schema/schema.h"
#include "document/schema/text_source.h"
#include "json/content.h"
#include "json/number.h"
#include "json/text_reader.h"
#include "json/value.h"

namespace tsr::schema {
namespace {

std::string int_desc(std::uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string int_desc(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string float_desc(double v) { return "floating point `" + json::describe_float(v) + "`"; }
std::string string_desc(std::string_view s) { return "string " + json::quote_for_message(s); }

std::string lossy_utf8(std::string_view s) {
    if (json::valid_utf8(s)) return std::string(s);
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        // Take the longest valid prefix one character at a time.
        std::size_t len = 1;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3;
        else if (c >= 0xF0 && c <= 0xF4) len = 4;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (i + len <= s.size() && json::valid_utf8(s.substr(i, len)) && len > 1) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && len > 1) {
                ++i;
                --len;
                if (len <= 1) break;
            }
        }
    }
    return out;
}

// Fields given so far in one record.
struct Seen {
    std::uint64_t w[2] = {0, 0};
    bool test(std::size_t i) const { return (w[i >> 6] >> (i & 63)) & 1; }
    void set(std::size_t i) { w[i >> 6] |= std::uint64_t{1} << (i & 63); }
};

// After the last key: defaults stay, optional fields stay none, the first required field
// that was not given fails.
bool settle_map(De& de, const RecordDesc& d, const Seen& seen) {
    for (std::size_t i = 0; i < d.count; ++i)
        if (!seen.test(i) && d.fields[i].presence == Presence::Required) return de.fail_missing_field(d.fields[i].name);
    return true;
}

// A positional record ended before field i.
bool settle_seq(De& de, const RecordDesc& d, std::size_t i) {
    for (; i < d.count; ++i)
        if (d.fields[i].presence != Presence::Default) return de.fail_invalid_length(i, d.length_text());
    return true;
}

bool post_read(De& de, const RecordDesc& d, void* obj) {
    if (!d.post_read) return true;
    std::string err;
    if (d.post_read(obj, err)) return true;
    return de.fail(std::move(err));
}

std::string elements_text(std::size_t n, const char* what) {
    return std::to_string(n) + (n == 1 ? " element in " : " elements in ") + what;
}

bool read_untagged(De& de, bool generic, const EnumDesc& d, void* obj);
bool read_internal(De& de, bool generic, const EnumDesc& d, void* obj);

// Trees built in memory can nest without the text reader's limit; their readers keep the
// same budget so no input can exhaust the stack.
constexpr int kDepthBudget = 128;
class Nest {
public:
    Nest(De& de, int* left) : left_(left) {
        if (--*left_ == 0) ok_ = de.fail("recursion limit exceeded");
    }
    ~Nest() { ++*left_; }
    explicit operator bool() const { return ok_; }

private:
    int* left_;
    bool ok_ = true;
};

// ---------------------------------------------------------------------------------------
// Buffered content and the generic value tree.

class ContentDe final : public De {
public:
    ContentDe(const json::Content& c, std::string& err, bool generic, int* depth = nullptr)
        : node_(&c), err_(err), depth_(depth ? depth : &own_depth_) {
        generic_wording_ = generic;
    }

    bool fail(std::string msg) override {
        err_ = std::move(msg);
        return false;
    }

    bool read_bool(bool& out) override {
        if (node_->kind == json::Content::Kind::Bool) {
            out = node_->b;
            return true;
        }
        return fail_invalid_type(describe(*node_), "a boolean");
    }

    bool read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expect) override {
        const json::Content& c = *node_;
        if (c.is_unsigned()) {
            if (c.u > max) return fail_invalid_value(int_desc(c.u), expect);
            out = c.u;
            return true;
        }
        if (c.is_signed()) {
            if (c.i < 0 || static_cast<std::uint64_t>(c.i) > max) return fail_invalid_value(int_desc(c.i), expect);
            out = static_cast<std::uint64_t>(c.i);
            return true;
        }
        return fail_invalid_type(describe(c), expect);
    }

    bool read_i64(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expect) override {
        const json::Content& c = *node_;
        if (c.is_unsigned()) {
            if (c.u > static_cast<std::uint64_t>(max)) return fail_invalid_value(int_desc(c.u), expect);
            out = static_cast<std::int64_t>(c.u);
            return true;
        }
        if (c.is_signed()) {
            if (c.i < min || c.i > max) return fail_invalid_value(int_desc(c.i), expect);
            out = c.i;
            return true;
        }
        return fail_invalid_type(describe(c), expect);
    }

    bool read_f64(double& out, std::string_view expect) override {
        const json::Content& c = *node_;
        if (c.is_unsigned()) out = static_cast<double>(c.u);
        else if (c.is_signed()) out = static_cast<double>(c.i);
        else if (c.is_float()) out = c.f;
        else return fail_invalid_type(describe(c), expect);
        return true;
    }

    bool read_string(std::string& out) override {
        const json::Content& c = *node_;
        switch (c.kind) {
            case json::Content::Kind::String: out = c.str; return true;
            case json::Content::Kind::Bytes:
                if (!json::valid_utf8(c.str)) return fail_invalid_value("byte array", "a string");
                out = c.str;
                return true;
            case json::Content::Kind::Char: {
                out.clear();
                json::append_utf8(out, c.c);
                return true;
            }
            default: return fail_invalid_type(describe(c), "a string");
        }
    }

    bool read_option(bool& some) override {
        switch (node_->kind) {
            case json::Content::Kind::None:
            case json::Content::Kind::Unit: some = false; return true;
            case json::Content::Kind::Some:
                node_ = &node_->items[0];
                some = true;
                return true;
            default: some = true; return true;
        }
    }

    bool read_seq(SeqVisitor& v) override {
        Nest nest(*this, depth_);
        if (!nest) return false;
        const json::Content& c = *node_;
        if (c.kind != json::Content::Kind::Seq) return fail_invalid_type(describe(c), v.expecting);
        std::size_t n = c.items.size();
        v.hint(n);
        std::size_t take = n < v.limit ? n : v.limit;
        for (std::size_t i = 0; i < take; ++i) {
            ContentDe sub(c.items[i], err_, generic_wording_, depth_);
            if (!v.element(sub)) return false;
        }
        if (n > v.limit && !generic_wording_) return fail_invalid_length(n, elements_text(v.limit, "sequence"));
        return v.end(*this, take);
    }

    bool read_map(MapVisitor& v) override {
        Nest nest(*this, depth_);
        if (!nest) return false;
        const json::Content& c = *node_;
        if (c.kind != json::Content::Kind::Map) return fail_invalid_type(describe(c), "a map");
        for (std::size_t i = 0; i < c.map_size(); ++i) {
            std::string key;
            ContentDe kd(c.items[2 * i], err_, generic_wording_, depth_);
            if (!kd.read_string(key)) return false;
            ContentDe sub(c.items[2 * i + 1], err_, generic_wording_, depth_);
            if (!v.entry(std::move(key), sub)) return false;
        }
        return true;
    }

    bool read_int_map(bool (*entry)(void*, std::uint64_t, De&), void* ctx) override {
        Nest nest(*this, depth_);
        if (!nest) return false;
        const json::Content& c = *node_;
        if (c.kind != json::Content::Kind::Map) return fail_invalid_type(describe(c), "a map");
        for (std::size_t i = 0; i < c.map_size(); ++i) {
            const json::Content& k = c.items[2 * i];
            std::uint64_t key = 0;
            if (k.kind == json::Content::Kind::String) {
                if (!parse_key(k.str, key)) return fail_invalid_type(describe(k), "u64");
            } else {
                ContentDe kd(k, err_, generic_wording_, depth_);
                if (!kd.read_u64(key, UINT64_MAX, "u64")) return false;
            }
            ContentDe sub(c.items[2 * i + 1], err_, generic_wording_, depth_);
            if (!entry(ctx, key, sub)) return false;
        }
        return true;
    }

    bool read_record(const RecordDesc& d, void* obj) override {
        Nest nest(*this, depth_);
        if (!nest) return false;
        const json::Content& c = *node_;
        if (c.kind == json::Content::Kind::Map) {
            Seen seen;
            for (std::size_t e = 0; e < c.map_size(); ++e) {
                int i;
                if (!field_index(c.items[2 * e], d, i)) return false;
                if (i < 0) continue;
                if (seen.test(static_cast<std::size_t>(i))) return fail_duplicate_field(d.fields[i].name);
                ContentDe sub(c.items[2 * e + 1], err_, generic_wording_, depth_);
                if (!d.fields[i].read(sub, obj)) return false;
                seen.set(static_cast<std::size_t>(i));
            }
            return settle_map(*this, d, seen) && post_read(*this, d, obj);
        }
        if (c.kind == json::Content::Kind::Seq) {
            std::size_t n = c.items.size();
            std::size_t take = n < d.count ? n : d.count;
            for (std::size_t i = 0; i < take; ++i) {
                ContentDe sub(c.items[i], err_, generic_wording_, depth_);
                if (!d.fields[i].read(sub, obj)) return false;
            }
            if (n < d.count) return settle_seq(*this, d, n) && post_read(*this, d, obj);
            if (n > d.count && !generic_wording_) return fail_invalid_length(n, elements_text(d.count, "sequence"));
            return post_read(*this, d, obj);
        }
        return fail_invalid_type(describe(c), d.shape_text());
    }

    bool read_enum(const EnumDesc& d, void* obj) override {
        Nest nest(*this, depth_);
        if (!nest) return false;
        if (d.tagging == Tagging::Untagged) return read_untagged(*this, generic_wording_, d, obj);
        if (d.tagging == Tagging::Internal) return read_internal(*this, generic_wording_, d, obj);
        const json::Content& c = *node_;
        int i;
        // A bare value names a variant only as text; bytes, characters and numbers do so
        // only as the key of a one-entry map.
        if (c.kind == json::Content::Kind::String) {
            if (!variant_index(c, d, i)) return false;
            return payload(d, i, nullptr, obj);
        }
        if (c.kind == json::Content::Kind::Map) {
            if (c.map_size() != 1) return fail_invalid_value("map", "map with a single key");
            if (!variant_index(c.items[0], d, i)) return false;
            return payload(d, i, &c.items[1], obj);
        }
        return fail_invalid_type(describe(c), "string or map");
    }

    bool capture(json::Content& out) override {
        out = *node_;
        return true;
    }

    bool read_any(json::Value& out) override { return to_value(*node_, out); }

    std::string describe(const json::Content& c) const {
        using K = json::Content::Kind;
        switch (c.kind) {
            case K::Unit: return generic_wording_ ? "unit value" : "null";
            case K::None:
            case K::Some: return "Option value";
            case K::Newtype: return "newtype struct";
            case K::Bool: return c.b ? "boolean `true`" : "boolean `false`";
            case K::F32:
            case K::F64: return float_desc(c.f);
            case K::Char: {
                std::string s;
                ContentDe tmp(c, const_cast<std::string&>(err_), generic_wording_);
                tmp.read_string(s);
                return "character `" + s + "`";
            }
            case K::String: return string_desc(c.str);
            case K::Bytes: return "byte array";
            case K::Seq: return "sequence";
            case K::Map: return "map";
            default: return c.is_signed() ? int_desc(c.i) : int_desc(c.u);
        }
    }

private:
    static bool parse_key(const std::string& s, std::uint64_t& out) {
        if (s.empty()) return false;
        std::uint64_t v = 0;
        for (char ch : s) {
            if (ch < '0' || ch > '9') return false;
            unsigned d = static_cast<unsigned>(ch - '0');
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
        }
        out = v;
        return true;
    }

    // An unsigned integer standing for a field or variant position: buffered content takes
    // the u8 and u64 kinds, the generic tree every unsigned width.
    bool index_key(const json::Content& k) const {
        using K = json::Content::Kind;
        if (generic_wording_) return k.is_unsigned();
        return k.kind == K::U8 || k.kind == K::U64;
    }

    bool field_index(const json::Content& k, const RecordDesc& d, int& out) {
        using K = json::Content::Kind;
        if (k.kind == K::String || k.kind == K::Bytes || (generic_wording_ && k.kind == K::Char)) {
            std::string text;
            std::string_view name = k.str;
            if (k.kind == K::Char) {
                ContentDe tmp(k, err_, generic_wording_, depth_);
                tmp.read_string(text);
                name = text;
            }
            out = d.find(name);
            if (out < 0 && d.refuse_unknown) return fail_unknown_field(lossy_utf8(name), d);
            return true;
        }
        if (index_key(k)) {
            if (k.u < d.count) {
                out = static_cast<int>(k.u);
                return true;
            }
            out = -1;
            if (d.refuse_unknown)
                return fail_invalid_value(int_desc(k.u), "field index 0 <= i < " + std::to_string(d.count));
            return true;
        }
        return fail_invalid_type(describe(k), "field identifier");
    }

    bool variant_index(const json::Content& k, const EnumDesc& d, int& out) {
        using K = json::Content::Kind;
        if (k.kind == K::String || k.kind == K::Bytes || (generic_wording_ && k.kind == K::Char)) {
            std::string text;
            std::string_view name = k.str;
            if (k.kind == K::Char) {
                ContentDe tmp(k, err_, generic_wording_, depth_);
                tmp.read_string(text);
                name = text;
            }
            out = d.find(name);
            if (out < 0) return fail_unknown_variant(lossy_utf8(name), d);
            return true;
        }
        if (index_key(k)) {
            if (k.u >= d.count) return fail_invalid_value(int_desc(k.u), "variant index 0 <= i < " + std::to_string(d.count));
            out = static_cast<int>(k.u);
            return true;
        }
        return fail_invalid_type(describe(k), "variant identifier");
    }

    bool payload(const EnumDesc& d, int i, const json::Content* data, void* obj) {
        using K = json::Content::Kind;
        const VariantDesc& v = d.variants[i];
        switch (v.kind) {
            case VariantKind::Unit:
                if (data && !(data->kind == K::Unit || (!generic_wording_ && data->kind == K::Map && data->items.empty())))
                    return fail_invalid_type(describe(*data), "unit");
                return v.read(*this, obj);
            case VariantKind::Newtype: {
                if (!data) return fail_invalid_type("unit variant", "newtype variant");
                ContentDe sub(*data, err_, generic_wording_, depth_);
                return v.read(sub, obj);
            }
            case VariantKind::Struct: {
                if (!data) return fail_invalid_type("unit variant", "struct variant");
                if (!(data->kind == K::Map || (!generic_wording_ && data->kind == K::Seq)))
                    return fail_invalid_type(describe(*data), "struct variant");
                ContentDe sub(*data, err_, generic_wording_, depth_);
                return v.read(sub, obj);
            }
        }
        return false;
    }

    bool to_value(const json::Content& c, json::Value& out) {
        using K = json::Content::Kind;
        switch (c.kind) {
            case K::Unit:
            case K::None: out = json::Value(); return true;
            case K::Some:
            case K::Newtype: return to_value(c.items[0], out);
            case K::Bool: out = json::Value::boolean(c.b); return true;
            case K::F32:
            case K::F64: out = json::Value::f64(c.f); return true;
            case K::Char:
            case K::String:
            case K::Bytes: {
                std::string s;
                ContentDe tmp(c, err_, generic_wording_, depth_);
                if (!tmp.read_string(s)) return false;
                out = json::Value::string(std::move(s));
                return true;
            }
            case K::Seq: {
                out = json::Value::array();
                for (const json::Content& e : c.items) {
                    json::Value v;
                    if (!to_value(e, v)) return false;
                    out.as_array().push_back(std::move(v));
                }
                return true;
            }
            case K::Map: {
                out = json::Value::object();
                for (std::size_t i = 0; i < c.map_size(); ++i) {
                    std::string key;
                    ContentDe kd(c.items[2 * i], err_, generic_wording_, depth_);
                    if (!kd.read_string(key)) return false;
                    json::Value v;
                    if (!to_value(c.items[2 * i + 1], v)) return false;
                    out.as_object().insert_or_assign(std::move(key), std::move(v));
                }
                return true;
            }
            default:
                out = c.is_signed() ? json::Value::i64(c.i) : json::Value::u64(c.u);
                return true;
        }
    }

    const json::Content* node_;
    std::string& err_;
    int own_depth_ = kDepthBudget;
    int* depth_;
};

bool read_untagged(De& de, bool generic, const EnumDesc& d, void* obj) {
    json::Content c;
    if (!de.capture(c)) return false;
    for (std::size_t i = 0; i < d.count; ++i) {
        const VariantDesc& v = d.variants[i];
        std::string ignored;
        ContentDe sub(c, ignored, generic);
        if (v.kind == VariantKind::Unit) {
            if (c.kind == json::Content::Kind::Unit) return v.read(sub, obj);
            continue;
        }
        if (v.read(sub, obj)) return true;
    }
    return de.fail("data did not match any variant of untagged enum " + std::string(d.name));
}

bool read_internal(De& de, bool generic, const EnumDesc& d, void* obj) {
    using K = json::Content::Kind;
    json::Content c;
    if (!de.capture(c)) return false;
    std::string err;
    ContentDe outer(c, err, generic);
    json::Content rest;
    const json::Content* tagv = nullptr;
    if (c.kind == K::Map) {
        rest = json::Content::map();
        for (std::size_t i = 0; i < c.map_size(); ++i) {
            const json::Content& k = c.items[2 * i];
            if ((k.kind == K::String || k.kind == K::Bytes) && k.str == d.tag_key) {
                if (tagv) return de.fail_duplicate_field(d.tag_key);
                tagv = &c.items[2 * i + 1];
                continue;
            }
            rest.items.push_back(k);
            rest.items.push_back(c.items[2 * i + 1]);
        }
        if (!tagv) return de.fail_missing_field(d.tag_key);
    } else if (c.kind == K::Seq) {
        if (c.items.empty()) return de.fail_missing_field(d.tag_key);
        tagv = &c.items[0];
        rest = json::Content::seq(std::vector<json::Content>(c.items.begin() + 1, c.items.end()));
    } else {
        return de.fail_invalid_type(outer.describe(c), "internally tagged enum " + std::string(d.name));
    }
    int i = -1;
    // Only buffered content also names the variant by its position.
    const bool by_index = dynamic_cast<ContentDe*>(&de) != nullptr &&
                          (generic ? tagv->is_unsigned() : tagv->kind == K::U8 || tagv->kind == K::U64);
    if (tagv->kind == K::String || tagv->kind == K::Bytes) {
        i = d.find(tagv->str);
        if (i < 0) return de.fail_unknown_variant(lossy_utf8(tagv->str), d);
    } else if (by_index) {
        if (tagv->u >= d.count)
            return de.fail_invalid_value(int_desc(tagv->u), "variant index 0 <= i < " + std::to_string(d.count));
        i = static_cast<int>(tagv->u);
    } else {
        return de.fail_invalid_type(outer.describe(*tagv), "variant identifier");
    }
    const VariantDesc& v = d.variants[i];
    ContentDe sub(rest, err, generic);
    if (!v.read(sub, obj)) return de.fail(std::move(err));
    return true;
}

// ---------------------------------------------------------------------------------------
// JSON value trees.

class ValueDe final : public De {
public:
    ValueDe(const json::Value& v, std::string& err, int* depth = nullptr)
        : node_(&v), err_(err), depth_(depth ? depth : &own_depth_) {}

    bool fail(std::string msg) override {
        err_ = std::move(msg);
        return false;
    }

    static std::string describe(const json::Value& v) {
        using K = json::Value::Kind;
        switch (v.kind()) {
            case K::Null: return "null";
            case K::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
            case K::PosInt: return int_desc(v.as_u64());
            case K::NegInt: return int_desc(v.as_i64());
            case K::Float: return float_desc(v.as_f64());
            case K::String: return string_desc(v.as_string());
            case K::Array: return "sequence";
            case K::Object: return "map";
        }
        return "map";
    }

    bool read_bool(bool& out) override {
        if (node_->kind() != json::Value::Kind::Bool) return fail_invalid_type(describe(*node_), "a boolean");
        out = node_->as_bool();
        return true;
    }

    bool read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expect) override {
        switch (node_->kind()) {
            case json::Value::Kind::PosInt:
                if (node_->as_u64() > max) return fail_invalid_value(describe(*node_), expect);
                out = node_->as_u64();
                return true;
            case json::Value::Kind::NegInt: return fail_invalid_value(describe(*node_), expect);
            default: return fail_invalid_type(describe(*node_), expect);
        }
    }

    bool read_i64(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expect) override {
        switch (node_->kind()) {
            case json::Value::Kind::PosInt:
                if (node_->as_u64() > static_cast<std::uint64_t>(max)) return fail_invalid_value(describe(*node_), expect);
                out = static_cast<std::int64_t>(node_->as_u64());
                return true;
            case json::Value::Kind::NegInt:
                if (node_->as_i64() < min) return fail_invalid_value(describe(*node_), expect);
                out = node_->as_i64();
                return true;
            default: return fail_invalid_type(describe(*node_), expect);
        }
    }

    bool read_f64(double& out, std::string_view expect) override {
        switch (node_->kind()) {
            case json::Value::Kind::PosInt: out = static_cast<double>(node_->as_u64()); return true;
            case json::Value::Kind::NegInt: out = static_cast<double>(node_->as_i64()); return true;
            case json::Value::Kind::Float: out = node_->as_f64(); return true;
            default: return fail_invalid_type(describe(*node_), expect);
        }
    }

    bool read_string(std::string& out) override {
        if (node_->kind() != json::Value::Kind::String) return fail_invalid_type(describe(*node_), "a string");
        out = node_->as_string();
        return true;
    }

    bool read_option(bool& some) override {
        some = !node_->is_null();
        return true;
    }

    bool read_seq(SeqVisitor& v) override {
        Nest nest(*this, depth_);
        if (!nest) return false;
        if (node_->kind() != json::Value::Kind::Array) return fail_invalid_type(describe(*node_), v.expecting);
        const auto& a = node_->as_array();
        v.hint(a.size());
        std::size_t take = a.size() < v.limit ? a.size() : v.limit;
        for (std::size_t i = 0; i < take; ++i) {
            ValueDe sub(a[i], err_, depth_);
            if (!v.element(sub)) return false;
        }
        if (a.size() > v.limit) return fail_invalid_length(a.size(), "fewer elements in array");
        return v.end(*this, take);
    }

    bool read_map(MapVisitor& v) override {
        Nest nest(*this, depth_);
        if (!nest) return false;
        if (node_->kind() != json::Value::Kind::Object) return fail_invalid_type(describe(*node_), "a map");
        for (const auto& [k, val] : node_->as_object()) {
            ValueDe sub(val, err_, depth_);
            if (!v.entry(k, sub)) return false;
        }
        return true;
    }

    bool read_int_map(bool (*entry)(void*, std::uint64_t, De&), void* ctx) override {
        Nest nest(*this, depth_);
        if (!nest) return false;
        if (node_->kind() != json::Value::Kind::Object) return fail_invalid_type(describe(*node_), "a map");
        for (const auto& [k, val] : node_->as_object()) {
            // The key text is read as JSON text would read it between its quotes.
            constexpr const char* kNumericKey = "invalid value: expected key to be a number in quotes";
            const bool number_start = !k.empty() && ((k[0] >= '0' && k[0] <= '9') || k[0] == '-');
            const bool spaced = k.find_first_of(" \t\r\n") != std::string::npos;
            std::expected<json::Value, std::string> number = std::unexpected(std::string());
            if (number_start && !spaced) number = json::parse(k);
            if (!number) return fail(kNumericKey);
            std::uint64_t key = 0;
            switch (number->kind()) {
                case json::Value::Kind::PosInt: key = number->as_u64(); break;
                case json::Value::Kind::NegInt: return fail_invalid_value(int_desc(number->as_i64()), "u64");
                case json::Value::Kind::Float: return fail_invalid_type(float_desc(number->as_f64()), "u64");
                default: return fail(kNumericKey);
            }
            ValueDe sub(val, err_, depth_);
            if (!entry(ctx, key, sub)) return false;
        }
        return true;
    }

    bool read_record(const RecordDesc& d, void* obj) override {
        Nest nest(*this, depth_);
        if (!nest) return false;
        if (node_->kind() == json::Value::Kind::Object) {
            Seen seen;
            for (const auto& [k, val] : node_->as_object()) {
                int i = d.find(k);
                if (i < 0) {
                    if (d.refuse_unknown) return fail_unknown_field(k, d);
                    continue;
                }
                ValueDe sub(val, err_, depth_);
                if (!d.fields[i].read(sub, obj)) return false;
                seen.set(static_cast<std::size_t>(i));
            }
            return settle_map(*this, d, seen) && post_read(*this, d, obj);
        }
        if (node_->kind() == json::Value::Kind::Array) {
            const auto& a = node_->as_array();
            std::size_t take = a.size() < d.count ? a.size() : d.count;
            for (std::size_t i = 0; i < take; ++i) {
                ValueDe sub(a[i], err_, depth_);
                if (!d.fields[i].read(sub, obj)) return false;
            }
            if (a.size() < d.count) return settle_seq(*this, d, a.size()) && post_read(*this, d, obj);
            if (a.size() > d.count) return fail_invalid_length(a.size(), "fewer elements in array");
            return post_read(*this, d, obj);
        }
        return fail_invalid_type(describe(*node_), d.shape_text());
    }

    bool read_enum(const EnumDesc& d, void* obj) override {
        Nest nest(*this, depth_);
        if (!nest) return false;
        if (d.tagging == Tagging::Untagged) return read_untagged(*this, false, d, obj);
        if (d.tagging == Tagging::Internal) return read_internal(*this, false, d, obj);
        const json::Value* data = nullptr;
        std::string_view name;
        if (node_->kind() == json::Value::Kind::String) {
            name = node_->as_string();
        } else if (node_->kind() == json::Value::Kind::Object) {
            const auto& o = node_->as_object();
            if (o.size() != 1) return fail_invalid_value("map", "map with a single key");
            name = o.begin()->first;
            data = &o.begin()->second;
        } else {
            return fail_invalid_type(describe(*node_), "string or map");
        }
        int i = d.find(name);
        if (i < 0) return fail_unknown_variant(name, d);
        const VariantDesc& v = d.variants[i];
        switch (v.kind) {
            case VariantKind::Unit:
                if (data && !data->is_null()) return fail_invalid_type(describe(*data), "unit");
                return v.read(*this, obj);
            case VariantKind::Newtype: {
                if (!data) return fail_invalid_type("unit variant", "newtype variant");
                ValueDe sub(*data, err_, depth_);
                return v.read(sub, obj);
            }
            case VariantKind::Struct: {
                if (!data) return fail_invalid_type("unit variant", "struct variant");
                if (data->kind() != json::Value::Kind::Object) return fail_invalid_type(describe(*data), "struct variant");
                ValueDe sub(*data, err_, depth_);
                return v.read(sub, obj);
            }
        }
        return false;
    }

    bool capture(json::Content& out) override {
        out = json::Content::from_value(*node_);
        return true;
    }

    bool read_any(json::Value& out) override {
        out = *node_;
        return true;
    }

private:
    const json::Value* node_;
    std::string& err_;
    int own_depth_ = kDepthBudget;
    int* depth_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// JSON text.

TextDe::TextDe(json::TextReader& r) : r_(r) {}

bool TextDe::fail(std::string msg) {
    if (r_.failed()) return false;
    return r_.fail_here(std::move(msg));
}

bool TextDe::invalid_type_here(std::string_view expected) {
    if (r_.peek() == -1) return r_.fail_here("EOF while parsing a value");
    std::string found;
    if (!r_.describe_value_here(found, scratch_)) return false;
    return fail_invalid_type(found, expected);
}

bool TextDe::read_bool(bool& out) {
    int c = r_.peek();
    if (c == 't') {
        r_.bump();
        out = true;
        return r_.read_ident("rue");
    }
    if (c == 'f') {
        r_.bump();
        out = false;
        return r_.read_ident("alse");
    }
    return invalid_type_here("a boolean");
}

static bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

bool TextDe::read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expect) {
    if (!is_number_start(r_.peek())) return invalid_type_here(expect);
    json::Number n;
    if (!r_.read_number(n)) return false;
    switch (n.kind) {
        case json::Number::Kind::PosInt:
            if (n.u > max) return fail_invalid_value(int_desc(n.u), expect);
            out = n.u;
            return true;
        case json::Number::Kind::NegInt: return fail_invalid_value(int_desc(n.i), expect);
        case json::Number::Kind::Float: return fail_invalid_type(float_desc(n.f), expect);
    }
    return false;
}

bool TextDe::read_i64(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expect) {
    if (!is_number_start(r_.peek())) return invalid_type_here(expect);
    json::Number n;
    if (!r_.read_number(n)) return false;
    switch (n.kind) {
        case json::Number::Kind::PosInt:
            if (n.u > static_cast<std::uint64_t>(max)) return fail_invalid_value(int_desc(n.u), expect);
            out = static_cast<std::int64_t>(n.u);
            return true;
        case json::Number::Kind::NegInt:
            if (n.i < min) return fail_invalid_value(int_desc(n.i), expect);
            out = n.i;
            return true;
        case json::Number::Kind::Float: return fail_invalid_type(float_desc(n.f), expect);
    }
    return false;
}

bool TextDe::read_f64(double& out, std::string_view expect) {
    if (!is_number_start(r_.peek())) return invalid_type_here(expect);
    json::Number n;
    if (!r_.read_number(n)) return false;
    switch (n.kind) {
        case json::Number::Kind::PosInt: out = static_cast<double>(n.u); break;
        case json::Number::Kind::NegInt: out = static_cast<double>(n.i); break;
        case json::Number::Kind::Float: out = n.f; break;
    }
    return true;
}

// Integers convert straight to f32: going through f64 first would round twice above 2^53.
bool TextDe::read_f32(float& out, std::string_view expect) {
    if (!is_number_start(r_.peek())) return invalid_type_here(expect);
    json::Number n;
    if (!r_.read_number(n)) return false;
    switch (n.kind) {
        case json::Number::Kind::PosInt: out = static_cast<float>(n.u); break;
        case json::Number::Kind::NegInt: out = static_cast<float>(n.i); break;
        case json::Number::Kind::Float: out = static_cast<float>(n.f); break;
    }
    return true;
}

bool TextDe::read_string(std::string& out) {
    if (r_.peek() != '"') return invalid_type_here("a string");
    std::string_view sv;
    if (!r_.read_string(sv, scratch_)) return false;
    out.assign(sv);
    return true;
}

bool TextDe::read_option(bool& some) {
    if (r_.peek() == 'n') {
        r_.bump();
        some = false;
        return r_.read_ident("ull");
    }
    some = true;
    return true;
}

int TextDe::read_next_element(bool& first) {
    int c = r_.peek();
    if (c < 0) {
        r_.fail_here("EOF while parsing a list");
        return -1;
    }
    if (c == ']') return 0;
    if (first) {
        first = false;
        return 1;
    }
    if (c != ',') {
        r_.fail_peek("expected `,` or `]`");
        return -1;
    }
    r_.bump();
    c = r_.peek();
    if (c < 0) {
        r_.fail_here("EOF while parsing a value");
        return -1;
    }
    if (c == ']') {
        r_.fail_peek("trailing comma");
        return -1;
    }
    return 1;
}

bool TextDe::end_of_fixed_list() {
    int c = r_.peek();
    if (c == ']') return true;
    if (c == ',') {
        r_.bump();
        if (r_.peek() == ']') return r_.fail_peek("trailing comma");
        return r_.fail_peek("trailing characters");
    }
    if (c < 0) return r_.fail_here("EOF while parsing a list");
    return r_.fail_peek("trailing characters");
}

bool TextDe::read_seq(SeqVisitor& v) {
    if (r_.peek() != '[') return invalid_type_here(v.expecting);
    r_.bump();
    if (!r_.enter()) return false;
    std::size_t n = 0;
    bool first = true;
    while (n < v.limit) {
        int s = read_next_element(first);
        if (s < 0) return false;
        if (s == 0) break;
        if (!v.element(*this)) return false;
        ++n;
    }
    if (n == v.limit && !end_of_fixed_list()) return false;
    r_.bump();  // ']'
    r_.leave();
    return v.end(*this, n);
}

bool TextDe::next_key(bool& first, int& state) {
    // state: 1 = key follows (reader on the quote), 0 = end (brace consumed), -1 = error
    int c = r_.peek();
    if (c < 0) {
        state = -1;
        return r_.fail_here("EOF while parsing an object");
    }
    if (c == '}') {
        r_.bump();
        state = 0;
        return true;
    }
    if (!first) {
        if (c != ',') {
            state = -1;
            return r_.fail_peek("expected `,` or `}`");
        }
        r_.bump();
        c = r_.peek();
        if (c < 0) {
            state = -1;
            return r_.fail_here("EOF while parsing a value");
        }
        if (c == '}') {
            state = -1;
            return r_.fail_peek("trailing comma");
        }
    }
    first = false;
    if (c != '"') {
        state = -1;
        return r_.fail_peek("key must be a string");
    }
    state = 1;
    return true;
}

// An object's keys one by one; `member` reads the key (the reader on its quote) and value.
template <class F>
bool TextDe::walk_object(F&& member) {
    if (r_.peek() != '{') return invalid_type_here("a map");
    r_.bump();
    if (!r_.enter()) return false;
    bool first = true;
    for (;;) {
        int state;
        if (!next_key(first, state)) return false;
        if (state == 0) break;
        if (!member()) return false;
    }
    r_.leave();
    return true;
}

bool TextDe::read_map(MapVisitor& v) {
    return walk_object([&] {
        std::string key;
        return r_.read_string(key) && r_.read_colon() && v.entry(std::move(key), *this);
    });
}

bool TextDe::read_integer_map_key(std::uint64_t& key) {
    r_.bump();  // opening quote
    if (r_.at_end()) return r_.fail_here("EOF while parsing a value");
    int c = r_.peek_raw();
    if (!is_number_start(c)) return r_.fail_peek("invalid value: expected key to be a number in quotes");
    json::Number n;
    if (!r_.read_number(n)) return false;
    switch (n.kind) {
        case json::Number::Kind::PosInt: key = n.u; break;
        case json::Number::Kind::NegInt: return fail_invalid_value(int_desc(n.i), "u64");
        case json::Number::Kind::Float: return fail_invalid_type(float_desc(n.f), "u64");
    }
    if (r_.peek_raw() != '"') return r_.fail_peek("expected `\"`");
    r_.bump();
    return true;
}

bool TextDe::read_int_map(bool (*entry)(void*, std::uint64_t, De&), void* ctx) {
    return walk_object([&] {
        std::uint64_t key;
        return read_integer_map_key(key) && r_.read_colon() && entry(ctx, key, *this);
    });
}

bool TextDe::read_record(const RecordDesc& d, void* obj) {
    int c = r_.peek();
    if (c == '{') {
        r_.bump();
        if (!r_.enter()) return false;
        Seen seen;
        bool first = true;
        for (;;) {
            int state;
            if (!next_key(first, state)) return false;
            if (state == 0) break;
            std::string_view key;
            if (!r_.read_string(key, scratch_)) return false;
            int i = d.find(key);
            if (i < 0) {
                if (d.refuse_unknown) return fail_unknown_field(key, d);
                if (!r_.read_colon() || !r_.skip_value()) return false;
                continue;
            }
            if (seen.test(static_cast<std::size_t>(i))) return fail_duplicate_field(d.fields[i].name);
            if (!r_.read_colon() || !d.fields[i].read(*this, obj)) return false;
            seen.set(static_cast<std::size_t>(i));
        }
        r_.leave();
        return settle_map(*this, d, seen) && post_read(*this, d, obj);
    }
    if (c == '[') {
        r_.bump();
        if (!r_.enter()) return false;
        bool first = true;
        for (std::size_t i = 0; i < d.count; ++i) {
            int s = read_next_element(first);
            if (s < 0) return false;
            if (s == 0) {
                r_.bump();
                r_.leave();
                return settle_seq(*this, d, i) && post_read(*this, d, obj);
            }
            if (!d.fields[i].read(*this, obj)) return false;
        }
        if (!end_of_fixed_list()) return false;
        r_.bump();
        r_.leave();
        return post_read(*this, d, obj);
    }
    return invalid_type_here(d.shape_text());
}

bool TextDe::read_enum(const EnumDesc& d, void* obj) {
    if (d.tagging == Tagging::Untagged) return read_untagged(*this, false, d, obj);
    if (d.tagging == Tagging::Internal) return read_internal(*this, false, d, obj);
    int c = r_.peek();
    if (c == '"') {
        std::string_view name;
        if (!r_.read_string(name, scratch_)) return false;
        int i = d.find(name);
        if (i < 0) return fail_unknown_variant(name, d);
        const VariantDesc& v = d.variants[i];
        if (v.kind != VariantKind::Unit)
            return fail_invalid_type("unit variant", v.kind == VariantKind::Newtype ? "newtype variant" : "struct variant");
        return v.read(*this, obj);
    }
    if (c == '{') {
        r_.bump();
        if (!r_.enter()) return false;
        if (r_.peek() != '"') return invalid_type_here("variant identifier");
        std::string_view name;
        if (!r_.read_string(name, scratch_)) return false;
        int i = d.find(name);
        if (i < 0) return fail_unknown_variant(name, d);
        if (!r_.read_colon()) return false;
        const VariantDesc& v = d.variants[i];
        if (v.kind == VariantKind::Unit) {
            if (r_.peek() != 'n') return invalid_type_here("unit");
            r_.bump();
            if (!r_.read_ident("ull") || !v.read(*this, obj)) return false;
        } else if (!v.read(*this, obj)) {
            return false;
        }
        c = r_.peek();
        if (c < 0) return r_.fail_here("EOF while parsing an object");
        if (c != '}') return r_.fail_peek("expected value");
        r_.bump();
        r_.leave();
        return true;
    }
    if (c < 0) return r_.fail_here("EOF while parsing a value");
    return r_.fail_peek("expected value");
}

bool TextDe::capture(json::Content& out) { return r_.read_content(out); }
bool TextDe::read_any(json::Value& out) { return r_.read_value(out); }

// ---------------------------------------------------------------------------------------
// Entry points.

bool read_text_erased(std::string_view text, ReadFn read, void* out, std::string& error) {
    json::TextReader r(text);
    TextDe de(r);
    if (read(de, out) && r.finish()) return true;
    error = r.error_message();
    return false;
}

bool read_value_erased(const json::Value& v, ReadFn read, void* out, std::string& error) {
    ValueDe de(v, error);
    return read(de, out);
}

bool read_content_erased(const json::Content& c, ReadFn read, void* out, std::string& error) {
    ContentDe de(c, error, false);
    return read(de, out);
}

std::string describe_content(const json::Content& c, bool generic) {
    std::string ignored;
    return ContentDe(c, ignored, generic).describe(c);
}

bool read_enum_content(const json::Content& c, const EnumDesc& d, void* obj, std::string& error) {
    ContentDe de(c, error, false);
    return de.read_enum(d, obj);
}

bool read_generic_erased(const json::Content& c, ReadFn read, void* out, std::string& error) {
    ContentDe de(c, error, true);
    return read(de, out);
}

}  // namespace tsr::schema
