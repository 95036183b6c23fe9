#include "import/model_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "scene3d/model/utf8.h"

namespace tsr::import {

namespace {

constexpr std::uint64_t kMaxFileBytes = 67'108'864;

// Component-wise: /a/bc is not inside /a/b.
bool inside(const std::filesystem::path& dir, const std::filesystem::path& p) {
    auto d = dir.begin(), q = p.begin();
    for (; d != dir.end(); ++d, ++q) {
        if (d->empty() && std::next(d) == dir.end()) break;  // a trailing separator
        if (q == p.end() || *d != *q) return false;
    }
    return true;
}


}  // namespace

std::optional<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path) {
    // Non-blocking open so that a FIFO never stalls; the type is checked on the open descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    // A file that grew while being read is refused rather than cut short.
    std::uint8_t extra = 0;
    ssize_t more;
    do more = ::read(fd, &extra, 1);
    while (more < 0 && errno == EINTR);
    if (more != 0) return std::nullopt;
    return bytes;
}

scene3d::ResourceLoader model_resource_loader(std::filesystem::path directory) {
    return [dir = std::move(directory)](std::string_view relative) -> std::optional<std::vector<std::uint8_t>> {
        std::error_code ec;
        const std::filesystem::path resolved = std::filesystem::canonical(dir / std::filesystem::path(relative), ec);
        if (ec || !inside(dir, resolved)) return std::nullopt;
        return read_regular_file(resolved);
    };
}

std::expected<Model, std::string> import_model_from_path(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) return std::unexpected(ec.message());
    const std::filesystem::path folder = canonical.parent_path();
    if (folder.empty() || folder == canonical) return std::unexpected(std::string("ModelPath: missing source directory"));
    auto bytes = read_regular_file(canonical);
    if (!bytes) return std::unexpected(std::string("ModelLimit: source must be a regular file under 64 MiB"));
    auto model = scene3d::import_model(scene3d::lossy_utf8(canonical.native()), *bytes, model_resource_loader(folder));
    if (!model) return std::unexpected(model.error().display());
    return std::move(*model);
}

}  // namespace tsr::import
