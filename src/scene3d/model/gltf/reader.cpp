#include <cstring>
#include <string>

#include "encoding/base64.h"
#include "json/text_reader.h"
#include "scene3d/model/gltf/gltf.h"
#include "scene3d/model/gltf/internal.h"
#include "scene3d/model/utf8.h"
#include "scene3d/model/validation.h"

namespace tsr::gltf {

namespace {

constexpr std::uint64_t kMaxSource = 67'108'864;
constexpr std::uint64_t kMaxEmbedded = 134'217'728;
constexpr std::size_t kMaxEntries = 65'536;
constexpr std::size_t kMaxResources = 256;
constexpr std::uint64_t kMaxGeometry = 2'000'000;
constexpr const char* kSupportedExtensions[] = {"KHR_materials_emissive_strength", "KHR_materials_unlit",
                                                "KHR_lights_punctual"};

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool supported_extension(std::string_view name) {
    for (const char* s : kSupportedExtensions)
        if (name == s) return true;
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}


// Visits every object of the tree; the first unsupported extension name fails.
std::expected<void, ModelImportError> check_extensions(const Value& v) {
    std::vector<const Value*> stack{&v};
    while (!stack.empty()) {
        const Value* cur = stack.back();
        stack.pop_back();
        if (cur->kind() == Value::Kind::Array) {
            const auto& a = cur->as_array();
            for (auto it = a.rbegin(); it != a.rend(); ++it) stack.push_back(&*it);
        } else if (cur->kind() == Value::Kind::Object) {
            const Value* ext = cur->find("extensions");
            if (ext && ext->kind() == Value::Kind::Object)
                for (const auto& [name, _] : ext->as_object())
                    if (!supported_extension(name)) return unsupported("glTF extension " + name);
            const auto& o = cur->as_object();
            for (auto it = o.rbegin(); it != o.rend(); ++it) stack.push_back(&it->second);
        }
    }
    return {};
}

std::size_t type_components(const std::string& t) {
    if (t == "SCALAR") return 1;
    if (t == "VEC2") return 2;
    if (t == "VEC3") return 3;
    if (t == "VEC4" || t == "MAT2") return 4;
    if (t == "MAT3") return 9;
    if (t == "MAT4") return 16;
    return 0;
}

std::expected<void, ModelImportError> check_accessors(const Value& root) {
    const auto& accessors = array_of(member(root, "accessors"));
    const std::size_t views = array_of(member(root, "bufferViews")).size();
    for (std::size_t i = 0; i < accessors.size(); ++i) {
        const Value& a = accessors[i];
        const std::string n = std::to_string(i);
        if (member(a, "sparse")) return unsupported("glTF accessor " + n + ": sparse substitution");
        const std::string* type = string_of(member(a, "type"));
        const std::size_t comps = type ? type_components(*type) : 0;
        if (comps == 0) return invalid("accessor " + n + ": invalid type");
        const auto count = unsigned_of(member(a, "count"));
        if (!count) return invalid("accessor " + n + ": invalid count");
        if (*count < 1 || *count > 16'000'000 / comps) return invalid("accessor " + n + ": count exceeds float budget");
        const auto ct = unsigned_of(member(a, "componentType"));
        if (!ct) return invalid("accessor componentType required");
        if (*ct < 5120 || *ct > 5126 || *ct == 5124) return invalid("accessor " + n + ": invalid componentType");
        if (type->rfind("MAT", 0) == 0 && *ct != 5126) return unsupported("accessor " + n + ": packed integer matrix");
        if (const auto view = unsigned_of(member(a, "bufferView")); view && *view >= views)
            return invalid("accessor " + n + ": bufferView out of range");
    }
    const std::size_t buffers = array_of(member(root, "buffers")).size();
    const auto& buffer_views = array_of(member(root, "bufferViews"));
    for (std::size_t i = 0; i < buffer_views.size(); ++i) {
        const Value& v = buffer_views[i];
        const auto buffer = unsigned_of(member(v, "buffer"));
        const auto length = unsigned_of(member(v, "byteLength"));
        const auto stride = unsigned_of(member(v, "byteStride"));
        if (!buffer || *buffer >= buffers || !length || *length > kMaxEmbedded || (stride && (*stride < 1 || *stride > 252)))
            return invalid("bufferView " + std::to_string(i) + ": invalid buffer, length or stride");
    }
    return {};
}

struct AttributeRule {
    const char* name;
    const char* type;
    bool integer;
};
constexpr AttributeRule kAttributes[] = {{"POSITION", "VEC3", false}, {"NORMAL", "VEC3", false},
                                         {"TANGENT", "VEC4", false},  {"TEXCOORD_0", "VEC2", false},
                                         {"JOINTS_0", "VEC4", true},  {"WEIGHTS_0", "VEC4", false}};

std::expected<void, ModelImportError> check_meshes(const Value& root) {
    std::uint64_t primitives = 0;
    const auto& accessors = array_of(member(root, "accessors"));
    for (const Value& mesh : array_of(member(root, "meshes"))) {
        if (member(mesh, "weights")) return unsupported("glTF morph weights");
        const auto& prims = array_of(member(mesh, "primitives"));
        primitives += prims.size();
        if (primitives > kMaxEntries) return invalid("glTF primitive count exceeds import limit");
        for (const Value& p : prims) {
            if (member(p, "targets")) return unsupported("glTF morph targets");
            const Value* attributes = member(p, "attributes");
            if (attributes && attributes->kind() == Value::Kind::Object) {
                for (const auto& [name, value] : attributes->as_object()) {
                    const auto index = unsigned_of(&value);
                    if (!index) return invalid("attribute index must be unsigned");
                    const AttributeRule* rule = nullptr;
                    for (const auto& r : kAttributes)
                        if (name == r.name) rule = &r;
                    if (!rule) return unsupported("glTF vertex attribute " + name);
                    if (auto ok = check_attribute_accessor(root, *index, rule->type, rule->integer); !ok) return ok;
                    if (name == "JOINTS_0" && unsigned_of(member(accessors[*index], "componentType")) == 5125u)
                        return invalid("JOINTS_0 requires unsigned bytes or shorts");
                }
            }
            if (const auto indices = unsigned_of(member(p, "indices")))
                if (auto ok = check_attribute_accessor(root, *indices, "SCALAR", true); !ok) return ok;
        }
    }
    return {};
}

std::expected<void, ModelImportError> check_nodes_and_scenes(const Value& root) {
    for (const Value& node : array_of(member(root, "nodes"))) {
        if (member(node, "weights")) return unsupported("glTF node morph weights");
        const std::pair<const char*, std::size_t> shapes[] = {{"translation", 3}, {"rotation", 4}, {"scale", 3}, {"matrix", 16}};
        for (const auto& [name, size] : shapes) {
            const Value* v = member(node, name);
            if (!v) continue;
            bool ok = v->kind() == Value::Kind::Array && v->as_array().size() == size;
            if (ok)
                for (const Value& e : v->as_array()) ok = ok && number_of(&e).has_value();
            if (!ok) return invalid(std::string("node ") + name + ": incorrect numeric array");
        }
        for (const Value& c : array_of(member(node, "children")))
            if (!unsigned_of(&c)) return invalid("node children must be unsigned indices");
    }
    const auto& scenes = array_of(member(root, "scenes"));
    if (!scenes.empty() && unsigned_of(member(root, "scene")).value_or(0) >= scenes.size())
        return invalid("default scene index out of range");
    for (const Value& s : scenes)
        for (const Value& n : array_of(member(s, "nodes")))
            if (!unsigned_of(&n)) return invalid("scene roots must be unsigned indices");
    return {};
}

std::expected<void, ModelImportError> first_pass(const Value& root) {
    const std::string* version = string_of(member(member(root, "asset"), "version"));
    if (!version || *version != "2.0")
        return unsupported("glTF version `" + (version ? *version : std::string()) + "` (2.0 required)");
    for (const char* name : {"accessors", "bufferViews", "meshes", "nodes", "materials", "skins", "animations",
                             "cameras", "scenes"})
        if (array_of(member(root, name)).size() > kMaxEntries)
            return invalid(std::string("glTF ") + name + " count exceeds import limit");
    for (const char* name : {"buffers", "images", "textures", "samplers"})
        if (array_of(member(root, name)).size() > kMaxResources)
            return invalid(std::string("glTF ") + name + " count exceeds resource limit");
    for (auto step : {check_extensions, check_accessors, check_meshes, check_textures_and_materials,
                      check_nodes_and_scenes, check_skins_animations_cameras})
        if (auto ok = step(root); !ok) return ok;
    for (const Value& r : array_of(member(root, "extensionsRequired"))) {
        const std::string* s = string_of(&r);
        if (!s || !supported_extension(*s)) return unsupported("required extension " + (s ? *s : std::string()));
    }
    return {};
}

template <std::size_t N>
std::array<double, N> read_vector(const Value* v, std::array<double, N> fallback) {
    const auto& a = array_of(v);
    for (std::size_t i = 0; i < a.size() && i < N; ++i)
        if (auto x = number_of(&a[i])) fallback[i] = *x;
    return fallback;
}

ModelNode read_node(const Value& v) {
    ModelNode n;
    if (const std::string* name = string_of(member(v, "name"))) n.name = *name;
    const auto& m = array_of(member(v, "matrix"));
    if (m.size() == 16) {
        Matrix4 mat{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) mat[r][c] = number_of(&m[c * 4 + r]).value_or(0);
        n.matrix = mat;
    }
    n.translation = read_vector<3>(member(v, "translation"), {0, 0, 0});
    n.rotation = read_vector<4>(member(v, "rotation"), {0, 0, 0, 1});
    n.scale = read_vector<3>(member(v, "scale"), {1, 1, 1});
    n.mesh = unsigned_of(member(v, "mesh"));
    n.skin = unsigned_of(member(v, "skin"));
    n.camera = unsigned_of(member(v, "camera"));
    n.light = unsigned_of(member(member(member(v, "extensions"), "KHR_lights_punctual"), "light"));
    for (const Value& c : array_of(member(v, "children")))
        if (auto i = unsigned_of(&c)) n.children.push_back(*i);
    return n;
}

}  // namespace

std::expected<void, ModelImportError> check_attribute_accessor(const Value& root, std::uint64_t index,
                                                               std::string_view type, bool integer) {
    const auto& accessors = array_of(member(root, "accessors"));
    if (index >= accessors.size()) return invalid("attribute accessor index out of range");
    const std::string* t = string_of(member(accessors[index], "type"));
    bool ok = t && *t == type;
    if (ok && integer) {
        const auto ct = unsigned_of(member(accessors[index], "componentType"));
        ok = ct && (*ct == 5121 || *ct == 5123 || *ct == 5125);
    }
    if (!ok) return invalid("accessor " + std::to_string(index) + ": unexpected attribute type");
    return {};
}

std::expected<GlbChunks, ModelImportError> read_glb_container(std::span<const std::uint8_t> bytes) {
    const std::uint32_t version = bytes.size() >= 8 ? le32(bytes.data() + 4) : 0;
    if (version != 2) return unsupported("GLB version " + std::to_string(version));
    if (bytes.size() <= 11 || le32(bytes.data() + 8) != bytes.size())
        return invalid("GLB declared length does not match file");
    const std::uint64_t length = bytes.size();
    GlbChunks out;
    bool have_json = false;
    std::uint64_t header = 12;
    if (length == 12) return invalid("GLB without a JSON chunk");
    while (true) {
        if (header + 8 > length) return invalid("GLB truncated chunk header");
        const std::uint64_t chunk_length = le32(bytes.data() + header);
        const std::uint32_t type = le32(bytes.data() + header + 4);
        const std::uint64_t data = header + 8;
        if (data + chunk_length > length) return invalid("GLB chunk runs past the end of the file");
        if (chunk_length % 4 != 0) return invalid("GLB chunk is not four-byte aligned");
        const auto payload = bytes.subspan(data, chunk_length);
        if (type == 0x4E4F534Au && !have_json) {  // "JSON"
            out.json = payload;
            have_json = true;
        } else if (type == 0x004E4942u && !out.bin) {  // "BIN\0"
            out.bin = payload;
        }
        const std::uint64_t end = data + chunk_length;
        if (end == length) {
            if (!have_json) return invalid("GLB without a JSON chunk");
            return out;
        }
        header = end;
    }
}

std::expected<std::vector<std::uint8_t>, ModelImportError> load_uri(std::string_view uri, const Resolver& resolver) {
    if (uri.size() > kMaxSource) return invalid("data URI exceeds source byte limit");
    if (uri.starts_with("data:")) {
        const std::size_t comma = uri.find(',');
        if (comma == std::string_view::npos) return invalid("malformed data URI");
        const std::string_view header = uri.substr(5, comma - 5);
        const std::string_view payload = uri.substr(comma + 1);
        if (header.ends_with(";base64")) {
            std::string clean;
            clean.reserve(payload.size());
            for (char c : payload)
                if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') clean.push_back(c);
            if (auto d = base64::decode(clean)) return std::move(*d);
            if (clean.size() % 4 != 0) {
                std::string padded = clean;
                while (padded.size() % 4 != 0) padded.push_back('=');
                if (clean.find('=') == std::string::npos)
                    if (auto d = base64::decode(padded)) return std::move(*d);
            }
            return invalid("bad base64 in data URI");
        }
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < payload.size(); ++i) {
            if (payload[i] != '%') {
                out.push_back(static_cast<std::uint8_t>(payload[i]));
                continue;
            }
            const int hi = i + 1 < payload.size() ? hex_digit(payload[i + 1]) : -1;
            const int lo = i + 2 < payload.size() ? hex_digit(payload[i + 2]) : -1;
            if (hi < 0 || lo < 0) return invalid("invalid percent escape in data URI");
            out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            i += 2;
        }
        return out;
    }
    std::string decoded;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            const int hi = hex_digit(uri[i + 1]), lo = hex_digit(uri[i + 2]);
            if (hi >= 0 && lo >= 0) {
                decoded.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        decoded.push_back(uri[i]);
    }
    const std::string path = scene3d::lossy_utf8(decoded);
    auto bytes = resolver ? resolver(path) : std::nullopt;
    if (!bytes) return std::unexpected(ModelImportError::missing_resource(path));
    return std::move(*bytes);
}

std::expected<Model, ModelImportError> read_gltf(std::span<const std::uint8_t> bytes, const Resolver& resolver) {
    if (bytes.size() > kMaxSource) return invalid("model source exceeds 64 MiB import limit");
    std::span<const std::uint8_t> json_bytes = bytes;
    std::optional<std::span<const std::uint8_t>> bin;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
        auto chunks = read_glb_container(bytes);
        if (!chunks) return std::unexpected(chunks.error());
        json_bytes = chunks->json;
        bin = chunks->bin;
    }
    auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(json_bytes.data()), json_bytes.size()));
    if (!parsed) return invalid("glTF JSON: " + parsed.error());
    const Value& root = *parsed;
    if (auto ok = first_pass(root); !ok) return std::unexpected(ok.error());

    // Buffers.
    std::vector<std::vector<std::uint8_t>> buffers;
    std::uint64_t embedded = 0;
    const auto& buffer_list = array_of(member(root, "buffers"));
    for (std::size_t i = 0; i < buffer_list.size(); ++i) {
        const Value& b = buffer_list[i];
        std::vector<std::uint8_t> data;
        if (const std::string* uri = string_of(member(b, "uri"))) {
            auto loaded = load_uri(*uri, resolver);
            if (!loaded) return std::unexpected(loaded.error());
            data = std::move(*loaded);
        } else if (i == 0) {
            if (!bin) return invalid("buffer 0 has no uri and the file has no BIN chunk");
            data.assign(bin->begin(), bin->end());
        }
        const std::string bad = "buffer " + std::to_string(i) + ": missing bytes or byte budget exceeded";
        if (data.size() > kMaxSource) return invalid(bad);
        const auto length = unsigned_of(member(b, "byteLength"));
        if (!length || *length > data.size()) return invalid(bad);
        if (embedded + data.size() > kMaxEmbedded) return invalid("embedded buffer budget exceeded");
        data.resize(*length);
        embedded += data.size();
        buffers.push_back(std::move(data));
    }
    const AccessorContext ctx{root, buffers};

    auto tm = read_textures_and_materials(root, buffers, [&](std::string_view uri) { return load_uri(uri, resolver); });
    if (!tm) return std::unexpected(tm.error());
    Model model;
    model.textures = std::move(tm->textures);
    model.materials = std::move(tm->materials);

    std::uint64_t vertices = 0, triangles = 0;
    for (const Value& m : array_of(member(root, "meshes"))) {
        Mesh mesh;
        if (const std::string* name = string_of(member(m, "name"))) mesh.name = *name;
        for (const Value& p : array_of(member(m, "primitives"))) {
            auto prim = read_primitive(p, ctx, model.materials);
            if (!prim) return std::unexpected(prim.error());
            vertices += prim->positions.size();
            triangles += prim->indices.size() / 3;
            if (vertices > kMaxGeometry || triangles > kMaxGeometry) return invalid("glTF geometry budget exceeded");
            mesh.primitives.push_back(std::move(*prim));
        }
        model.meshes.push_back(std::move(mesh));
    }
    for (const Value& n : array_of(member(root, "nodes"))) model.nodes.push_back(read_node(n));

    const auto& scenes = array_of(member(root, "scenes"));
    const std::uint64_t s = unsigned_of(member(root, "scene")).value_or(0);
    if (s < scenes.size()) {
        for (const Value& n : array_of(member(scenes[s], "nodes"))) model.roots.push_back(*unsigned_of(&n));
    } else {
        std::vector<bool> child(model.nodes.size(), false);
        for (const ModelNode& n : model.nodes)
            for (std::uint64_t c : n.children)
                if (c < child.size()) child[c] = true;
        for (std::size_t i = 0; i < child.size(); ++i)
            if (!child[i]) model.roots.push_back(i);
    }

    auto sa = read_skins_and_animations(ctx);
    if (!sa) return std::unexpected(sa.error());
    model.skins = std::move(sa->first);
    model.animations = std::move(sa->second);
    model.cameras = read_cameras(member(root, "cameras"));
    model.lights = read_lights(member(member(root, "extensions"), "KHR_lights_punctual"));
    if (auto ok = validation::validate_model(model); !ok) return std::unexpected(ok.error());
    return model;
}

}  // namespace tsr::gltf
