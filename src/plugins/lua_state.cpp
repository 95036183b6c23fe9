#include "plugins/lua_state.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <stdexcept>

#include "json/content.h"

namespace tsr::plugins {
namespace {

// Registry keys are addresses: looking them up allocates nothing, so readers that run
// outside a protected call cannot raise a memory error.
const char kArrayMarker = 0;
const char kSerialObject = 0;

using Held = std::shared_ptr<const SerialRecord>;

// Whether the value at `index` has the metatable stored under `key`.
bool has_metatable(lua_State* L, int index, const char* key) {
    if (!lua_getmetatable(L, index)) return false;
    lua_rawgetp(L, LUA_REGISTRYINDEX, key);
    bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

int serial_gc(lua_State* L) {
    if (lua_type(L, 1) == LUA_TUSERDATA && has_metatable(L, 1, &kSerialObject))
        static_cast<Held*>(lua_touserdata(L, 1))->~Held();
    return 0;
}

}  // namespace

LuaState::LuaState() : L_(luaL_newstate()) {
    if (!L_) throw std::bad_alloc();
    luaL_openlibs(L_);
}

LuaState::~LuaState() {
    if (L_) lua_close(L_);
}

std::expected<void, std::string> LuaState::run(std::string_view chunk, int results) {
    if (luaL_loadbufferx(L_, chunk.data(), chunk.size(), "=chunk", "t") != LUA_OK ||
        lua_pcall(L_, 0, results, 0) != LUA_OK) {
        std::size_t n = 0;
        const char* s = lua_tolstring(L_, -1, &n);
        std::string msg = s ? std::string(s, n) : std::string("error object is not a string");
        lua_pop(L_, 1);
        return std::unexpected(std::move(msg));
    }
    return {};
}

void push_null(lua_State* L) { lua_pushlightuserdata(L, nullptr); }

bool is_null(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == nullptr;
}

void push_array_marker(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kArrayMarker) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kArrayMarker);
}

bool has_array_marker(lua_State* L, int index) { return has_metatable(L, index, &kArrayMarker); }

bool is_sequence_table(lua_State* L, int index) {
    index = lua_absindex(L, index);
    if (has_array_marker(L, index)) return true;
    bool first = lua_rawgeti(L, index, 1) != LUA_TNIL;
    lua_pop(L, 1);
    return first;
}

std::string_view type_name(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return "boolean";
        case LUA_TLIGHTUSERDATA: return "lightuserdata";
        case LUA_TNUMBER: return lua_isinteger(L, index) ? "integer" : "number";
        case LUA_TSTRING: return "string";
        case LUA_TTABLE: return "table";
        case LUA_TFUNCTION: return "function";
        case LUA_TTHREAD: return "thread";
        case LUA_TUSERDATA: return "userdata";
        default: return "other";
    }
}

void push_serial_object(lua_State* L, std::shared_ptr<const SerialRecord> record) {
    void* mem = lua_newuserdatauv(L, sizeof(Held), 0);
    new (mem) Held(std::move(record));
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kSerialObject) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, serial_gc);
        lua_setfield(L, -2, "__gc");
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kSerialObject);
    }
    lua_setmetatable(L, -2);
}

const SerialRecord* to_serial_object(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !has_metatable(L, index, &kSerialObject)) return nullptr;
    return static_cast<Held*>(lua_touserdata(L, index))->get();
}

}  // namespace tsr::plugins
