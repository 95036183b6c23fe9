#include "text/svg_type/font_options.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "fs/process.h"
#include "project/user_dirs.h"
#include "typography/font_paths.h"
#include "typography/font_registry.h"

namespace tsr::svg_type {

namespace {

bool same_ascii_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return l(x) == l(y);
           });
}

bool database_knows(const FontDatabase& database, std::string_view family) {
    for (const FaceInfo& f : database.faces())
        for (const FamilyName& n : f.families)
            if (same_ascii_ci(n.name, family)) return true;
    return false;
}

std::string_view weight_name(std::uint16_t w) {
    if (w < 150) return "thin";
    if (w < 250) return "extralight";
    if (w < 350) return "light";
    if (w < 450) return "regular";
    if (w < 550) return "medium";
    if (w < 650) return "demibold";
    if (w < 750) return "bold";
    if (w < 850) return "extrabold";
    return "black";
}

std::string_view slant_name(FaceStyle s) {
    switch (s) {
        case FaceStyle::Italic: return "italic";
        case FaceStyle::Oblique: return "oblique";
        case FaceStyle::Normal: break;
    }
    return "roman";
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::mutex g_fc_mutex;
std::map<std::string, std::optional<std::string>, std::less<>> g_fc_memo;
std::atomic<std::uint64_t> g_fc_runs{0};

std::optional<std::string> fc_match_file(const std::string& pattern) {
    {
        std::lock_guard lock(g_fc_mutex);
        if (auto it = g_fc_memo.find(pattern); it != g_fc_memo.end()) return it->second;
    }
    // The command runs outside the lock; two threads may ask at once and store the same answer.
    ++g_fc_runs;
    const std::vector<std::string> args{"-f", "%{file}", pattern};
    std::optional<std::string> path;
    if (auto out = fs::run_command("fc-match", args); out && out->exit_status == 0 && !out->out.empty() && valid_utf8(out->out))
        path = out->out;
    std::lock_guard lock(g_fc_mutex);
    g_fc_memo[pattern] = path;
    return path;
}

struct DatabaseCache {
    std::mutex mutex;
    bool built = false;
    std::uint64_t generation = 0;
    std::shared_ptr<const FontDatabase> database;
};
DatabaseCache& cache() {
    static DatabaseCache c;
    return c;
}
std::atomic<std::uint64_t> g_builds{0};

void load_folder(FontDatabase& database, const std::filesystem::path& folder, std::set<std::string>& loaded) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;
    std::vector<std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && text::is_font_file_kind(it->path().string())) files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files)
        if (loaded.insert(text::path_key(f)).second) database.load_font_file(f);
}

std::shared_ptr<const FontDatabase> build_database() {
    auto database = std::make_shared<FontDatabase>();
    std::set<std::string> loaded;
    for (const text::FontEntry& e : text::system_font_list())
        if (loaded.insert(text::path_key(e.path)).second) database->load_font_file(e.path);
    if (auto data = project::app_data_dir()) load_folder(*database, *data / "fonts", loaded);
    // The fonts list holds the system fonts and the files added while the program runs.
    const text::FontListSnapshot all = text::font_registry_snapshot();
    if (all.fonts)
        for (const text::FontEntry& e : *all.fonts)
            if (loaded.insert(text::path_key(e.path)).second) database->load_font_file(e.path);
    for (GenericFamily g : {GenericFamily::Serif, GenericFamily::SansSerif, GenericFamily::Monospace,
                            GenericFamily::Cursive, GenericFamily::Fantasy}) {
        static constexpr std::string_view kNames[] = {"serif", "sans-serif", "cursive", "fantasy", "monospace"};
        const std::vector<std::string> args{"-f", "%{family[0]}", std::string(kNames[static_cast<std::size_t>(g)])};
        auto out = fs::run_command("fc-match", args);
        if (!out || out->exit_status != 0) continue;
        const std::string name = text::trim_unicode(text::utf8_lossy(out->out));
        if (name.empty()) continue;
        const bool present = std::any_of(database->faces().begin(), database->faces().end(), [&](const FaceInfo& f) {
            return std::any_of(f.families.begin(), f.families.end(), [&](const FamilyName& n) { return n.name == name; });
        });
        if (present) database->set_generic(g, name);
    }
    ++g_builds;
    return database;
}

}  // namespace

std::optional<FaceId> default_select_font(const FontRequest& request, const FontDatabase& database) {
    for (const FamilyListEntry& family : request.families) {
        std::string name = family.name;
        if (family.generic)
            if (auto g = generic_family(family.name)) name = database.generic(*g);
        const std::string one[] = {name};
        if (auto id = database.query(one, request.weight, request.stretch, request.style)) return id;
    }
    return std::nullopt;
}

std::string fc_match_pattern(const FontRequest& request) {
    std::string out;
    for (std::size_t i = 0; i < request.families.size(); ++i) {
        if (i > 0) out += ',';
        for (char c : request.families[i].name) {
            if (c == '\\' || c == ':' || c == ',' || c == '=' || c == '-') out += '\\';
            out += c;
        }
    }
    out += ":weight=";
    out += weight_name(request.weight);
    out += ":slant=";
    out += slant_name(request.style);
    return out;
}

std::uint64_t fc_match_runs() { return g_fc_runs.load(); }

std::optional<FaceId> select_font(const FontRequest& request, const FontDatabase& database, const FaceSelector& fallback) {
    auto fall = [&]() { return fallback ? fallback(request, database) : std::nullopt; };
    if (request.families.empty()) return fall();
    for (const FamilyListEntry& family : request.families)
        if (family.generic || database_knows(database, family.name)) return fall();
    std::optional<std::string> path = fc_match_file(fc_match_pattern(request));
    if (!path) {
        const auto& system = text::system_font_list();
        if (system.empty()) return fall();
        path = system.front().path;
    }
    for (const FaceInfo& f : database.faces()) {
        if (!f.source.path || *f.source.path != *path) continue;
        if (f.families.empty()) return fall();
        const std::string one[] = {f.families.front().name};
        return database.query(one, request.weight, request.stretch, request.style);
    }
    return fall();
}

FontOptions build_font_database() {
    FontOptions options;
    {
        DatabaseCache& c = cache();
        std::lock_guard lock(c.mutex);
        const std::uint64_t generation = text::font_generation();
        if (!c.built || c.generation != generation) {
            c.database = build_database();
            c.generation = generation;
            c.built = true;
        }
        options.database = c.database;
    }
    options.select = [](const FontRequest& request, const FontDatabase& database) {
        return select_font(request, database, default_select_font);
    };
    options.fallback = [](char32_t, const FontDatabase&) -> std::optional<FaceId> { return std::nullopt; };
    return options;
}

std::uint64_t font_database_builds() { return g_builds.load(); }

}  // namespace tsr::svg_type
