#include "typography/font_paths.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

namespace tsr::text {

namespace {

using Kind = PathPart;
using Component = PathComponent;

}  // namespace

std::vector<PathComponent> path_components(std::string_view path) {
    std::vector<Component> out;
    std::size_t i = 0;
    if (path.starts_with('/')) {
        out.push_back({Kind::Root, "/"});
        i = 1;
    }
    bool first = true;
    while (i <= path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(i, end - i);
        if (part == ".") {
            if (first && out.empty()) out.push_back({Kind::Current, "."});
        } else if (part == "..") {
            out.push_back({Kind::Parent, ".."});
        } else if (!part.empty()) {
            out.push_back({Kind::Name, part});
        }
        first = false;
        i = end + 1;
    }
    return out;
}

namespace {

std::vector<PathComponent> components(std::string_view path) { return path_components(path); }

std::optional<std::string_view> file_name(std::string_view path) {
    const auto parts = components(path);
    if (parts.empty() || parts.back().kind != Kind::Name) return std::nullopt;
    return parts.back().name;
}

std::uint64_t process_key() {
    static const std::uint64_t key = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    return key;
}

std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

std::string path_key(std::string_view path) {
    std::string out;
    for (const Component& c : components(path)) {
        if (c.kind == Kind::Root) {
            out.push_back('/');  // the root only ever comes first
            continue;
        }
        if (!out.empty() && out.back() != '/') out += '/';
        out += c.name;
    }
    return out;
}

std::strong_ordering compare_paths(std::string_view a, std::string_view b) {
    const auto ca = components(a);
    const auto cb = components(b);
    for (std::size_t i = 0; i < ca.size() && i < cb.size(); ++i) {
        if (auto k = ca[i].kind <=> cb[i].kind; k != 0) return k;
        if (auto n = ca[i].name <=> cb[i].name; n != 0) return n;
    }
    return ca.size() <=> cb.size();
}

std::optional<std::string_view> file_stem(std::string_view path) {
    auto name = file_name(path);
    if (!name) return std::nullopt;
    const std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name->substr(0, dot);
}

std::optional<std::string_view> file_extension(std::string_view path) {
    auto name = file_name(path);
    if (!name) return std::nullopt;
    const std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

bool is_font_file_kind(std::string_view path) {
    auto ext = file_extension(path);
    if (!ext) return false;
    const std::string lower = ascii_lower(*ext);
    return lower == "ttf" || lower == "otf" || lower == "ttc" || lower == "otc";
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

std::string unicode_lower(std::string_view utf8) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string trim_unicode(std::string_view utf8) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return std::string(utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

std::uint64_t keyed_hash(std::span<const std::uint8_t> bytes, std::uint64_t state) {
    std::uint64_t h = mix(state ^ process_key()) ^ 0xcbf29ce484222325ULL;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ULL;
    return mix(h ^ bytes.size());
}

}  // namespace tsr::text
