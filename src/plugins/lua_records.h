#pragma once
// Records as Lua values: the Lua table sink and the Lua value source of the record engine.
// Include from .cpp files only: it pulls in the record engine.
#include <expected>
#include <memory>
#include <string>

#include "document/schema/schema.h"
#include "plugins/lua_state.h"

namespace tsr::plugins {

// Pushes the record written as a Lua value, or returns the Lua error of a failed table
// operation (the stack is then as before).
std::expected<void, std::string> push_erased(lua_State* L, schema::WriteFn write, const void* obj);

enum class LuaForm : unsigned char {
    // Records read by key or, from a sequence table, by position.
    Records,
    // The effect-table form: records only from tables read by key; anything else is refused
    // by its Lua type name.
    Tables,
};

bool read_erased(lua_State* L, int index, schema::ReadFn read, void* out, std::string& error,
                 LuaForm form = LuaForm::Records);

template <class T>
std::expected<void, std::string> push_lua(lua_State* L, const T& v) {
    return push_erased(L, &schema::write_erased<T>, &v);
}

template <class T>
std::expected<T, std::string> from_lua(lua_State* L, int index, LuaForm form = LuaForm::Records) {
    T v{};
    std::string e;
    if (!read_erased(L, index, &schema::read_erased<T>, &v, e, form)) return std::unexpected(std::move(e));
    return v;
}

// A host object whose record is written into the generic value tree when a plug-in hands
// it back.
std::expected<json::Content, std::string> to_generic_erased(schema::WriteFn write, const void* obj);

template <class T>
class SerialRecordOf final : public SerialRecord {
public:
    explicit SerialRecordOf(T v) : v_(std::move(v)) {}
    std::expected<json::Content, std::string> serialize() const override {
        return to_generic_erased(&schema::write_erased<T>, &v_);
    }

private:
    T v_;
};

}  // namespace tsr::plugins
