#include "typography/font_registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "typography/fnv.h"
#include "typography/font_discovery.h"
#include "typography/font_paths.h"
#include "typography/ft_face.h"

namespace tsr::text {

namespace {

struct KeyedHasher {
    std::size_t operator()(const std::string& s) const { return static_cast<std::size_t>(keyed_hash(s)); }
};

// A registry member behind its own lock. An operation that throws while holding the lock
// marks the member broken; later operations then treat it as unavailable.
template <class T>
class Member {
public:
    // Runs f(value) under the lock; none when the member is broken.
    template <class F>
    auto with(F&& f) -> std::optional<decltype(f(std::declval<T&>()))> {
        std::lock_guard guard(lock_);
        if (broken_) return std::nullopt;
        try {
            return f(value_);
        } catch (...) {
            broken_ = true;
            throw;
        }
    }
    // For void operations: whether the member was available.
    template <class F>
    bool run(F&& f) {
        return with([&](T& v) {
                   f(v);
                   return true;
               })
            .has_value();
    }
    std::mutex& lock() { return lock_; }
    bool& broken() { return broken_; }
    T& value() { return value_; }

private:
    std::mutex lock_;
    bool broken_ = false;
    T value_{};
};

using FileCache = std::unordered_map<std::string, FontBytes, KeyedHasher>;  // path keys
using Labels = std::unordered_map<std::string, std::string, KeyedHasher>;    // exact keys
using FontList = std::vector<FontEntry>;

Member<FileCache>& file_cache() {
    static Member<FileCache> m;
    return m;
}
Member<Labels>& labels() {
    static Member<Labels> m;
    return m;
}
Member<std::optional<FontList>>& rescanned() {
    static Member<std::optional<FontList>> m;
    return m;
}
Member<FontList>& added() {
    static Member<FontList> m;
    return m;
}
Member<std::shared_ptr<const FontList>>& available() {
    static Member<std::shared_ptr<const FontList>> m;
    return m;
}

std::atomic<std::uint64_t> g_font_generation{0};
std::atomic<std::uint64_t> g_font_list_generation{0};

bool exists_followed(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_followed(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool is_project_font_key(std::string_view source) { return source.starts_with(kProjectFontPrefix); }

std::string project_font_key(std::span<const std::uint8_t> bytes) {
    return std::string(kProjectFontPrefix) + typography::hex128(typography::fnv1a_128(bytes));
}

std::uint64_t font_generation() { return g_font_generation.load(); }
std::uint64_t font_list_generation() { return g_font_list_generation.load(); }

std::optional<std::string> resolve_font_source_path(std::string_view source) {
    if (is_project_font_key(source)) {
        // An unregistered project font never falls back to another font.
        if (is_font_registered(source)) return std::string(source);
        return std::nullopt;
    }
    if (!source.empty() && exists_followed(std::string(source))) return std::string(source);
    return fallback_font_path();
}

FontBytes cached_font_file(std::string_view key) {
    const std::string path(key);
    auto found = file_cache().with([&](FileCache& cache) -> FontBytes {
        const std::string k = path_key(path);
        if (auto it = cache.find(k); it != cache.end()) return it->second;
        // Read under the lock, so that a font is never read twice at once.
        auto bytes = read_file_bytes(path);
        if (!bytes) return nullptr;
        auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
        cache.emplace(k, shared);
        return shared;
    });
    return found ? *found : nullptr;
}

FontBytes registered_font_bytes(std::string_view source) {
    if (!is_project_font_key(source)) return nullptr;
    auto found = file_cache().with([&](FileCache& cache) -> FontBytes {
        auto it = cache.find(path_key(source));
        return it == cache.end() ? nullptr : it->second;
    });
    return found ? *found : nullptr;
}

bool is_font_registered(std::string_view key) {
    return file_cache().with([&](FileCache& cache) { return cache.contains(path_key(key)); }).value_or(false);
}

std::expected<void, std::string> register_project_font(std::string_view key, std::string_view label, FontBytes bytes) {
    const auto invalid = [] { return std::unexpected(std::string(kInvalidProjectFont)); };
    if (!bytes || key != project_font_key(*bytes)) return invalid();
    {
        typography::FtFace face = typography::open_face(typography::thread_freetype(), *bytes);
        if (!face || !typography::shaper_accepts(*bytes)) return invalid();
    }

    Member<FileCache>& cache = file_cache();
    std::unique_lock cache_guard(cache.lock());
    if (cache.broken()) return std::unexpected(std::string(kFontCacheUnavailable));
    bool was_present = false;
    try {
        const std::string k = path_key(key);
        if (auto it = cache.value().find(k); it != cache.value().end()) {
            was_present = true;
            if (*it->second != *bytes) return std::unexpected(std::string(kFingerprintCollision));
        } else {
            cache.value().emplace(k, bytes);
        }
    } catch (...) {
        cache.broken() = true;
        throw;
    }
    // Labels are taken while the file cache is held: file cache first, labels second.
    const bool labelled = labels().run([&](Labels& l) { l[std::string(key)] = std::string(label); });
    cache_guard.unlock();
    if (!labelled) return std::unexpected(std::string(kFontLabelsUnavailable));
    if (!was_present) ++g_font_generation;
    return {};
}

void add_font_file(const FontEntry& entry) {
    added().run([&](FontList& list) {
        for (const FontEntry& e : list)
            if (paths_equal(e.path, entry.path)) return;
        list.push_back(entry);
    });
    available().run([](std::shared_ptr<const FontList>& cached) { cached.reset(); });
    // The file may have changed on disk: read it again on its next use.
    file_cache().run([&](FileCache& cache) { cache.erase(path_key(entry.path)); });
    ++g_font_list_generation;
    ++g_font_generation;
}

FontListSnapshot font_registry_snapshot() {
    auto snapshot = available().with([](std::shared_ptr<const FontList>& cached) -> FontListSnapshot {
        if (cached) return {cached, cached->size()};
        FontList list;
        auto base = rescanned().with([](std::optional<FontList>& r) { return r; });
        if (base && *base) list = std::move(**base);
        else list = system_font_list();
        added().run([&](FontList& extra) {
            for (const FontEntry& e : extra) {
                if (!is_regular_followed(e.path)) continue;
                bool listed = false;
                for (const FontEntry& have : list)
                    if (paths_equal(have.path, e.path)) {
                        listed = true;
                        break;
                    }
                if (!listed) list.push_back(e);
            }
        });
        sort_fonts_by_label(list);
        cached = std::make_shared<const FontList>(std::move(list));
        return {cached, cached->size()};
    });
    if (snapshot) return *snapshot;
    // The cache is unavailable: hand out a list built for this call.
    auto fresh = std::make_shared<const FontList>(system_font_list());
    return {fresh, fresh->size()};
}

const std::vector<FontEntry>& system_font_list() {
    static const std::vector<FontEntry> list = discover_system_fonts();
    return list;
}

// The list is sorted by label, so its first entry can be any font at all (a symbol font that
// draws math glyphs for letters, say); a well-known text font is preferred when one is found.
static const FontEntry* fallback_entry(const std::vector<FontEntry>& list) {
    if (list.empty()) return nullptr;
    for (const char* preferred : fallback_font_files())
        for (const FontEntry& e : list)
            if (e.path == preferred) return &e;
    return &list.front();
}

std::optional<std::string> fallback_font_path() {
    const FontEntry* entry = fallback_entry(system_font_list());
    if (entry == nullptr) return std::nullopt;
    return entry->path;
}

const FontEntry* system_font_entry(std::string_view source) {
    const auto& list = system_font_list();
    if (source.empty()) return fallback_entry(list);
    for (const FontEntry& e : list)
        if (utf8_lossy(e.path) == source) return &e;
    return nullptr;
}

std::string font_source_display_name(std::string_view source) {
    if (is_project_font_key(source)) {
        auto label = labels().with([&](Labels& l) -> std::optional<std::string> {
            auto it = l.find(std::string(source));
            if (it == l.end()) return std::nullopt;
            return it->second;
        });
        if (label && *label) return std::move(**label);
        return std::string(kUnloadedProjectFont);
    }
    if (const FontEntry* e = system_font_entry(source)) return e->label;
    if (!source.empty()) {
        auto stem = file_stem(source);
        if (!stem) return "Font";
        std::string name = utf8_lossy(*stem);
        std::replace(name.begin(), name.end(), '-', ' ');
        return name;
    }
    return "System sans";
}

std::optional<std::string> font_family_from_bytes(std::span<const std::uint8_t> bytes) {
    typography::FtFace face = typography::open_face(typography::thread_freetype(), bytes);
    if (!face) return std::nullopt;
    const auto records = typography::name_records(face.get());
    for (std::uint16_t id : {std::uint16_t{4}, std::uint16_t{1}}) {
        for (const typography::NameRecord& r : records) {
            if (r.name_id != id || !r.text) continue;
            std::string text = trim_unicode(*r.text);
            if (!text.empty()) return text;
        }
    }
    return std::nullopt;
}

void rescan_system_fonts() {
    FontList fresh = discover_system_fonts();
    rescanned().run([&](std::optional<FontList>& r) { r = std::move(fresh); });
    available().run([](std::shared_ptr<const FontList>& cached) { cached.reset(); });
    file_cache().run([](FileCache& cache) {
        std::erase_if(cache, [](const auto& kv) { return !kv.first.starts_with(kProjectFontPrefix); });
    });
    ++g_font_list_generation;
    ++g_font_generation;
}

// ---------------------------------------------------------------------------------------

std::optional<std::string> font_family_name(std::span<const std::uint8_t> bytes) {
    typography::FtFace face = typography::open_face(typography::thread_freetype(), bytes);
    // A face without glyphs is not something text can be set in.
    if (!face || face.get()->num_glyphs <= 0) return std::nullopt;
    return std::string(face.get()->family_name != nullptr ? face.get()->family_name : "");
}

std::expected<std::string, std::string> register_project_font(FontBytes bytes) {
    if (!bytes) return std::unexpected(std::string(kFontUnavailable));
    if (bytes->size() > kPortableFontLimit) return std::unexpected(std::string(kFontTooLarge));
    auto family = font_family_name(*bytes);
    if (!family) return std::unexpected(std::string(kFontUnavailable));
    std::string key = project_font_key(*bytes);
    std::string label = font_family_from_bytes(*bytes).value_or(*family);
    if (auto done = register_project_font(key, label, std::move(bytes)); !done) return std::unexpected(done.error());
    return key;
}

FontBytes project_font_bytes(std::string_view key) { return registered_font_bytes(key); }

std::optional<std::string> project_font_family(std::string_view key) {
    if (!is_font_registered(key)) return std::nullopt;
    auto label = labels().with([&](Labels& l) -> std::optional<std::string> {
        auto it = l.find(std::string(key));
        if (it == l.end()) return std::nullopt;
        return it->second;
    });
    return label ? *label : std::nullopt;
}

}  // namespace tsr::text
