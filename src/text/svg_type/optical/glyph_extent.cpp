#include "text/svg_type/optical/glyph_extent.h"

#include <cmath>
#include <limits>

#include "text/svg_type/layout/layout.h"
#include "text/type_run.h"
#include "typography/glyph_metrics.h"

namespace tsr::svg_type {

namespace {

GlyphMatrix multiply(const GlyphMatrix& a, const GlyphMatrix& b) {
    return {a[0] * b[0] + a[2] * b[1],        a[1] * b[0] + a[3] * b[1],        a[0] * b[2] + a[2] * b[3],
            a[1] * b[2] + a[3] * b[3],        a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]};
}

// The identity when the matrix cannot be inverted.
GlyphMatrix inverse(const GlyphMatrix& m) {
    const float det = m[0] * m[3] - m[1] * m[2];
    if (det == 0 || !std::isfinite(det)) return {1, 0, 0, 1, 0, 0};
    const float a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
    const GlyphMatrix out{a, b, c, d, -(a * m[4] + c * m[5]), -(b * m[4] + d * m[5])};
    for (float v : out)
        if (!std::isfinite(v)) return {1, 0, 0, 1, 0, 0};
    return out;
}

GlyphMatrix rotation(float degrees) {
    const float r = degrees * 0.017453292f;
    const float c = std::cos(r), s = std::sin(r);
    return {c, s, -s, c, 0, 0};
}

GlyphMatrix translation(Pt p) { return {1, 0, 0, 1, p.x, p.y}; }

Pt map(const GlyphMatrix& m, Pt p) { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }

float dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }

}  // namespace

GlyphMatrix em_transform(const SvgTypeGlyph& glyph) {
    // The layout's matrix takes font units with y up.
    const float u = glyph.units_per_em != 0 ? static_cast<float>(glyph.units_per_em) : 1000.0f;
    const auto& t = glyph.transform;
    return {t[0] * u, t[1] * u, -t[2] * u, -t[3] * u, t[4], t[5]};
}

GlyphMatrix glyph_transform(const SvgTypeGlyph& glyph) {
    const GlyphMatrix layout = em_transform(glyph);
    if (!glyph.inline_factor || !glyph.linear || glyph.rotate == 0) return layout;
    const float k = *glyph.inline_factor;
    const float cos = glyph.cluster_terms[0], sin = glyph.cluster_terms[1];
    const GlyphMatrix onto_baseline{cos, sin, -sin, cos, 0, 0};
    const GlyphMatrix baseline_scale =
        multiply(multiply(onto_baseline, GlyphMatrix{k, 0, 0, 1, 0, 0}), inverse(onto_baseline));
    const GlyphMatrix correction = multiply(
        multiply(multiply(rotation(glyph.rotate), baseline_scale), rotation(-glyph.rotate)), inverse(baseline_scale));
    const Pt pivot = glyph.position;
    return multiply(multiply(multiply(translation(pivot), correction), translation({-pivot.x, -pivot.y})), layout);
}

std::optional<GlyphExtent> outline_extent_at(std::span<const SvgTypeGlyph* const> glyphs, Pt axis, Pt normal, float level) {
    float least = std::numeric_limits<float>::infinity();
    float greatest = -std::numeric_limits<float>::infinity();
    for (const SvgTypeGlyph* glyph : glyphs) {
        if (glyph == nullptr || !glyph->font_key) continue;
        TypeRun face;  // default settings apart from the font and its coordinates
        face.px = 72;
        face.font = *glyph->font_key;
        face.font_variations = glyph->instance;
        const metrics::SharedGlyphOutline outline = metrics::glyph_outline(face, glyph->glyph_id);
        if (!outline) continue;
        const GlyphMatrix m = glyph_transform(*glyph);
        for (const std::vector<Pt>& polygon : *outline) {
            for (std::size_t i = 0; i < polygon.size(); ++i) {
                const Pt from = map(m, polygon[i]);
                const Pt to = map(m, polygon[(i + 1) % polygon.size()]);
                const float lf = dot(normal, from), le = dot(normal, to);
                if (!((lf <= level && level < le) || (le <= level && level < lf))) continue;
                const float af = dot(axis, from), ae = dot(axis, to);
                const float x = af + (level - lf) * (ae - af) / (le - lf);
                least = std::fmin(least, x);
                greatest = std::fmax(greatest, x);
            }
        }
    }
    if (!std::isfinite(least)) return std::nullopt;
    return GlyphExtent{least, greatest};
}

}  // namespace tsr::svg_type
