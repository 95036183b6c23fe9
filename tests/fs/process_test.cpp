#include "fs/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsr;

TEST(RunCommand, CollectsStandardOutputAndStatus) {
    // Arguments reach the program as they are: nothing is split or expanded by a shell.
    const std::vector<std::string> args{"%s|%s\n", "a b; echo x", "$HOME"};
    auto out = fs::run_command("printf", args);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->exit_status, 0);
    EXPECT_EQ(out->out, "a b; echo x|$HOME\n");

    auto failing = fs::run_command("false", {});
    ASSERT_TRUE(failing.has_value()) << failing.error();
    EXPECT_EQ(failing->exit_status, 1);
    EXPECT_TRUE(failing->out.empty());
}

TEST(RunCommand, LargeOutputArrivesWhole) {
    // More than a pipe holds at once.
    const std::vector<std::string> args{"-c", "300000", "/dev/zero"};
    auto out = fs::run_command("head", args);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->exit_status, 0);
    EXPECT_EQ(out->out, std::string(300000, '\0'));
}

TEST(RunCommand, MissingProgramIsAnError) {
    auto out = fs::run_command("tsr-no-such-program-here", {});
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(out.error().starts_with("Cannot run tsr-no-such-program-here: ")) << out.error();
}
