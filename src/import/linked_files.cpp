#include "import/linked_files.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "import/dispatcher.h"

namespace tsr::import {
namespace {

namespace fs = std::filesystem;

// RFC 3986 scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
std::optional<std::string> url_scheme(std::string_view ref) {
    const std::size_t colon = ref.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(ref[0]))) return std::nullopt;
    std::string scheme;
    for (char c : ref.substr(0, colon)) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += static_cast<char>(std::tolower(u));
    }
    return scheme;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The local path of a "file:" URL on this machine (empty host or "localhost"); query and
// fragment are not part of it.
std::optional<fs::path> file_url_path(std::string_view url) {
    std::string_view rest = url.substr(url.find(':') + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        if (slash == std::string_view::npos) return std::nullopt;
        rest = rest.substr(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    return fs::path(percent_decode(rest));
}

bool inside(const fs::path& candidate, const fs::path& folder) {
    auto c = candidate.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++c) {
        if (f->empty()) continue;  // a trailing separator
        if (c == candidate.end() || *c != *f) return false;
    }
    return true;
}

}  // namespace

std::expected<fs::path, std::string> canonical_folder_of(const fs::path& file) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    if (ec) return std::unexpected(ec.message());
    return canonical;
}

LinkResolver linked_file_resolver(fs::path folder) {
    return [folder = std::move(folder)](std::string_view ref) -> std::optional<std::vector<std::uint8_t>> {
        fs::path target;
        if (const auto scheme = url_scheme(ref)) {
            if (*scheme != "file") return std::nullopt;
            auto local = file_url_path(ref);
            if (!local) return std::nullopt;
            target = std::move(*local);
        } else {
            target = folder / fs::path(std::string(ref));
        }
        std::error_code ec;
        const fs::path canonical = fs::canonical(target, ec);
        if (ec || !inside(canonical, folder)) return std::nullopt;
        auto bytes = read_document_bytes(canonical);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    };
}

}  // namespace tsr::import
