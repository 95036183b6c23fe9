#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "text/composer/shaping.h"
#include "text/composer/utf8_scan.h"
#include "text/hyphenation.h"

namespace tsr::composer {

namespace {

using Words = std::vector<std::pair<std::size_t, std::size_t>>;

struct BreakIter {
    UBreakIterator* it = nullptr;
    UText* ut = nullptr;
    ~BreakIter() {
        if (it != nullptr) ubrk_close(it);
        if (ut != nullptr) utext_close(ut);
    }
};

// Boundaries of `s` after 0 (byte positions) of the given kind; with `words`, the statuses too.
std::vector<std::size_t> boundaries(UBreakIteratorType kind, std::string_view s) {
    std::vector<std::size_t> out;
    if (s.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    BreakIter b;
    b.ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    b.it = ubrk_open(kind, "", nullptr, 0, &status);
    if (U_FAILURE(status)) return {s.size()};
    ubrk_setUText(b.it, b.ut, &status);
    if (U_FAILURE(status)) return {s.size()};
    for (int32_t p = ubrk_following(b.it, 0); p != UBRK_DONE; p = ubrk_next(b.it))
        out.push_back(static_cast<std::size_t>(p));
    return out;
}

bool letter_or_digit(char32_t c) {
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const int8_t t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// UAX #29 word segments holding a letter or a digit.
Words words_of(std::string_view s) {
    Words out;
    std::size_t start = 0;
    for (std::size_t end : boundaries(UBRK_WORD, s)) {
        bool has = false;
        for (std::size_t at = start, len = 0; at < end && !has; at += len)
            has = letter_or_digit(detail::decode_utf8(s, at, len));
        if (has) out.emplace_back(start, end);
        start = end;
    }
    return out;
}

bool blocks_break(char32_t c) { return c == U'\u00A0' || c == U'\u2011' || c == U'\u2060'; }

// The character ending at byte `p` (none at 0).
std::optional<char32_t> char_before(std::string_view s, std::size_t p) {
    if (p == 0) return std::nullopt;
    std::size_t at = p - 1;
    while (at > 0 && p - at < 4 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    std::size_t len = 0;
    return detail::decode_utf8(s, at, len);
}

std::optional<char32_t> char_at(std::string_view s, std::size_t p) {
    if (p >= s.size()) return std::nullopt;
    std::size_t len = 0;
    return detail::decode_utf8(s, p, len);
}

bool blocked_around(std::string_view s, std::size_t p) {
    const auto before = char_before(s, p), at = char_at(s, p);
    return (before && blocks_break(*before)) || (at && blocks_break(*at));
}

bool inside_no_break_span(const std::vector<CharSpan>& spans, std::uint64_t offset) {
    for (const CharSpan& s : spans)
        if (s.no_break && s.start < offset && offset < s.end) return true;
    return false;
}

bool inside_word(const Words& words, std::size_t p) {
    for (const auto& [start, end] : words)
        if (start < p && p < end) return true;
    return false;
}

float natural_width(const std::vector<ComposedGlyph>& glyphs) {
    for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it)
        if (!it->is_space) return it->x + it->advance;
    return 0.0f;
}

bool soft_hyphen_before(std::string_view s, std::size_t p) { return p >= 2 && s.substr(p - 2, 2) == "\xC2\xAD"; }

std::string_view trimmed(std::string_view s) {
    // White space as the paragraph holds it: spaces, tabs and the other ASCII blanks.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

struct Breaker {
    const TypeRun& text;
    std::string_view paragraph;
    std::uint64_t first;
    const ParagraphStyle& style;
    const text::FontFace* face;
    float width;

    float measure(std::size_t from, std::size_t to, std::uint64_t offset, bool hyphen) const {
        return natural_width(shape_line(text, face, paragraph.substr(from, to - from), offset, hyphen));
    }
};

}  // namespace

bool break_allowed(const BreakContext& c, const BreakOpportunity& o) {
    const std::size_t p = o.position;
    if (c.mode == BreakMode::Word && !o.hyphenated && c.words != nullptr && inside_word(*c.words, p)) return false;
    if (p >= c.rest.size()) return true;
    if (c.spans != nullptr) {
        const std::uint64_t before =
            c.chars_before != nullptr ? (*c.chars_before)[p] : detail::count_chars(c.rest.substr(0, p));
        if (inside_no_break_span(*c.spans, c.line_start + before)) return false;
    }
    if (blocked_around(c.rest, p)) return false;
    return true;
}

std::vector<std::size_t> grapheme_cluster_ends(std::string_view s) { return boundaries(UBRK_CHARACTER, s); }

std::vector<LineBreak> break_lines(const TypeRun& text, std::string_view paragraph, std::uint64_t first,
                                   const ParagraphStyle& style, const text::FontFace* face, float width) {
    const Breaker b{text, paragraph, first, style, face, width};
    const HyphenSettings hyphen = style.hyphen ? *style.hyphen : text::detect_system_language();
    std::vector<LineBreak> lines;
    std::size_t start = 0;
    std::uint64_t line_offset = first;
    std::uint64_t hyphenated_run = 0;
    while (start < paragraph.size()) {
        const std::string_view rest = paragraph.substr(start);
        const Words words = words_of(rest);
        std::vector<std::uint64_t> chars_before(rest.size() + 1, 0);
        {
            std::uint64_t n = 0;
            std::size_t at = 0;
            for (std::size_t len = 0; at < rest.size(); at += len, ++n) {
                detail::decode_utf8(rest, at, len);
                for (std::size_t k = 0; k < len; ++k) chars_before[at + k] = n + (k == 0 ? 0 : 1);
            }
            chars_before[rest.size()] = n;
        }

        // 1. Raw opportunities.
        std::vector<BreakOpportunity> opps;
        if (style.break_mode == BreakMode::BreakAll) {
            for (std::size_t e : boundaries(UBRK_CHARACTER, rest)) opps.push_back({e, false});
        } else {
            for (std::size_t p : boundaries(UBRK_LINE, rest)) opps.push_back({p, soft_hyphen_before(rest, p)});
        }
        for (std::size_t at = rest.find("\xC2\xAD"); at != std::string_view::npos; at = rest.find("\xC2\xAD", at + 2))
            opps.push_back({at + 2, true});
        if (style.hyphenate && (hyphen.max_consecutive == 0 || hyphenated_run < hyphen.max_consecutive)) {
            const std::size_t last = words.empty() ? 0 : words.size() - 1;
            for (std::size_t w = 0; w < words.size(); ++w) {
                if (w == last && !hyphen.last_word) continue;
                const std::string_view word = rest.substr(words[w].first, words[w].second - words[w].first);
                for (std::size_t point : hyphenation::hyphenate_word(word, hyphen))
                    opps.push_back({words[w].first + detail::byte_of_char(word, point), true});
            }
        }
        // 2. Normalise; a break before the first character would not advance.
        opps.push_back({rest.size(), false});
        for (BreakOpportunity& o : opps)
            if (o.position == rest.size()) o.hyphenated = false;
        std::erase_if(opps, [](const BreakOpportunity& o) { return o.position == 0; });
        std::sort(opps.begin(), opps.end(), [](const BreakOpportunity& a, const BreakOpportunity& o) {
            return a.position != o.position ? a.position < o.position : !a.hyphenated && o.hyphenated;
        });
        opps.erase(std::unique(opps.begin(), opps.end()), opps.end());

        // 3. Filter.
        const BreakContext context{style.break_mode, rest, &words, line_offset, &text.spans, &chars_before};
        std::erase_if(opps, [&](const BreakOpportunity& o) { return !break_allowed(context, o); });

        // 4. Fitting.
        auto measure = [&](std::size_t p, bool hyphenated) { return b.measure(start, start + p, line_offset, hyphenated); };
        std::optional<BreakOpportunity> best;
        for (const BreakOpportunity& o : opps) {
            if (measure(o.position, o.hyphenated) <= width + 0.01f) {
                best = o;
            } else if (!o.hyphenated && best) {
                break;
            }
        }
        const bool overflows = !best;
        BreakOpportunity chosen = best ? *best : opps.front();

        // 5. Hyphenation zone.
        if (chosen.hyphenated && !std::holds_alternative<text_align::Justify>(style.align.v) && style.hyphen &&
            style.hyphen->zone > 0) {
            for (auto it = opps.rbegin(); it != opps.rend(); ++it) {
                if (it->hyphenated || it->position >= chosen.position) continue;
                const float w = measure(it->position, false);
                if (w <= width && width - w <= style.hyphen->zone) {
                    chosen = {it->position, false};
                    break;
                }
            }
        }

        // 6. Emergency break inside a word.
        if (overflows && style.overflow_wrap && style.break_mode != BreakMode::BreakAll) {
            std::optional<std::size_t> accepted;
            const std::vector<std::size_t> clusters = boundaries(UBRK_CHARACTER, rest);
            for (std::size_t i = 0; i < clusters.size(); ++i) {
                const std::size_t e = clusters[i];
                if (inside_no_break_span(text.spans, line_offset + chars_before[e])) continue;
                if (auto before = char_before(rest, e); before && blocks_break(*before)) continue;
                if (e != rest.size())
                    if (auto at = char_at(rest, e); at && blocks_break(*at)) continue;
                if (measure(e, false) <= width) {
                    accepted = e;
                } else {
                    if (i == 0) accepted = e;
                    break;
                }
            }
            if (accepted) chosen = {*accepted, false};
        }

        // 7. Emit.
        lines.push_back({start, start + chosen.position, chosen.hyphenated});
        hyphenated_run = chosen.hyphenated ? hyphenated_run + 1 : 0;
        line_offset += chars_before[chosen.position];
        start += chosen.position;
    }

    // 8. Runt control.
    if (style.runt && lines.size() >= 2) {
        const RuntRule rule = *style.runt;
        LineBreak& prev = lines[lines.size() - 2];
        LineBreak& last = lines.back();
        auto word_count = [](std::string_view s) { return words_of(s).size(); };
        const std::string_view t = trimmed(paragraph.substr(last.start, last.end - last.start));
        if (word_count(t) <= rule.words || detail::count_chars(t) < rule.characters) {
            const Words para_words = words_of(paragraph);
            std::vector<std::size_t> candidates;
            for (std::size_t q : boundaries(UBRK_LINE, paragraph))
                if (q > prev.start && q < last.start && !inside_word(para_words, q)) candidates.push_back(q);
            for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
                const std::size_t q = *it;
                const std::uint64_t offset = first + detail::count_chars(paragraph.substr(0, q));
                if (inside_no_break_span(text.spans, offset) || blocked_around(paragraph, q)) continue;
                const std::string_view moved = trimmed(paragraph.substr(q, last.end - q));
                if (word_count(moved) <= rule.words || detail::count_chars(moved) < rule.characters) continue;
                if (b.measure(q, last.end, offset, false) > width) continue;
                prev.end = q;
                prev.hyphenated = false;
                last.start = q;
                break;
            }
        }
    }
    return lines;
}

}  // namespace tsr::composer
