#include "typography/project_fonts.h"
#include "fs/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "document/document.h"
#include "typography/fnv.h"

namespace tsr::typography {

namespace {

using Result = std::expected<void, std::string>;
namespace fs = std::filesystem;

std::string os_error_text(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

template <class F>
void for_each_run(const Document& doc, F&& f) {
    for (const Composition& comp : doc.motion.compositions) for_each_run(*comp.document, f);
    for (const Layer& layer : doc.layers)
        if (const LayerKind::Vector* vec = layer.kind.vector())
            for (const Shape& s : vec->shapes)
                if (const auto* text = std::get_if<geom::Text>(&s.geom.kind)) f(*text->run);
}

// The file name of a stored project font: the hexadecimal part of its key.
std::string file_name_of(const ProjectFont& font) { return font.key.substr(text::kProjectFontPrefix.size()); }

std::string font_name(std::string_view key) { return text::font_source_display_name(key); }

// Reads a whole file up to `limit` bytes; none when it is larger.
std::expected<std::optional<std::vector<std::uint8_t>>, int> read_limited(int dirfd, const char* name,
                                                                         std::size_t limit, int flags) {
    const int fd = ::openat(dirfd, name, O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return std::unexpected(errno);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            return std::optional<std::vector<std::uint8_t>>{};
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    if (error != 0) return std::unexpected(error);
    return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

// Makes `name` a folder inside `dirfd` (when missing) and opens it. With `follow` cleared
// a link in its place is refused with ELOOP.
int open_subfolder(int dirfd, const char* name, bool follow) {
    if (::mkdirat(dirfd, name, 0777) != 0 && errno != EEXIST) return -1;
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Writes one font into the open fonts folder: a private temporary file, flushed, then
// renamed to its final name. Returns whether the final name is new. A file already there
// with the same bytes is kept as it is.
std::expected<bool, std::string> put_font(int dirfd, const fs::path& dir, const std::string& name,
                                          const std::vector<std::uint8_t>& bytes, bool follow) {
    const int no_follow = follow ? 0 : O_NOFOLLOW;
    struct stat st {};
    bool existed = ::fstatat(dirfd, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size()) {
        auto old = read_limited(dirfd, name.c_str(), bytes.size(), no_follow);
        if (old && *old && **old == bytes) return false;
    }
    static std::atomic<std::uint64_t> counter{0};
    const std::string temp = "." + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
    const int fd = ::openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    int error = tsr::fs::write_all(fd, bytes.data(), bytes.size());
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlinkat(dirfd, temp.c_str(), 0);
        return std::unexpected(os_error_text(error) + ": " + (dir / name).string());
    }
    return !existed;
}

struct StoreOutcome {
    std::vector<fs::path> created;
    std::set<std::string> names;
};

std::expected<StoreOutcome, std::string> store_fonts(const std::vector<ProjectFont>& fonts, const fs::path& root,
                                                     bool follow) {
    StoreOutcome out;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    // A project's resource root may lie several folders down; a swap fonts folder sits
    // directly beside its swap file, whose folder exists by now.
    std::error_code ec;
    if (follow) fs::create_directories(root, ec);
    else if (::mkdir(root.c_str(), 0777) != 0 && errno != EEXIST) ec.assign(errno, std::generic_category());
    if (ec) return std::unexpected(ec.message());
    Fd top{::open(root.c_str(), flags)};
    if (top.fd < 0) {
        if (!follow && errno == ELOOP) return std::unexpected(std::string(kLinkedRecoveryFonts));
        return std::unexpected(os_error_text(errno));
    }
    Fd brand{open_subfolder(top.fd, ".tsrbrand", follow)};
    if (brand.fd < 0) {
        if (!follow && errno == ELOOP) return std::unexpected(std::string(kLinkedRecoveryFonts));
        return std::unexpected(os_error_text(errno));
    }
    Fd dir{open_subfolder(brand.fd, "fonts", follow)};
    if (dir.fd < 0) {
        if (!follow && errno == ELOOP) return std::unexpected(std::string(kLinkedRecoveryFonts));
        return std::unexpected(os_error_text(errno));
    }
    const fs::path folder = root / ".tsrbrand" / "fonts";
    for (const ProjectFont& font : fonts) {
        const std::string name = file_name_of(font);
        if (!out.names.insert(name).second) continue;
        auto fresh = put_font(dir.fd, folder, name, *font.bytes, follow);
        if (!fresh) {
            for (const fs::path& p : out.created) ::unlinkat(dir.fd, p.filename().c_str(), 0);
            return std::unexpected(fresh.error());
        }
        if (*fresh) out.created.push_back(folder / name);
    }
    return out;
}

bool is_dir(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_regular(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool is_link(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

namespace {

// The text object's own font, its spans' fonts and the font its SVG type is set in.
void add_font_sources(const TypeRun& run, std::vector<std::string>& out) {
    out.push_back(run.font);
    for (const auto& span : run.spans)
        if (span.font) out.push_back(*span.font);
    if (run.svg_text) out.push_back(run.svg_text->base_font);
}

}  // namespace

std::vector<std::string> font_sources(const TypeRun& run) {
    std::vector<std::string> out;
    add_font_sources(run, out);
    return out;
}

std::vector<std::string> project_font_keys(const Document& doc) {
    std::vector<std::string> keys;
    for_each_run(doc, [&](const TypeRun& run) {
        for (std::string& source : font_sources(run))
            if (source.starts_with(text::kProjectFontPrefix) &&
                std::find(keys.begin(), keys.end(), source) == keys.end())
                keys.push_back(std::move(source));
    });
    return keys;
}

std::expected<std::vector<ProjectFont>, std::string> collect_project_fonts(const Document& doc) {
    std::vector<ProjectFont> fonts;
    for (std::string& key : project_font_keys(doc)) {
        text::FontBytes bytes = text::project_font_bytes(key);
        if (!bytes) return std::unexpected(std::string(kCannotSaveWithout) + font_name(key));
        fonts.push_back({std::move(key), std::move(bytes)});
    }
    return fonts;
}

std::expected<std::vector<fs::path>, std::string> store_project_fonts(const std::vector<ProjectFont>& fonts,
                                                                      const fs::path& root) {
    auto stored = store_fonts(fonts, root, true);
    if (!stored) return std::unexpected(stored.error());
    return std::move(stored->created);
}

std::expected<RecoveryFonts, std::string> store_recovery_fonts(const Document& doc, const fs::path& folder) {
    // The commit prunes inside these folders: it must never reach through a link.
    for (const fs::path& p : {folder, folder / ".tsrbrand", folder / ".tsrbrand" / "fonts"})
        if (is_link(p)) return std::unexpected(std::string(kLinkedRecoveryFonts));
    auto fonts = collect_project_fonts(doc);
    if (!fonts) return std::unexpected(fonts.error());
    if (fonts->empty()) return RecoveryFonts{};
    auto stored = store_fonts(*fonts, folder, false);
    if (!stored) return std::unexpected(stored.error());
    return RecoveryFonts{std::move(stored->created), std::move(stored->names)};
}

std::optional<fs::path> find_kit_fonts_dir(const fs::path& path) {
    std::error_code ec;
    fs::path start = fs::absolute(path, ec);
    if (ec) start = path;
    for (fs::path f = start.parent_path();; f = f.parent_path()) {
        if (is_regular(f / ".tsrtype") || is_dir(f / ".tsrbrand" / "fonts")) return f;
        if (f.empty() || f == f.parent_path()) break;
    }
    return std::nullopt;
}

Result load_and_register_kit_fonts(const fs::path& folder) {
    const fs::path dir = folder / ".tsrbrand" / "fonts";
    Fd fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (fd.fd < 0) {
        if (errno == ENOENT) return {};  // a kit without font files
        return std::unexpected("Cannot read the project fonts in " + dir.string() + ": " + os_error_text(errno));
    }
    DIR* d = ::fdopendir(::dup(fd.fd));
    if (d == nullptr) return std::unexpected("Cannot read the project fonts in " + dir.string() + ": " + os_error_text(errno));
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(fd.fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        auto bytes = read_limited(fd.fd, name.c_str(), text::kPortableFontLimit, 0);
        if (!bytes)
            return std::unexpected("Cannot read the project font " + (dir / name).string() + ": " +
                                   os_error_text(bytes.error()));
        if (!*bytes) continue;  // larger than any project font can be
        // Other files may share the folder; only fonts are registered.
        (void)text::register_project_font(std::make_shared<const std::vector<std::uint8_t>>(std::move(**bytes)));
    }
    return {};
}

Result check_project_fonts(const Document& doc) {
    for (const std::string& key : project_font_keys(doc))
        if (!text::is_font_registered(key)) return std::unexpected(std::string(kMissingProjectFont));
    return {};
}

}  // namespace tsr::typography
