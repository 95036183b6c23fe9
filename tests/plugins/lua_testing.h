#pragma once
// A Lua state for tests: `null` is the API's null, `marked(t)` gives t the array marker.
#include <gtest/gtest.h>
#include <lua.h>

#include <string>

#include "plugins/lua_records.h"

namespace tsr::plugins::testing {

class LuaTest : public ::testing::Test {
public:
    LuaTest() {
        push_null(L);
        lua_setglobal(L, "null");
        lua_pushcfunction(L, &mark);
        lua_setglobal(L, "marked");
    }

    // Leaves the value of a Lua expression (or chunk ending in `return`) on the stack.
    void eval(const std::string& code) {
        std::string chunk = code.find("return") == std::string::npos ? "return " + code : code;
        auto r = L.run(chunk, 1);
        ASSERT_TRUE(r) << r.error();
    }

    template <class T>
    std::expected<T, std::string> read(const std::string& code, LuaForm form = LuaForm::Records) {
        int top = lua_gettop(L);
        eval(code);
        auto r = from_lua<T>(L, -1, form);
        lua_settop(L, top);
        return r;
    }

    // Pushes the record, stores it as global `v` and returns what the Lua check returns.
    template <class T>
    std::string check(const T& value, const std::string& code) {
        auto pushed = push_lua(L, value);
        if (!pushed) return "push failed: " + pushed.error();
        lua_setglobal(L, "v");
        auto r = L.run(code, 1);
        if (!r) return "lua failed: " + r.error();
        std::size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        std::string out = s ? std::string(s, n) : "(not a string)";
        lua_pop(L, 1);
        return out;
    }

    template <class T>
    std::expected<T, std::string> round_trip(const T& value) {
        int top = lua_gettop(L);
        auto pushed = push_lua(L, value);
        if (!pushed) return std::unexpected(pushed.error());
        auto back = from_lua<T>(L, -1);
        lua_settop(L, top);
        return back;
    }

    static int mark(lua_State* S) {
        push_array_marker(S);
        lua_setmetatable(S, 1);
        lua_settop(S, 1);
        return 1;
    }

    LuaState L;
};

}  // namespace tsr::plugins::testing
