#include "fs/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace tsr::fs {

namespace {

std::string error_text(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

std::expected<CommandOutput, std::string> run_command(std::string_view program, std::span<const std::string> args) {
    const std::string name(program);
    auto failed = [&](int error) {
        return std::unexpected("Cannot run " + name + ": " + error_text(error));
    };
    int pipe_fds[2];
    // Close-on-exec, so that programs started by other threads never hold our pipe open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return failed(errno);

    SpawnActions sa;
    int error = ::posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = ::posix_spawn_file_actions_adddup2(&sa.actions, pipe_fds[1], 1);
    if (error == 0) error = ::posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (error == 0) error = ::posix_spawnp(&pid, name.c_str(), &sa.actions, nullptr, argv.data(), environ);
    ::close(pipe_fds[1]);
    if (error != 0) {
        ::close(pipe_fds[0]);
        return failed(error);
    }

    CommandOutput result;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // the status below still tells how the program ended
        }
        if (n == 0) break;
        result.out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return failed(errno);
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace tsr::fs
