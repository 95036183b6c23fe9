#include "project/swap_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "document/object_id.h"
#include "document/stored_forms.h"
#include "json/text_reader.h"
#include "json/text_writer.h"
#include "project/native_file.h"
#include "project/revision.h"
#include "project/user_dirs.h"
#include "typography/project_fonts.h"

namespace tsr::project {

namespace {

using Result = std::expected<void, std::string>;

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

std::string os_error_text(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

// The file form: the archive's fields and the two envelope keys in one object.
struct SwapFile {
    std::string id;
    std::optional<std::string> original;
    std::string name;
    std::uint64_t saved_at = 0;
    Document doc;
    std::optional<std::uint32_t> version;
    SvgSources svg_sources;
};

[[maybe_unused]] const schema::RecordDesc& describe(schema::tag<SwapFile>) {
    using S = SwapFile;
    static const schema::Record r{"SwapArchive",
                                  schema::field<&S::id>("id"),
                                  schema::field<&S::original>("original"),
                                  schema::field<&S::name>("name"),
                                  schema::field<&S::saved_at>("saved_at"),
                                  schema::field<&S::doc>("doc"),
                                  schema::field<&S::version>("version"),
                                  schema::field<&S::svg_sources, schema::dflt | schema::omit_empty>("svg_sources")};
    return r.desc;
}

// Streams the text to the file through a buffer of 8 KiB.
class SwapFileSink final : public json::Sink {
public:
    explicit SwapFileSink(int fd) : fd_(fd) {}
    bool write(const char* data, std::size_t n) override {
        while (n != 0) {
            if (used_ == buffer_.size() && !flush()) return false;
            const std::size_t k = std::min(n, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, data, k);
            used_ += k;
            data += k;
            n -= k;
        }
        return true;
    }
    bool flush() {
        const char* p = buffer_.data();
        std::size_t left = used_;
        while (left != 0) {
            const ssize_t written = ::write(fd_, p, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                error = os_error_text(errno);
                return false;
            }
            p += written;
            left -= static_cast<std::size_t>(written);
        }
        used_ = 0;
        return true;
    }

private:
    int fd_;
    std::size_t used_ = 0;
    std::array<char, 8192> buffer_{};
};

bool is_real_dir(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::filesystem::path fonts_dir(const std::filesystem::path& fonts_folder) {
    return fonts_folder / ".tsrbrand" / "fonts";
}

bool is_font_file_name(std::string_view name) {
    return name.size() == 32 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Font files of 32 hex digits that the archive no longer needs; failures are ignored.
void prune_fonts(const std::filesystem::path& fonts_folder, const std::set<std::string>& kept) {
    const std::filesystem::path dir = fonts_dir(fonts_folder);
    if (!is_real_dir(fonts_folder) || !is_real_dir(fonts_folder / ".tsrbrand") || !is_real_dir(dir)) return;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (is_font_file_name(name) && !kept.contains(name)) stale.push_back(name);
    }
    ::closedir(d);
    for (const std::string& name : stale) ::unlink((dir / name).c_str());
}

int sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

std::string hex16(unsigned __int128 v) {
    std::string digits;
    do {
        digits.push_back("0123456789abcdef"[static_cast<unsigned>(v & 15)]);
        v >>= 4;
    } while (v != 0);
    while (digits.size() < 16) digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::expected<std::filesystem::path, std::string> swap_file_path(std::string_view id) {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return *dir / (std::string(id) + ".tsr.swp");
}

std::filesystem::path swap_fonts_folder(const std::filesystem::path& swap_file) {
    return typography::swap_fonts_folder(swap_file);
}

std::string unique_token() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const unsigned __int128 count = nanos > 0 ? static_cast<unsigned __int128>(nanos) : 0;
    return hex16(count) + hex16(document::next_object_id());
}

std::expected<SwapWrite, std::string> write_swap_archive(SwapArchive archive, const std::filesystem::path& target) {
    // Checks first: nothing is created until they pass.
    auto docs = collect_compositions(archive.doc);
    if (!docs) return std::unexpected(docs.error());
    for (const Document* d : *docs)
        if (auto ok = d->validate_source_attachments(); !ok) return std::unexpected(ok.error());
    if (auto ok = document::check_finite_for_save(archive.doc); !ok) return std::unexpected(ok.error());
    if (required_format_version(archive.doc) > kNewestRevision)
        return std::unexpected(std::string(kUnsupportedVersion));
    if (auto ok = encode_pixel_payloads(archive.doc); !ok) return std::unexpected(ok.error());

    const std::filesystem::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return std::unexpected(ec.message());
    }
    std::filesystem::path temporary = std::filesystem::path(target).replace_extension(unique_token() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    // From here on a failure drops the pending write, which removes what it created.
    SwapWrite pending(std::move(temporary), target);

    auto fonts = typography::store_recovery_fonts(archive.doc, swap_fonts_folder(target));
    if (!fonts) return std::unexpected(fonts.error());
    pending.files_.files = std::move(fonts->created);
    pending.kept_fonts_ = std::move(fonts->names);

    SwapFile file;
    file.version = required_format_version(archive.doc);
    auto sources = collect_resource_refs(archive.doc);
    if (!sources) return std::unexpected(sources.error());
    file.svg_sources = std::move(*sources);
    if (archive.original) {
        std::string text = archive.original->string();
        if (!json::valid_utf8(text)) return std::unexpected(std::string(kInvalidPath));
        file.original = std::move(text);
    }
    file.id = std::move(archive.id);
    file.name = std::move(archive.name);
    file.saved_at = archive.saved_at;
    file.doc = std::move(archive.doc);

    SwapFileSink sink(fd);
    json::TextWriter<SwapFileSink> writer(sink);
    if (!schema::write(writer, file)) {
        std::string error = writer.error();
        return std::unexpected(error.empty() ? std::string("Could not write the recovery copy") : error);
    }
    if (!sink.flush()) return std::unexpected(sink.error);
    if (::fsync(fd) != 0) return std::unexpected(os_error_text(errno));
    closer.fd = -1;
    if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
    return pending;
}

std::expected<void, std::string> commit_swap_write(SwapWrite write) {
    if (::rename(write.files_.temporary.c_str(), write.files_.swap_path.c_str()) != 0) return std::unexpected(os_error_text(errno));
    write.files_.committed = true;
    // The new name only survives a crash once its folder is on the device too.
    std::filesystem::path folder = write.files_.swap_path.parent_path();
    if (folder.empty()) folder = ".";
    const int synced = sync_folder(folder);
    const std::filesystem::path fonts_folder = swap_fonts_folder(write.files_.swap_path);
    prune_fonts(fonts_folder, write.kept_fonts_);
    remove_empty_resource_folders(fonts_folder);
    if (synced != 0) return std::unexpected(os_error_text(synced));
    return {};
}

std::expected<void, std::string> remove_swap_files(const std::filesystem::path& swap_file) {
    if (::unlink(swap_file.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error_text(errno));
    const std::filesystem::path fonts_folder = swap_fonts_folder(swap_file);
    struct stat st {};
    if (::lstat(fonts_folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(os_error_text(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        if (::unlink(fonts_folder.c_str()) != 0) return std::unexpected(os_error_text(errno));
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(ENOTDIR));
    std::error_code ec;
    std::filesystem::remove_all(fonts_folder, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

void discard_swap_file(std::string_view id) {
    if (auto path = swap_file_path(id)) (void)remove_swap_files(*path);
}

}  // namespace tsr::project
