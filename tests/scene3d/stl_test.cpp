#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scene3d/model/stl.h"

namespace tsr {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Facet {
    std::array<float, 3> normal{};
    std::array<float, 3> v[3];
    std::uint16_t attribute = 0;
};

void put_f32(Bytes& b, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

Bytes binary_stl(const std::string& header, const std::vector<Facet>& facets, std::size_t trailing = 0) {
    Bytes b(80, 0);
    std::memcpy(b.data(), header.data(), std::min<std::size_t>(header.size(), 80));
    const auto n = static_cast<std::uint32_t>(facets.size());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    for (const Facet& f : facets) {
        for (float x : f.normal) put_f32(b, x);
        for (const auto& v : f.v)
            for (float x : v) put_f32(b, x);
        b.push_back(static_cast<std::uint8_t>(f.attribute & 0xFF));
        b.push_back(static_cast<std::uint8_t>(f.attribute >> 8));
    }
    b.insert(b.end(), trailing, 0xAB);
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const Facet kTriangle{{0, 0, 1}, {{1, 2, 3}, {2, 2, 3}, {1, 3, 3}}, 0};

std::string read_error(const Bytes& b) {
    auto m = stl::read_stl(b);
    return m ? std::string("ok") : m.error().display();
}

TEST(StlBinary, TriangleConvertsAxes) {
    auto m = stl::read_stl(binary_stl("solid cube", {kTriangle}));
    ASSERT_TRUE(m) << m.error().display();
    ASSERT_EQ(m->meshes.size(), 1u);
    EXPECT_EQ(m->meshes[0].name, "cube");
    const Primitive& p = m->meshes[0].primitives[0];
    EXPECT_EQ(p.positions[0], (std::array<float, 3>{1, 3, -2}));
    EXPECT_EQ(p.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // File +z faces up: the model's +y.
    for (const auto& n : p.normals) EXPECT_EQ(n, (std::array<float, 3>{0, 1, 0}));
    EXPECT_TRUE(m->materials.empty());
    EXPECT_FALSE(p.material);
}

TEST(StlBinary, FormDetection) {
    // 0 facets: binary, but without facets.
    EXPECT_EQ(read_error(binary_stl("", {})), "STL file without facets");
    // Trailing bytes after the facets are ignored when the head does not look like ASCII.
    EXPECT_EQ(read_error(binary_stl("binary", {kTriangle}, 100)), "ok");
    EXPECT_EQ(read_error(Bytes(60, 'x')), "not an STL file (truncated binary facets or no `solid` keyword)");
    Bytes truncated = binary_stl("", {kTriangle, kTriangle});
    truncated.resize(truncated.size() - 10);
    EXPECT_EQ(read_error(truncated), "not an STL file (truncated binary facets or no `solid` keyword)");
    Facet bad = kTriangle;
    bad.v[1][0] = std::nanf("");
    EXPECT_EQ(read_error(binary_stl("", {bad})), "STL facet contains nonfinite vertex");
    Bytes huge = binary_stl("", {});
    huge[80] = 0x2B, huge[81] = 0x2C, huge[82] = 0x0A;  // 666,667 facets declared
    huge.resize(84 + 50 * std::size_t{666'667});
    EXPECT_EQ(read_error(huge), "STL facet count exceeds vertex budget");
}

TEST(StlBinary, DegenerateFacetUsesStoredNormal) {
    Facet f{{0, 1, 0}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, 0};
    auto m = stl::read_stl(binary_stl("", {f}));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->meshes[0].primitives[0].normals[0], (std::array<float, 3>{0, 0, -1}));
    f.normal = {0, 0, 0};
    m = stl::read_stl(binary_stl("", {f}));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->meshes[0].primitives[0].normals[0], (std::array<float, 3>{0, 1, 0}));
}

TEST(StlBinary, FacetColours) {
    std::string header = "COLOR=";
    header += std::string("\xFF\x00\x00\xFF", 4);
    Facet red_default = kTriangle, red_word = kTriangle, orange = kTriangle;
    red_default.attribute = 0x8000;
    red_word.attribute = 31;  // bits 0–4: red with a header colour
    auto m = stl::read_stl(binary_stl(header, {red_default, red_word}));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->materials.size(), 1u);
    EXPECT_EQ(m->materials[0].name, "#FF0000");
    EXPECT_EQ(m->materials[0].base_color, (std::array<float, 4>{1, 0, 0, 1}));

    // Without a header colour, bit 15 marks a colour with red in bits 10–14.
    Facet blue = kTriangle, plain = kTriangle;
    blue.attribute = 0x801F;
    plain.attribute = 0x001F;
    m = stl::read_stl(binary_stl("", {blue, plain}));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->materials.size(), 2u);
    EXPECT_EQ(m->materials[0].name, "#0000FF");
    EXPECT_EQ(m->materials[1].name, "STL");
    EXPECT_EQ(m->materials[1].base_color, (std::array<float, 4>{0.6f, 0.6f, 0.6f, 1}));
    EXPECT_EQ(m->meshes[0].primitives[1].material, 1u);
    EXPECT_FLOAT_EQ(m->materials[0].roughness, 0.5f);
    EXPECT_EQ(m->materials[0].metallic, 0);
    (void)orange;
}

TEST(StlAssembly, ColourGroupsAndLinearisation) {
    std::vector<stl::TriangleGroup> groups(2);
    groups[0].key = std::array<std::uint8_t, 3>{255, 128, 0};
    groups[0].primitive.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    groups[0].primitive.indices = {0, 1, 2};
    groups[1].primitive = groups[0].primitive;
    auto m = stl::assemble_model(groups, "name");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->materials.size(), 2u);
    EXPECT_EQ(m->materials[0].name, "#FF8000");
    EXPECT_NEAR(m->materials[0].base_color[1], 0.21586055f, 1e-7);
    EXPECT_EQ(m->materials[1].name, "STL");
    groups[0].key = std::array<std::uint8_t, 3>{10, 10, 10};
    m = stl::assemble_model(groups, "");
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->materials[0].base_color[0], 0.00303527f, 1e-8);
}

TEST(StlAscii, FacetsLoopsAndName) {
    const std::string file =
        "solid  my part \n"
        "facet normal 0 0 1\n"
        " outer loop\n"
        "  vertex 1 2 3\n  vertex 2 2 3\n  vertex 2 3 3\n  vertex 1 3 3\n"
        " endloop\n"
        "endfacet\n"
        "endsolid my part\n";
    auto m = stl::read_stl(text(file));
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(m->meshes[0].name, "my part");
    const Primitive& p = m->meshes[0].primitives[0];
    EXPECT_EQ(p.positions.size(), 6u);  // a loop of four vertices: two triangles
    EXPECT_EQ(p.positions[0], (std::array<float, 3>{1, 3, -2}));
}

TEST(StlAscii, UpperCaseNeedsLowerCaseHint) {
    const std::string upper = "SOLID X\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 0\n"
                              "ENDLOOP\nENDFACET\n";
    EXPECT_EQ(read_error(text(upper)), "not an STL file (truncated binary facets or no `solid` keyword)");
    EXPECT_EQ(read_error(text(upper + "endsolid\n")), "ok");
}

TEST(StlAscii, Errors) {
    const std::string head = "solid t\nfacet normal 0 0 1\nouter loop\n";
    struct {
        std::string body;
        const char* message;
    } cases[] = {
        {"vertex 0 0 0\nvertex 1 0 0\nvertex 1 2\n", "STL line 6: expected three numbers"},
        {"vertex 0 0 x\n", "STL line 4: expected three numbers"},
        {"vertex 0 0 inf\n", "STL vertex must be finite"},
        {"vertex 0 0 nan\n", "STL vertex must be finite"},
        {"endloop\nendfacet\nendsolid\n", "STL file without facets"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(text(head + c.body)), c.message) << c.body;
}

}  // namespace
}  // namespace tsr
