#include "document/cell.h"

#include "document/feature_scan.h"
#include "document/records_schema.h"

namespace tsr {

using namespace schema;

namespace cell {
const RecordDesc& describe(tag<Pixels>) {
    static const Record r{"Cell::Pixels", RecordOptions{.refuse_unknown = true}, field<&Pixels::w>("w"),
                          field<&Pixels::h>("h"), field<&Pixels::data>("data"),
                          field<&Pixels::native, dflt | omit_none>("native")};
    return r.desc;
}
}  // namespace cell

const EnumDesc& describe_variant(tag<Cell>) {
    static const EnumDesc& d = [] -> const EnumDesc& {
        static VariantEnum<Cell::Variant> e("Cell", {"Object", "List", "Variant", "Pixels", "Value"});
        e.desc.names_only = true;
        return e.desc;
    }();
    return d;
}

namespace collaboration {
namespace {

constexpr std::uint64_t kMaxSourceBytes = 536'870'912;
constexpr std::uint64_t kMaxCompositions = 128;
constexpr std::uint64_t kMaxDepth = 8;


// Writes into an element of a sources list, or deeper.
bool below_sources(std::string_view path) { return path.find("/sources/") != std::string_view::npos; }

void note(ChangeCheck& change, std::string text) {
    if (!change.problem) change.problem = std::move(text);
}

void check_sources(const std::vector<SourceAttachment>& sources, ChangeCheck& change) {
    std::uint64_t total = 0;
    std::vector<std::string_view> ids;
    for (const SourceAttachment& s : sources) {
        if (auto ok = s.verify(); !ok) return note(change, ok.error());
        total += s.data->size();
        if (total > kMaxSourceBytes) return note(change, "Retained sources exceed 512 MiB");
        for (const std::string_view id : ids)
            if (id == s.id) return note(change, "Duplicate retained source UUID");
        ids.push_back(s.id);
    }
}

std::string escape_token(std::string_view key) {
    std::string out;
    for (const char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

// An inner write is an object of exactly a string `path` and a `value`.
const json::Value* inner_write(const json::Value& v, std::string_view& path) {
    const auto& o = v.as_object();
    if (o.size() != 2) return nullptr;
    const json::Value* p = v.find("path");
    const json::Value* value = v.find("value");
    if (!p || !value || p->kind() != json::Value::Kind::String) return nullptr;
    path = p->as_string();
    return value;
}

}  // namespace

std::expected<void, std::string> validate_value_tree(std::string_view path, const json::Value& value,
                                                     std::uint64_t depth, ChangeCheck& change) {
    if (depth >= kMaxDepth + 1) return std::unexpected(std::string(kCompositionDepth));
    const json::Value* v = &value;
    while (v->kind() == json::Value::Kind::Object && v->as_object().size() == 1 && v->find("Value"))
        v = v->find("Value");

    const bool sources = path.ends_with("/sources");
    if (sources || below_sources(path)) {
        if (change.problem) return {};
        if (sources) {
            auto list = from_value<std::vector<SourceAttachment>>(*v);
            if (!list) note(change, "Invalid retained source archive: " + list.error());
            else check_sources(*list, change);
        } else {
            // One record written into the list is checked as a list of that record; a write
            // into a record's fields could bypass the digest check, so it is refused.
            const std::string_view tail = path.substr(path.rfind("/sources/") + 9);
            if (tail.find('/') != std::string_view::npos)
                note(change, "Invalid retained source archive: a retained source is written whole");
            else {
                auto one = from_value<SourceAttachment>(*v);
                if (!one) note(change, "Invalid retained source archive: " + one.error());
                else check_sources({std::move(*one)}, change);
            }
        }
        return {};
    }
    if (v->kind() == json::Value::Kind::Object && !change.problem) {
        if (const json::Value* px = v->find("Pixels")) {
            const bool fields = px->kind() == json::Value::Kind::Object;
            auto dim = [&](const char* key) -> std::uint32_t {
                const json::Value* d = fields ? px->find(key) : nullptr;
                return d && d->kind() == json::Value::Kind::PosInt && d->as_u64() <= UINT32_MAX
                           ? static_cast<std::uint32_t>(d->as_u64())
                           : 0;
            };
            if (change.hooks.pixel_payload)
                if (auto err = change.hooks.pixel_payload(dim("w"), dim("h"), fields ? px->find("native") : nullptr))
                    note(change, std::move(*err));
        }
    }

    if (v->kind() == json::Value::Kind::Array) {
        const bool comps = path.ends_with("/motion/compositions");
        if (comps) {
            const std::uint64_t n = v->as_array().size();
            change.compositions = change.compositions > UINT64_MAX - n ? UINT64_MAX : change.compositions + n;
            if (change.compositions > kMaxCompositions) return std::unexpected(std::string(kCompositionLimit));
        }
        std::size_t i = 0;
        for (const json::Value& e : v->as_array()) {
            const std::string child = std::string(path) + "/" + std::to_string(i++);
            if (auto r = validate_value_tree(child, e, depth + (comps ? 1 : 0), change); !r) return r;
        }
        return {};
    }
    if (v->kind() == json::Value::Kind::Object) {
        std::string_view inner_path;
        if (const json::Value* inner = inner_write(*v, inner_path)) return check_cell_value(inner_path, *inner, depth, change);
        for (const auto& [key, entry] : v->as_object()) {
            if (!key.empty() && key.front() == '/') {
                if (auto r = check_cell_value(key, entry, depth, change); !r) return r;
                continue;
            }
            const std::string child = std::string(path) + "/" + escape_token(key);
            if (auto r = validate_value_tree(child, entry, depth, change); !r) return r;
        }
    }
    return {};
}

std::expected<void, std::string> check_cell_value(std::string_view path, const json::Value& value,
                                                  std::uint64_t depth, ChangeCheck& change) {
    if (value.kind() == json::Value::Kind::String) {
        if (value.as_string() == "List") return validate_value_tree(path, json::Value::array(), depth, change);
        if (value.as_string() == "Object") return validate_value_tree(path, json::Value::object(), depth, change);
    }
    if (value.kind() == json::Value::Kind::Object && value.as_object().size() == 1)
        if (const json::Value* inner = value.find("Variant")) return validate_value_tree(path, *inner, depth, change);
    return validate_value_tree(path, value, depth, change);
}

}  // namespace collaboration
}  // namespace tsr
