#pragma once
// The size composed text takes up, and the vertical metrics of a text's own font.
#include <optional>

#include "text/type_run.h"

namespace tsr {

// Distances in px at the text size: ascent up from the baseline, descent down from it.
struct TextFontMetrics {
    float ascent = 0;
    float descent = 0;
    float line_gap = 0;
    friend bool operator==(const TextFontMetrics&, const TextFontMetrics&) = default;
};

namespace text {

struct ComposedSize {
    float width = 0;
    float height = 0;
    friend bool operator==(const ComposedSize&, const ComposedSize&) = default;
};

// Width and height of the composed lines (columns for plain vertical text; the wrap width
// across for wrapping text). Never fails.
ComposedSize composed_text_size(const TypeRun& text);

// The text-level font's ascender, descender and line gap at the text size and the vertical
// scale at the first character; none when the font cannot be loaded.
std::optional<TextFontMetrics> text_font_metrics(const TypeRun& text);

}  // namespace text
}  // namespace tsr
