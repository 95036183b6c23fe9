#include "text/metrics/composed_size.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "text/composer/compose.h"
#include "text/span_style.h"
#include "typography/font_registry.h"
#include "typography/run_face.h"

namespace tsr::text {

namespace {
// Maxima skip NaN values.
float larger(float a, float b) { return std::isnan(b) || b <= a ? a : b; }
}  // namespace

ComposedSize composed_text_size(const TypeRun& text) {
    const ComposedLayout layout = composer::compose_text(text);
    if (text.vertical && !text.on_path && !text.frame && !text.svg_text) {
        float tallest = 0;
        for (const ComposedLine& column : *layout) tallest = larger(tallest, column.height);
        const float columns = static_cast<float>(std::max<std::size_t>(layout->size(), 1));
        return {columns * std::fmax(text.px, 1.0f), tallest};
    }
    float widest = 0;
    float height = -0.0f;
    for (const ComposedLine& line : *layout) {
        widest = larger(widest, line.width);
        height += line.height;
    }
    return {text.wrap_width ? *text.wrap_width : widest, height};
}

std::optional<TextFontMetrics> text_font_metrics(const TypeRun& text) {
    const auto path = resolve_font_source_path(text.font);
    if (!path) return std::nullopt;
    FontBytes bytes = cached_font_file(*path);
    if (!bytes) return std::nullopt;
    const std::optional<FontFace> face = face_with_variations(std::move(bytes), text.font_variations);
    if (!face || face->units_per_em() == 0) return std::nullopt;
    const CharSpan style = span_style_with_defaults(text, resolved_span_style(text, 0));
    const float vscale = style.vscale.value_or(100.0f);
    const float k = text.px * vscale / 100.0f / static_cast<float>(face->units_per_em());
    // FreeType applies the variation deltas of the metrics table to these values.
    const FT_FaceRec_* f = face->ft_face();
    const float ascender = f->ascender, descender = f->descender;
    const float gap = static_cast<float>(f->height) - (ascender - descender);
    return TextFontMetrics{ascender * k, -descender * k, gap * k};
}

}  // namespace tsr::text
