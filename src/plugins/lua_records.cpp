// The Lua table sink and the Lua value source of the record engine. Values come from
// plug-ins: tables may nest deeply, refer to themselves or hold values that have no record
// form, so every walk keeps a depth budget and the tables it is inside.
#include "plugins/lua_records.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

#include "json/content.h"
#include "json/number.h"
#include "json/value.h"

namespace tsr::plugins {
namespace {

// ---------------------------------------------------------------------------------------
// Sink: tokens become Lua values on the stack.

class LuaSink final : public json::Emitter {
public:
    explicit LuaSink(lua_State* L) : L_(L) {
        push_array_marker(L_);
        marker_ = lua_gettop(L_);
    }

    bool begin_object() override {
        if (!room()) return false;
        lua_createtable(L_, 0, 0);
        frames_.push_back({false, 0});
        return true;
    }
    bool key(std::string_view k) override {
        if (!room()) return false;
        lua_pushlstring(L_, k.data(), k.size());
        return true;
    }
    bool end_object() override { return close(); }
    bool begin_array() override {
        if (!room()) return false;
        lua_createtable(L_, 0, 0);
        lua_pushvalue(L_, marker_);
        lua_setmetatable(L_, -2);
        frames_.push_back({true, 0});
        return true;
    }
    bool end_array() override { return close(); }
    bool null() override {
        push_null(L_);
        return placed();
    }
    bool boolean(bool v) override {
        lua_pushboolean(L_, v);
        return placed();
    }
    bool u64(std::uint64_t v) override {
        // Lua integers are signed 64-bit; larger values can only travel as numbers.
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<lua_Integer>::max()))
            lua_pushinteger(L_, static_cast<lua_Integer>(v));
        else
            lua_pushnumber(L_, static_cast<lua_Number>(v));
        return placed();
    }
    bool i64(std::int64_t v) override {
        lua_pushinteger(L_, static_cast<lua_Integer>(v));
        return placed();
    }
    bool f32(float v) override {
        lua_pushnumber(L_, static_cast<lua_Number>(v));
        return placed();
    }
    bool f64(double v) override {
        lua_pushnumber(L_, v);
        return placed();
    }
    bool string(std::string_view s) override {
        lua_pushlstring(L_, s.data(), s.size());
        return placed();
    }
    bool begin_string() override {
        pending_.clear();
        return true;
    }
    bool string_piece(std::string_view raw) override {
        pending_.append(raw);
        return true;
    }
    bool end_string() override { return string(pending_); }
    const std::string& error() const override { return error_; }

    // Moves the finished value over the marker.
    void finish() { lua_remove(L_, marker_); }

private:
    struct Frame {
        bool array;
        lua_Integer n;
    };
    bool room() {
        if (lua_checkstack(L_, 4)) return true;
        error_ = "stack overflow";
        return false;
    }
    bool close() {
        frames_.pop_back();
        return placed();
    }
    // The value on top goes into the enclosing table, if any.
    bool placed() {
        if (frames_.empty()) return true;
        Frame& f = frames_.back();
        if (f.array)
            lua_rawseti(L_, -2, ++f.n);
        else
            lua_rawset(L_, -3);
        return true;
    }

    lua_State* L_;
    int marker_ = 0;
    std::vector<Frame> frames_;
    std::string pending_;
    std::string error_;
};

struct PushCall {
    schema::WriteFn write;
    const void* obj;
    bool ok = false;
    std::string error;
};

int push_protected(lua_State* L) {
    auto* call = static_cast<PushCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    LuaSink sink(L);
    call->ok = call->write(sink, call->obj);
    if (!call->ok) {
        call->error = sink.error();
        return 0;
    }
    sink.finish();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Source.

std::string int_desc(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string float_desc(double v) { return "floating point `" + json::describe_float(v) + "`"; }

constexpr int kDepthBudget = 128;
// A value copied whole expands a subtable it meets again once more each time; these extra
// nodes are capped, so a small web of shared tables cannot expand without bound.
constexpr std::size_t kSharedBudget = std::size_t{1} << 20;

struct Walk {
    lua_State* L;
    std::string& err;
    LuaForm form;
    int depth = kDepthBudget;
    std::vector<const void*> path;              // tables being read
    std::unordered_set<const void*> checked;    // skipped tables already found clean
    std::unordered_set<const void*> copied;     // tables copied whole so far
    int shared = 0;                             // copies of already copied tables under way
    std::size_t budget = kSharedBudget;
};

// Restores the stack height on every way out.
class Top {
public:
    explicit Top(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    ~Top() { lua_settop(L_, top_); }

private:
    lua_State* L_;
    int top_;
};

class LuaDe final : public schema::De {
public:
    LuaDe(Walk& w, int index) : w_(w), L_(w.L), i_(lua_absindex(w.L, index)) {}

    bool fail(std::string msg) override {
        w_.err = std::move(msg);
        return false;
    }

    std::string describe(int i) const {
        switch (lua_type(L_, i)) {
            case LUA_TNIL: return "unit value";
            case LUA_TBOOLEAN: return lua_toboolean(L_, i) ? "boolean `true`" : "boolean `false`";
            case LUA_TNUMBER:
                if (lua_isinteger(L_, i)) return int_desc(lua_tointeger(L_, i));
                return float_desc(lua_tonumber(L_, i));
            case LUA_TSTRING: {
                std::size_t n = 0;
                const char* s = lua_tolstring(L_, i, &n);
                return "string " + json::quote_for_message(std::string_view(s, n));
            }
            case LUA_TTABLE: return is_sequence_table(L_, i) ? "sequence" : "map";
            case LUA_TLIGHTUSERDATA:
                if (is_null(L_, i)) return "Option value";
                [[fallthrough]];
            default: return std::string(type_name(L_, i));
        }
    }

    // The bridge refuses values that have no record form.
    bool supported(int i) {
        switch (lua_type(L_, i)) {
            case LUA_TNIL:
            case LUA_TBOOLEAN:
            case LUA_TNUMBER:
            case LUA_TSTRING:
            case LUA_TTABLE: return true;
            case LUA_TLIGHTUSERDATA:
                if (is_null(L_, i)) return true;
                break;
            default: break;
        }
        return fail("unsupported value type `" + std::string(type_name(L_, i)) + "`");
    }

    bool read_bool(bool& out) override {
        if (!supported(i_)) return false;
        if (lua_type(L_, i_) != LUA_TBOOLEAN) return fail_invalid_type(describe(i_), "a boolean");
        out = lua_toboolean(L_, i_);
        return true;
    }

    bool read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expect) override {
        if (!supported(i_)) return false;
        if (lua_isinteger(L_, i_)) {
            lua_Integer v = lua_tointeger(L_, i_);
            if (v < 0 || static_cast<std::uint64_t>(v) > max) return fail_invalid_value(int_desc(v), expect);
            out = static_cast<std::uint64_t>(v);
            return true;
        }
        return fail_invalid_type(describe(i_), expect);
    }

    bool read_i64(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expect) override {
        if (!supported(i_)) return false;
        if (lua_isinteger(L_, i_)) {
            lua_Integer v = lua_tointeger(L_, i_);
            if (v < min || v > max) return fail_invalid_value(int_desc(v), expect);
            out = v;
            return true;
        }
        return fail_invalid_type(describe(i_), expect);
    }

    bool read_f64(double& out, std::string_view expect) override {
        if (!supported(i_)) return false;
        if (lua_type(L_, i_) != LUA_TNUMBER) return fail_invalid_type(describe(i_), expect);
        out = lua_isinteger(L_, i_) ? static_cast<double>(lua_tointeger(L_, i_)) : lua_tonumber(L_, i_);
        return true;
    }

    bool read_string(std::string& out) override {
        if (!supported(i_)) return false;
        if (lua_type(L_, i_) != LUA_TSTRING) return fail_invalid_type(describe(i_), "a string");
        std::size_t n = 0;
        const char* s = lua_tolstring(L_, i_, &n);
        out.assign(s, n);
        return true;
    }

    bool read_option(bool& some) override {
        if (!supported(i_)) return false;
        some = !(lua_isnil(L_, i_) || is_null(L_, i_));
        return true;
    }

    bool read_seq(schema::SeqVisitor& v) override {
        if (!supported(i_)) return false;
        // Effect tables count the list entries of any table; records want a list.
        if (lua_type(L_, i_) != LUA_TTABLE || (w_.form == LuaForm::Records && !list_like(i_)))
            return fail_invalid_type(describe(i_), v.expecting);
        Enter enter(*this, i_);
        if (!enter) return false;
        Top top(L_);
        v.hint(lua_rawlen(L_, i_));
        std::size_t n = 0;
        for (;;) {
            if (!lua_checkstack(L_, 2)) return fail("stack overflow");
            if (lua_rawgeti(L_, i_, static_cast<lua_Integer>(n) + 1) == LUA_TNIL) break;
            if (n == v.limit) return fail_invalid_length(lua_rawlen(L_, i_), "fewer elements in the table");
            LuaDe sub(w_, -1);
            if (!v.element(sub)) return false;
            lua_pop(L_, 1);
            ++n;
        }
        return v.end(*this, n);
    }

    bool read_map(schema::MapVisitor& v) override {
        if (!supported(i_)) return false;
        if (lua_type(L_, i_) != LUA_TTABLE) return fail_invalid_type(describe(i_), "a map");
        Enter enter(*this, i_);
        if (!enter) return false;
        Top top(L_);
        if (!lua_checkstack(L_, 3)) return fail("stack overflow");
        lua_pushnil(L_);
        while (lua_next(L_, i_)) {
            if (lua_type(L_, -2) != LUA_TSTRING) {
                if (!supported(-2)) return false;
                return fail_invalid_type(describe(lua_gettop(L_) - 1), "a string");
            }
            std::size_t n = 0;
            const char* k = lua_tolstring(L_, -2, &n);
            LuaDe sub(w_, -1);
            if (!v.entry(std::string(k, n), sub)) return false;
            lua_pop(L_, 1);
        }
        return true;
    }

    bool read_int_map(bool (*entry)(void*, std::uint64_t, De&), void* ctx) override {
        if (!supported(i_)) return false;
        if (lua_type(L_, i_) != LUA_TTABLE) return fail_invalid_type(describe(i_), "a map");
        Enter enter(*this, i_);
        if (!enter) return false;
        Top top(L_);
        if (!lua_checkstack(L_, 3)) return fail("stack overflow");
        lua_pushnil(L_);
        while (lua_next(L_, i_)) {
            std::uint64_t key = 0;
            int k = lua_gettop(L_) - 1;
            if (lua_isinteger(L_, k) && lua_tointeger(L_, k) >= 0) {
                key = static_cast<std::uint64_t>(lua_tointeger(L_, k));
            } else if (lua_type(L_, k) == LUA_TSTRING) {
                std::size_t n = 0;
                const char* s = lua_tolstring(L_, k, &n);
                if (!decimal(std::string_view(s, n), key)) return fail_invalid_type(describe(k), "u64");
            } else {
                if (!supported(k)) return false;
                return fail_invalid_type(describe(k), "u64");
            }
            LuaDe sub(w_, -1);
            if (!entry(ctx, key, sub)) return false;
            lua_pop(L_, 1);
        }
        return true;
    }

    bool read_record(const schema::RecordDesc& d, void* obj) override {
        if (!supported(i_)) return false;
        if (lua_type(L_, i_) != LUA_TTABLE) {
            if (w_.form == LuaForm::Tables) return fail_invalid_type(type_name(L_, i_), "table");
            return fail_invalid_type(describe(i_), d.shape_text());
        }
        Enter enter(*this, i_);
        if (!enter) return false;
        Top top(L_);
        if (!lua_checkstack(L_, 3)) return fail("stack overflow");
        if (w_.form == LuaForm::Records && is_sequence_table(L_, i_)) return record_by_position(d, obj);
        return record_by_key(d, obj);
    }

    bool read_enum(const schema::EnumDesc& d, void* obj) override {
        if (d.tagging != schema::Tagging::External) {
            json::Content c;
            if (!capture(c)) return false;
            return schema::read_enum_content(c, d, obj, w_.err);
        }
        int t = lua_type(L_, i_);
        if (t == LUA_TSTRING) {
            std::size_t n = 0;
            const char* s = lua_tolstring(L_, i_, &n);
            std::string_view name(s, n);
            int v = d.find(name);
            if (v < 0) return fail_unknown_variant(name, d);
            const schema::VariantDesc& vd = d.variants[v];
            if (vd.kind == schema::VariantKind::Newtype) return fail_invalid_type("unit variant", "newtype variant");
            if (vd.kind == schema::VariantKind::Struct) return fail_invalid_type("unit variant", "struct variant");
            return vd.read(*this, obj);
        }
        if (t != LUA_TTABLE) return fail("bad enum value");
        Enter enter(*this, i_);
        if (!enter) return false;
        Top top(L_);
        if (!lua_checkstack(L_, 4)) return fail("stack overflow");
        // Exactly one pair: the variant's name and its data.
        lua_pushnil(L_);
        if (!lua_next(L_, i_)) return fail_invalid_value("map", "map with a single key");
        int key = lua_gettop(L_) - 1;
        lua_pushvalue(L_, key);
        if (lua_next(L_, i_)) return fail_invalid_value("map", "map with a single key");
        if (lua_type(L_, key) != LUA_TSTRING) {
            if (!supported(key)) return false;
            return fail_invalid_type(describe(key), "variant identifier");
        }
        std::size_t n = 0;
        const char* s = lua_tolstring(L_, key, &n);
        std::string_view name(s, n);
        int v = d.find(name);
        if (v < 0) return fail_unknown_variant(name, d);
        const schema::VariantDesc& vd = d.variants[v];
        if (vd.kind == schema::VariantKind::Unit) return fail_invalid_type("newtype variant", "unit variant");
        LuaDe sub(w_, key + 1);
        return vd.read(sub, obj);
    }

    bool capture(json::Content& out) override { return to_content(i_, out); }
    bool read_any(json::Value& out) override { return to_value(i_, out); }

    // Passes over a value that is not read: its refusals still hold.
    bool skip(int i) {
        if (!supported(i)) return false;
        if (lua_type(L_, i) != LUA_TTABLE) return true;
        const void* p = lua_topointer(L_, i);
        if (w_.checked.count(p)) return true;
        Enter enter(*this, i);
        if (!enter) return false;
        Top top(L_);
        if (!lua_checkstack(L_, 3)) return fail("stack overflow");
        lua_pushnil(L_);
        while (lua_next(L_, i)) {
            int top_now = lua_gettop(L_);
            if (!skip(top_now - 1) || !skip(top_now)) return false;
            lua_pop(L_, 1);
        }
        w_.checked.insert(p);
        return true;
    }

private:
    // Depth budget and cycle guard of one table.
    class Enter {
    public:
        Enter(LuaDe& de, int i) : w_(de.w_) {
            if (--w_.depth == 0) {
                ok_ = de.fail("recursion limit exceeded");
                return;
            }
            const void* p = lua_topointer(de.L_, i);
            for (const void* q : w_.path)
                if (q == p) {
                    ok_ = de.fail("recursive table detected");
                    return;
                }
            w_.path.push_back(p);
            pushed_ = true;
        }
        ~Enter() {
            ++w_.depth;
            if (pushed_) w_.path.pop_back();
        }
        explicit operator bool() const { return ok_; }

    private:
        Walk& w_;
        bool ok_ = true;
        bool pushed_ = false;
    };

    // A table stands for a list when it is marked, has an entry at 1, or is empty.
    bool list_like(int i) {
        if (is_sequence_table(L_, i)) return true;
        lua_pushnil(L_);
        if (!lua_next(L_, i)) return true;
        lua_pop(L_, 2);
        return false;
    }

    static bool decimal(std::string_view s, std::uint64_t& out) {
        if (s.empty()) return false;
        std::uint64_t v = 0;
        for (char ch : s) {
            if (ch < '0' || ch > '9') return false;
            unsigned dg = static_cast<unsigned>(ch - '0');
            if (v > (UINT64_MAX - dg) / 10) return false;
            v = v * 10 + dg;
        }
        out = v;
        return true;
    }

    bool post_read(const schema::RecordDesc& d, void* obj) {
        if (!d.post_read) return true;
        std::string err;
        if (d.post_read(obj, err)) return true;
        return fail(std::move(err));
    }

    bool record_by_position(const schema::RecordDesc& d, void* obj) {
        for (std::size_t f = 0; f < d.count; ++f) {
            if (lua_rawgeti(L_, i_, static_cast<lua_Integer>(f) + 1) == LUA_TNIL) {
                for (; f < d.count; ++f)
                    if (d.fields[f].presence != schema::Presence::Default) return fail_invalid_length(f, d.length_text());
                return post_read(d, obj);
            }
            LuaDe sub(w_, -1);
            if (!d.fields[f].read(sub, obj)) return false;
            lua_pop(L_, 1);
        }
        if (lua_rawgeti(L_, i_, static_cast<lua_Integer>(d.count) + 1) != LUA_TNIL)
            return fail_invalid_length(lua_rawlen(L_, i_), "fewer elements in the table");
        lua_pop(L_, 1);
        return post_read(d, obj);
    }

    bool record_by_key(const schema::RecordDesc& d, void* obj) {
        std::vector<bool> seen(d.count, false);
        lua_pushnil(L_);
        while (lua_next(L_, i_)) {
            int key = lua_gettop(L_) - 1;
            if (lua_type(L_, key) != LUA_TSTRING) {
                if (!supported(key)) return false;
                if (w_.form == LuaForm::Tables) return fail_invalid_type(describe(key), "field identifier");
                if (d.refuse_unknown) {
                    if (lua_isinteger(L_, key) && lua_tointeger(L_, key) >= 0)
                        return fail_invalid_value(int_desc(lua_tointeger(L_, key)),
                                                  "field index 0 <= i < " + std::to_string(d.count));
                    return fail_invalid_type(describe(key), "field identifier");
                }
                if (!skip(key + 1)) return false;
                lua_pop(L_, 1);
                continue;
            }
            std::size_t n = 0;
            const char* s = lua_tolstring(L_, key, &n);
            std::string_view name(s, n);
            int f = d.find(name);
            if (f < 0) {
                if (d.refuse_unknown) return fail_unknown_field(name, d);
                if (!skip(key + 1)) return false;
                lua_pop(L_, 1);
                continue;
            }
            LuaDe sub(w_, key + 1);
            if (!d.fields[f].read(sub, obj)) return false;
            seen[static_cast<std::size_t>(f)] = true;
            lua_pop(L_, 1);
        }
        for (std::size_t f = 0; f < d.count; ++f)
            if (!seen[f] && d.fields[f].presence == schema::Presence::Required)
                return fail_missing_field(d.fields[f].name);
        return post_read(d, obj);
    }

    bool spend() {
        if (w_.shared == 0) return true;
        if (w_.budget == 0) return fail("Lua value too large");
        --w_.budget;
        return true;
    }

    // Marks a table being copied whole; counts it as shared when it was copied before.
    class Copy {
    public:
        Copy(Walk& w, const void* p) : w_(w), again_(!w.copied.insert(p).second) {
            if (again_) ++w_.shared;
        }
        ~Copy() {
            if (again_) --w_.shared;
        }

    private:
        Walk& w_;
        bool again_;
    };

    bool to_content(int i, json::Content& out) {
        if (!supported(i) || !spend()) return false;
        switch (lua_type(L_, i)) {
            case LUA_TNIL: out = json::Content::unit(); return true;
            case LUA_TLIGHTUSERDATA: out = json::Content::none(); return true;
            case LUA_TBOOLEAN: out = json::Content::boolean(lua_toboolean(L_, i)); return true;
            case LUA_TNUMBER:
                if (!lua_isinteger(L_, i)) out = json::Content::f64(lua_tonumber(L_, i));
                else if (lua_tointeger(L_, i) >= 0)
                    out = json::Content::uint(json::Content::Kind::U64, static_cast<std::uint64_t>(lua_tointeger(L_, i)));
                else out = json::Content::sint(json::Content::Kind::I64, lua_tointeger(L_, i));
                return true;
            case LUA_TSTRING: {
                std::size_t n = 0;
                const char* s = lua_tolstring(L_, i, &n);
                out = json::Content::string(std::string(s, n));
                return true;
            }
            default: break;
        }
        Enter enter(*this, i);
        if (!enter) return false;
        Copy copy(w_, lua_topointer(L_, i));
        Top top(L_);
        if (!lua_checkstack(L_, 3)) return fail("stack overflow");
        if (is_sequence_table(L_, i)) {
            out = json::Content::seq();
            for (lua_Integer k = 1; lua_rawgeti(L_, i, k) != LUA_TNIL; ++k) {
                out.items.emplace_back();
                if (!to_content(lua_gettop(L_), out.items.back())) return false;
                lua_pop(L_, 1);
            }
            return true;
        }
        out = json::Content::map();
        lua_pushnil(L_);
        while (lua_next(L_, i)) {
            int top_now = lua_gettop(L_);
            out.items.emplace_back();
            if (!to_content(top_now - 1, out.items.back())) return false;
            out.items.emplace_back();
            if (!to_content(top_now, out.items.back())) return false;
            lua_pop(L_, 1);
        }
        return true;
    }

    bool to_value(int i, json::Value& out) {
        if (!supported(i) || !spend()) return false;
        switch (lua_type(L_, i)) {
            case LUA_TNIL:
            case LUA_TLIGHTUSERDATA: out = json::Value(); return true;
            case LUA_TBOOLEAN: out = json::Value::boolean(lua_toboolean(L_, i)); return true;
            case LUA_TNUMBER:
                out = lua_isinteger(L_, i) ? json::Value::i64(lua_tointeger(L_, i)) : json::Value::f64(lua_tonumber(L_, i));
                return true;
            case LUA_TSTRING: {
                std::size_t n = 0;
                const char* s = lua_tolstring(L_, i, &n);
                out = json::Value::string(std::string(s, n));
                return true;
            }
            default: break;
        }
        Enter enter(*this, i);
        if (!enter) return false;
        Copy copy(w_, lua_topointer(L_, i));
        Top top(L_);
        if (!lua_checkstack(L_, 3)) return fail("stack overflow");
        if (is_sequence_table(L_, i)) {
            out = json::Value::array();
            for (lua_Integer k = 1; lua_rawgeti(L_, i, k) != LUA_TNIL; ++k) {
                json::Value e;
                if (!to_value(lua_gettop(L_), e)) return false;
                out.as_array().push_back(std::move(e));
                lua_pop(L_, 1);
            }
            return true;
        }
        out = json::Value::object();
        lua_pushnil(L_);
        while (lua_next(L_, i)) {
            int key = lua_gettop(L_) - 1;
            if (lua_type(L_, key) != LUA_TSTRING) {
                if (!supported(key)) return false;
                return fail_invalid_type(describe(key), "a string key");
            }
            std::size_t n = 0;
            const char* s = lua_tolstring(L_, key, &n);
            json::Value v;
            if (!to_value(key + 1, v)) return false;
            out.as_object().insert_or_assign(std::string(s, n), std::move(v));
            lua_pop(L_, 1);
        }
        return true;
    }

    Walk& w_;
    lua_State* L_;
    int i_;
};

// ---------------------------------------------------------------------------------------
// The generic value tree of host objects.

class ContentBuilder final : public json::Emitter {
public:
    bool begin_object() override {
        stack_.push_back(json::Content::map());
        return true;
    }
    bool key(std::string_view k) override {
        stack_.back().items.push_back(json::Content::string(std::string(k)));
        return true;
    }
    bool end_object() override { return close(); }
    bool begin_array() override {
        stack_.push_back(json::Content::seq());
        return true;
    }
    bool end_array() override { return close(); }
    bool null() override { return put(json::Content::none()); }
    bool boolean(bool v) override { return put(json::Content::boolean(v)); }
    bool u64(std::uint64_t v) override { return put(json::Content::uint(json::Content::Kind::U64, v)); }
    bool i64(std::int64_t v) override { return put(json::Content::sint(json::Content::Kind::I64, v)); }
    bool f32(float v) override { return put(json::Content::f32(v)); }
    bool f64(double v) override { return put(json::Content::f64(v)); }
    bool string(std::string_view s) override { return put(json::Content::string(std::string(s))); }
    bool begin_string() override {
        pending_.clear();
        return true;
    }
    bool string_piece(std::string_view raw) override {
        pending_.append(raw);
        return true;
    }
    bool end_string() override { return put(json::Content::string(std::move(pending_))); }
    const std::string& error() const override { return error_; }

    json::Content take() {
        root_.sort_maps();
        return std::move(root_);
    }

private:
    bool close() {
        json::Content done = std::move(stack_.back());
        stack_.pop_back();
        return put(std::move(done));
    }
    bool put(json::Content c) {
        if (stack_.empty()) root_ = std::move(c);
        else stack_.back().items.push_back(std::move(c));
        return true;
    }
    std::vector<json::Content> stack_;
    json::Content root_;
    std::string pending_;
    std::string error_;
};

}  // namespace

std::expected<void, std::string> push_erased(lua_State* L, schema::WriteFn write, const void* obj) {
    if (!lua_checkstack(L, 4)) return std::unexpected("stack overflow");
    PushCall call{write, obj};
    lua_pushcfunction(L, push_protected);
    lua_pushlightuserdata(L, &call);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        std::size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        std::string msg = s ? std::string(s, n) : std::string("error object is not a string");
        lua_pop(L, 1);
        return std::unexpected(std::move(msg));
    }
    if (!call.ok) {
        lua_pop(L, 1);
        return std::unexpected(std::move(call.error));
    }
    return {};
}

bool read_erased(lua_State* L, int index, schema::ReadFn read, void* out, std::string& error, LuaForm form) {
    Walk w{L, error, form};
    LuaDe de(w, index);
    return read(de, out);
}

std::expected<json::Content, std::string> to_generic_erased(schema::WriteFn write, const void* obj) {
    ContentBuilder b;
    if (!write(b, obj)) return std::unexpected(b.error());
    return b.take();
}

}  // namespace tsr::plugins
