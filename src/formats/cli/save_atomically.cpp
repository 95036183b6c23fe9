#include "formats/cli/save_atomically.h"
#include "fs/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "document/object_id.h"

namespace tsr::export_ {
namespace {

std::string os_error_text(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Makes the rename itself durable: without this a crash may bring the old entry back.
int sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return error;
}

}  // namespace

std::filesystem::path temporary_export_path(const std::filesystem::path& target) {
    return folder_of(target) / (".tessarine-upscale-" + std::to_string(::getpid()) + "-" +
                                std::to_string(document::next_object_id()) + ".tmp");
}

std::expected<void, std::string> save_atomically(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> bytes, JobProgress& progress) {
    if (auto ok = progress.check_cancelled(); !ok) return ok;
    const std::filesystem::path temporary = temporary_export_path(target);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error_text(errno));

    auto fail = [&](std::string message) -> std::expected<void, std::string> {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());  // best effort; the first failure is what the user sees
        return std::unexpected(std::move(message));
    };

    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t chunk = std::min(kSaveChunkBytes, bytes.size() - written);
        if (auto ok = progress.check_cancelled(); !ok) return fail(ok.error());
        if (const int error = tsr::fs::write_all(fd, bytes.data() + written, chunk); error != 0) return fail(os_error_text(error));
        written += chunk;
        progress.set_status("Saving export", written, bytes.size());
    }
    if (::fsync(fd) != 0) return fail(os_error_text(errno));
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(os_error_text(errno));
    if (auto ok = progress.check_cancelled(); !ok) return fail(ok.error());
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
    // The new file is in place; a save is reported done only once the folder entry is durable.
    if (const int error = sync_folder(folder_of(target)); error != 0) return std::unexpected(os_error_text(error));
    return {};
}

}  // namespace tsr::export_
