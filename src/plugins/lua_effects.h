#pragma once
// Effects, colours, blend modes and the gesture in the forms plug-ins hand over and receive.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/effects.h"

struct lua_State;

namespace tsr {
struct Gesture;
}  // namespace tsr

namespace tsr::plugins {

// A blend mode: one of the sixteen names.
std::expected<BlendMode, std::string> blend_mode_from_lua(lua_State* L, int index);
// A colour from a table keyed r, g, b, a.
std::expected<Rgba, std::string> rgba_from_lua(lua_State* L, int index);
// The glass settings from a table by key, every key optional.
std::expected<DarivUzodu, std::string> dariv_uzodu_from_lua(lua_State* L, int index);

// One effect from its variant name and its content at `content` (0: none given).
std::expected<Fx, std::string> fx_visit_enum_lua(lua_State* L, std::string_view name, int content);

// The argument of `set_effects`: a list of effects, each a name, a one-pair table or a host
// object with a serialisable record, or one host object holding the whole list. Errors are
// the texts the call raises ("deserialize error: ...", "serialize error: ...").
std::expected<std::vector<Fx>, std::string> read_effect_list(lua_State* L, int index);

// The host's bounds on effect parameters, tested once a whole list was read: every number
// finite and within its kind's range, else "Effect parameters exceed supported limits".
std::expected<void, std::string> check_effect_limits(const std::vector<Fx>& effects);

// The context's `gesture` entry: the gesture's table, or the null sentinel without one.
std::expected<void, std::string> push_gesture(lua_State* L, const std::optional<Gesture>& gesture);

}  // namespace tsr::plugins
