#include "typography/glyph_metrics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "text/type_run.h"
#include "typography/font_paths.h"
#include "typography/font_registry.h"
#include "typography/ft_outline.h"

namespace tsr::metrics {

namespace {

using typography::OutlineSegment;
using typography::OutlineSegmentKind;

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

// Curve flattening as the text model does it: cubics halved until both control points lie
// within the tolerance of the chord, at most ten levels deep.
void flatten_cubic(Pt p0, Pt p1, Pt p2, Pt p3, int depth, float tolerance, std::vector<Pt>& out) {
    const float bx = p3.x - p0.x, by = p3.y - p0.y;
    const float len = bx * bx + by * by;
    auto distance = [&](Pt p) {
        float t = 0;
        if (!(len < 1e-9f)) t = std::clamp(((p.x - p0.x) * bx + (p.y - p0.y) * by) / len, 0.0f, 1.0f);
        const float dx = p.x - (p0.x + t * bx), dy = p.y - (p0.y + t * by);
        return std::sqrt(dx * dx + dy * dy);
    };
    if (depth != 10 && std::max(distance(p1), distance(p2)) > std::max(tolerance, 1e-6f)) {
        auto mid = [](Pt a, Pt b) { return Pt{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; };
        const Pt p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
        const Pt p012 = mid(p01, p12), p123 = mid(p12, p23);
        const Pt m = mid(p012, p123);
        flatten_cubic(p0, p01, p012, m, depth + 1, tolerance, out);
        flatten_cubic(m, p123, p23, p3, depth + 1, tolerance, out);
        return;
    }
    out.push_back(p3);
}

GlyphOutline flatten(const std::vector<OutlineSegment>& segments, float tolerance) {
    GlyphOutline result;
    if (segments.empty()) return result;
    std::vector<Pt> current{segments.front().points[0]};
    Pt last = segments.front().points[0];
    bool first = true;
    for (const OutlineSegment& s : segments) {
        const Pt from = s.points[0];
        if (!first && (std::fabs(from.x - last.x) > 0.001f || std::fabs(from.y - last.y) > 0.001f)) {
            if (current.size() >= 3) result.push_back(std::move(current));
            current = {from};
        }
        first = false;
        switch (s.kind) {
            case OutlineSegmentKind::Line:
                current.push_back(s.points[1]);
                break;
            case OutlineSegmentKind::Quad: {
                const Pt p = s.points[0], q = s.points[1], r = s.points[2];
                const Pt c1{p.x + 2.0f / 3.0f * (q.x - p.x), p.y + 2.0f / 3.0f * (q.y - p.y)};
                const Pt c2{r.x + 2.0f / 3.0f * (q.x - r.x), r.y + 2.0f / 3.0f * (q.y - r.y)};
                flatten_cubic(p, c1, c2, r, 0, tolerance, current);
                break;
            }
            case OutlineSegmentKind::Cubic:
                flatten_cubic(s.points[0], s.points[1], s.points[2], s.points[3], 0, tolerance, current);
                break;
        }
        last = s.end();
    }
    if (current.size() >= 3) result.push_back(std::move(current));
    return result;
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
    for (const OutlineSegment& s : *segments) {
        const int used = s.kind == OutlineSegmentKind::Line ? 2 : s.kind == OutlineSegmentKind::Quad ? 3 : 4;
        for (int i = 0; i < used; ++i) {
            min_x = std::min(min_x, s.points[i].x);
            max_x = std::max(max_x, s.points[i].x);
            min_y = std::min(min_y, s.points[i].y);
            max_y = std::max(max_y, s.points[i].y);
        }
    }
    if (!(min_x < max_x) || !(min_y < max_y)) return {};
    // Font units to em, y turned down.
    const float scale = 1.0f / static_cast<float>(face.get()->units_per_EM);
    for (OutlineSegment& s : *segments)
        for (Pt& p : s.points) p = {p.x * scale, -p.y * scale};
    return flatten(*segments, scale / 64.0f);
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
