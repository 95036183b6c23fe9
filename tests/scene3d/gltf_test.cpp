#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "json/text_reader.h"
#include "scene3d/import.h"
#include "scene3d/model/gltf/gltf.h"
#include "scene3d/model/gltf/internal.h"

namespace tsr {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_f32(Bytes& b, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
void put_u16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Three positions (36 bytes) then three u16 indices (6 bytes, padded to 8).
Bytes triangle_buffer() {
    Bytes b;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) put_f32(b, f);
    for (std::uint16_t i : {0, 1, 2}) put_u16(b, i);
    put_u16(b, 0);
    return b;
}

const char* kViews = R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
             {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}])";

std::string triangle_json(const std::string& buffer, const std::string& extra = "",
                          const std::string& primitive_extra = "") {
    return std::string(R"({"asset":{"version":"2.0"},"buffers":[)") + buffer + "]," + kViews +
           R"(,"meshes":[{"name":"tri","primitives":[{"attributes":{"POSITION":0},"indices":1)" + primitive_extra +
           R"(}]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0)" + extra + "}";
}

std::string data_buffer(const Bytes& b) {
    return R"({"byteLength":)" + std::to_string(b.size()) + R"(,"uri":"data:application/octet-stream;base64,)" +
           base64::encode(b) + "\"}";
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

std::expected<Model, ModelImportError> read(const std::string& json, gltf::Resolver resolver = nullptr) {
    return gltf::read_gltf(text(json), resolver);
}

std::string error_of(const std::string& json) {
    auto m = read(json);
    return m ? std::string("ok") : m.error().display();
}

Bytes glb(const std::string& json, const Bytes& bin, bool bin_first = false) {
    std::string j = json;
    while (j.size() % 4) j.push_back(' ');
    Bytes b = bin;
    while (b.size() % 4) b.push_back(0);
    Bytes json_chunk, bin_chunk;
    put_u32(json_chunk, static_cast<std::uint32_t>(j.size()));
    put_u32(json_chunk, 0x4E4F534A);
    json_chunk.insert(json_chunk.end(), j.begin(), j.end());
    put_u32(bin_chunk, static_cast<std::uint32_t>(b.size()));
    put_u32(bin_chunk, 0x004E4942);
    bin_chunk.insert(bin_chunk.end(), b.begin(), b.end());
    Bytes out{'g', 'l', 'T', 'F'};
    put_u32(out, 2);
    put_u32(out, static_cast<std::uint32_t>(12 + json_chunk.size() + bin_chunk.size()));
    const Bytes& first = bin_first ? bin_chunk : json_chunk;
    const Bytes& second = bin_first ? json_chunk : bin_chunk;
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

TEST(Gltf, TriangleFromDataUri) {
    auto m = read(triangle_json(data_buffer(triangle_buffer())));
    ASSERT_TRUE(m) << m.error().display();
    ASSERT_EQ(m->meshes.size(), 1u);
    EXPECT_EQ(m->meshes[0].name, "tri");
    const Primitive& p = m->meshes[0].primitives[0];
    // No normals in the file: flat shading, one vertex per corner.
    EXPECT_EQ(p.positions.size(), 3u);
    EXPECT_EQ(p.positions[1], (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(p.normals[0], (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(m->roots, std::vector<std::uint64_t>{0});
}

TEST(Gltf, GlbContainer) {
    const std::string json = triangle_json(R"({"byteLength":42})");
    for (bool bin_first : {false, true}) {
        auto m = gltf::read_gltf(glb(json, triangle_buffer(), bin_first), nullptr);
        ASSERT_TRUE(m) << m.error().display();
        EXPECT_EQ(m->meshes[0].primitives[0].positions[2], (std::array<float, 3>{0, 1, 0}));
    }
    // Through the import entry: a GLB named .bin is still glTF by its magic.
    auto via = scene3d::import_model("model.bin", glb(json, triangle_buffer()), nullptr);
    EXPECT_TRUE(via) << via.error().display();

    struct {
        Bytes bytes;
        const char* message;
    } cases[] = {
        {Bytes{'g', 'l', 'T', 'F', 2, 0}, "unsupported: GLB version 0"},
        {[] { Bytes b{'g', 'l', 'T', 'F'}; put_u32(b, 2); put_u32(b, 12); return b; }(), "GLB without a JSON chunk"},
        {[] { Bytes b{'g', 'l', 'T', 'F'}; put_u32(b, 2); put_u32(b, 16); put_u32(b, 0); return b; }(),
         "GLB truncated chunk header"},
        {[] { Bytes b{'g', 'l', 'T', 'F'}; put_u32(b, 2); put_u32(b, 13); b.push_back(0); return b; }(),
         "GLB truncated chunk header"},
        {[] { Bytes b{'g', 'l', 'T', 'F'}; put_u32(b, 2); put_u32(b, 11); return b; }(),
         "GLB declared length does not match file"},
        {[] {
             Bytes b{'g', 'l', 'T', 'F'};
             put_u32(b, 2);
             put_u32(b, 28);
             put_u32(b, 5);
             put_u32(b, 0x4E4F534A);
             for (int i = 0; i < 8; ++i) b.push_back(' ');
             return b;
         }(),
         "GLB chunk is not four-byte aligned"},
        {[] {
             Bytes b{'g', 'l', 'T', 'F'};
             put_u32(b, 2);
             put_u32(b, 24);
             put_u32(b, 8);
             put_u32(b, 0x4E4F534A);
             put_u32(b, 0);
             return b;
         }(),
         "GLB chunk runs past the end of the file"},
    };
    for (const auto& c : cases) {
        auto m = gltf::read_gltf(c.bytes, nullptr);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().display(), c.message);
    }
}

TEST(Gltf, DocumentChecks) {
    const std::string buf = data_buffer(triangle_buffer());
    auto replace = [](std::string s, const std::string& from, const std::string& to) {
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string ok = triangle_json(buf);
    struct {
        std::string json;
        const char* message;
    } cases[] = {
        {replace(ok, R"("version":"2.0")", R"("version":"2.0.1")"), "unsupported: glTF version `2.0.1` (2.0 required)"},
        {replace(ok, R"("asset":{"version":"2.0"},)", ""), "unsupported: glTF version `` (2.0 required)"},
        {triangle_json(buf, R"(,"materials":[{"extras":{"extensions":{"EXT_magic":{}}}}])"),
         "unsupported: glTF extension EXT_magic"},
        {triangle_json(buf, R"(,"extensionsRequired":["KHR_draco_mesh_compression"])"),
         "unsupported: required extension KHR_draco_mesh_compression"},
        {triangle_json(buf, R"(,"extensionsRequired":["KHR_materials_unlit"])"), "ok"},
        {replace(ok, R"("count":3,"type":"VEC3")", R"("count":0,"type":"VEC3")"), "accessor 0: count exceeds float budget"},
        {replace(ok, R"("count":3,"type":"VEC3")", R"("count":3.0,"type":"VEC3")"), "accessor 0: invalid count"},
        {replace(ok, R"("componentType":5126)", R"("componentType":5124)"), "accessor 0: invalid componentType"},
        {replace(ok, R"("componentType":5123,"count":3,"type":"SCALAR")",
                 R"("componentType":5123,"count":3,"type":"MAT4")"),
         "unsupported: accessor 1: packed integer matrix"},
        {replace(ok, R"("byteLength":36})", R"("byteLength":36,"byteStride":253})"),
         "bufferView 0: invalid buffer, length or stride"},
        {replace(ok, R"("byteLength":36})", R"("byteLength":36,"byteStride":12.5})"), "ok"},
        {replace(ok, R"({"POSITION":0})", R"({"POSITION":0,"COLOR_0":0})"), "unsupported: glTF vertex attribute COLOR_0"},
        {replace(ok, R"({"POSITION":0})", R"({"POSITION":0,"TEXCOORD_1":0})"),
         "unsupported: glTF vertex attribute TEXCOORD_1"},
        {replace(ok, R"("nodes":[{"mesh":0}])", R"("nodes":[{"mesh":0,"scale":[1,1]}])"),
         "node scale: incorrect numeric array"},
        {replace(ok, R"("scene":0)", R"("scene":1)"), "default scene index out of range"},
        {triangle_json(buf, "", R"(,"mode":1)"), "unsupported: glTF primitive mode 1; triangles required"},
        {triangle_json(buf, "", R"(,"targets":[])"), "unsupported: glTF morph targets"},
        {triangle_json(buf, "", R"(,"material":0)"), "primitive material index out of range"},
        {triangle_json(buf, R"(,"cameras":[{"type":"fisheye"}])"), "unknown glTF camera type"},
        {triangle_json(R"({"byteLength":44,"uri":"data:x"})"), "malformed data URI"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.json), c.message) << c.json;
    EXPECT_TRUE(error_of("{").starts_with("glTF JSON: ")) << error_of("{");
}

TEST(Gltf, UrisAndBuffers) {
    const Bytes b = triangle_buffer();
    std::map<std::string, Bytes> files{{"tri angle.bin", b}};
    std::vector<std::string> asked;
    auto resolver = [&](std::string_view p) -> std::optional<Bytes> {
        asked.emplace_back(p);
        const auto it = files.find(std::string(p));
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    auto m = read(triangle_json(R"({"byteLength":42,"uri":"tri%20angle.bin"})"), resolver);
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(asked.back(), "tri angle.bin");
    auto missing = read(triangle_json(R"({"byteLength":42,"uri":"gone%zz.bin"})"), resolver);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "missing resource `gone%zz.bin`");

    // Padding is optional; percent escapes stand for bytes.
    EXPECT_EQ(*gltf::load_uri("data:;base64,AQID", nullptr), (Bytes{1, 2, 3}));
    EXPECT_EQ(*gltf::load_uri("data:;base64,AQI=", nullptr), (Bytes{1, 2}));
    EXPECT_EQ(*gltf::load_uri("data:;base64,AQI", nullptr), (Bytes{1, 2}));
    EXPECT_EQ(*gltf::load_uri("data:;base64, AQ\nID ", nullptr), (Bytes{1, 2, 3}));
    EXPECT_EQ(gltf::load_uri("data:;base64,A", nullptr).error().display(), "bad base64 in data URI");
    EXPECT_EQ(*gltf::load_uri("data:text/plain,a%20b", nullptr), (Bytes{'a', ' ', 'b'}));
    EXPECT_EQ(gltf::load_uri("data:,a%2xb", nullptr).error().display(), "invalid percent escape in data URI");

    // A later buffer without uri is empty; claiming bytes it lacks fails.
    const std::string two = R"({"byteLength":42,"uri":"tri%20angle.bin"},{"byteLength":0})";
    EXPECT_TRUE(read(triangle_json(two), resolver));
    const std::string short_buffer = R"({"byteLength":42,"uri":"tri%20angle.bin"},{"byteLength":4})";
    EXPECT_EQ(read(triangle_json(short_buffer), resolver).error().display(),
              "buffer 1: missing bytes or byte budget exceeded");
    EXPECT_EQ(error_of(triangle_json(R"({"byteLength":42})")), "buffer 0 has no uri and the file has no BIN chunk");
}

TEST(GltfAccessors, DecodingRules) {
    Bytes buf;
    for (std::uint8_t v : {0x80, 0x7F, 0xFF, 0x00}) buf.push_back(v);                      // 0: bytes
    put_u16(buf, 65535);                                                                   // 4: u16
    put_u16(buf, 0);
    for (float f : {1.f, 2.f, 3.f, 99.f, 4.f, 5.f, 6.f, 99.f}) put_f32(buf, f);            // 8: strided VEC3
    for (float f : {-1.5f, 2.7f}) put_f32(buf, f);                                         // 40: floats
    auto root = json::parse(R"({
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":4},{"buffer":0,"byteOffset":4,"byteLength":4},
                     {"buffer":0,"byteOffset":8,"byteLength":32,"byteStride":16},
                     {"buffer":0,"byteOffset":8,"byteLength":32,"byteStride":8},
                     {"buffer":0,"byteOffset":40,"byteLength":8}],
      "accessors":[{"bufferView":0,"componentType":5120,"normalized":true,"count":4,"type":"SCALAR"},
                   {"bufferView":1,"componentType":5123,"normalized":true,"count":1,"type":"SCALAR"},
                   {"bufferView":2,"componentType":5126,"count":2,"type":"VEC3"},
                   {"bufferView":3,"componentType":5126,"count":2,"type":"VEC3"},
                   {"bufferView":4,"componentType":5126,"count":2,"type":"SCALAR"},
                   {"componentType":5126,"count":4,"type":"VEC3"},
                   {"bufferView":0,"componentType":5120,"count":4,"type":"SCALAR"},
                   {"bufferView":4,"componentType":5126,"count":3,"type":"SCALAR"}]})");
    ASSERT_TRUE(root);
    std::vector<Bytes> buffers{buf};
    const gltf::AccessorContext ctx{*root, buffers};
    EXPECT_EQ(gltf::read_float_accessor(ctx, 0)->values, (std::vector<float>{-1, 1, -1.0f / 127, 0}));
    EXPECT_EQ(gltf::read_float_accessor(ctx, 1)->values, std::vector<float>{1});
    EXPECT_EQ(gltf::read_float_accessor(ctx, 2)->values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(gltf::read_float_accessor(ctx, 3).error().display(), "accessor stride is shorter than one element");
    EXPECT_EQ(gltf::read_index_accessor(ctx, 4).value(), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(gltf::read_float_accessor(ctx, 5)->values, std::vector<float>(12, 0));
    EXPECT_EQ(gltf::read_index_accessor(ctx, 6).value(), (std::vector<std::uint32_t>{128, 127, 255, 0}));
    EXPECT_EQ(gltf::read_float_accessor(ctx, 7).error().display(), "accessor reads past its buffer view");
    EXPECT_EQ(gltf::read_float_accessor(ctx, 8).error().display(), "no accessor 8");
}

TEST(GltfPrimitives, StripsFansAndCounts) {
    Bytes buf;
    for (int i = 0; i < 6; ++i)
        for (float f : {static_cast<float>(i), static_cast<float>(i % 2), 0.f}) put_f32(buf, f);
    for (std::uint16_t i : {0, 1, 2, 3, 4, 5, 0, 0}) put_u16(buf, i);
    auto root = json::parse(R"({
      "bufferViews":[{"buffer":0,"byteLength":72},{"buffer":0,"byteOffset":72,"byteLength":16}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":6,"type":"VEC3"},
                   {"bufferView":1,"componentType":5123,"count":4,"type":"SCALAR"},
                   {"bufferView":1,"componentType":5123,"count":7,"type":"SCALAR"}]})");
    ASSERT_TRUE(root);
    std::vector<Bytes> buffers{buf};
    const gltf::AccessorContext ctx{*root, buffers};
    auto prim = [&](const std::string& s) { return gltf::read_primitive(*json::parse(s), ctx, {}); };
    auto plain = prim(R"({"attributes":{"POSITION":0}})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->positions.size(), 6u);  // flattened (0,1,2) and (3,4,5)
    EXPECT_EQ(plain->positions[3], (std::array<float, 3>{3, 1, 0}));
    // Positions keep their order once flattened, so corners show the strip and fan triangles.
    auto strip = prim(R"({"attributes":{"POSITION":0},"indices":1,"mode":5})");
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->positions.size(), 6u);
    EXPECT_EQ(strip->positions[3][0], 2);  // (2, 1, 3)
    EXPECT_EQ(strip->positions[4][0], 1);
    auto fan = prim(R"({"attributes":{"POSITION":0},"indices":1,"mode":6})");
    ASSERT_TRUE(fan);
    EXPECT_EQ(fan->positions[3][0], 0);  // (0, 2, 3)
    EXPECT_EQ(fan->positions[4][0], 2);
    EXPECT_EQ(prim(R"({"attributes":{"POSITION":0},"indices":2})").error().display(),
              "triangle index count is not divisible by three");
    EXPECT_EQ(prim(R"({"attributes":{"POSITION":0},"indices":2,"mode":5})")->positions.size(), 15u);
    EXPECT_EQ(prim(R"({"attributes":{"POSITION":0},"mode":"lines"})")->positions.size(), 6u);
    EXPECT_EQ(prim(R"({"indices":1})").error().display(), "primitive without attributes");
    EXPECT_EQ(prim(R"({"attributes":{}})").error().display(), "primitive without POSITION");
}

TEST(GltfObjects, NodesMaterialsCamerasLights) {
    const std::string extra = R"(,
      "materials":[{"name":"m","pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5],"metallicFactor":0},
                    "emissiveFactor":[1,0.5,0],"alphaMode":"MASK","doubleSided":true,
                    "extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":4},"KHR_materials_unlit":{}}},
                   {}],
      "cameras":[{"type":"perspective","perspective":{}},{"type":"orthographic","name":""}],
      "extensions":{"KHR_lights_punctual":{"lights":[{"type":"spot"},{"type":"area","color":[1,0.5]}]}})";
    std::string json = triangle_json(data_buffer(triangle_buffer()), extra);
    json = replaced(json, R"("nodes":[{"mesh":0}])", R"("nodes":[{"mesh":0,"children":[1]},{"matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1],"camera":1,
                   "extensions":{"KHR_lights_punctual":{"light":0}}}])");
    auto m = read(json);
    ASSERT_TRUE(m) << m.error().display();
    const Material& a = m->materials[0];
    EXPECT_EQ(a.base_color, (std::array<float, 4>{0.5f, 0.5f, 1, 1}));
    EXPECT_EQ(a.metallic, 0);
    EXPECT_EQ(a.emissive, (std::array<float, 3>{4, 2, 0}));
    EXPECT_EQ(a.alpha_mode, AlphaMode::Mask);
    EXPECT_TRUE(a.double_sided && a.unlit);
    const Material& b = m->materials[1];
    EXPECT_EQ(b.base_color, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(b.metallic, 1);
    EXPECT_EQ(b.roughness, 1);
    EXPECT_FALSE(b.double_sided || b.unlit);
    EXPECT_EQ(b.alpha_cutoff, 0.5f);

    ASSERT_EQ(m->cameras.size(), 2u);
    EXPECT_EQ(m->cameras[0].name, "Camera 1");
    const auto& persp = std::get<camera_projection::Perspective>(m->cameras[0].projection.v);
    EXPECT_EQ(persp.yfov, 0.8);
    EXPECT_EQ(persp.znear, 0.01);
    EXPECT_FALSE(persp.aspect || persp.zfar);
    EXPECT_EQ(m->cameras[1].name, "Camera 2");
    EXPECT_TRUE(std::holds_alternative<camera_projection::Perspective>(m->cameras[1].projection.v));

    ASSERT_EQ(m->lights.size(), 2u);
    const auto& spot = std::get<model_light_kind::Spot>(m->lights[0].kind.v);
    EXPECT_EQ(spot.inner, 0);
    EXPECT_EQ(spot.outer, 0.7853981633974483);
    EXPECT_EQ(m->lights[1].name, "Light 2");
    EXPECT_TRUE(std::holds_alternative<model_light_kind::Point>(m->lights[1].kind.v));
    EXPECT_EQ(m->lights[1].color, (std::array<double, 3>{1, 0.5, 1}));

    // The column-major matrix lands with its translation in the last column.
    ASSERT_TRUE(m->nodes[1].matrix);
    EXPECT_EQ((*m->nodes[1].matrix)[0][3], 5);
    EXPECT_EQ((*m->nodes[1].matrix)[2][3], 7);
    EXPECT_EQ(m->nodes[1].light, 0u);
}

TEST(GltfObjects, RootsWithoutScenes) {
    std::string json = triangle_json(data_buffer(triangle_buffer()));
    json = replaced(json, R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0)", R"("nodes":[{"mesh":0,"children":[1]},{},{}],"scenes":[])");
    auto m = read(json);
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(m->roots, (std::vector<std::uint64_t>{0, 2}));
}

TEST(GltfObjects, SkinsAndAnimations) {
    Bytes buf = triangle_buffer();  // 42 bytes + 2 padding = 44
    for (float t : {0.f, 1.f}) put_f32(buf, t);                      // 44: times
    for (float v : {0.f, 0.f, 0.f, 10.f, 0.f, 0.f}) put_f32(buf, v);  // 52: translations
    const std::string extra = R"(,
      "skins":[{"joints":[0,0,0]}],
      "animations":[{"name":"move","samplers":[{"input":2,"output":3}],
                     "channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}]}])";
    std::string json = triangle_json(data_buffer(buf), extra);
    json = replaced(json, R"({"buffer":0,"byteOffset":36,"byteLength":6}])", R"({"buffer":0,"byteOffset":36,"byteLength":6},{"buffer":0,"byteOffset":44,"byteLength":8},
                   {"buffer":0,"byteOffset":52,"byteLength":24}])");
    json = replaced(json, R"("count":3,"type":"SCALAR"}])", R"("count":3,"type":"SCALAR"},{"bufferView":2,"componentType":5126,"count":2,"type":"SCALAR"},
                   {"bufferView":3,"componentType":5126,"count":2,"type":"VEC3"}])");
    auto m = read(json);
    ASSERT_TRUE(m) << m.error().display();
    ASSERT_EQ(m->skins.size(), 1u);
    EXPECT_EQ(m->skins[0].inverse_bind.size(), 3u);
    EXPECT_EQ(m->skins[0].inverse_bind[2][3][3], 1);
    ASSERT_EQ(m->animations.size(), 1u);
    EXPECT_EQ(m->animations[0].name, "move");
    const auto& ch = m->animations[0].channels[0];
    EXPECT_EQ(ch.interp, Interpolation::Linear);
    EXPECT_EQ(ch.times, (std::vector<float>{0, 1}));
    EXPECT_EQ(ch.values[3], 10);

    std::string weights = json;
    weights = replaced(weights, R"("path":"translation")", R"("path":"weights")");
    EXPECT_EQ(error_of(weights), "unsupported: glTF animation target Some(\"weights\")");
    std::string lower = json;
    lower = replaced(lower, R"("output":3})", R"("output":3,"interpolation":"linear"})");
    EXPECT_EQ(error_of(lower), "unknown glTF animation interpolation");
}

}  // namespace
}  // namespace tsr
