#pragma once
// Values written at document paths by collaboration changes, and the check of the value
// trees peers send before they are applied.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "document/schema_decl.h"
#include "json/value.h"

namespace tsr {

namespace cell {
struct Object {
    friend bool operator==(const Object&, const Object&) = default;
};
struct List {
    friend bool operator==(const List&, const List&) = default;
};
struct Pixels {
    using struct_variant_tag = void;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::string data;
    std::optional<json::Value> native;
    friend bool operator==(const Pixels&, const Pixels&) = default;
};
const schema::RecordDesc& describe(schema::tag<Pixels>);
}  // namespace cell

struct Cell {
    using Object = cell::Object;
    using List = cell::List;
    using Pixels = cell::Pixels;
    // Declaration order is the variant index: Object, List, Variant (a name), Pixels, Value.
    using Variant = std::variant<Object, List, std::string, Pixels, json::Value>;
    Variant v = Object{};
    friend bool operator==(const Cell&, const Cell&) = default;
};
const schema::EnumDesc& describe_variant(schema::tag<Cell>);

namespace collaboration {

// What the check needs of its neighbours: decoding a live pixel payload (an error text, or
// none when it decodes). Absent: payloads are not decoded.
struct CheckHooks {
    std::optional<std::string> (*pixel_payload)(std::uint32_t w, std::uint32_t h, const json::Value* native) = nullptr;
};

// State shared by all values of one change.
struct ChangeCheck {
    std::uint64_t compositions = 0;     // running count, saturating
    std::optional<std::string> problem;  // the first embedded-data problem
    CheckHooks hooks;
};

// Checks the value written at `path` (JSON Pointer) at composition depth `depth`. Returns a
// blocking error; embedded-data problems go to `change.problem` instead.
std::expected<void, std::string> validate_value_tree(std::string_view path, const json::Value& value,
                                                     std::uint64_t depth, ChangeCheck& change);
// The entry for a cell's value: "List" and "Object" are empty containers, {"Variant": v}
// is checked as v; anything else as it is.
std::expected<void, std::string> check_cell_value(std::string_view path, const json::Value& value,
                                                  std::uint64_t depth, ChangeCheck& change);

}  // namespace collaboration
}  // namespace tsr
