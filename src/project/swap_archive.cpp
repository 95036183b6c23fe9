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
#include "document/schema/text_source.h"
#include "document/stored_forms.h"
#include "json/text_reader.h"
#include "json/text_writer.h"
#include "project/native_file.h"
#include "project/revision.h"
#include "project/user_dirs.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"
#include "typography/project_fonts.h"

namespace tsr::project {

namespace {

using Result = std::expected<void, std::string>;

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

std::string os_error_text(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

// The project file a document belongs to, stored as its text.
struct OriginalPath {
    static bool read(schema::De& de, std::optional<std::filesystem::path>& v) {
        bool some;
        if (!de.read_option(some)) return false;
        if (!some) {
            v.reset();
            return true;
        }
        std::string text;
        if (!de.read_string(text)) return false;
        v = std::filesystem::path(std::move(text));
        return true;
    }
    // Callers check the text is UTF-8 before writing.
    static bool write(json::Emitter& e, const std::optional<std::filesystem::path>& v) {
        return v ? e.string(v->native()) : e.null();
    }
};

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

// The first invalid UTF-8 sequence of the text, as a decoder reports it: its length in bytes
// and where it starts, or only where it starts when the text ends inside it.
std::optional<std::string> utf8_error(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const auto bad = [](std::size_t len, std::size_t at) {
        return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(at);
    };
    const auto incomplete = [](std::size_t at) { return "incomplete utf-8 byte sequence from index " + std::to_string(at); };
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t width = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (width == 0) return bad(1, i);
        if (i + 1 >= n) return incomplete(i);
        const unsigned char c1 = p[i + 1];
        bool second_ok = cont(c1);
        if (width == 3)
            second_ok = (c == 0xE0 && c1 >= 0xA0 && c1 <= 0xBF) || (c == 0xED && c1 >= 0x80 && c1 <= 0x9F) ||
                        (c != 0xE0 && c != 0xED && cont(c1));
        if (width == 4)
            second_ok = (c == 0xF0 && c1 >= 0x90 && c1 <= 0xBF) || (c == 0xF4 && c1 >= 0x80 && c1 <= 0x8F) ||
                        (c != 0xF0 && c != 0xF4 && cont(c1));
        if (!second_ok) return bad(1, i);
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= n) return incomplete(i);
            if (!cont(p[i + k])) return bad(k, i);
        }
        i += width;
    }
    return std::nullopt;
}

// Fields of one object given so far.
struct Given {
    std::uint32_t bits = 0;
    bool test(std::size_t i) const { return (bits >> i) & 1; }
    void set(std::size_t i) { bits |= std::uint32_t{1} << i; }
};

// The top-level object of a swap file. "version" and "svg_sources" are taken here wherever
// they stand; every other key goes to the archive's own key table. The file has no array
// form.
bool read_swap_object(json::TextReader& r, schema::TextDe& de, ParsedSwapArchive& out, bool& declared,
                      SvgSources& sources) {
    const schema::RecordDesc& d = describe(schema::tag<SwapArchive>{});
    const int c = r.peek();
    if (c == '[') return de.fail_invalid_type("sequence", d.shape_text());
    // Any other value fails as the record's reader reports it.
    if (c != '{') return de.read_record(d, &out.archive) && de.fail_invalid_type("map", d.shape_text());
    r.bump();
    if (!r.enter()) return false;
    Given given;  // the five entry keys, then version and svg_sources
    constexpr std::size_t kVersion = 5, kSources = 6;
    std::string scratch;
    for (bool first = true;; first = false) {
        int k = r.peek();
        if (k < 0) return r.fail_here("EOF while parsing an object");
        if (k == '}') {
            r.bump();
            break;
        }
        if (!first) {
            if (k != ',') return r.fail_peek("expected `,` or `}`");
            r.bump();
            k = r.peek();
            if (k < 0) return r.fail_here("EOF while parsing a value");
            if (k == '}') return r.fail_peek("trailing comma");
        }
        if (k != '"') return r.fail_peek("key must be a string");
        std::string_view key;
        if (!r.read_string(key, scratch)) return false;
        std::size_t slot;
        if (key == "version") {
            slot = kVersion;
        } else if (key == "svg_sources") {
            slot = kSources;
        } else {
            const int i = d.find(key);
            if (i < 0) {
                if (!r.read_colon() || !r.skip_value()) return false;
                continue;
            }
            slot = static_cast<std::size_t>(i);
        }
        if (given.test(slot)) return de.fail_duplicate_field(slot == kVersion ? "version"
                                                             : slot == kSources ? "svg_sources"
                                                                                : d.fields[slot].name);
        if (!r.read_colon()) return false;
        if (slot == kVersion) {
            std::optional<std::uint32_t> version;  // null: computed like an absent one
            if (!schema::Codec<std::optional<std::uint32_t>>::read(de, version)) return false;
            declared = version.has_value();
            out.version = version.value_or(0);
        } else if (!(slot == kSources ? schema::Codec<SvgSources>::read(de, sources)
                                      : d.fields[slot].read(de, &out.archive))) {
            return false;
        }
        given.set(slot);
    }
    r.leave();
    for (std::size_t i = 0; i < d.count; ++i)
        if (!given.test(i) && d.fields[i].presence == schema::Presence::Required)
            return de.fail_missing_field(d.fields[i].name);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------

const schema::RecordDesc& describe(schema::tag<SwapArchive>) {
    using S = SwapArchive;
    static const schema::Record r{"SwapArchive",
                                  schema::field<&S::id>("id"),
                                  schema::field<&S::original, 0, OriginalPath>("original"),
                                  schema::field<&S::name>("name"),
                                  schema::field<&S::saved_at>("saved_at"),
                                  schema::field<&S::doc>("doc")};
    return r.desc;
}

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
    if (auto ok = archive.doc.validate_compositions(); !ok) return std::unexpected(ok.error());
    auto docs = collect_compositions(archive.doc);
    if (!docs) return std::unexpected(docs.error());
    for (const Document* d : *docs) {
        if (auto ok = d->validate_source_attachments(); !ok) return std::unexpected(ok.error());
    }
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

    const std::uint32_t version = required_format_version(archive.doc);
    auto sources = collect_resource_refs(archive.doc);
    if (!sources) return std::unexpected(sources.error());
    if (archive.original && !json::valid_utf8(archive.original->native()))
        return std::unexpected(std::string(kInvalidPath));

    SwapFileSink sink(fd);
    json::TextWriter<SwapFileSink> writer(sink);
    const bool written = writer.begin_object() &&
                         schema::write_record_fields(writer, describe(schema::tag<SwapArchive>{}), &archive) &&
                         writer.key("version") && writer.u64(version) &&
                         (sources->empty() || (writer.key("svg_sources") && schema::write(writer, *sources))) &&
                         writer.end_object();
    if (!written) {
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

std::expected<ParsedSwapArchive, std::string> parse_swap_archive(std::string_view text) {
    if (auto ok = check_retained_version(text); !ok) return std::unexpected(ok.error());
    ParsedSwapArchive out;
    bool declared = false;
    SvgSources sources;
    {
        json::TextReader r(text);
        schema::TextDe de(r);
        if (!read_swap_object(r, de, out, declared, sources) || !r.finish()) return std::unexpected(r.error_message());
    }
    // Without a declared version the content decides; stored vector sources need 16.
    if (!declared)
        out.version = std::max<std::uint32_t>(required_format_version(out.archive.doc), sources.empty() ? 0 : 16);
    if (out.version < 1 || out.version > kNewestRevision) return std::unexpected(std::string(kUnsupportedVersion));
    auto doc = adopt_project_document(std::move(out.archive.doc), out.version, sources);
    if (!doc) return std::unexpected(std::move(doc.error()));
    out.archive.doc = std::move(*doc);
    return out;
}

std::expected<SwapArchive, std::string> read_swap_archive(const std::filesystem::path& path) {
    auto bytes = read_project_bytes(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const auto b = bytes->bytes();
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    if (auto bad = utf8_error(text)) return std::unexpected(std::move(*bad));
    auto lease = MemoryLease::acquire(PixelBudget::global(), text.size());
    if (!lease) return std::unexpected(std::move(lease.error()));
    auto parsed = parse_swap_archive(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    SwapArchive& archive = parsed->archive;

    // The fonts the swap write stored beside the file, else the kit above the project.
    const std::filesystem::path fonts_folder = swap_fonts_folder(path);
    struct stat st {};
    if (::stat(fonts_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (auto ok = typography::load_and_register_kit_fonts(fonts_folder); !ok) return std::unexpected(ok.error());
    } else if (archive.original) {
        if (auto kit = typography::find_kit_fonts_dir(*archive.original))
            if (auto ok = typography::load_and_register_kit_fonts(*kit); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = typography::check_project_fonts(archive.doc); !ok) return std::unexpected(ok.error());
    if (auto ok = decode_pixel_payloads(archive.doc); !ok) return std::unexpected(ok.error());
    auto doc = validate_project(std::move(archive.doc), kNewestRevision);
    if (!doc) return std::unexpected(std::move(doc.error()));
    archive.doc = std::move(*doc);
    return std::move(*parsed).archive;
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
