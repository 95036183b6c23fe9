#pragma once
// Runs an external program with an argument array (never through a shell) and collects
// what it writes to its standard output. Its standard input is empty; what it writes to
// standard error is discarded.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tsr::fs {

struct CommandOutput {
    int exit_status = -1;  // -1 when the program ended by a signal
    std::string out;       // standard output, byte for byte
};

// `program` is searched on PATH unless it contains a slash. Fails with a text when the
// program cannot be started; a program that runs and fails reports its exit status.
std::expected<CommandOutput, std::string> run_command(std::string_view program, std::span<const std::string> args);

}  // namespace tsr::fs
