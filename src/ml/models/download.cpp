#include "ml/models/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include "ml/verify.h"
#include "resources/progress_sink.h"

namespace tsr::ml::models {
namespace {

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::string errno_text(int error) { return std::system_category().message(error); }

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// The partial file: closed and removed unless the download was moved into place.
class PartFile {
public:
    PartFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    int fd() const { return fd_; }
    // Flushes and closes; the file stays for the rename.
    std::expected<void, std::string> sync_and_close() {
        const int fd = fd_;
        fd_ = -1;
        return models::sync_and_close(fd);
    }
    void keep() { kept_ = true; }

private:
    int fd_;
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace

std::expected<void, std::string> sync_and_close(int fd) {
    std::expected<void, std::string> result;
    if (::fsync(fd) != 0) result = fail(errno_text(errno));
    ::close(fd);
    return result;
}

std::string saved_without_sync_message(const std::filesystem::path& path, const std::string& error) {
    return "Saved " + path.string() + ", but could not sync its directory: " + error;
}

std::expected<void, std::string> download_verified(ByteReader& body, const std::filesystem::path& target,
                                                   std::uint64_t pinned_size, std::string_view pinned_sha256,
                                                   ProgressSink& progress) {
    const std::filesystem::path parent = target.parent_path();
    if (parent.empty()) return fail(kInvalidPath);
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(ec.message());

    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    if (nanos < 0) return fail("The system clock is set before 1970");
    std::filesystem::path temporary = target;
    temporary.replace_extension(std::to_string(::getpid()) + "." + std::to_string(nanos) + ".part");

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno_text(errno));
    PartFile part(fd, temporary);

    Sha256 digest;
    std::uint64_t total = 0;
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
        auto got = body.read(buffer);
        if (!got) return fail(std::move(got.error()));
        if (*got == 0) break;
        total += *got;
        if (total > pinned_size) return fail(kTooLong);
        const std::span<const std::uint8_t> piece(buffer.data(), *got);
        if (auto ok = write_all(part.fd(), piece); !ok) return ok;
        digest.update(piece);
        progress.report_status("Downloading model", total, pinned_size);
    }
    if (total != pinned_size || digest.finish_hex() != pinned_sha256) return fail(kDownloadRejected);

    if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
    if (auto ok = part.sync_and_close(); !ok) return ok;
    std::filesystem::rename(temporary, target, ec);
    if (ec) return fail(ec.message());
    part.keep();
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return fail(errno_text(errno));
    return sync_and_close(folder);
}

}  // namespace tsr::ml::models
