#include "typography/kit_fonts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "typography/font_paths.h"
#include "typography/ft_face.h"

namespace tsr::typography {

namespace {

std::string error_text(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

struct Entry {
    FileIdentity identity;
    KitFont font;
};

struct KeyedHasher {
    std::size_t operator()(const std::string& s) const { return static_cast<std::size_t>(text::keyed_hash(s)); }
};

struct Cache {
    std::mutex lock;
    bool broken = false;
    std::unordered_map<std::string, Entry, KeyedHasher> entries;  // path keys
};

Cache& cache() {
    static Cache c;
    return c;
}

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::uint32_t>(st.st_mtim.tv_nsec),
            static_cast<std::int64_t>(st.st_ctim.tv_sec),
            static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_regular_file(const std::string& path, std::size_t cap) {
    // Non-blocking, so that a pipe in a font's place is refused instead of waited on.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return std::unexpected("Could not read " + path + ": " + error_text(errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(error_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kChooseRegularFile));
    std::vector<std::uint8_t> bytes;
    if (st.st_size > 0) bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), cap + 1));
    std::uint8_t chunk[65536];
    while (bytes.size() <= cap) {
        const std::size_t want = std::min(sizeof chunk, cap + 1 - bytes.size());
        const ssize_t n = ::read(file.fd, chunk, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_text(errno));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (bytes.size() > cap) return std::unexpected(path + " exceeds the size limit");
    return bytes;
}

std::expected<KitFont, std::string> parse_kit_font(std::vector<std::uint8_t> bytes, const FontRole& role) {
    const bool usable = bytes.size() <= kKitFontFileLimit && shaper_accepts(bytes) &&
                        static_cast<bool>(open_face(thread_freetype(), bytes));
    if (!usable) return std::unexpected(role.font + " is not a supported TTF or OTF font");
    KitFont font;
    font.role_name = role.name;
    font.font_path = role.font;
    font.font_key = text::project_font_key(bytes);
    font.family_name = text::font_family_from_bytes(bytes).value_or(role.name);
    font.font_data = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return font;
}

std::expected<KitFont, std::string> load_kit_font(const std::string& path, const FontRole& role) {
    Cache& c = cache();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(error_text(errno));
    const FileIdentity identity = identity_of(st);
    const std::string key = text::path_key(path);
    {
        std::lock_guard guard(c.lock);
        if (c.broken) return std::unexpected(std::string(text::kFontCacheUnavailable));
        if (auto it = c.entries.find(key); it != c.entries.end() && it->second.identity == identity) {
            KitFont font = it->second.font;
            font.role_name = role.name;
            font.font_path = role.font;
            return font;
        }
    }
    // Read and checked without the lock; two threads may load the same file at once.
    auto bytes = read_regular_file(path, kKitFontFileLimit);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto font = parse_kit_font(std::move(*bytes), role);
    if (!font) return font;
    std::lock_guard guard(c.lock);
    if (c.broken) return std::unexpected(std::string(text::kFontCacheUnavailable));
    try {
        if (c.entries.size() >= kKitFontCacheLimit) c.entries.clear();
        c.entries.insert_or_assign(key, Entry{identity, *font});
    } catch (...) {
        c.broken = true;
        throw;
    }
    return font;
}

KitFontCacheLock lock_kit_font_cache() {
    Cache& c = cache();
    std::unique_lock lock(c.lock);
    const bool broken = c.broken;
    return {std::move(lock), broken};
}

std::size_t kit_font_cache_size() {
    auto held = lock_kit_font_cache();
    return cache().entries.size();
}

}  // namespace tsr::typography
