#include "typography/glyph_metrics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "text/path_segments.h"
#include "text/type_run.h"
#include "typography/font_paths.h"
#include "typography/font_registry.h"
#include "typography/ft_outline.h"

namespace tsr::metrics {

namespace {

struct KeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        std::uint64_t h = text::keyed_hash(k.font);
        h = text::keyed_hash(std::string_view(), h ^ k.variations.size());
        for (const AxisSetting& v : k.variations) {
            const std::uint64_t word =
                (std::uint64_t{v.tag[0]} << 56) | (std::uint64_t{v.tag[1]} << 48) | (std::uint64_t{v.tag[2]} << 40) |
                (std::uint64_t{v.tag[3]} << 32) | std::bit_cast<std::uint32_t>(v.value);
            h = text::keyed_hash(std::string_view(), h ^ word);
        }
        h = text::keyed_hash(std::string_view(), h ^ k.generation);
        return static_cast<std::size_t>(text::keyed_hash(std::string_view(), h ^ k.glyph));
    }
};

template <class V>
struct Table {
    std::mutex lock;
    std::unordered_map<GlyphKey, V, KeyHash> map;
};

Table<SharedGlyphOutline>& outlines() {
    static Table<SharedGlyphOutline> t;
    return t;
}
Table<SharedGlyphSilhouette>& silhouettes() {
    static Table<SharedGlyphSilhouette> t;
    return t;
}

GlyphKey key_of(const TypeRun& text, std::uint16_t glyph) {
    return {text.font, text.font_variations, text::font_generation(), glyph};
}

GlyphOutline compute_outline(const GlyphKey& key) {
    auto path = text::resolve_font_source_path(key.font);
    if (!path) return {};
    text::FontBytes bytes = text::cached_font_file(*path);
    if (!bytes) return {};
    typography::FtFace face = typography::open_face(typography::thread_freetype(), *bytes);
    if (!face || face.get()->units_per_EM == 0) return {};
    typography::apply_variations(face.get(), key.variations);
    auto segments = typography::outline_segments(face.get(), key.glyph);
    if (!segments) return {};
    float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    for (const PathSegment& s : *segments) {
        const int used = s.kind == PathSegmentKind::Line ? 2 : s.kind == PathSegmentKind::Quad ? 3 : 4;
        for (int i = 0; i < used; ++i) {
            min_x = std::min(min_x, s.pts[i].x);
            max_x = std::max(max_x, s.pts[i].x);
            min_y = std::min(min_y, s.pts[i].y);
            max_y = std::max(max_y, s.pts[i].y);
        }
    }
    if (!(min_x < max_x) || !(min_y < max_y)) return {};
    // Font units to em, y turned down.
    const float scale = 1.0f / static_cast<float>(face.get()->units_per_EM);
    return text::flatten_path_segments(text::scale_outline_segments(*segments, scale), scale / 64.0f);
}

template <class V>
void store(Table<V>& table, std::size_t empty_at, GlyphKey key, const V& value) {
    std::lock_guard guard(table.lock);
    if (table.map.size() >= empty_at) table.map.clear();
    table.map.insert_or_assign(std::move(key), value);
}

template <class V>
V lookup(Table<V>& table, const GlyphKey& key) {
    std::lock_guard guard(table.lock);
    auto it = table.map.find(key);
    return it == table.map.end() ? nullptr : it->second;
}

}  // namespace

bool operator==(const GlyphKey& a, const GlyphKey& b) {
    if (a.font != b.font || a.generation != b.generation || a.glyph != b.glyph ||
        a.variations.size() != b.variations.size())
        return false;
    for (std::size_t i = 0; i < a.variations.size(); ++i)
        if (a.variations[i].tag != b.variations[i].tag ||
            std::bit_cast<std::uint32_t>(a.variations[i].value) != std::bit_cast<std::uint32_t>(b.variations[i].value))
            return false;
    return true;
}

namespace {

SharedGlyphOutline outline_for(GlyphKey key) {
    if (auto hit = lookup(outlines(), key)) return hit;
    // Computed without the lock: two threads may compute the same key, the later store wins.
    auto outline = std::make_shared<const GlyphOutline>(compute_outline(key));
    store(outlines(), kOutlineTableLimit, std::move(key), SharedGlyphOutline(outline));
    return outline;
}

}  // namespace

SharedGlyphOutline glyph_outline(const TypeRun& text, std::uint16_t glyph) { return outline_for(key_of(text, glyph)); }

GlyphSilhouette silhouette_of(const GlyphOutline& outline) {
    GlyphSilhouette bands{};
    for (std::size_t k = 0; k < kSilhouetteBands; ++k) {
        const float y = silhouette_band_y(k);
        float left = std::numeric_limits<float>::infinity();
        float right = -std::numeric_limits<float>::infinity();
        for (const std::vector<Pt>& contour : outline) {
            for (std::size_t i = 0; i < contour.size(); ++i) {
                const Pt p = contour[i], q = contour[(i + 1) % contour.size()];
                if (!((p.y <= y && y < q.y) || (q.y <= y && y < p.y))) continue;
                const float x = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
                if (std::isnan(x)) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        bands[k] = {std::isfinite(left) ? 1u : 0u, left, right};
    }
    return bands;
}

SharedGlyphSilhouette glyph_silhouette(const TypeRun& text, std::uint16_t glyph) {
    GlyphKey key = key_of(text, glyph);  // one generation for the whole request
    if (auto hit = lookup(silhouettes(), key)) return hit;
    // Asked outside the silhouette lock: the two tables' locks are never held together.
    const SharedGlyphOutline outline = outline_for(key);
    auto silhouette = std::make_shared<const GlyphSilhouette>(silhouette_of(*outline));
    store(silhouettes(), kSilhouetteTableLimit + 1, std::move(key), SharedGlyphSilhouette(silhouette));
    return silhouette;
}

std::size_t outline_table_size() {
    std::lock_guard guard(outlines().lock);
    return outlines().map.size();
}

std::size_t silhouette_table_size() {
    std::lock_guard guard(silhouettes().lock);
    return silhouettes().map.size();
}

}  // namespace tsr::metrics
