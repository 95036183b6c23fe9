#include "import/model_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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

// Path text with invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p) {
    const std::string& in = p.native();
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        std::size_t len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
                                      : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        bool ok = len > 0 && i + len <= in.size();
        std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        if (ok && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok && len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(in, i, len);
            i += len;
        }
    }
    return out;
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
    auto model = scene3d::import_model(path_text(canonical), *bytes, model_resource_loader(folder));
    if (!model) return std::unexpected(model.error().display());
    return std::move(*model);
}

}  // namespace tsr::import
