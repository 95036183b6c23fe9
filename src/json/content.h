#pragma once
// Buffered content: a self-describing copy of a value that a reader must look at before it
// knows what it holds. Maps keep input order and repeated keys; numbers keep their width.
// The same node type serves the generic value tree of host objects, whose maps are sorted.
#include <cstdint>
#include <string>
#include <vector>

namespace tsr::json {

class Value;

struct Content {
    enum class Kind : std::uint8_t {
        Unit, None, Some, Newtype, Bool,
        U8, U16, U32, U64, I8, I16, I32, I64, F32, F64,
        Char, String, Bytes, Seq, Map,
    };

    Kind kind = Kind::Unit;
    union {
        bool b;
        std::uint64_t u;
        std::int64_t i;
        double f;  // F32 is held widened
        char32_t c;
    };
    std::string str;              // String, Bytes
    std::vector<Content> items;   // Seq elements; Map as key, value, key, value...; Some/Newtype: one

    Content() : u(0) {}

    static Content unit() { return Content(); }
    static Content none() { Content x; x.kind = Kind::None; return x; }
    static Content boolean(bool v) { Content x; x.kind = Kind::Bool; x.b = v; return x; }
    static Content uint(Kind k, std::uint64_t v) { Content x; x.kind = k; x.u = v; return x; }
    static Content sint(Kind k, std::int64_t v) { Content x; x.kind = k; x.i = v; return x; }
    static Content f32(float v) { Content x; x.kind = Kind::F32; x.f = v; return x; }
    static Content f64(double v) { Content x; x.kind = Kind::F64; x.f = v; return x; }
    static Content character(char32_t v) { Content x; x.kind = Kind::Char; x.c = v; return x; }
    static Content string(std::string s) { Content x; x.kind = Kind::String; x.str = std::move(s); return x; }
    static Content bytes(std::string s) { Content x; x.kind = Kind::Bytes; x.str = std::move(s); return x; }
    static Content seq(std::vector<Content> v = {}) { Content x; x.kind = Kind::Seq; x.items = std::move(v); return x; }
    static Content map(std::vector<Content> kv = {}) { Content x; x.kind = Kind::Map; x.items = std::move(kv); return x; }
    static Content some(Content inner) { Content x; x.kind = Kind::Some; x.items.push_back(std::move(inner)); return x; }
    static Content newtype(Content inner) { Content x; x.kind = Kind::Newtype; x.items.push_back(std::move(inner)); return x; }

    bool is_unsigned() const { return kind >= Kind::U8 && kind <= Kind::U64; }
    bool is_signed() const { return kind >= Kind::I8 && kind <= Kind::I64; }
    bool is_float() const { return kind == Kind::F32 || kind == Kind::F64; }
    std::size_t map_size() const { return items.size() / 2; }

    // A value tree as buffered content (what the JSON reader would have captured).
    static Content from_value(const Value& v);
    // Sorts map entries by key, recursively, as the generic value tree keeps them.
    void sort_maps();

    friend bool operator==(const Content& a, const Content& b);
};

}  // namespace tsr::json
