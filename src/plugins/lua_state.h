#pragma once
// The embedded Lua state and the few conventions every conversion shares: the null
// sentinel, the array marker that keeps an empty list a list, and host objects that carry
// a serialisable record. Lua's own headers stay in the .cpp files.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "json/content.h"

struct lua_State;

namespace tsr::plugins {

// Owns one Lua state with the standard libraries a plug-in host starts from.
class LuaState {
public:
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;
    LuaState(LuaState&& o) noexcept : L_(o.L_) { o.L_ = nullptr; }

    lua_State* get() const { return L_; }
    operator lua_State*() const { return L_; }

    // Runs a chunk; leaves its results on the stack. The error is Lua's message.
    std::expected<void, std::string> run(std::string_view chunk, int results = 0);

private:
    lua_State* L_;
};

// The API's null: a light userdata holding no address.
void push_null(lua_State* L);
bool is_null(lua_State* L, int index);

// Pushes the shared metatable that marks sequence tables.
void push_array_marker(lua_State* L);
bool has_array_marker(lua_State* L, int index);

// A table read as a list: it carries the marker or has an entry at 1.
bool is_sequence_table(lua_State* L, int index);

// The type name messages use: "integer" and "number" apart, "lightuserdata", ...
std::string_view type_name(lua_State* L, int index);

// A host object handed to plug-ins that can turn its record into the generic value tree.
class SerialRecord {
public:
    virtual ~SerialRecord() = default;
    virtual std::expected<json::Content, std::string> serialize() const = 0;
};

void push_serial_object(lua_State* L, std::shared_ptr<const SerialRecord> record);
// The object at `index`, or nullptr when the value is no such object.
const SerialRecord* to_serial_object(lua_State* L, int index);

}  // namespace tsr::plugins
