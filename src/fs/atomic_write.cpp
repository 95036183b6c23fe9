#include "fs/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "document/object_id.h"

namespace tsr::fs {

namespace {

std::string os_error_text(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, in `buffer` or a static string.
    return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

int write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n != 0) {
        const ssize_t written = ::write(fd, p, n);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += written;
        n -= static_cast<std::size_t>(written);
    }
    return 0;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::span<const std::uint8_t> bytes, mode_t mode) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // Unique within the process by the id, across processes by the pid.
    const std::filesystem::path temporary =
        folder / (".tessarine-export-" + std::to_string(::getpid()) + "-" +
                  std::to_string(document::next_object_id()) + ".tmp");

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(os_error_text(errno));

    int error = write_all(fd, bytes.data(), bytes.size());
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    ::close(fd);
    if (error != 0) {
        ::unlink(temporary.c_str());  // best effort; the first error is what matters
        return std::unexpected(os_error_text(error));
    }
    return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes, mode_t mode) {
    return write_file_atomically(
        target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), mode);
}

}  // namespace tsr::fs
