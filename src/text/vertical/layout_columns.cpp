#include "text/vertical/layout_columns.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "text/composer/utf8_scan.h"
#include "text/span_style.h"

namespace tsr::vertical {

namespace {

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

CharClass class_of(char32_t c) {
    if (c < 0x80 || (in(c, 0xC0, 0x24F) && c != 0xD7 && c != 0xF7) || in(c, 0x370, 0x52F)) return CharClass::Sideways;
    if (in(c, 0x2E80, 0x9FFF) || in(c, 0xAC00, 0xD7AF) || in(c, 0xF900, 0xFAFF) || in(c, 0xFE10, 0xFE6F) ||
        in(c, 0xFF00, 0xFFEF) || in(c, 0x1100, 0x11FF) || in(c, 0x20000, 0x3FFFD))
        return CharClass::Upright;
    switch (c) {
        case 0xA7: case 0xB0: case 0xB6: case 0xB7: case 0xD7: case 0xF7: case 0x2020: case 0x2021: case 0x2022:
            return CharClass::Upright;
        default:
            return CharClass::Sideways;
    }
}

// Size (at least 1) and tracking (thousandths of an em) of the character's effective style.
struct SizeTracking {
    float px = 1;
    float tracking = 0;
};

SizeTracking size_tracking_at(const TypeRun& text, std::uint64_t at) {
    const CharSpan s = text::span_style_with_defaults(text, text::resolved_span_style(text, at));
    return {std::fmax(s.px.value_or(text.px), 1.0f), s.tracking.value_or(0.0f)};
}

struct Unit {
    std::vector<std::size_t> members;  // glyph indices in the line
    std::vector<float> widths;
    float total_width = 0;  // W of a horizontal-in-vertical run
    float gap = 0;
    float advance = 0;
    float compression = 1;
    bool upright = false;
};

class Columns {
public:
    Columns(const ColumnLimits& limits) : l_(limits) { begin_column(); }

    bool has_glyphs() const { return !current_.glyphs.empty(); }

    // Delivers the current column and opens the next; false when the left limit stops the
    // layout (the current column is delivered all the same).
    bool next() {
        if (l_.stop_at_left_limit && centre(k_ + 1) < l_.left_limit - 0.01f) {
            deliver();
            stopped_ = true;
            return false;
        }
        deliver();
        ++k_;
        begin_column();
        return true;
    }

    void place(const Unit& unit, const std::vector<ComposedGlyph>& glyphs, std::uint64_t paragraph_start) {
        const std::uint64_t first = glyphs[unit.members.front()].char_index;
        if (!has_glyphs()) {
            current_.paragraph_start = paragraph_start;
            current_.start = first;
            current_.caret_stops.push_back({first, y_ + unit.gap - l_.origin_y});
        } else if (l_.wrap && y_ + unit.gap + unit.advance > l_.bottom_y + 0.01f) {
            if (!next()) return;
            current_.start = first;
            current_.caret_stops.push_back({first, y_ + unit.gap - l_.origin_y});
        }
        const float y0 = y_ + unit.gap;
        y_ = y0 + unit.advance;
        const float yc = y0 + unit.advance / 2 - l_.origin_y;
        std::uint64_t last = first;
        if (unit.members.size() == 1) {
            ComposedGlyph g = glyphs[unit.members.front()];
            g.x = current_.x;
            g.y = yc;
            g.advance = unit.advance;
            g.orientation = unit.upright ? 1 : 2;
            current_.glyphs.push_back(g);
        } else {
            float cursor = current_.x - unit.total_width * unit.compression / 2;
            for (std::size_t i = 0; i < unit.members.size(); ++i) {
                ComposedGlyph g = glyphs[unit.members[i]];
                const float w = unit.widths[i] * unit.compression;
                g.x = cursor + w / 2;
                g.y = yc;
                cursor += w;
                g.hscale *= unit.compression;
                g.advance = i == 0 ? unit.advance : 0.0f;
                g.orientation = 1;
                last = g.char_index;
                current_.glyphs.push_back(g);
            }
        }
        current_.end = last + 1;
        current_.caret_stops.push_back({current_.end, y0 - l_.origin_y + unit.advance});
    }

    bool stopped() const { return stopped_; }

    std::vector<VerticalColumn> finish() && {
        if (!stopped_ && (has_glyphs() || delivered_.empty())) deliver();
        for (VerticalColumn& c : delivered_)
            if (c.caret_stops.empty()) {
                c.start = c.end = l_.start;
                c.caret_stops.push_back({l_.start, l_.top_y - l_.origin_y});
            }
        return std::move(delivered_);
    }

private:
    float centre(std::uint64_t k) const { return (l_.right_edge - l_.pitch / 2) - static_cast<float>(k) * l_.pitch; }

    void begin_column() {
        current_ = VerticalColumn{};
        current_.x = centre(k_) - l_.origin_x;
        y_ = l_.top_y;
    }

    void deliver() {
        current_.length = std::fmax(y_ - l_.top_y, 0.0f);
        delivered_.push_back(std::move(current_));
        current_ = VerticalColumn{};
    }

    ColumnLimits l_;
    VerticalColumn current_;
    std::vector<VerticalColumn> delivered_;
    std::uint64_t k_ = 0;
    float y_ = 0;
    bool stopped_ = false;
};

}  // namespace

std::vector<CharClass> character_classes(const TypeRun& text) {
    std::vector<char32_t> chars;
    for (std::size_t at = 0, len = 0; at < text.content.size(); at += len)
        chars.push_back(composer::detail::decode_utf8(text.content, at, len));
    std::vector<CharClass> out(chars.size(), CharClass::Sideways);
    for (std::size_t i = 0; i < chars.size();) {
        if (is_digit(chars[i])) {
            std::size_t j = i;
            while (j < chars.size() && is_digit(chars[j])) ++j;
            const std::size_t run = j - i;
            const CharClass c = run == 2 || run == 3 ? CharClass::HorizontalInVertical : CharClass::Sideways;
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(j), c);
            i = j;
        } else {
            out[i] = class_of(chars[i]);
            ++i;
        }
    }
    return out;
}

ColumnLayout layout_columns(const TypeRun& text, const std::vector<ComposedLine>& lines, const ColumnLimits& limits) {
    const std::vector<CharClass> classes = character_classes(text);
    const auto class_at = [&](std::uint64_t i) { return i < classes.size() ? classes[i] : CharClass::Sideways; };
    const auto is_inline_anchor = [&](std::uint64_t i) {
        return std::any_of(text.inlines.begin(), text.inlines.end(), [&](const InlineSymbol& s) { return s.at == i; });
    };

    Columns columns(limits);
    bool placed_any = false;
    for (const ComposedLine& line : lines) {
        const std::vector<ComposedGlyph>& gs = line.glyphs;
        bool first_unit_of_line = true;
        for (std::size_t i = 0; i < gs.size() && !columns.stopped();) {
            if (gs[i].char_index < limits.start) {
                ++i;
                continue;
            }
            Unit unit;
            const std::uint64_t ci = gs[i].char_index;
            if (class_at(ci) == CharClass::HorizontalInVertical) {
                const SizeTracking run = size_tracking_at(text, ci);
                std::size_t j = i + 1;
                while (j < gs.size() && gs[j].char_index >= limits.start && gs[j].char_index < classes.size() &&
                       class_at(gs[j].char_index) == CharClass::HorizontalInVertical &&
                       gs[j].char_index == gs[j - 1].char_index + 1)
                    ++j;
                float sum = 0;
                for (std::size_t m = i; m < j; ++m) {
                    const float t = size_tracking_at(text, gs[m].char_index).tracking;
                    const float w = std::fmax(gs[m].advance - t * run.px / 1000.0f, 0.05f * run.px);
                    unit.members.push_back(m);
                    unit.widths.push_back(w);
                    sum += w;
                }
                unit.total_width = std::fmax(sum, 0.01f);
                unit.compression = unit.total_width > run.px ? run.px / unit.total_width : 1.0f;
                unit.advance = std::fmax(run.px + run.tracking * run.px / 1000.0f, 0.05f * run.px);
                unit.upright = true;
            } else {
                const SizeTracking st = size_tracking_at(text, ci);
                const bool upright = class_at(ci) == CharClass::Upright;
                const float advance =
                    upright || is_inline_anchor(ci) ? st.px + st.tracking * st.px / 1000.0f : gs[i].advance;
                unit.members.push_back(i);
                unit.widths.push_back(gs[i].advance);
                unit.advance = std::fmax(advance, 0.05f * st.px);
                unit.upright = upright;
            }
            if (i > 0) {
                const float gap = gs[i].x - (gs[i - 1].x + gs[i - 1].advance);
                if (std::isfinite(gap) && gap > 0) unit.gap = gap;
            }
            if (first_unit_of_line && placed_any && columns.has_glyphs() && !columns.next()) break;
            first_unit_of_line = false;
            columns.place(unit, gs, line.paragraph_start);
            placed_any = true;
            i = unit.members.back() + 1;
        }
        if (columns.stopped()) break;
    }

    ColumnLayout out;
    out.overflow = columns.stopped() ? 1 : 0;
    out.columns = std::move(columns).finish();
    std::uint64_t reach = limits.start;
    bool any_glyphs = false;
    for (const VerticalColumn& c : out.columns)
        if (!c.glyphs.empty()) {
            reach = any_glyphs ? std::max(reach, c.end) : c.end;
            any_glyphs = true;
        }
    for (const ComposedLine& line : lines)
        for (const ComposedGlyph& g : line.glyphs)
            if (g.char_index >= limits.start && g.char_index >= reach) out.overflow = 1;
    return out;
}

}  // namespace tsr::vertical
