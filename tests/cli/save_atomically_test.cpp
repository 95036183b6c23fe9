#include "formats/cli/save_atomically.h"

#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tsr::export_ {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

class SaveAtomically : public ::testing::Test {
protected:
    // Everything in the folder except the named entries.
    std::vector<std::string> leftovers(std::initializer_list<std::string> keep) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (std::find(keep.begin(), keep.end(), n) == keep.end()) names.push_back(n);
        }
        return names;
    }

    test_support::TempDir tmp_{"tsr-save-atomically"};
    const fs::path dir_ = tmp_.path;
};

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return v;
}

TEST_F(SaveAtomically, WritesWholeFileInChunksReportingProgressAndReplacesTarget) {
    const fs::path target = dir_ / "out.png";
    write_file(target, "old");
    std::vector<JobStatus> seen;
    JobProgress progress([&](const JobStatus& s) { seen.push_back(s); });
    const auto bytes = pattern(600'000);

    ASSERT_TRUE(save_atomically(target, bytes, progress).has_value());

    const std::string got = read_file(target);
    EXPECT_EQ(got, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(seen, (std::vector<JobStatus>{{"Saving export", 262'144, 600'000},
                                            {"Saving export", 524'288, 600'000},
                                            {"Saving export", 600'000, 600'000}}));
    EXPECT_TRUE(leftovers({"out.png"}).empty());
}

TEST_F(SaveAtomically, ZeroBytesCreateAnEmptyTargetWithoutStatus) {
    const fs::path target = dir_ / "empty.bin";
    int statuses = 0;
    JobProgress progress([&](const JobStatus&) { ++statuses; });
    ASSERT_TRUE(save_atomically(target, {}, progress).has_value());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(statuses, 0);
}

TEST_F(SaveAtomically, BareFileNameUsesTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(temporary_export_path("plain.png").parent_path(), fs::path("."));
    JobProgress progress;
    const auto bytes = pattern(10);
    const auto saved = save_atomically("plain.png", bytes, progress);
    fs::current_path(before);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(read_file(dir_ / "plain.png"), std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(leftovers({"plain.png"}).empty());
}

TEST_F(SaveAtomically, TemporaryNameCarriesPidAndAFreshNumber) {
    const fs::path a = temporary_export_path(dir_ / "x.png");
    const fs::path b = temporary_export_path(dir_ / "x.png");
    EXPECT_EQ(a.parent_path(), dir_);
    const std::string prefix = ".tessarine-upscale-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(a.filename().string().starts_with(prefix)) << a;
    EXPECT_TRUE(a.filename().string().ends_with(".tmp")) << a;
    EXPECT_NE(a, b);
}

// Every failure leaves no temporary file and the old target as it was.
TEST_F(SaveAtomically, FailuresRemoveTheTemporaryFileAndKeepTheTarget) {
    const auto bytes = pattern(600'000);
    {
        SCOPED_TRACE("cancelled before starting");
        const fs::path target = dir_ / "a.png";
        write_file(target, "old a");
        JobProgress progress;
        progress.cancel();
        EXPECT_EQ(save_atomically(target, bytes, progress).error(), "Cancelled");
        EXPECT_EQ(read_file(target), "old a");
    }
    {
        SCOPED_TRACE("cancelled between two chunks");
        const fs::path target = dir_ / "b.png";
        write_file(target, "old b");
        JobProgress* handle = nullptr;
        int statuses = 0;
        JobProgress progress([&](const JobStatus&) {
            ++statuses;
            handle->cancel();
        });
        handle = &progress;
        EXPECT_EQ(save_atomically(target, bytes, progress).error(), "Cancelled");
        EXPECT_EQ(statuses, 1);
        EXPECT_EQ(read_file(target), "old b");
    }
    {
        SCOPED_TRACE("cancelled after the last chunk, before the rename");
        const fs::path target = dir_ / "c.png";
        write_file(target, "old c");
        JobProgress* handle = nullptr;
        JobProgress progress([&](const JobStatus& s) {
            if (s.done == s.total) handle->cancel();
        });
        handle = &progress;
        EXPECT_EQ(save_atomically(target, bytes, progress).error(), "Cancelled");
        EXPECT_EQ(read_file(target), "old c");
    }
    {
        SCOPED_TRACE("rename onto a folder");
        const fs::path target = dir_ / "folder.png";
        fs::create_directories(target / "inside");
        JobProgress progress;
        const auto saved = save_atomically(target, bytes, progress);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), std::generic_category().message(EISDIR));
        EXPECT_TRUE(fs::is_directory(target / "inside"));
    }
    {
        SCOPED_TRACE("missing folder");
        JobProgress progress;
        const auto saved = save_atomically(dir_ / "missing" / "x.png", bytes, progress);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), std::generic_category().message(ENOENT));
    }
    EXPECT_EQ(leftovers({"a.png", "b.png", "c.png", "folder.png"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace tsr::export_
