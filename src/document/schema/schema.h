#pragma once
// Records declared once. A record is a constexpr-built table of fields (name, declaration
// order, presence, omission rule, codec); every reader source and writer sink follows from
// it. Enumerations are tables of variants, externally tagged unless declared otherwise.
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/emitter.h"
#include "json/value.h"

namespace tsr::json {
struct Content;
}  // namespace tsr::json

namespace tsr::schema {

template <class T>
struct tag {};

class De;
using ReadFn = bool (*)(De&, void*);
using WriteFn = bool (*)(json::Emitter&, const void*);

enum class Presence : std::uint8_t { Required, Optional, Default };

struct FieldDesc {
    std::string_view name;
    Presence presence = Presence::Required;
    ReadFn read = nullptr;
    WriteFn write = nullptr;
    bool (*omit)(const void*) = nullptr;  // nullptr: always written
};

struct RecordDesc {
    std::string_view name;       // "Project", or "Fill::Linear" for a struct variant
    bool struct_variant = false;
    bool refuse_unknown = false;
    const FieldDesc* fields = nullptr;
    std::size_t count = 0;
    bool (*post_read)(void* obj, std::string& error) = nullptr;

    // "struct Project" / "struct variant Fill::Linear"
    std::string shape_text() const;
    // "struct Project with 3 elements"
    std::string length_text() const;
    // Field index, or -1. Compares lengths first, then bytes.
    int find(std::string_view key) const {
        for (std::size_t i = 0; i < count; ++i)
            if (fields[i].name.size() == key.size() && fields[i].name == key) return static_cast<int>(i);
        return -1;
    }
};

enum class VariantKind : std::uint8_t { Unit, Newtype, Struct };
enum class Tagging : std::uint8_t { External, Untagged, Internal };

struct VariantDesc {
    std::string_view name;
    VariantKind kind = VariantKind::Unit;
    ReadFn read = nullptr;    // makes this variant in the object and reads its payload
    WriteFn write = nullptr;  // writes the payload (nothing for unit variants)
    const RecordDesc* (*record)() = nullptr;  // struct variants: their fields
    const void* (*payload)(const void* obj) = nullptr;  // struct variants: the fields' record
};

struct EnumDesc {
    std::string_view name;
    Tagging tagging = Tagging::External;
    std::string_view tag_key;  // internally tagged enumerations
    bool names_only = false;   // a bare number never names a variant
    const VariantDesc* variants = nullptr;
    std::size_t count = 0;
    std::size_t (*index)(const void* obj) = nullptr;

    int find(std::string_view n) const {
        for (std::size_t i = 0; i < count; ++i)
            if (variants[i].name.size() == n.size() && variants[i].name == n) return static_cast<int>(i);
        return -1;
    }
};

// "`A`", "`A` or `B`", "one of `A`, `B`, `C`"
std::string name_list(std::span<const std::string_view> names);

// How a node of buffered content (generic: of the generic value tree) is named in messages.
std::string describe_content(const json::Content& c, bool generic);

// A sequence being read: the source hands each element over in turn.
class SeqVisitor {
public:
    virtual ~SeqVisitor() = default;
    virtual void hint(std::size_t) {}
    virtual bool element(De& de) = 0;
    // Called once the sequence ended, with its element count.
    virtual bool end(De&, std::size_t) { return true; }
    // Elements beyond this many fail with the source's over-long text.
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    // What a value of another kind is reported as not being.
    std::string_view expecting = "a sequence";
};

// A map with text keys being read.
class MapVisitor {
public:
    virtual ~MapVisitor() = default;
    virtual bool entry(std::string key, De& value) = 0;
};

// A reader source positioned on one value. Every read returns false on failure; the
// failure's text is then held by the source.
class De {
public:
    virtual ~De() = default;
    virtual bool read_bool(bool& out) = 0;
    virtual bool read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expect) = 0;
    virtual bool read_i64(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expect) = 0;
    virtual bool read_f64(double& out, std::string_view expect) = 0;
    // Nearest f32; the default goes through f64, which a source may do better for integers.
    virtual bool read_f32(float& out, std::string_view expect) {
        double x = 0;
        if (!read_f64(x, expect)) return false;
        out = static_cast<float>(x);
        return true;
    }
    virtual bool read_string(std::string& out) = 0;
    // Null (and the sources' other empty forms) read as none; otherwise the source stays
    // on the value for the inner reader.
    virtual bool read_option(bool& some) = 0;
    virtual bool read_seq(SeqVisitor& v) = 0;
    virtual bool read_map(MapVisitor& v) = 0;
    // Maps keyed by unsigned integers, written with decimal text keys.
    virtual bool read_int_map(bool (*entry)(void* ctx, std::uint64_t key, De& value), void* ctx) = 0;
    virtual bool read_record(const RecordDesc& d, void* obj) = 0;
    virtual bool read_enum(const EnumDesc& d, void* obj) = 0;
    virtual bool capture(json::Content& out) = 0;
    virtual bool read_any(json::Value& out) = 0;

    // Failures in the source's wording.
    bool fail_invalid_type(std::string_view found, std::string_view expected);
    bool fail_invalid_value(std::string_view found, std::string_view expected);
    bool fail_invalid_length(std::size_t n, std::string_view expected);
    bool fail_unknown_variant(std::string_view name, const EnumDesc& d);
    bool fail_unknown_field(std::string_view name, const RecordDesc& d);
    bool fail_missing_field(std::string_view name);
    bool fail_duplicate_field(std::string_view name);
    virtual bool fail(std::string msg) = 0;

protected:
    // The plug-in host's generic values use their own wording.
    bool generic_wording_ = false;
};

// ---------------------------------------------------------------------------------------
// Codecs: how a C++ type is read and written.

template <class T, class = void>
struct Codec;

template <class T>
concept Described = requires { describe(tag<T>{}); };

template <class T>
concept RecordType = Described<T> && std::is_same_v<decltype(describe(tag<T>{})), const RecordDesc&>;

template <class T>
concept EnumType = Described<T> && std::is_same_v<decltype(describe(tag<T>{})), const EnumDesc&>;

template <class T>
bool read_erased(De& de, void* obj) {
    return Codec<T>::read(de, *static_cast<T*>(obj));
}
template <class T>
bool write_erased(json::Emitter& e, const void* obj) {
    return Codec<T>::write(e, *static_cast<const T*>(obj));
}

bool write_record(json::Emitter& e, const RecordDesc& d, const void* obj);
bool write_record_fields(json::Emitter& e, const RecordDesc& d, const void* obj);
bool write_enum(json::Emitter& e, const EnumDesc& d, const void* obj);

template <>
struct Codec<bool> {
    static bool read(De& de, bool& v) { return de.read_bool(v); }
    static bool write(json::Emitter& e, bool v) { return e.boolean(v); }
};

template <class T> constexpr std::string_view int_name();
template <> constexpr std::string_view int_name<std::uint8_t>() { return "u8"; }
template <> constexpr std::string_view int_name<std::uint16_t>() { return "u16"; }
template <> constexpr std::string_view int_name<std::uint32_t>() { return "u32"; }
template <> constexpr std::string_view int_name<std::uint64_t>() { return "u64"; }
template <> constexpr std::string_view int_name<std::int8_t>() { return "i8"; }
template <> constexpr std::string_view int_name<std::int16_t>() { return "i16"; }
template <> constexpr std::string_view int_name<std::int32_t>() { return "i32"; }
template <> constexpr std::string_view int_name<std::int64_t>() { return "i64"; }

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>>> {
    static bool read(De& de, T& v) {
        std::uint64_t x;
        if (!de.read_u64(x, std::numeric_limits<T>::max(), int_name<T>())) return false;
        v = static_cast<T>(x);
        return true;
    }
    static bool write(json::Emitter& e, T v) { return e.u64(v); }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>>> {
    static bool read(De& de, T& v) {
        std::int64_t x;
        if (!de.read_i64(x, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), int_name<T>())) return false;
        v = static_cast<T>(x);
        return true;
    }
    static bool write(json::Emitter& e, T v) { return e.i64(v); }
};

template <>
struct Codec<float> {
    static bool read(De& de, float& v) { return de.read_f32(v, "f32"); }
    static bool write(json::Emitter& e, float v) { return e.f32(v); }
};

template <>
struct Codec<double> {
    static bool read(De& de, double& v) { return de.read_f64(v, "f64"); }
    static bool write(json::Emitter& e, double v) { return e.f64(v); }
};

template <>
struct Codec<std::string> {
    static bool read(De& de, std::string& v) { return de.read_string(v); }
    static bool write(json::Emitter& e, const std::string& v) { return e.string(v); }
};

// Large immutable texts shared by every copy of a record.
using SharedText = std::shared_ptr<const std::string>;
template <>
struct Codec<SharedText> {
    static bool read(De& de, SharedText& v) {
        std::string s;
        if (!de.read_string(s)) return false;
        v = std::make_shared<const std::string>(std::move(s));
        return true;
    }
    static bool write(json::Emitter& e, const SharedText& v) { return e.string(v ? std::string_view(*v) : std::string_view()); }
};

template <class T>
struct Codec<std::optional<T>> {
    static bool read(De& de, std::optional<T>& v) {
        bool some;
        if (!de.read_option(some)) return false;
        if (!some) {
            v.reset();
            return true;
        }
        return Codec<T>::read(de, v.emplace());
    }
    static bool write(json::Emitter& e, const std::optional<T>& v) { return v ? Codec<T>::write(e, *v) : e.null(); }
};

// Room reserved up front for a list of announced length: at most 1 MiB worth.
template <class T>
std::size_t reserve_hint(std::size_t n) {
    std::size_t cap = (1u << 20) / (sizeof(T) ? sizeof(T) : 1);
    return n < cap ? n : cap;
}

template <class T>
struct Codec<std::vector<T>> {
    struct Visitor final : SeqVisitor {
        std::vector<T>& out;
        explicit Visitor(std::vector<T>& o) : out(o) {}
        void hint(std::size_t n) override { out.reserve(reserve_hint<T>(n)); }
        bool element(De& de) override {
            out.emplace_back();
            return Codec<T>::read(de, out.back());
        }
    };
    static bool read(De& de, std::vector<T>& v) {
        v.clear();
        Visitor vis(v);
        return de.read_seq(vis);
    }
    static bool write(json::Emitter& e, const std::vector<T>& v) {
        if (!e.begin_array()) return false;
        for (const T& x : v)
            if (!Codec<T>::write(e, x)) return false;
        return e.end_array();
    }
};

std::string array_length_text(std::size_t n);  // "an array of length N"
// The same texts for the lengths of fixed groups, as constants.
inline constexpr std::string_view length_texts[] = {
    "an array of length 0",  "an array of length 1",  "an array of length 2",  "an array of length 3",
    "an array of length 4",  "an array of length 5",  "an array of length 6",  "an array of length 7",
    "an array of length 8",  "an array of length 9",  "an array of length 10", "an array of length 11",
    "an array of length 12", "an array of length 13", "an array of length 14", "an array of length 15",
    "an array of length 16", "an array of length 17", "an array of length 18", "an array of length 19",
    "an array of length 20"};

// Fixed-size groups (pairs, six-float transforms, four bytes) are lists of exactly N.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    struct Visitor final : SeqVisitor {
        std::array<T, N>& out;
        std::size_t i = 0;
        explicit Visitor(std::array<T, N>& o) : out(o) {
            limit = N;
            if constexpr (N < std::size(length_texts)) expecting = length_texts[N];
        }
        bool element(De& de) override { return Codec<T>::read(de, out[i++]); }
        bool end(De& de, std::size_t n) override { return n == N || de.fail_invalid_length(n, array_length_text(N)); }
    };
    static bool read(De& de, std::array<T, N>& v) {
        Visitor vis(v);
        return de.read_seq(vis);
    }
    static bool write(json::Emitter& e, const std::array<T, N>& v) {
        if (!e.begin_array()) return false;
        for (const T& x : v)
            if (!Codec<T>::write(e, x)) return false;
        return e.end_array();
    }
};

// Maps kept in ascending byte order of their keys. A repeated key keeps the later value.
template <class T>
struct Codec<std::map<std::string, T, std::less<>>> {
    using M = std::map<std::string, T, std::less<>>;
    struct Visitor final : MapVisitor {
        M& out;
        explicit Visitor(M& o) : out(o) {}
        bool entry(std::string key, De& de) override {
            T v{};
            if (!Codec<T>::read(de, v)) return false;
            out.insert_or_assign(std::move(key), std::move(v));
            return true;
        }
    };
    static bool read(De& de, M& v) {
        v.clear();
        Visitor vis(v);
        return de.read_map(vis);
    }
    static bool write(json::Emitter& e, const M& v) {
        if (!e.begin_object()) return false;
        for (const auto& [k, x] : v)
            if (!e.key(k) || !Codec<T>::write(e, x)) return false;
        return e.end_object();
    }
};

// Maps keyed by unsigned integers, written in numeric order with decimal text keys.
template <class T>
struct Codec<std::map<std::uint64_t, T>> {
    using M = std::map<std::uint64_t, T>;
    static bool entry(void* ctx, std::uint64_t key, De& de) {
        T v{};
        if (!Codec<T>::read(de, v)) return false;
        static_cast<M*>(ctx)->insert_or_assign(key, std::move(v));
        return true;
    }
    static bool read(De& de, M& v) {
        v.clear();
        return de.read_int_map(&entry, &v);
    }
    static bool write(json::Emitter& e, const M& v) {
        if (!e.begin_object()) return false;
        for (const auto& [k, x] : v)
            if (!e.key(std::to_string(k)) || !Codec<T>::write(e, x)) return false;
        return e.end_object();
    }
};

template <>
struct Codec<json::Value> {
    static bool read(De& de, json::Value& v);
    static bool write(json::Emitter& e, const json::Value& v);
};

template <RecordType T>
struct Codec<T> {
    static bool read(De& de, T& v) { return de.read_record(describe(tag<T>{}), &v); }
    static bool write(json::Emitter& e, const T& v) { return write_record(e, describe(tag<T>{}), &v); }
};

template <EnumType T>
struct Codec<T> {
    static bool read(De& de, T& v) { return de.read_enum(describe(tag<T>{}), &v); }
    static bool write(json::Emitter& e, const T& v) { return write_enum(e, describe(tag<T>{}), &v); }
};

// ---------------------------------------------------------------------------------------
// Declaring records.

// Field options.
enum Opt : unsigned {
    dflt = 1,          // absent: keeps the value of a default-constructed record
    omit_none = 2,     // left out when none
    omit_empty = 4,    // left out when the list, map or text is empty
    omit_false = 8,    // left out when false
    omit_default = 16, // left out when equal to the default-constructed record's value
};
constexpr Opt operator|(Opt a, Opt b) { return static_cast<Opt>(unsigned(a) | unsigned(b)); }

template <auto M>
struct member_of;
template <class C, class F, F C::*M>
struct member_of<M> {
    using cls = C;
    using type = F;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// A field of record C at member M with options `Opts`, stored through codec K (the
// member's own type unless the stored form differs).
template <auto M, unsigned Opts = 0, class K = void>
constexpr FieldDesc field(std::string_view name) {
    using C = typename member_of<M>::cls;
    using F = typename member_of<M>::type;
    using Kc = std::conditional_t<std::is_void_v<K>, Codec<F>, K>;
    FieldDesc f;
    f.name = name;
    f.presence = (Opts & dflt) ? Presence::Default : is_optional<F>::value ? Presence::Optional : Presence::Required;
    f.read = [](De& de, void* o) { return Kc::read(de, static_cast<C*>(o)->*M); };
    f.write = [](json::Emitter& e, const void* o) { return Kc::write(e, static_cast<const C*>(o)->*M); };
    if constexpr ((Opts & omit_none) != 0) f.omit = [](const void* o) { return !(static_cast<const C*>(o)->*M); };
    if constexpr ((Opts & omit_empty) != 0) f.omit = [](const void* o) { return (static_cast<const C*>(o)->*M).empty(); };
    if constexpr ((Opts & omit_false) != 0) f.omit = [](const void* o) { return !(static_cast<const C*>(o)->*M); };
    if constexpr ((Opts & omit_default) != 0)
        f.omit = [](const void* o) {
            static const C d{};
            return static_cast<const C*>(o)->*M == d.*M;
        };
    return f;
}

// Record-wide options.
struct RecordOptions {
    bool refuse_unknown = false;
    bool (*post_read)(void* obj, std::string& error) = nullptr;
};

// A record's declaration: its name and its fields in declaration order. A name of the
// form "Enum::Variant" declares the fields of a struct variant.
template <std::size_t N>
struct Record {
    std::array<FieldDesc, N> fields;
    RecordDesc desc;
    template <class... F>
    explicit Record(std::string_view name, F... f) : Record(name, RecordOptions{}, f...) {}
    template <class... F>
    Record(std::string_view name, RecordOptions opts, F... f) : fields{f...} {
        static_assert(N <= 128, "records hold at most 128 fields");
        desc.name = name;
        desc.struct_variant = name.find("::") != std::string_view::npos;
        desc.refuse_unknown = opts.refuse_unknown;
        desc.post_read = opts.post_read;
        desc.fields = fields.data();
        desc.count = N;
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
};
template <class... F>
Record(std::string_view, F...) -> Record<sizeof...(F)>;
template <class... F>
Record(std::string_view, RecordOptions, F...) -> Record<sizeof...(F)>;

// ---------------------------------------------------------------------------------------
// Declaring enumerations.

// Plain enumerations whose variants carry no data; variant i is the value i.
template <class E, std::size_t N>
struct UnitEnum {
    std::array<VariantDesc, N> variants;
    EnumDesc desc;
    UnitEnum(std::string_view name, const std::array<std::string_view, N>& names) {
        fill(names, std::make_index_sequence<N>{});
        desc.name = name;
        desc.variants = variants.data();
        desc.count = N;
        desc.index = [](const void* o) { return static_cast<std::size_t>(*static_cast<const E*>(o)); };
    }

private:
    template <std::size_t... I>
    void fill(const std::array<std::string_view, N>& names, std::index_sequence<I...>) {
        ((variants[I] = VariantDesc{names[I], VariantKind::Unit,
                                    [](De&, void* o) {
                                        *static_cast<E*>(o) = static_cast<E>(I);
                                        return true;
                                    },
                                    nullptr, nullptr}),
         ...);
    }
};

// Alternatives of a std::variant that are struct variants say so with this member type.
template <class A>
concept StructVariant = requires { typename A::struct_variant_tag; };

// Enumerations held as std::variant. Empty alternatives are unit variants, alternatives
// marked as struct variants carry named fields, every other alternative is the single
// value of a newtype variant.
template <class V>
struct VariantEnum {
    static constexpr std::size_t N = std::variant_size_v<V>;
    std::array<VariantDesc, N> variants;
    EnumDesc desc;
    VariantEnum(std::string_view name, const std::array<std::string_view, N>& names, Tagging tagging = Tagging::External,
                std::string_view tag_key = {}) {
        fill(names, std::make_index_sequence<N>{});
        desc.name = name;
        desc.tagging = tagging;
        desc.tag_key = tag_key;
        desc.variants = variants.data();
        desc.count = N;
        desc.index = [](const void* o) { return static_cast<const V*>(o)->index(); };
    }

private:
    template <std::size_t I>
    static VariantDesc make(std::string_view name) {
        using A = std::variant_alternative_t<I, V>;
        VariantDesc v;
        v.name = name;
        if constexpr (StructVariant<A>) {
            v.kind = VariantKind::Struct;
            v.record = [] { return &describe(tag<A>{}); };
            v.payload = [](const void* o) -> const void* { return &std::get<I>(*static_cast<const V*>(o)); };
            v.read = [](De& de, void* o) { return de.read_record(describe(tag<A>{}), &static_cast<V*>(o)->template emplace<I>()); };
            v.write = [](json::Emitter& e, const void* o) {
                return write_record(e, describe(tag<A>{}), &std::get<I>(*static_cast<const V*>(o)));
            };
        } else if constexpr (std::is_empty_v<A>) {
            v.kind = VariantKind::Unit;
            v.read = [](De&, void* o) {
                static_cast<V*>(o)->template emplace<I>();
                return true;
            };
        } else {
            v.kind = VariantKind::Newtype;
            v.read = [](De& de, void* o) { return Codec<A>::read(de, static_cast<V*>(o)->template emplace<I>()); };
            v.write = [](json::Emitter& e, const void* o) { return Codec<A>::write(e, std::get<I>(*static_cast<const V*>(o))); };
        }
        return v;
    }
    template <std::size_t... I>
    void fill(const std::array<std::string_view, N>& names, std::index_sequence<I...>) {
        ((variants[I] = make<I>(names[I])), ...);
    }
};

// ---------------------------------------------------------------------------------------
// Entry points. Readers return the record or the source's error text.

using Error = std::string;

bool read_text_erased(std::string_view text, ReadFn read, void* out, std::string& error);
bool read_value_erased(const json::Value& v, ReadFn read, void* out, std::string& error);
bool read_content_erased(const json::Content& c, ReadFn read, void* out, std::string& error);
bool read_generic_erased(const json::Content& c, ReadFn read, void* out, std::string& error);
// An enumeration read from buffered content: how sources without buffered content of their
// own (Lua values) read untagged and internally tagged enumerations.
bool read_enum_content(const json::Content& c, const EnumDesc& d, void* obj, std::string& error);

std::string write_compact_erased(WriteFn w, const void* obj);
std::string write_pretty_erased(WriteFn w, const void* obj);
json::Value write_value_erased(WriteFn w, const void* obj);
std::expected<std::uint64_t, Error> count_project_erased(WriteFn w, const void* obj);
std::expected<void, Error> write_sized_erased(WriteFn w, const void* obj, char* buffer, std::size_t size);
std::expected<std::uint64_t, Error> count_idml_erased(WriteFn w, const void* obj);
std::expected<std::string, Error> write_library_erased(WriteFn w, const void* obj);
std::expected<void, Error> write_fd_erased(WriteFn w, const void* obj, int fd);

// JSON text (held as a string or as bytes: both read alike).
template <class T>
std::expected<T, Error> from_text(std::string_view text) {
    T v{};
    Error e;
    if (!read_text_erased(text, &read_erased<T>, &v, e)) return std::unexpected(std::move(e));
    return v;
}
template <class T>
std::expected<T, Error> from_value(const json::Value& tree) {
    T v{};
    Error e;
    if (!read_value_erased(tree, &read_erased<T>, &v, e)) return std::unexpected(std::move(e));
    return v;
}
template <class T>
std::expected<T, Error> from_content(const json::Content& c) {
    T v{};
    Error e;
    if (!read_content_erased(c, &read_erased<T>, &v, e)) return std::unexpected(std::move(e));
    return v;
}
// The generic value tree that host objects of the plug-in API turn into.
template <class T>
std::expected<T, Error> from_generic(const json::Content& c) {
    T v{};
    Error e;
    if (!read_generic_erased(c, &read_erased<T>, &v, e)) return std::unexpected(std::move(e));
    return v;
}

template <class T>
std::string to_text(const T& v) { return write_compact_erased(&write_erased<T>, &v); }
template <class T>
std::string to_pretty_text(const T& v) { return write_pretty_erased(&write_erased<T>, &v); }
template <class T>
json::Value to_value(const T& v) { return write_value_erased(&write_erased<T>, &v); }
template <class T>
bool write(json::Emitter& e, const T& v) { return Codec<T>::write(e, v); }
template <class T>
std::expected<std::uint64_t, Error> count_project_size(const T& v) { return count_project_erased(&write_erased<T>, &v); }
template <class T>
std::expected<void, Error> write_sized(const T& v, char* buffer, std::size_t size) {
    return write_sized_erased(&write_erased<T>, &v, buffer, size);
}
template <class T>
std::expected<std::uint64_t, Error> count_idml_size(const T& v) { return count_idml_erased(&write_erased<T>, &v); }
template <class T>
std::expected<std::string, Error> write_library(const T& v) { return write_library_erased(&write_erased<T>, &v); }
// Compact text through a buffered writer into an open file descriptor.
template <class T>
std::expected<void, Error> write_fd(const T& v, int fd) { return write_fd_erased(&write_erased<T>, &v, fd); }

}  // namespace tsr::schema
