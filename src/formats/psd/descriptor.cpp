#include "formats/psd/descriptor.h"

#include <span>
#include <variant>

namespace tsr::psd::descriptor {
namespace {

void put_code(ByteList& out, const FourCC& code) { put_bytes(out, std::span<const std::uint8_t>(code)); }

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void write_unicode_string(ByteList& out, std::string_view text) {
    const auto units = utf16_units(text);
    put_u32(out, static_cast<std::uint32_t>(units.size()));
    for (std::uint16_t u : units) put_u16(out, u);
}

void write_key(ByteList& out, std::string_view key) {
    put_u32(out, key.size() == 4 ? 0 : static_cast<std::uint32_t>(key.size()));
    put_text(out, key);
}

void write_descriptor_body(ByteList& out, const Descriptor& descriptor) {
    write_unicode_string(out, descriptor.name);
    write_key(out, descriptor.class_id);
    put_u32(out, static_cast<std::uint32_t>(descriptor.fields.size()));
    for (const auto& [key, value] : descriptor.fields) {
        write_key(out, key);
        write_value(out, value);
    }
}

void write_value(ByteList& out, const Value& value) {
    std::visit(Overloaded{
                   [&](const Descriptor& d) {
                       put_text(out, "Objc");
                       write_descriptor_body(out, d);
                   },
                   [&](const std::vector<Value>& list) {
                       put_text(out, "VlLs");
                       put_u32(out, static_cast<std::uint32_t>(list.size()));
                       for (const Value& item : list) write_value(out, item);
                   },
                   [&](const std::string& text) {
                       put_text(out, "TEXT");
                       write_unicode_string(out, text);
                   },
                   [&](std::int32_t v) {
                       put_text(out, "long");
                       put_i32(out, v);
                   },
                   [&](std::int64_t v) {
                       put_text(out, "comp");
                       put_u64(out, static_cast<std::uint64_t>(v));
                   },
                   [&](double v) {
                       put_text(out, "doub");
                       put_f64(out, v);
                   },
                   [&](const value::Unit& u) {
                       put_text(out, "UntF");
                       put_code(out, u.unit);
                       put_f64(out, u.value);
                   },
                   [&](bool b) {
                       put_text(out, "bool");
                       put_u8(out, b ? 1 : 0);
                   },
                   [&](const value::Enum& e) {
                       put_text(out, "enum");
                       write_key(out, e.class_id);
                       write_key(out, e.value);
                   },
                   [&](const value::Bytes& b) {
                       put_code(out, b.kind);
                       put_u32(out, static_cast<std::uint32_t>(b.value.size()));
                       put_bytes(out, b.value);
                   },
                   [&](const value::Class& c) {
                       put_text(out, "type");
                       write_unicode_string(out, c.name);
                       write_key(out, c.class_id);
                   },
                   [&](const value::ObjectArray& a) {
                       put_text(out, "ObAr");
                       put_u32(out, 16);
                       write_unicode_string(out, a.name);
                       write_key(out, a.class_id);
                       put_u32(out, static_cast<std::uint32_t>(a.items.size()));
                       for (const auto& item : a.items) {
                           write_key(out, item.key);
                           put_text(out, "UnFl");
                           put_code(out, item.unit);
                           put_u32(out, static_cast<std::uint32_t>(item.values.size()));
                           for (double v : item.values) put_f64(out, v);
                       }
                   },
                   [&](const value::UnitFloat& u) {
                       put_text(out, "UnFl");
                       put_code(out, u.unit);
                       put_f32(out, u.value);
                   },
               },
               value.v);
}

}  // namespace tsr::psd::descriptor
