#pragma once
// Codecs of the document's own value types, for the files that declare record tables.
// Include it (it pulls in the whole record engine) only from .cpp files.
#include <concepts>

#include "document/document.h"
#include "document/schema/schema.h"
#include "geom/box.h"

namespace tsr {

// Records whose body is a tagged choice held in a member variant (`v`, or `kind` for Geom).
const schema::EnumDesc& describe_variant(schema::tag<Fill>);
const schema::EnumDesc& describe_variant(schema::tag<Fx>);
const schema::EnumDesc& describe_variant(schema::tag<Ease>);
const schema::EnumDesc& describe_variant(schema::tag<TokenValue>);
const schema::EnumDesc& describe_variant(schema::tag<LayerKind>);
const schema::EnumDesc& describe_variant(schema::tag<ExportResolution>);
const schema::EnumDesc& describe_variant(schema::tag<Geom>);

const schema::RecordDesc& describe(schema::tag<Pt>);
const schema::RecordDesc& describe(schema::tag<Bounds>);
const schema::RecordDesc& describe(schema::tag<Anchor>);
const schema::RecordDesc& describe(schema::tag<PathContour>);
const schema::RecordDesc& describe(schema::tag<TypeRun>);
const schema::RecordDesc& describe(schema::tag<SvgText>);
const schema::RecordDesc& describe(schema::tag<TextOnPath>);
const schema::RecordDesc& describe(schema::tag<TextFrame>);

namespace geom {
const schema::RecordDesc& describe(schema::tag<Rect>);
const schema::RecordDesc& describe(schema::tag<Ellipse>);
const schema::RecordDesc& describe(schema::tag<Polygon>);
const schema::RecordDesc& describe(schema::tag<Star>);
const schema::RecordDesc& describe(schema::tag<Line>);
const schema::RecordDesc& describe(schema::tag<Path>);
const schema::RecordDesc& describe(schema::tag<Paths>);
const schema::RecordDesc& describe(schema::tag<Poly>);
}  // namespace geom

namespace records_detail {
template <class W>
auto& variant_member(W& w) {
    if constexpr (requires { w.kind.index(); })
        return w.kind;
    else
        return w.v;
}
}  // namespace records_detail

// Bytes written as one base64 text.
struct Base64Bytes {
    static bool read(schema::De& de, Shared<std::vector<std::uint8_t>>& v);
    static bool write(json::Emitter& e, const Shared<std::vector<std::uint8_t>>& v);
};

}  // namespace tsr

namespace tsr::schema {

template <class W>
concept VariantRecord = requires { describe_variant(tag<W>{}); };

template <VariantRecord W>
struct Codec<W> {
    static bool read(De& de, W& w) { return de.read_enum(describe_variant(tag<W>{}), &records_detail::variant_member(w)); }
    static bool write(json::Emitter& e, const W& w) {
        return write_enum(e, describe_variant(tag<W>{}), &records_detail::variant_member(w));
    }
};

template <class T>
struct Codec<Shared<T>> {
    static bool read(De& de, Shared<T>& v) {
        T x{};
        if (!Codec<T>::read(de, x)) return false;
        v = Shared<T>(std::move(x));
        return true;
    }
    static bool write(json::Emitter& e, const Shared<T>& v) { return Codec<T>::write(e, v.get()); }
};

template <class T>
struct Codec<OptionalBox<T>> {
    static bool read(De& de, OptionalBox<T>& v) {
        bool some;
        if (!de.read_option(some)) return false;
        if (!some) {
            v.reset();
            return true;
        }
        return Codec<T>::read(de, v.emplace());
    }
    static bool write(json::Emitter& e, const OptionalBox<T>& v) { return v ? Codec<T>::write(e, *v) : e.null(); }
};

template <class T>
struct Codec<Box<T>> {
    static bool read(De& de, Box<T>& v) { return Codec<T>::read(de, *v); }
    static bool write(json::Emitter& e, const Box<T>& v) { return Codec<T>::write(e, *v); }
};

template <class T>
    requires std::derived_from<T, OpaqueRecord>
struct Codec<T> {
    static bool read(De& de, T& v) { return de.read_any(v.value); }
    static bool write(json::Emitter& e, const T& v) { return v.value.emit(e); }
};

// A text payload is the text object itself.
template <>
struct Codec<geom::Text> {
    static bool read(De& de, geom::Text& v) { return Codec<TypeRun>::read(de, *v.run); }
    static bool write(json::Emitter& e, const geom::Text& v) { return Codec<TypeRun>::write(e, *v.run); }
};

template <>
struct Codec<PixelBuffer> {
    static bool read(De& de, PixelBuffer& v);
    static bool write(json::Emitter& e, const PixelBuffer& v);
};

template <>
struct Codec<RetainedBlock> {
    static bool read(De& de, RetainedBlock& v);
    static bool write(json::Emitter& e, const RetainedBlock& v);
};

// A value tree receives an alpha channel's absent spot as null; text sinks leave it out.
template <>
struct Codec<Channel> {
    static bool read(De& de, Channel& v) { return de.read_record(describe(tag<Channel>{}), &v); }
    static bool write(json::Emitter& e, const Channel& v);
};

template <>
struct Codec<AffineTransform> {
    static bool read(De& de, AffineTransform& v);
    static bool write(json::Emitter& e, const AffineTransform& v);
};

}  // namespace tsr::schema
