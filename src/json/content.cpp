#include "json/content.h"

#include <algorithm>
#include <numeric>

#include "json/value.h"

namespace tsr::json {

Content Content::from_value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return unit();
        case Value::Kind::Bool: return boolean(v.as_bool());
        case Value::Kind::PosInt: return uint(Kind::U64, v.as_u64());
        case Value::Kind::NegInt: return sint(Kind::I64, v.as_i64());
        case Value::Kind::Float: return f64(v.as_f64());
        case Value::Kind::String: return string(v.as_string());
        case Value::Kind::Array: {
            Content c = seq();
            c.items.reserve(v.as_array().size());
            for (const Value& e : v.as_array()) c.items.push_back(from_value(e));
            return c;
        }
        case Value::Kind::Object: {
            Content c = map();
            c.items.reserve(v.as_object().size() * 2);
            for (const auto& [k, e] : v.as_object()) {
                c.items.push_back(string(k));
                c.items.push_back(from_value(e));
            }
            return c;
        }
    }
    return unit();
}

namespace {
// Orders keys of the generic tree: by kind first, then by value.
bool key_less(const Content& a, const Content& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    switch (a.kind) {
        case Content::Kind::String:
        case Content::Kind::Bytes: return a.str < b.str;
        case Content::Kind::Bool: return a.b < b.b;
        case Content::Kind::Char: return a.c < b.c;
        case Content::Kind::F32:
        case Content::Kind::F64: return a.f < b.f;
        default:
            if (a.is_signed()) return a.i < b.i;
            return a.u < b.u;
    }
}
}  // namespace

void Content::sort_maps() {
    for (Content& c : items) c.sort_maps();
    if (kind != Kind::Map) return;
    std::vector<std::size_t> order(map_size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return key_less(items[2 * x], items[2 * y]); });
    std::vector<Content> sorted;
    sorted.reserve(items.size());
    for (std::size_t i : order) {
        sorted.push_back(std::move(items[2 * i]));
        sorted.push_back(std::move(items[2 * i + 1]));
    }
    items = std::move(sorted);
}

bool operator==(const Content& a, const Content& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Content::Kind::Unit:
        case Content::Kind::None: return true;
        case Content::Kind::Bool: return a.b == b.b;
        case Content::Kind::F32:
        case Content::Kind::F64: return a.f == b.f;
        case Content::Kind::Char: return a.c == b.c;
        case Content::Kind::String:
        case Content::Kind::Bytes: return a.str == b.str;
        case Content::Kind::Seq:
        case Content::Kind::Map:
        case Content::Kind::Some:
        case Content::Kind::Newtype: return a.items == b.items;
        default: return a.u == b.u;
    }
}

}  // namespace tsr::json
