#pragma once
// The typed values of a PSD action descriptor, read and written in their JSON form.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "document/schema_decl.h"

namespace tsr::psd {

// The raw bytes of a PSD code, such as the unit "#Pxl" or the item type "tdta".
using FourCC = std::array<std::uint8_t, 4>;

struct Value;

struct Descriptor {
    std::string name;
    std::string class_id;
    // File order; a key may repeat.
    std::vector<std::pair<std::string, Value>> fields;
    friend bool operator==(const Descriptor& a, const Descriptor& b);
};

namespace value {
struct Unit {
    using struct_variant_tag = void;
    FourCC unit{};
    double value = 0;
    friend bool operator==(const Unit&, const Unit&) = default;
};
struct Enum {
    using struct_variant_tag = void;
    std::string class_id;
    std::string value;
    friend bool operator==(const Enum&, const Enum&) = default;
};
struct Bytes {
    using struct_variant_tag = void;
    FourCC kind{};  // the item type that carried the bytes
    std::vector<std::uint8_t> value;
    friend bool operator==(const Bytes&, const Bytes&) = default;
};
struct Class {
    using struct_variant_tag = void;
    std::string name;
    std::string class_id;
    friend bool operator==(const Class&, const Class&) = default;
};
struct ObjectArrayItem {
    std::string key;
    FourCC unit{};
    std::vector<double> values;
    friend bool operator==(const ObjectArrayItem&, const ObjectArrayItem&) = default;
};
struct ObjectArray {
    using struct_variant_tag = void;
    std::string name;
    std::string class_id;
    std::vector<ObjectArrayItem> items;
    friend bool operator==(const ObjectArray&, const ObjectArray&) = default;
};
struct UnitFloat {
    using struct_variant_tag = void;
    FourCC unit{};
    float value = 0;
    friend bool operator==(const UnitFloat&, const UnitFloat&) = default;
};
}  // namespace value

struct Value {
    using Variant = std::variant<Descriptor, std::vector<Value>, std::string, std::int32_t, std::int64_t, double,
                                 value::Unit, bool, value::Enum, value::Bytes, value::Class, value::ObjectArray,
                                 value::UnitFloat>;
    Variant v;
    friend bool operator==(const Value&, const Value&) = default;
};

inline bool operator==(const Descriptor& a, const Descriptor& b) {
    return a.name == b.name && a.class_id == b.class_id && a.fields == b.fields;
}

const schema::RecordDesc& describe(schema::tag<Descriptor>);
namespace value {
const schema::RecordDesc& describe(schema::tag<Unit>);
const schema::RecordDesc& describe(schema::tag<Enum>);
const schema::RecordDesc& describe(schema::tag<Bytes>);
const schema::RecordDesc& describe(schema::tag<Class>);
const schema::RecordDesc& describe(schema::tag<ObjectArray>);
const schema::RecordDesc& describe(schema::tag<UnitFloat>);
}  // namespace value
const schema::EnumDesc& describe_variant(schema::tag<Value>);

}  // namespace tsr::psd
