#pragma once
// Small records that exercise every declaration feature of the record engine.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/schema/schema.h"

namespace fixture {
namespace schema = tsr::schema;

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};
inline const schema::RecordDesc& describe(schema::tag<Point>) {
    static const schema::Record r{"Point", schema::field<&Point::x>("x"), schema::field<&Point::y>("y")};
    return r.desc;
}

enum class Join : std::uint8_t { Miter, Round, Bevel };
inline const schema::EnumDesc& describe(schema::tag<Join>) {
    static const schema::UnitEnum<Join, 3> e("Join", {"Miter", "Round", "Bevel"});
    return e.desc;
}

enum class Mode : std::uint8_t { Alpha, Luminance };
inline const schema::EnumDesc& describe(schema::tag<Mode>) {
    static const schema::UnitEnum<Mode, 2> e("Mode", {"Alpha", "Luminance"});
    return e.desc;
}

struct Linear {
    using struct_variant_tag = void;
    std::array<float, 2> from{};
    std::array<float, 2> to{};
    bool operator==(const Linear&) const = default;
};
inline const schema::RecordDesc& describe(schema::tag<Linear>) {
    static const schema::Record r{"Paint::Linear", schema::field<&Linear::from>("from"), schema::field<&Linear::to>("to")};
    return r.desc;
}

struct None {
    bool operator==(const None&) const = default;
};
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};
inline const schema::RecordDesc& describe(schema::tag<Color>) {
    static const schema::Record r{"Color", schema::field<&Color::r>("r"), schema::field<&Color::g>("g"),
                                  schema::field<&Color::b>("b"), schema::field<&Color::a>("a")};
    return r.desc;
}

using Paint = std::variant<None, Color, Linear>;
struct PaintBox {
    Paint paint;
    bool operator==(const PaintBox&) const = default;
};

// The sample record: required, optional, defaulted and conditionally written fields.
struct Sample {
    std::uint32_t id = 0;                        // required
    std::string name;                            // required
    std::optional<float> opacity;                // optional, written as null when none
    float weight = 1.5f;                         // default
    std::vector<Point> points;                   // default, left out when empty
    bool hidden = false;                         // default, left out when false
    Join join = Join::Miter;                     // default, left out when default
    std::optional<std::string> note;             // optional, left out when none
    std::map<std::string, std::string, std::less<>> tags;  // default, left out when empty
    std::vector<std::uint8_t> bytes;             // default
    double precise = 0;                          // default
    std::int64_t offset = 0;                     // default
    bool operator==(const Sample&) const = default;
};
const schema::RecordDesc& describe(schema::tag<Sample>);

// Two defaulted fields before a required one.
struct Tail {
    std::uint8_t a = 7;
    std::uint8_t b = 8;
    std::uint8_t c = 0;
    bool operator==(const Tail&) const = default;
};
const schema::RecordDesc& describe(schema::tag<Tail>);

// Refuses unknown keys.
struct Strict {
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> data;
    std::optional<std::string> native;
    bool operator==(const Strict&) const = default;
};
const schema::RecordDesc& describe(schema::tag<Strict>);

// Internally tagged.
struct Write {
    using struct_variant_tag = void;
    std::string path;
    bool operator==(const Write&) const = default;
};
struct Toggle {
    using struct_variant_tag = void;
    std::string path;
    bool on = false;
    bool operator==(const Toggle&) const = default;
};
using Edit = std::variant<Write, Toggle>;
struct EditBox {
    Edit edit;
    bool operator==(const EditBox&) const = default;
};

// Untagged: a count or a list of points.
using CountOrPoints = std::variant<std::uint32_t, std::vector<Point>>;
struct Layout {
    CountOrPoints slots;
    std::map<std::uint64_t, std::string> pages;
    bool operator==(const Layout&) const = default;
};

}  // namespace fixture

namespace fixture {
const schema::EnumDesc& describe(schema::tag<Paint>);
const schema::RecordDesc& describe(schema::tag<PaintBox>);
const schema::RecordDesc& describe(schema::tag<Write>);
const schema::RecordDesc& describe(schema::tag<Toggle>);
const schema::EnumDesc& describe(schema::tag<Edit>);
const schema::RecordDesc& describe(schema::tag<EditBox>);
const schema::EnumDesc& describe(schema::tag<CountOrPoints>);
const schema::RecordDesc& describe(schema::tag<Layout>);
}  // namespace fixture
