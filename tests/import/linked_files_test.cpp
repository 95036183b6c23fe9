#include "import/linked_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tsr::import {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string percent_encoded(const std::string& path) {
    std::string out;
    for (char c : path) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

TEST(LinkedFiles, OnlyFilesInsideThePackageFolderResolve) {
    const test_support::TempDir tmp("tsr-import-linked-files");
    const fs::path root = fs::canonical(tmp.path);
    const fs::path pkg = root / "pkg";
    put(pkg / "Links" / "logo one.png", "inside");
    put(pkg / "top.txt", "top");
    put(root / "secret.txt", "outside");
    put(root / "pkg2" / "x.txt", "sibling");  // shares the folder's name as a text prefix
    fs::create_symlink(root / "secret.txt", pkg / "escape.txt");

    const auto folder = canonical_folder_of(pkg / "doc.idml");
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, pkg);
    const LinkResolver resolve = linked_file_resolver(*folder);

    struct Case {
        std::string reference;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {"Links/logo one.png", "inside"},
        {"./Links/../top.txt", "top"},
        {"file://" + percent_encoded((pkg / "Links" / "logo one.png").string()), "inside"},
        {"file://localhost" + (pkg / "top.txt").string(), "top"},
        {"FILE:" + (pkg / "top.txt").string(), "top"},
        {"../secret.txt", std::nullopt},
        {"file://" + (root / "secret.txt").string(), std::nullopt},
        {"../pkg2/x.txt", std::nullopt},
        {"escape.txt", std::nullopt},  // a link inside that points out
        {"file://otherhost" + (pkg / "top.txt").string(), std::nullopt},
        {"https://example.com/top.txt", std::nullopt},
        {"Links/missing.png", std::nullopt},
        {"Links", std::nullopt},  // a folder is not a file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto got = resolve(c.reference);
        if (!c.want) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(std::string(got->begin(), got->end()), *c.want);
        }
    }

    EXPECT_EQ(canonical_folder_of("bare.idml").value(), fs::current_path());
    EXPECT_EQ(canonical_folder_of(root / "gone" / "doc.idml").error(), "No such file or directory");
}

}  // namespace
}  // namespace tsr::import
