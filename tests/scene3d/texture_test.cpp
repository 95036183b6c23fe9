#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "encoding/base64.h"
#include "scene3d/model/gltf/gltf.h"
#include "scene3d/model/texture.h"

namespace tsr {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_be32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
    put_be32(png, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put_be32(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// An RGBA PNG; `rows` are the raw pixel rows (filter bytes added here). A header size larger
// than the rows describe makes a file whose pixels never arrive.
Bytes png(std::uint32_t w, std::uint32_t h, const std::vector<Bytes>& rows) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    for (std::uint8_t v : {8, 6, 0, 0, 0}) ihdr.push_back(v);
    chunk(out, "IHDR", ihdr);
    Bytes raw;
    for (const Bytes& r : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), r.begin(), r.end());
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(size);
    compress(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(size);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

TEST(TextureDecoding, PngTexels) {
    const Bytes file = png(2, 1, {{255, 0, 0, 255, 0, 128, 255, 0}});
    auto t = scene3d::decode_texture(file);
    ASSERT_TRUE(t) << t.error().display();
    EXPECT_EQ(t->width, 2u);
    EXPECT_EQ(t->height, 1u);
    EXPECT_EQ(t->data[0], (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(t->data[1], (std::array<float, 4>{0, 128 / 255.0f, 1, 0}));  // as encoded, not linearised
    EXPECT_EQ(t->wrap, (std::array<TextureWrap, 2>{TextureWrap::Repeat, TextureWrap::Repeat}));
}

TEST(TextureDecoding, LimitsAndDamage) {
    EXPECT_EQ(scene3d::decode_texture(png(4001, 4000, {})).error().display(), "texture exceeds 16 million pixel limit");
    EXPECT_TRUE(scene3d::decode_texture(png(9000, 100, {})).error().display().starts_with("image: "));
    EXPECT_TRUE(scene3d::decode_texture(Bytes{}).error().display().starts_with("image dimensions: "));
    const std::string text = "just text";
    EXPECT_TRUE(scene3d::decode_texture(Bytes(text.begin(), text.end())).error().display().starts_with("image dimensions: "));
}

TEST(GltfTextures, SamplersShareOrCopyImages) {
    const Bytes image = png(1, 1, {{10, 20, 30, 255}});
    const std::string uri = "data:image/png;base64," + base64::encode(image);
    // One triangle, flat shaded; two textures over one image, the second clamping S.
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const Bytes buf(reinterpret_cast<const std::uint8_t*>(v), reinterpret_cast<const std::uint8_t*>(v) + 36);
    const std::string json = R"({"asset":{"version":"2.0"},
      "buffers":[{"byteLength":36,"uri":"data:;base64,)" + base64::encode(buf) + R"("}],
      "bufferViews":[{"buffer":0,"byteLength":36}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],
      "images":[{"uri":")" + uri + R"("}],
      "samplers":[{"wrapS":33071}],
      "textures":[{"source":0},{"source":0,"sampler":0}],
      "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":1}},"normalTexture":{"index":0,"texCoord":0}}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],
      "nodes":[{"mesh":0}]})";
    auto m = gltf::read_gltf(Bytes(json.begin(), json.end()), nullptr);
    ASSERT_TRUE(m) << m.error().display();
    ASSERT_EQ(m->textures.size(), 2u);
    EXPECT_EQ(m->textures[0]->wrap, (std::array<TextureWrap, 2>{TextureWrap::Repeat, TextureWrap::Repeat}));
    EXPECT_EQ(m->textures[1]->wrap, (std::array<TextureWrap, 2>{TextureWrap::Clamp, TextureWrap::Repeat}));
    EXPECT_EQ(m->textures[0]->data[0][0], 10 / 255.0f);
    EXPECT_EQ(m->materials[0].base_color_tex, (TexRef{1, 0}));

    std::string second_set = json;
    second_set.replace(second_set.find(R"("texCoord":0)"), 12, R"("texCoord":1)");
    EXPECT_EQ(gltf::read_gltf(Bytes(second_set.begin(), second_set.end()), nullptr).error().display(),
              "unsupported: normalTexture: only TEXCOORD_0 is supported");
}

}  // namespace
}  // namespace tsr
