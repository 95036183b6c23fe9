#include "document/schema/schema.h"

#include <unistd.h>

#include "json/content.h"
#include "json/text_writer.h"
#include "json/value.h"

namespace tsr::schema {

std::string RecordDesc::shape_text() const {
    return std::string(struct_variant ? "struct variant " : "struct ") + std::string(name);
}

std::string RecordDesc::length_text() const {
    return shape_text() + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string name_list(std::span<const std::string_view> names) {
    auto q = [](std::string_view n) { return "`" + std::string(n) + "`"; };
    if (names.empty()) return "there are no fields";
    if (names.size() == 1) return q(names[0]);
    if (names.size() == 2) return q(names[0]) + " or " + q(names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += q(names[i]);
    }
    return out;
}

std::string array_length_text(std::size_t n) { return "an array of length " + std::to_string(n); }

namespace {
std::string plain_list(std::span<const std::string_view> names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out;
}
template <class Desc, class Get>
std::vector<std::string_view> names_of(const Desc& d, std::size_t count, Get get) {
    std::vector<std::string_view> v;
    v.reserve(count);
    for (std::size_t i = 0; i < count; ++i) v.push_back(get(d, i));
    return v;
}
}  // namespace

bool De::fail_invalid_type(std::string_view found, std::string_view expected) {
    if (generic_wording_) return fail("Invalid type " + std::string(found) + ". Expected " + std::string(expected));
    return fail("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}

bool De::fail_invalid_value(std::string_view found, std::string_view expected) {
    if (generic_wording_) return fail("Invalid value " + std::string(found) + ". Expected " + std::string(expected));
    return fail("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

bool De::fail_invalid_length(std::size_t n, std::string_view expected) {
    if (generic_wording_) return fail("Invalid length " + std::to_string(n) + ". Expected " + std::string(expected));
    return fail("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

bool De::fail_unknown_variant(std::string_view name, const EnumDesc& d) {
    auto names = names_of(d, d.count, [](const EnumDesc& e, std::size_t i) { return e.variants[i].name; });
    if (generic_wording_) return fail("Unknown variant " + std::string(name) + ". Expected one of " + plain_list(names));
    return fail("unknown variant `" + std::string(name) + "`, expected " + name_list(names));
}

bool De::fail_unknown_field(std::string_view name, const RecordDesc& d) {
    auto names = names_of(d, d.count, [](const RecordDesc& r, std::size_t i) { return r.fields[i].name; });
    if (generic_wording_) return fail("Unknown field " + std::string(name) + ". Expected one of " + plain_list(names));
    return fail("unknown field `" + std::string(name) + "`, expected " + name_list(names));
}

bool De::fail_missing_field(std::string_view name) {
    if (generic_wording_) return fail("Missing field " + std::string(name));
    return fail("missing field `" + std::string(name) + "`");
}

bool De::fail_duplicate_field(std::string_view name) {
    if (generic_wording_) return fail("Duplicate field " + std::string(name));
    return fail("duplicate field `" + std::string(name) + "`");
}

bool Codec<json::Value>::read(De& de, json::Value& v) { return de.read_any(v); }
bool Codec<json::Value>::write(json::Emitter& e, const json::Value& v) { return v.emit(e); }

// ---------------------------------------------------------------------------------------
// Writers.

bool write_record_fields(json::Emitter& e, const RecordDesc& d, const void* obj) {
    for (std::size_t i = 0; i < d.count; ++i) {
        const FieldDesc& f = d.fields[i];
        if (f.omit && f.omit(obj)) continue;
        if (!e.key(f.name) || !f.write(e, obj)) return false;
    }
    return true;
}

bool write_record(json::Emitter& e, const RecordDesc& d, const void* obj) {
    return e.begin_object() && write_record_fields(e, d, obj) && e.end_object();
}

bool write_enum(json::Emitter& e, const EnumDesc& d, const void* obj) {
    const VariantDesc& v = d.variants[d.index(obj)];
    switch (d.tagging) {
        case Tagging::Untagged:
            return v.kind == VariantKind::Unit ? e.null() : v.write(e, obj);
        case Tagging::Internal:
            if (!e.begin_object() || !e.key(d.tag_key) || !e.string(v.name)) return false;
            // The variant's own fields follow the tag inside the same object.
            if (v.kind == VariantKind::Struct && !write_record_fields(e, *v.record(), v.payload(obj))) return false;
            return e.end_object();
        case Tagging::External:
            break;
    }
    if (v.kind == VariantKind::Unit) return e.string(v.name);
    return e.begin_object() && e.key(v.name) && v.write(e, obj) && e.end_object();
}

std::string write_compact_erased(WriteFn w, const void* obj) {
    json::ChunkBuffer sink;
    json::TextWriter<json::ChunkBuffer> tw(sink);
    w(tw, obj);
    return sink.str();
}

std::string write_pretty_erased(WriteFn w, const void* obj) {
    std::string out;
    json::ByteBuffer sink(out);
    json::TextWriter<json::ByteBuffer, true> tw(sink);
    w(tw, obj);
    return out;
}

json::Value write_value_erased(WriteFn w, const void* obj) {
    json::ValueBuilder b;
    w(b, obj);
    return b.take();
}

std::expected<std::uint64_t, Error> count_project_erased(WriteFn w, const void* obj) {
    json::ProjectSizeCounter sink;
    json::TextWriter<json::ProjectSizeCounter> tw(sink);
    if (!w(tw, obj)) return std::unexpected(sink.error);
    return sink.count();
}

std::expected<void, Error> write_sized_erased(WriteFn w, const void* obj, char* buffer, std::size_t size) {
    json::project::SizedBufferWriter sink(buffer, size);
    json::TextWriter<json::project::SizedBufferWriter> tw(sink);
    if (!w(tw, obj) || !sink.finish()) return std::unexpected(sink.error);
    return {};
}

std::expected<std::uint64_t, Error> count_idml_erased(WriteFn w, const void* obj) {
    json::idml::ByteCounter sink;
    json::TextWriter<json::idml::ByteCounter> tw(sink);
    if (!w(tw, obj)) return std::unexpected(sink.error);
    return sink.count();
}

std::expected<std::string, Error> write_library_erased(WriteFn w, const void* obj) {
    json::LibraryBuffer sink;
    json::TextWriter<json::LibraryBuffer> tw(sink);
    if (!w(tw, obj)) return std::unexpected(sink.error);
    return sink.take();
}

std::expected<void, Error> write_fd_erased(WriteFn w, const void* obj, int fd) {
    json::FileSink sink(fd);
    json::TextWriter<json::FileSink> tw(sink);
    if (!w(tw, obj) || !sink.flush()) return std::unexpected(sink.error);
    return {};
}

}  // namespace tsr::schema
