#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scene3d/import.h"

namespace tsr {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ascii_triangle() {
    const std::string s =
        "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
    return Bytes(s.begin(), s.end());
}

std::string import_text(std::string_view name, const Bytes& bytes) {
    auto m = scene3d::import_model(name, bytes, nullptr);
    return m ? std::string("ok") : m.error().display();
}

TEST(ModelImport, SourceLimit) {
    Bytes exact(scene3d::kMaxSourceBytes, ' ');
    // The limit passes: the reader sees it (and refuses it as no STL).
    EXPECT_EQ(import_text("big.stl", exact), "not an STL file (truncated binary facets or no `solid` keyword)");
    exact.push_back(' ');
    EXPECT_EQ(import_text("big.stl", exact), "model source exceeds 64 MiB import limit");
}

TEST(ModelImport, RoutingByExtensionThenMagic) {
    EXPECT_EQ(import_text("/models/Part.STL", ascii_triangle()), "ok");
    // The extension decides, even when the bytes say otherwise.
    EXPECT_NE(import_text("/models/part.obj", ascii_triangle()), "ok");
    // A name ending with a dot, or an unknown extension, is sniffed.
    EXPECT_EQ(import_text("/models/part.", ascii_triangle()),
              "unsupported: /models/part.: not a glTF, OBJ, STL or FBX file");
    EXPECT_EQ(import_text("scene.json", Bytes{'{', '}'}), "unsupported: scene.json: not a glTF, OBJ, STL or FBX file");
    // A dot in a folder name counts when the file name has none: the extension is "stl/part".
    EXPECT_EQ(import_text("/models.stl/part", ascii_triangle()),
              "unsupported: /models.stl/part: not a glTF, OBJ, STL or FBX file");
    Bytes fbx22(22, 0);
    const char magic[] = "Kaydara FBX Binary  ";
    std::copy(magic, magic + 20, fbx22.begin());
    EXPECT_EQ(import_text("x.dat", fbx22), "unsupported: x.dat: not a glTF, OBJ, STL or FBX file");
}

TEST(GuardedLoader, PathChecks) {
    int calls = 0;
    auto loader = [&](std::string_view) -> std::optional<Bytes> {
        ++calls;
        return Bytes{1, 2, 3};
    };
    struct {
        const char* path;
        bool passes;
    } cases[] = {{"a.mtl", true},      {"./tex/a.png", true}, {"../a.mtl", false}, {"/etc/passwd", false},
                 {"tex/../../a", false}, {"c:a.png", false},  {"tex\\a.png", false}, {"", false}};
    for (const auto& c : cases) {
        scene3d::GuardedResourceLoader guard(loader);
        const auto got = guard(c.path);
        EXPECT_EQ(got.has_value(), c.passes) << c.path;
        if (!c.passes) {
            ASSERT_TRUE(guard.failure()) << c.path;
            EXPECT_EQ(*guard.failure(),
                      "resource `" + std::string(c.path) + "` must be a relative path inside the model directory");
            // Once a failure is recorded nothing else loads.
            EXPECT_FALSE(guard("a.mtl"));
        }
    }
    EXPECT_FALSE(scene3d::is_safe_relative_path(std::string_view("a\0b", 3)));
}

TEST(GuardedLoader, ReadAndByteBudgets) {
    scene3d::GuardedResourceLoader counted([](std::string_view) { return Bytes{}; });
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(counted("a.bin")) << i;
    EXPECT_FALSE(counted("a.bin"));
    EXPECT_EQ(*counted.failure(), "model exceeds 256 external resource reads");

    std::map<std::string, std::size_t> sizes{{"big", 70'000'000}, {"a", 50'000'000}, {"b", 50'000'000}, {"c", 50'000'000}};
    auto sized = [&](std::string_view p) -> std::optional<Bytes> { return Bytes(sizes.at(std::string(p))); };
    scene3d::GuardedResourceLoader single(sized);
    EXPECT_FALSE(single("big"));
    EXPECT_EQ(*single.failure(), "resource `big` exceeds model resource byte budget");
    scene3d::GuardedResourceLoader total(sized);
    EXPECT_TRUE(total("a"));
    EXPECT_TRUE(total("b"));
    EXPECT_FALSE(total("c"));
    EXPECT_EQ(*total.failure(), "resource `c` exceeds model resource byte budget");

    // A file the caller cannot supply records nothing: the reader reports it itself.
    scene3d::GuardedResourceLoader missing([](std::string_view) { return std::optional<Bytes>{}; });
    EXPECT_FALSE(missing("gone.png"));
    EXPECT_FALSE(missing.failure());
}

}  // namespace
}  // namespace tsr
