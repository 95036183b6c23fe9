#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "import/model_import.h"
#include "support/temp_dir.h"

namespace tsr::import {
namespace {

using test_support::TempDir;
using test_support::write_file;

const char* kStl =
    "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";

// A glTF triangle whose buffer is an external file.
std::string gltf_naming(const std::string& uri) {
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":42,"uri":")" + uri +
           R"("}],"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
                   {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"nodes":[{"mesh":0}]})";
}

std::string triangle_bin() {
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint16_t i[4] = {0, 1, 2, 0};
    std::string s(reinterpret_cast<const char*>(v), sizeof v);
    s.append(reinterpret_cast<const char*>(i), sizeof i);
    return s;
}

TEST(ModelImportFromPath, ReadsAModelFile) {
    TempDir dir;
    write_file(dir / "part.stl", kStl);
    auto m = import_model_from_path(dir / "part.stl");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->meshes[0].primitives[0].positions.size(), 3u);
    EXPECT_EQ(import_model_from_path(dir / "missing.stl").error(), "No such file or directory");
    EXPECT_EQ(import_model_from_path(dir.path).error(), "ModelLimit: source must be a regular file under 64 MiB");
    ASSERT_EQ(::mkfifo((dir / "pipe.stl").c_str(), 0600), 0);
    EXPECT_EQ(import_model_from_path(dir / "pipe.stl").error(), "ModelLimit: source must be a regular file under 64 MiB");
}

TEST(ModelImportFromPath, SideFilesStayInTheModelFolder) {
    TempDir root;
    std::filesystem::create_directories(root / "model/sub");
    write_file(root / "model/sub/tri.bin", triangle_bin());
    write_file(root / "secret.bin", triangle_bin());
    write_file(root / "model/in.gltf", gltf_naming("sub/tri.bin"));
    auto ok = import_model_from_path(root / "model/in.gltf");
    EXPECT_TRUE(ok) << ok.error();

    // A link that leads out of the folder is not followed out.
    std::filesystem::create_symlink(root / "secret.bin", root / "model/link.bin");
    write_file(root / "model/link.gltf", gltf_naming("link.bin"));
    EXPECT_EQ(import_model_from_path(root / "model/link.gltf").error(), "missing resource `link.bin`");

    write_file(root / "model/up.gltf", gltf_naming("../secret.bin"));
    EXPECT_EQ(import_model_from_path(root / "model/up.gltf").error(),
              "resource `../secret.bin` must be a relative path inside the model directory");

    // The loader itself refuses escapes even without the guard in front of it.
    const auto loader = model_resource_loader(std::filesystem::canonical(root / "model"));
    EXPECT_TRUE(loader("sub/tri.bin"));
    EXPECT_FALSE(loader("../secret.bin"));
    EXPECT_FALSE(loader((root / "secret.bin").string()));
    EXPECT_FALSE(loader("link.bin"));
    EXPECT_FALSE(loader("sub"));
}

TEST(ModelImportFromPath, RegularFileLimit) {
    TempDir dir;
    {
        std::filesystem::path p = dir / "big.stl";
        write_file(p, "");
        std::filesystem::resize_file(p, 67'108'864);
        EXPECT_TRUE(read_regular_file(p));
        std::filesystem::resize_file(p, 67'108'865);
        EXPECT_FALSE(read_regular_file(p));
    }
    EXPECT_FALSE(read_regular_file("/dev/null"));
}

}  // namespace
}  // namespace tsr::import
