#include "typography/font_discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "fs/folder.h"
#include "fs/process.h"
#include "json/text_reader.h"
#include "project/user_dirs.h"
#include "typography/font_paths.h"
#include "typography/ft_face.h"

namespace tsr::text {

namespace {

constexpr const char* kFallbackFiles[] = {
    "/usr/share/fonts/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/liberation/LiberationSans-Bold.ttf",
    "/usr/share/fonts/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};

bool exists_followed(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_folder_followed(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Adds the file once per run.
void take(const std::string& path, std::vector<FontEntry>& list, FontPathSet& set) {
    if (!set.insert(path_key(path)).second) return;
    list.push_back({font_label_from_file(path), path});
}

std::string home_or_empty() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !json::valid_utf8(home)) return {};
    return home;
}

}  // namespace

std::string font_label_from_stem(std::string_view path) {
    auto stem = file_stem(path);
    if (!stem) return "Font";
    std::string label = utf8_lossy(*stem);
    std::replace(label.begin(), label.end(), '-', ' ');
    std::replace(label.begin(), label.end(), '_', ' ');
    return trim_unicode(label);
}

std::optional<std::string> font_label_from_bytes(std::span<const std::uint8_t> bytes) {
    typography::FtFace face = typography::open_face(typography::thread_freetype(), bytes);
    if (!face) return std::nullopt;
    std::optional<std::string> family;
    std::optional<std::string> style;
    for (typography::NameRecord& r : typography::name_records(face.get())) {
        if (!(r.platform == 0 || (r.platform == 3 && (r.encoding == 0 || r.encoding == 1)))) continue;
        if (!r.text) continue;
        std::string text = trim_unicode(*r.text);
        if (text.empty()) continue;
        if (r.name_id == 1) {
            family = std::move(text);
        } else if (r.name_id == 2 && ascii_lower(text) != "regular") {
            style = std::move(text);
        }
    }
    if (!family) return std::nullopt;
    if (!style) return family;
    if (unicode_lower(*style).find(unicode_lower(*family)) != std::string::npos) return style;
    return *family + " " + *style;
}

std::string font_label_from_file(const std::string& path) {
    if (auto bytes = read_file_bytes(path))
        if (auto label = font_label_from_bytes(*bytes)) return std::move(*label);
    return font_label_from_stem(path);
}

void sort_fonts_by_label(std::vector<FontEntry>& list) {
    std::vector<std::pair<std::string, FontEntry>> keyed;
    keyed.reserve(list.size());
    for (FontEntry& e : list) keyed.emplace_back(unicode_lower(e.label), std::move(e));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    list.clear();
    for (auto& [_, e] : keyed) list.push_back(std::move(e));
}

std::vector<std::string> fc_list_font_paths(std::string_view output) {
    const std::string text = utf8_lossy(output);
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string path = trim_unicode(line);
        if (!path.empty() && is_font_file_kind(path)) paths.push_back(std::move(path));
        start = end + 1;
    }
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string& a, const std::string& b) { return compare_paths(a, b) < 0; });
    paths.erase(std::unique(paths.begin(), paths.end(),
                            [](const std::string& a, const std::string& b) { return paths_equal(a, b); }),
                paths.end());
    return paths;
}

void scan_font_folder(const std::string& folder, std::vector<FontEntry>& list, FontPathSet& set, std::uint8_t depth) {
    if (depth > kMaxFontFolderDepth || list.size() > kMaxSystemFonts - 1) return;
    const auto names = fs::folder_entry_names(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        const std::string path = join_path(folder, name);
        if (is_folder_followed(path)) {
            scan_font_folder(path, list, set, static_cast<std::uint8_t>(depth + 1));
        } else if (is_font_file_kind(path)) {
            take(path, list, set);
        }
    }
}

std::span<const char* const> fallback_font_files() { return kFallbackFiles; }

FontDiscoverySources system_font_sources() {
    FontDiscoverySources sources;
    for (const char* path : kFallbackFiles) sources.fallback_files.emplace_back(path);

    const std::vector<std::string> args{"-f", "%{file}\n", ":"};
    if (auto out = fs::run_command("fc-list", args); out && out->exit_status == 0)
        sources.fc_list_output = std::move(out->out);

    const std::string home = home_or_empty();
    sources.folders = {
        "/usr/share/fonts",
        "/usr/local/share/fonts",
        home + "/.local/share/fonts",
        home + "/.fonts",
        "/usr/share/fonts/liberation",
        "/usr/share/fonts/noto",
        "/usr/share/fonts/TTF",
        "/usr/share/fonts/truetype",
        "/usr/share/fonts/adobe-source-code-pro",
        "/usr/share/fonts/gsfonts",
        "/usr/share/fonts/ttf-ia-writer",
    };
    // Without any home folder there is no per-user data folder to look in.
    if (auto data = project::app_data_dir()) sources.data_folder = join_path(data->string(), "fonts");
    return sources;
}

std::vector<FontEntry> discover_fonts(const FontDiscoverySources& sources) {
    std::vector<FontEntry> list;
    FontPathSet set;
    for (const std::string& path : sources.fallback_files)
        if (exists_followed(path)) take(path, list, set);

    if (sources.fc_list_output) {
        for (const std::string& path : fc_list_font_paths(*sources.fc_list_output)) {
            if (list.size() >= kMaxSystemFonts) break;
            take(path, list, set);
        }
    }

    for (const std::string& folder : sources.folders) {
        if (folder.empty()) continue;
        scan_font_folder(folder, list, set, 0);
        if (list.size() >= kMaxSystemFonts) break;
    }
    if (sources.data_folder) scan_font_folder(*sources.data_folder, list, set, 0);

    sort_fonts_by_label(list);
    if (list.size() > kMaxSystemFonts) list.resize(kMaxSystemFonts);
    return list;
}

std::vector<FontEntry> discover_system_fonts() { return discover_fonts(system_font_sources()); }

}  // namespace tsr::text
