#include "fs/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "document/object_id.h"
#include "support/temp_dir.h"

namespace tsr::fs {
namespace {

namespace stdfs = std::filesystem;

using test_support::read_file;

std::vector<std::string> leftovers(const stdfs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".tessarine-export-")) found.push_back(name);
    }
    return found;
}

class AtomicWrite : public testing::Test {
protected:
    test_support::TempDir tmp_{"atomic", TSR_TEST_SCRATCH};
    const stdfs::path dir_ = tmp_.path;
};

// Sets the process umask for one test.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }

private:
    mode_t old_;
};

TEST_F(AtomicWrite, BareFileNameIsWrittenInTheCurrentFolder) {
    const stdfs::path before = stdfs::current_path();
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    const auto written = write_file_atomically("out.txt", std::string_view("hello"));
    ASSERT_EQ(::chdir(before.c_str()), 0);

    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_file(dir_ / "out.txt"), "hello");
    EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(AtomicWrite, OverwriteReplacesTheWholeContents) {
    const stdfs::path target = dir_ / "settings.toml";
    ASSERT_TRUE(write_file_atomically(target, std::string(10000, 'x')));
    const std::vector<std::uint8_t> bytes = {0, 1, 2, 0xFF, 0};
    const auto written = write_file_atomically(target, bytes);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_file(target), std::string("\0\1\2\xFF\0", 5));
    EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(AtomicWrite, ModeIsNarrowedByTheUmask) {
    const UmaskGuard mask(022);
    ASSERT_TRUE(write_file_atomically(dir_ / "public", std::string_view("a")));
    EXPECT_EQ(test_support::mode_of(dir_ / "public"), 0644u);
    // An existing readable file becomes private: the replacement is a new file.
    ASSERT_TRUE(write_file_atomically(dir_ / "public", std::string_view("token"), 0600));
    EXPECT_EQ(test_support::mode_of(dir_ / "public"), 0600u);
    ASSERT_TRUE(write_file_atomically(dir_ / "token", std::string_view("secret"), 0600));
    EXPECT_EQ(test_support::mode_of(dir_ / "token"), 0600u);
}

TEST_F(AtomicWrite, MissingFolderFailsAndCreatesNothing) {
    const auto written = write_file_atomically(dir_ / "missing" / "file", std::string_view("x"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No such file or directory");
    EXPECT_TRUE(stdfs::is_empty(dir_));
}

TEST_F(AtomicWrite, FailedRenameRemovesTheTemporaryAndKeepsTheTarget) {
    const stdfs::path target = dir_ / "target";
    stdfs::create_directory(target);
    std::ofstream(target / "inside") << "kept";

    const auto written = write_file_atomically(target, std::string_view("new"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Is a directory");
    EXPECT_TRUE(stdfs::is_directory(target));
    EXPECT_EQ(read_file(target / "inside"), "kept");
    EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(AtomicWrite, NeverOpensOrRemovesAnExistingTemporaryName) {
    // With a known seed the temporary name can be predicted and taken first.
    constexpr std::uint64_t seed = 1000;
    document::detail::reset_object_id_generator(seed);
    const std::uint64_t id = seed + 0x1379B97F4A7C15;
    const stdfs::path taken =
        dir_ / (".tessarine-export-" + std::to_string(::getpid()) + "-" + std::to_string(id) + ".tmp");
    std::ofstream(taken) << "someone else's";

    const auto written = write_file_atomically(dir_ / "target", std::string_view("mine"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "File exists");
    EXPECT_EQ(read_file(taken), "someone else's");
    EXPECT_FALSE(stdfs::exists(dir_ / "target"));
}

TEST_F(AtomicWrite, ConcurrentWritersNeverShareATemporaryFile) {
    const stdfs::path target = dir_ / "shared";
    constexpr int kWriters = 8;
    std::vector<std::string> contents;
    for (int i = 0; i < kWriters; ++i) contents.push_back(std::string(100'000, static_cast<char>('a' + i)));
    std::vector<std::string> errors(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
        threads.emplace_back([&, i] {
            if (auto r = write_file_atomically(target, contents[i]); !r) errors[i] = r.error();
        });
    }
    for (auto& t : threads) t.join();

    for (const auto& e : errors) EXPECT_EQ(e, "");
    const std::string result = read_file(target);
    EXPECT_NE(std::find(contents.begin(), contents.end(), result), contents.end());
    EXPECT_TRUE(leftovers(dir_).empty());
}

}  // namespace
}  // namespace tsr::fs
