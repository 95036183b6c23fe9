#include <algorithm>
#include <map>
#include <variant>

#include "text/composer/utf8_scan.h"
#include "text/span_style.h"
#include "text/type_run.h"

namespace tsr {

namespace {

using composer::detail::byte_of_char;
using composer::detail::count_chars;

ParagraphStyle default_record(const TypeRun& text, std::uint64_t start) {
    ParagraphStyle p;
    p.start = start;
    p.align = text.align;
    return p;
}

// Paragraph starts: 0, then the offset after every line feed.
std::vector<std::uint64_t> paragraph_starts(std::string_view content) {
    std::vector<std::uint64_t> starts{0};
    std::uint64_t i = 0;
    for (std::size_t at = 0, len = 0; at < content.size(); at += len, ++i)
        if (composer::detail::decode_utf8(content, at, len) == U'\n') starts.push_back(i + 1);
    return starts;
}

// The new text joins the first character node that ends at or after the edit's start.
void adjust_counts(TextNode& node, std::uint64_t start, std::uint64_t end, std::uint64_t m, std::uint64_t& offset,
                   bool& inserted) {
    if (auto* chars = std::get_if<text_node::Characters>(&node.v)) {
        const std::uint64_t a = offset, b = a + chars->count;
        offset = b;
        const std::uint64_t lo = std::max(start, a), hi = std::min(end, b);
        if (hi > lo) chars->count -= hi - lo;
        if (start <= b && !inserted) {
            chars->count += m;
            inserted = true;
        }
        return;
    }
    for (TextNode& child : std::get<text_node::Element>(node.v).children)
        adjust_counts(child, start, end, m, offset, inserted);
}

}  // namespace

void TypeRun::replace_range(std::uint64_t start, std::uint64_t end, std::string_view text,
                            std::optional<CharSpan> style) {
    const std::uint64_t n = count_chars(content);
    start = std::min(start, n);
    end = std::min(std::max(end, start), n);
    const std::uint64_t m = count_chars(text);

    std::vector<CharSpan> list = text::spans_in_range(*this, 0, start);

    const std::vector<std::uint64_t> old_starts = paragraph_starts(content);
    std::map<std::uint64_t, ParagraphStyle> records;
    for (const ParagraphStyle& p : paragraphs) records.insert_or_assign(p.start, p);
    const auto record_at = [&](std::uint64_t x) {
        const auto it = std::upper_bound(old_starts.begin(), old_starts.end(), x);
        const std::uint64_t p = *std::prev(it);
        const auto found = records.find(p);
        return found != records.end() ? found->second : default_record(*this, p);
    };
    const ParagraphStyle r0 = record_at(start);

    CharSpan new_style;
    if (style) {
        new_style = std::move(*style);
    } else {
        const std::uint64_t q = start == 0 ? 0 : start - 1;
        for (const CharSpan& s : spans)
            if (s.start <= q && q < s.end) {
                new_style = s;
                break;
            }
    }
    if (m > 0) {
        new_style.start = start;
        new_style.end = start + m;
        list.push_back(std::move(new_style));
    }
    for (CharSpan s : text::spans_in_range(*this, end, n)) {
        s.start = s.start - end + start + m;
        s.end = s.end - end + start + m;
        list.push_back(std::move(s));
    }

    const std::size_t byte_start = byte_of_char(content, start);
    const std::size_t byte_end = byte_of_char(content, end);

    if (svg_text) {
        std::uint64_t offset = 0;
        bool inserted = false;
        adjust_counts(svg_text->root, start, end, m, offset, inserted);
    }

    std::map<std::uint64_t, float> kern;
    for (const auto& [k, v] : manual_kern) {
        if (start < end && start <= k && k <= end) continue;
        kern.insert_or_assign(k >= end ? k - end + start + m : k, v);
    }
    kern.erase(0);
    manual_kern = std::move(kern);

    content.replace(byte_start, byte_end - byte_start, text);
    set_spans(std::move(list));

    std::vector<ParagraphStyle> rebuilt;
    for (const std::uint64_t p : paragraph_starts(content)) {
        ParagraphStyle r = p < start ? record_at(p) : p >= start + m ? record_at(p - (start + m) + end) : r0;
        r.start = p;
        if (!ParagraphStyle::eq(r, default_record(*this, p))) rebuilt.push_back(std::move(r));
    }
    paragraphs = std::move(rebuilt);

    std::vector<InlineSymbol> kept;
    for (InlineSymbol s : inlines) {
        if (start <= s.at && s.at < end) continue;
        if (s.at >= end) s.at = s.at - end + start + m;
        kept.push_back(s);
    }
    inlines = std::move(kept);
}

}  // namespace tsr
