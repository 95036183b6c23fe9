#include "plugins/lua_effects.h"

#include <lua.h>

#include <cmath>
#include <type_traits>
#include <variant>

#include "document/library_files.h"
#include "document/records_schema.h"
#include "json/content.h"
#include "plugins/lua_records.h"

namespace tsr::plugins {
namespace {

using schema::tag;

// A failure of `set_effects`: serialising a host object, or reading what it gave.
struct Failure {
    std::string text;
    bool serialize = false;
};

std::string unknown_variant(std::string_view name, const schema::EnumDesc& d) {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < d.count; ++i) names.push_back(d.variants[i].name);
    return "unknown variant `" + std::string(name) + "`, expected " + schema::name_list(names);
}

std::expected<Fx, Failure> visit(lua_State* L, std::string_view name, int content) {
    const schema::EnumDesc& d = describe_variant(tag<Fx>{});
    int v = d.find(name);
    if (v < 0) return std::unexpected(Failure{unknown_variant(name, d)});
    const schema::VariantDesc& vd = d.variants[v];
    if (content == 0)
        return std::unexpected(Failure{vd.kind == schema::VariantKind::Struct
                                           ? "invalid type: unit variant, expected struct variant"
                                           : "invalid type: unit variant, expected newtype variant"});
    Fx fx;
    std::string err;
    if (const SerialRecord* obj = to_serial_object(L, content)) {
        auto tree = obj->serialize();
        if (!tree) return std::unexpected(Failure{std::move(tree.error()), true});
        if (!schema::read_generic_erased(*tree, vd.read, &fx.v, err)) return std::unexpected(Failure{std::move(err)});
        return fx;
    }
    if (!read_erased(L, content, vd.read, &fx.v, err, LuaForm::Tables)) return std::unexpected(Failure{std::move(err)});
    return fx;
}

std::expected<Fx, Failure> from_serial(const SerialRecord& obj) {
    auto tree = obj.serialize();
    if (!tree) return std::unexpected(Failure{std::move(tree.error()), true});
    auto fx = schema::from_generic<Fx>(*tree);
    if (!fx) return std::unexpected(Failure{std::move(fx.error())});
    return std::move(*fx);
}

// One entry of the list at the top of the stack.
std::expected<Fx, Failure> entry(lua_State* L) {
    int e = lua_gettop(L);
    switch (lua_type(L, e)) {
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, e, &n);
            return visit(L, std::string_view(s, n), 0);
        }
        case LUA_TTABLE: {
            if (!lua_checkstack(L, 4)) return std::unexpected(Failure{"stack overflow"});
            lua_pushnil(L);
            if (!lua_next(L, e)) return std::unexpected(Failure{"invalid value: map, expected map with a single key"});
            int key = lua_gettop(L) - 1;
            lua_pushvalue(L, key);
            if (lua_next(L, e)) return std::unexpected(Failure{"invalid value: map, expected map with a single key"});
            if (lua_type(L, key) != LUA_TSTRING) {
                std::string found = lua_isinteger(L, key) ? "integer `" + std::to_string(lua_tointeger(L, key)) + "`"
                                                          : std::string(type_name(L, key));
                return std::unexpected(Failure{"invalid type: " + found + ", expected variant identifier"});
            }
            std::size_t n = 0;
            const char* s = lua_tolstring(L, key, &n);
            return visit(L, std::string_view(s, n), key + 1);
        }
        default:
            if (const SerialRecord* obj = to_serial_object(L, e)) return from_serial(*obj);
            return std::unexpected(Failure{"bad enum value"});
    }
}

std::string raised(const Failure& f) { return (f.serialize ? "serialize error: " : "deserialize error: ") + f.text; }

}  // namespace

std::expected<BlendMode, std::string> blend_mode_from_lua(lua_State* L, int index) {
    return from_lua<BlendMode>(L, index, LuaForm::Tables);
}

std::expected<Rgba, std::string> rgba_from_lua(lua_State* L, int index) {
    return from_lua<Rgba>(L, index, LuaForm::Tables);
}

std::expected<DarivUzodu, std::string> dariv_uzodu_from_lua(lua_State* L, int index) {
    return from_lua<DarivUzodu>(L, index, LuaForm::Tables);
}

std::expected<Fx, std::string> fx_visit_enum_lua(lua_State* L, std::string_view name, int content) {
    if (content != 0) content = lua_absindex(L, content);
    auto fx = visit(L, name, content);
    if (!fx) return std::unexpected(std::move(fx.error().text));
    return std::move(*fx);
}

std::expected<std::vector<Fx>, std::string> read_effect_list(lua_State* L, int index) {
    index = lua_absindex(L, index);
    std::vector<Fx> out;
    if (const SerialRecord* obj = to_serial_object(L, index)) {
        auto tree = obj->serialize();
        if (!tree) return std::unexpected("serialize error: " + tree.error());
        auto list = schema::from_generic<std::vector<Fx>>(*tree);
        if (!list) return std::unexpected("deserialize error: " + list.error());
        return std::move(*list);
    }
    if (lua_type(L, index) != LUA_TTABLE)
        return std::unexpected("deserialize error: invalid type: " + std::string(type_name(L, index)) +
                               ", expected a sequence");
    int top = lua_gettop(L);
    for (lua_Integer k = 1;; ++k) {
        if (!lua_checkstack(L, 2)) {
            lua_settop(L, top);
            return std::unexpected("deserialize error: stack overflow");
        }
        if (lua_rawgeti(L, index, k) == LUA_TNIL) break;
        auto fx = entry(L);
        lua_settop(L, top);
        if (!fx) return std::unexpected(raised(fx.error()));
        out.push_back(std::move(*fx));
    }
    lua_settop(L, top);
    return out;
}

namespace {

bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

bool within_limits(const Fx& fx) {
    return std::visit(
        [](const auto& e) -> bool {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, fx::Blur>) {
                return within(e.std, 0, 512);
            } else if constexpr (std::is_same_v<T, fx::Shadow>) {
                return within(e.opacity, 0, 1) && within(e.spread, 0, 64) && within(e.dx, -4096, 4096) &&
                       within(e.dy, -4096, 4096) && within(e.blur, 0, 512);
            } else if constexpr (std::is_same_v<T, fx::InnerShadow>) {
                return within(e.opacity, 0, 1) && within(e.choke, 0, 64) && within(e.dx, -4096, 4096) &&
                       within(e.dy, -4096, 4096) && within(e.blur, 0, 512);
            } else if constexpr (std::is_same_v<T, fx::OuterGlow>) {
                return within(e.blur, 0, 512) && within(e.spread, 0, 64) && within(e.opacity, 0, 1);
            } else if constexpr (std::is_same_v<T, fx::InnerGlow>) {
                return within(e.blur, 0, 512) && within(e.choke, 0, 64) && within(e.opacity, 0, 1);
            } else if constexpr (std::is_same_v<T, fx::ColorOverlay>) {
                return within(e.opacity, 0, 1);
            } else if constexpr (std::is_same_v<T, fx::Offset>) {
                return within(e.dx, -4096, 4096) && within(e.dy, -4096, 4096);
            } else if constexpr (std::is_same_v<T, fx::Morphology>) {
                return within(e.radius, 0, 64);
            } else if constexpr (std::is_same_v<T, fx::Saturate> || std::is_same_v<T, fx::Brightness> ||
                                 std::is_same_v<T, fx::Contrast> || std::is_same_v<T, fx::Invert>) {
                return within(e.amount, -100, 100);
            } else if constexpr (std::is_same_v<T, fx::HueRotate>) {
                return within(e.degrees, -36000, 36000);
            } else if constexpr (std::is_same_v<T, fx::ColorMatrix>) {
                for (float v : e.values)
                    if (!within(v, -100, 100)) return false;
                return true;
            } else if constexpr (std::is_same_v<T, fx::Turbulence>) {
                return std::isfinite(e.base) && e.base > 0 && e.base <= 1 && e.octaves <= 8;
            } else if constexpr (std::is_same_v<T, fx::Displacement>) {
                return within(e.scale, -4096, 4096) && e.x_ch <= 3 && e.y_ch <= 3;
            } else {
                static_assert(std::is_same_v<T, DarivUzodu>);
                return within(e.ior, 1, 4) && within(e.chromatic, 0, 1) && within(e.edge_width, 0, 4096) &&
                       within(e.spec_power, 0, 1024) && within(e.spec_intensity, 0, 8) &&
                       within(e.fresnel_intensity, 0, 8) && within(e.blur, 0, 64) && within(e.split, 0, 4) &&
                       within(e.split_angle, -3600, 3600) && within(e.falloff, 0, 8192);
            }
        },
        fx.v);
}

}  // namespace

std::expected<void, std::string> check_effect_limits(const std::vector<Fx>& effects) {
    for (const Fx& fx : effects)
        if (!within_limits(fx)) return std::unexpected("Effect parameters exceed supported limits");
    return {};
}

std::expected<void, std::string> push_gesture(lua_State* L, const std::optional<Gesture>& gesture) {
    if (!gesture) {
        if (!lua_checkstack(L, 1)) return std::unexpected("stack overflow");
        push_null(L);
        return {};
    }
    return push_lua(L, *gesture);
}

}  // namespace tsr::plugins
