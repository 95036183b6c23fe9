#include "typography/default_font.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <vector>

#include "fs/folder.h"
#include "fs/process.h"
#include "json/text_reader.h"
#include "project/user_dirs.h"
#include "typography/font_paths.h"
#include "typography/font_registry.h"

namespace tsr::text {

namespace {

constexpr std::array<std::string_view, 6> kSkippedFolders = {".git", "dist", ".next", "build", "target", "node_modules"};
constexpr std::string_view kGoogleFonts = "next/font/google";
constexpr std::uint8_t kImportDepthLimit = 7;

bool is_folder_followed(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_scanned_source(const std::string& path) {
    auto ext = file_extension(path);
    if (!ext) return false;
    const std::string lower = ascii_lower(*ext);
    return lower == "ts" || lower == "tsx" || lower == "js" || lower == "jsx";
}

std::string_view trim_braces(std::string_view s) {
    while (!s.empty() && (s.front() == '{' || s.front() == '}')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '{' || s.back() == '}')) s.remove_suffix(1);
    return s;
}

// The names of one braced import clause.
void count_clause(std::string_view clause, FontImportCounts& counts) {
    std::size_t start = 0;
    while (start <= clause.size()) {
        std::size_t end = clause.find(',', start);
        if (end == std::string_view::npos) end = clause.size();
        std::string piece(trim_braces(trim_unicode(clause.substr(start, end - start))));
        if (std::size_t as = piece.find(" as "); as != std::string::npos) piece.resize(as);
        piece = trim_unicode(piece);
        start = end + 1;
        if (piece.empty() || (piece.size() >= 2 && piece.starts_with("/*"))) continue;
        std::replace(piece.begin(), piece.end(), '_', ' ');
        piece = trim_unicode(piece);
        if (!piece.empty()) ++counts[piece];
    }
}

void count_source(std::string_view text, FontImportCounts& counts) {
    for (std::size_t occ = text.find(kGoogleFonts); occ != std::string_view::npos;
         occ = text.find(kGoogleFonts, occ + kGoogleFonts.size())) {
        const std::size_t import = text.substr(0, occ).rfind("import");
        if (import == std::string_view::npos) continue;
        const std::string_view span = text.substr(import, occ - import);
        const std::size_t open = span.find('{');
        if (open == std::string_view::npos) continue;
        const std::size_t close = span.find('}', open + 1);
        if (close == std::string_view::npos) continue;
        count_clause(span.substr(open + 1, close - open - 1), counts);
    }
}

std::optional<std::string> projects_folder() {
    // Without a home folder there are no projects to look at.
    auto home = project::home_folder();
    if (!home) return std::nullopt;
    return *home + "/Projects";
}

}  // namespace

std::optional<std::string> find_font_by_family(std::string_view family) {
    const std::string q = ascii_lower(family);
    const FontListSnapshot snap = font_registry_snapshot();
    const std::vector<FontEntry>& fonts = *snap.fonts;
    for (const FontEntry& e : fonts)
        if (ascii_lower(e.label) == q) return e.path;
    for (const FontEntry& e : fonts)
        if (ascii_lower(e.label).find(q) != std::string::npos) return e.path;
    std::string q_joined = q;
    std::erase(q_joined, ' ');
    std::string q_underscored = q;
    std::replace(q_underscored.begin(), q_underscored.end(), ' ', '_');
    for (const FontEntry& e : fonts) {
        auto stem = file_stem(e.path);
        const std::string s = stem ? ascii_lower(utf8_lossy(*stem)) : std::string();
        std::string s_spaced = s;
        std::replace(s_spaced.begin(), s_spaced.end(), '-', ' ');
        if (s.find(q_joined) != std::string::npos || s.find(q_underscored) != std::string::npos ||
            q.find(s_spaced) != std::string::npos)
            return e.path;
    }
    return std::nullopt;
}

void count_project_font_imports(const std::string& folder, FontImportCounts& counts, std::uint8_t depth) {
    if (depth >= kImportDepthLimit) return;
    const auto names = fs::folder_entry_names(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        const std::string path = join_path(folder, name);
        if (is_folder_followed(path)) {
            if (std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end()) continue;
            count_project_font_imports(path, counts, static_cast<std::uint8_t>(depth + 1));
        } else if (is_scanned_source(path)) {
            auto bytes = read_file_bytes(path);
            if (!bytes) continue;
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            if (!json::valid_utf8(text)) continue;
            count_source(text, counts);
        }
    }
}

std::optional<std::string> most_imported_family(const FontImportCounts& counts) {
    const std::pair<const std::string, std::uint64_t>* best = nullptr;
    auto better = [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        const std::string la = ascii_lower(a.first), lb = ascii_lower(b.first);
        const bool ma = la.find("mono") != std::string::npos, mb = lb.find("mono") != std::string::npos;
        if (ma != mb) return !ma;
        if (la != lb) return la < lb;
        return a.first < b.first;  // names alike in lowercase still choose the same way
    };
    for (const auto& entry : counts)
        if (best == nullptr || better(entry, *best)) best = &entry;
    if (best == nullptr) return std::nullopt;
    return best->first;
}

std::optional<std::string> project_font_family() {
    auto folder = projects_folder();
    struct stat st {};
    if (!folder || ::stat(folder->c_str(), &st) != 0) return std::nullopt;
    FontImportCounts counts;
    count_project_font_imports(*folder, counts, 0);
    return most_imported_family(counts);
}

std::optional<std::string> corvane_current_font() {
    const std::vector<std::string> args{"font", "current"};
    auto out = fs::run_command("corvane", args);
    if (!out || out->exit_status != 0) return std::nullopt;
    std::string family = trim_unicode(utf8_lossy(out->out));
    if (family.empty()) return std::nullopt;
    return family;
}

std::optional<std::string> desktop_font_family() {
    if (auto family = project_font_family()) return family;
    return corvane_current_font();
}

std::optional<std::string> choose_default_font_path() {
    if (auto path = find_font_by_family("max")) return path;
    if (auto family = project_font_family())
        if (auto path = find_font_by_family(*family)) return path;
    if (auto family = corvane_current_font())
        if (auto path = find_font_by_family(*family)) return path;
    if (auto path = find_font_by_family("Inter")) return path;
    return fallback_font_path();
}

}  // namespace tsr::text
