#include "text/type_run.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/svg_type_records.h"

// Copying and comparing a fill needs only its header; nothing of the document library.
#include "document/style.h"

namespace tsr {

std::optional<std::uint64_t> TextNode::bounded_char_count(const TextNode& root) {
    // One visit counter for the whole walk; an explicit stack keeps deep trees off the call stack.
    constexpr std::uint64_t kNodeLimit = 400000;
    std::uint64_t visits = 0;
    std::uint64_t total = 0;
    std::vector<const TextNode*> stack{&root};
    while (!stack.empty()) {
        const TextNode* node = stack.back();
        stack.pop_back();
        if (visits >= kNodeLimit) return std::nullopt;
        ++visits;
        if (const auto* chars = std::get_if<text_node::Characters>(&node->v)) {
            if (chars->count > UINT64_MAX - total) return std::nullopt;
            total += chars->count;
            continue;
        }
        const auto& children = std::get<text_node::Element>(node->v).children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&*it);
    }
    return total;
}

HeldFill::HeldFill() : p_(std::make_unique<Fill>()) {}
HeldFill::HeldFill(const Fill& f) : p_(std::make_unique<Fill>(f)) {}
HeldFill::HeldFill(const HeldFill& o) : p_(std::make_unique<Fill>(o.get())) {}
// A moved-from fill is the `None` fill again, so every held fill stays readable.
HeldFill::HeldFill(HeldFill&& o) noexcept : p_(std::move(o.p_)) { o.p_ = std::make_unique<Fill>(); }
HeldFill& HeldFill::operator=(const HeldFill& o) {
    if (this != &o) *p_ = o.get();
    return *this;
}
HeldFill& HeldFill::operator=(HeldFill&& o) noexcept {
    if (this != &o) std::swap(p_, o.p_);
    return *this;
}
HeldFill::~HeldFill() = default;
bool operator==(const HeldFill& a, const HeldFill& b) { return a.get() == b.get(); }

bool operator==(const TypeRun& a, const TypeRun& b) {
    const bool layouts_equal =
        a.svg_layout && b.svg_layout ? *a.svg_layout == *b.svg_layout : !a.svg_layout && !b.svg_layout;
    return a.origin == b.origin && a.transform == b.transform && a.svg_text == b.svg_text && a.content == b.content &&
           a.px == b.px && a.tracking == b.tracking && a.leading == b.leading && a.wrap_width == b.wrap_width &&
           a.align == b.align && a.vertical == b.vertical && a.inlines == b.inlines && a.paragraphs == b.paragraphs &&
           a.spans == b.spans && a.features == b.features && a.manual_kern == b.manual_kern && a.font == b.font &&
           a.font_variations == b.font_variations && a.kern == b.kern && a.liga == b.liga && a.tnum == b.tnum &&
           a.smcp == b.smcp && a.on_path == b.on_path && a.frame == b.frame && a.thread == b.thread &&
           a.outline_cache == b.outline_cache && layouts_equal && a.inline_sizes == b.inline_sizes &&
           a.placed_glyphs == b.placed_glyphs;
}

void TypeRun::apply_transform(const AffineTransform& t) {
    const AffineTransform m = transform.value_or(AffineTransform{});
    transform = AffineTransform{t.a * m.a + t.c * m.b, t.b * m.a + t.d * m.b, t.a * m.c + t.c * m.d,
                                t.b * m.c + t.d * m.d, t.a * m.e + t.c * m.f + t.e, t.b * m.e + t.d * m.f + t.f};
    for (auto& line : outline_cache)
        for (Pt& p : line) p = Pt{t.a * p.x + t.c * p.y + t.e, t.b * p.x + t.d * p.y + t.f};
    svg_layout.reset();
    placed_glyphs.reset();
}

bool CharSpan::style_eq(const CharSpan& a, const CharSpan& b) {
    CharSpan x = a;
    CharSpan y = b;
    x.start = x.end = y.start = y.end = 0;
    return x == y;
}

bool CharSpan::has_empty_style() const { return style_eq(*this, CharSpan{}); }

void TypeRun::set_spans(std::vector<CharSpan> list) {
    spans.clear();
    for (CharSpan& s : list) {
        if (s.start >= s.end || s.has_empty_style()) continue;
        if (!spans.empty() && spans.back().end == s.start && CharSpan::style_eq(spans.back(), s)) {
            spans.back().end = s.end;
            continue;
        }
        spans.push_back(std::move(s));
    }
}

bool Scale::is_valid(std::uint64_t text_length) const {
    static constexpr std::string_view kAttributes[] = {"font-size", "letter-spacing", "word-spacing",
                                                       "textLength", "lengthAdjust", "style"};
    if (!(start < end && end <= text_length)) return false;
    if (!hscale && !vscale) return false;
    if ((hscale && !std::isfinite(*hscale)) || (vscale && !std::isfinite(*vscale))) return false;
    if (!(font_factor > 0 && std::isfinite(font_factor) && inline_factor > 0 && std::isfinite(inline_factor)))
        return false;
    for (const auto& [name, value] : before)
        if (std::find(std::begin(kAttributes), std::end(kAttributes), name) == std::end(kAttributes)) return false;
    return true;
}

std::vector<std::vector<Pt>> TypeRun::placeholder_outline() const {
    return text::placeholder_outline(content, px, origin);
}

namespace text {

namespace {
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || (len == 2 && c < 0xC2) || (len == 4 && c > 0xF4) || i + len > s.size()) return false;
        std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}
}  // namespace

std::string system_language_tag() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* raw = std::getenv(name);
        if (!raw || !*raw || !valid_utf8(raw)) continue;
        std::string v(raw);
        v = v.substr(0, v.find('.'));
        std::replace(v.begin(), v.end(), '_', '-');
        if (v == "C" || v == "POSIX") return "en-US";
        return v;
    }
    return "en-US";
}

HyphenSettings detect_system_language() {
    HyphenSettings h;
    h.language = system_language_tag();
    h.min_word_len = 6;
    h.min_before = 3;
    h.min_after = 3;
    h.max_consecutive = 2;
    h.zone = 0;
    h.capitalized = false;
    h.last_word = false;
    return h;
}

std::vector<std::vector<Pt>> placeholder_outline(std::string_view content, float px, Pt origin) {
    return {placeholder_outline_rect(content, px, origin)};
}

std::vector<Pt> placeholder_outline_rect(std::string_view content, float px, Pt origin) {
    std::size_t lines = 1;
    std::size_t longest = 0;
    std::size_t current = 0;
    for (const char ch : content) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '\n') {
            ++lines;
            current = 0;
        } else if ((byte & 0xC0) != 0x80) {  // count scalar values, not UTF-8 bytes
            longest = std::max(longest, ++current);
        }
    }
    const float w = 0.55f * px * static_cast<float>(std::max<std::size_t>(longest, 1));
    const float h = px * static_cast<float>(lines);
    const float x0 = origin.x;
    const float y0 = origin.y - px;
    return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
}

}  // namespace text
}  // namespace tsr
