#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>

#include "text/composer/shaping.h"
#include "text/composer/utf8_scan.h"
#include "text/span_style.h"
#include "typography/font_registry.h"
#include "typography/glyph_metrics.h"

namespace tsr::composer {

namespace {

struct MapEntry {
    std::size_t byte = 0;       // in the shaping text
    std::uint64_t offset = 0;   // in the content
    char32_t scalar = 0;
};

struct ShapingText {
    std::string text;
    std::vector<MapEntry> map;
};

// Soft hyphens leave the text (their offsets stay as gaps); a hyphen may end it.
ShapingText shaping_text(std::string_view run, std::uint64_t first, bool hyphen) {
    ShapingText st;
    st.text.reserve(run.size() + 1);
    std::uint64_t offset = first;
    for (std::size_t at = 0, len = 0; at < run.size(); at += len, ++offset) {
        const char32_t c = detail::decode_utf8(run, at, len);
        if (c == U'\u00AD') continue;
        st.map.push_back({st.text.size(), offset, c});
        st.text.append(run.substr(at, len));
    }
    if (hyphen) {
        st.map.push_back({st.text.size(), offset > first ? offset - 1 : first, U'-'});
        st.text.push_back('-');
    }
    return st;
}

hb_tag_t tag_of(const std::array<std::uint8_t, 4>& t) { return HB_TAG(t[0], t[1], t[2], t[3]); }

constexpr unsigned kToEnd = std::numeric_limits<unsigned>::max();

// Byte offset of the first map entry at or after content offset `c`; the text's length
// when there is none.
unsigned byte_at_or_after(const ShapingText& st, std::uint64_t c) {
    for (const MapEntry& e : st.map)
        if (e.offset >= c) return static_cast<unsigned>(e.byte);
    return static_cast<unsigned>(st.text.size());
}

std::vector<hb_feature_t> feature_list(const TypeRun& text, const ShapingText& st) {
    std::vector<hb_feature_t> f;
    auto whole = [&](const char* tag, bool on) {
        f.push_back({hb_tag_from_string(tag, 4), on ? 1u : 0u, 0, kToEnd});
    };
    whole("kern", text.kern);
    whole("liga", text.liga);
    whole("clig", text.liga);
    whole("tnum", text.tnum);
    whole("smcp", text.smcp);
    whole("c2sc", text.smcp);
    for (const FeatureSetting& s : text.features) f.push_back({tag_of(s.tag), s.value, 0, kToEnd});
    for (const CharSpan& span : text.spans) {
        const unsigned p = byte_at_or_after(st, span.start);
        const unsigned q = byte_at_or_after(st, span.end);
        if (p >= q) continue;
        for (const FeatureSetting& s : span.features) f.push_back({tag_of(s.tag), s.value, p, q});
        if (span.kerning)
            f.push_back({hb_tag_from_string("kern", 4), *span.kerning == KerningMode::Metrics ? 1u : 0u, p, q});
    }
    // Ligatures stop where the spacing style changes or a manual kern applies.
    const std::uint64_t count = detail::count_chars(text.content);
    std::set<std::uint64_t> stops;
    auto inside = [&](std::uint64_t s) { return s > 0 && s < count; };
    for (const CharSpan& span : text.spans)
        for (std::uint64_t s : {span.start, span.end})
            if (inside(s) && !stops.contains(s) && spacing_style_at(text, s - 1) != spacing_style_at(text, s))
                stops.insert(s);
    for (const auto& [at, amount] : text.manual_kern)
        if (inside(at) && amount != 0.0f) stops.insert(at);
    for (std::uint64_t s : stops) {
        const unsigned q = byte_at_or_after(st, s - 1);
        const unsigned r = byte_at_or_after(st, s + 1);
        if (q >= r) continue;
        for (const char* tag : {"liga", "clig", "dlig", "hlig"}) f.push_back({hb_tag_from_string(tag, 4), 0, q, r});
    }
    return f;
}

// Shaper fonts of the faces this thread shaped with last: making one parses the font's
// layout tables again, which the line breaker's many measurements would repeat. An entry
// holds its bytes, so their address names them while it lives.
class ShaperFonts {
public:
    ~ShaperFonts() {
        for (Entry& e : entries_) hb_font_destroy(e.font);
    }
    hb_font_t* get(const text::FontFace& face) {
        std::vector<float> coords = face.variation_coordinates();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].bytes.get() != face.bytes().get() || entries_[i].coords != coords) continue;
            std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                        entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return entries_.front().font;
        }
        const text::FontBytes& bytes = face.bytes();
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()),
                                         static_cast<unsigned>(bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* hb_face = hb_face_create(blob, 0);
        hb_font_t* font = hb_font_create(hb_face);
        hb_face_destroy(hb_face);
        hb_blob_destroy(blob);
        const int upem = face.units_per_em();
        hb_font_set_scale(font, upem, upem);  // positions in font units
        if (!coords.empty()) hb_font_set_var_coords_design(font, coords.data(), static_cast<unsigned>(coords.size()));
        if (entries_.size() >= kEntries) {
            hb_font_destroy(entries_.back().font);
            entries_.pop_back();
        }
        entries_.insert(entries_.begin(), Entry{bytes, std::move(coords), font});
        return font;
    }

private:
    static constexpr std::size_t kEntries = 8;
    struct Entry {
        text::FontBytes bytes;
        std::vector<float> coords;
        hb_font_t* font;
    };
    std::vector<Entry> entries_;
};

hb_font_t* shaper_font(const text::FontFace& face) {
    thread_local ShaperFonts fonts;
    return fonts.get(face);
}

struct HbBuffer {
    hb_buffer_t* p;
    ~HbBuffer() { hb_buffer_destroy(p); }
};

std::vector<ComposedGlyph> box_glyphs(const TypeRun& text, const ShapingText& st) {
    std::vector<ComposedGlyph> out;
    out.reserve(st.map.size());
    for (std::size_t j = 0; j < st.map.size(); ++j) {
        ComposedGlyph g;
        g.char_index = st.map[j].offset;
        g.x = static_cast<float>(j) * 0.55f * text.px;
        g.advance = 0.55f * text.px;
        g.is_space = st.map[j].scalar == U' ';
        out.push_back(g);
    }
    return out;
}

// The optical kerning memo.
struct KernKey {
    std::string font;
    AxisSettings variations;
    std::uint64_t generation = 0;
    std::uint16_t left = 0, right = 0;
    float left_advance = 0, left_hscale = 0, right_hscale = 0;
    friend bool operator==(const KernKey& a, const KernKey& b) {
        auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
        if (a.font != b.font || a.generation != b.generation || a.left != b.left || a.right != b.right ||
            bits(a.left_advance) != bits(b.left_advance) || bits(a.left_hscale) != bits(b.left_hscale) ||
            bits(a.right_hscale) != bits(b.right_hscale) || a.variations.size() != b.variations.size())
            return false;
        for (std::size_t i = 0; i < a.variations.size(); ++i)
            if (a.variations[i].tag != b.variations[i].tag ||
                bits(a.variations[i].value) != bits(b.variations[i].value))
                return false;
        return true;
    }
};

struct KernKeyHash {
    std::size_t operator()(const KernKey& k) const {
        std::uint64_t h = std::hash<std::string>{}(k.font);
        auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
        for (const AxisSetting& v : k.variations) {
            mix((std::uint64_t{v.tag[0]} << 24) | (v.tag[1] << 16) | (v.tag[2] << 8) | v.tag[3]);
            mix(std::bit_cast<std::uint32_t>(v.value));
        }
        mix(k.generation);
        mix((std::uint64_t{k.left} << 16) | k.right);
        mix(std::bit_cast<std::uint32_t>(k.left_advance));
        mix(std::bit_cast<std::uint32_t>(k.left_hscale));
        mix(std::bit_cast<std::uint32_t>(k.right_hscale));
        return static_cast<std::size_t>(h);
    }
};

struct KernMemo {
    std::mutex lock;
    std::unordered_map<KernKey, float, KernKeyHash> map;
};

KernMemo& kern_memo() {
    static KernMemo m;
    return m;
}

float clamp_scale(float percent) { return std::fmin(std::fmax(percent, 1.0f), 1000.0f) / 100.0f; }

}  // namespace

SpacingStyle spacing_style_at(const TypeRun& text, std::uint64_t offset) {
    CharSpan s = text::span_style_with_defaults(text, text::resolved_span_style(text, offset));
    return {*s.tracking, *s.kerning, *s.baseline_shift, *s.hscale, *s.vscale, std::move(s.features)};
}

float optical_kern(const TypeRun& text, std::uint16_t left, float left_plain_advance, float left_hscale,
                   std::uint16_t right, float right_hscale) {
    const float size = std::fmax(text.px, 1.0f);
    KernKey key{text.font,  text.font_variations,           text::font_generation(), left, right,
                left_plain_advance / size, left_hscale, right_hscale};
    {
        std::lock_guard guard(kern_memo().lock);
        auto it = kern_memo().map.find(key);
        if (it != kern_memo().map.end()) return it->second * size;
    }
    const metrics::SharedGlyphSilhouette l = metrics::glyph_silhouette(text, left);
    const metrics::SharedGlyphSilhouette r = metrics::glyph_silhouette(text, right);
    std::vector<float> gaps;
    for (std::size_t k = 0; k < std::min(l->size(), r->size()); ++k) {
        const metrics::SilhouetteBand& lb = (*l)[k];
        const metrics::SilhouetteBand& rb = (*r)[k];
        if (lb.hit == 0 || rb.hit == 0) continue;
        gaps.push_back(key.left_advance + rb.left * right_hscale - lb.right * left_hscale);
    }
    if (gaps.empty()) return 0.0f;
    std::sort(gaps.begin(), gaps.end());
    const float kern = std::clamp(0.075f - gaps[gaps.size() / 4], -0.15f, 0.15f);
    {
        std::lock_guard guard(kern_memo().lock);
        if (kern_memo().map.size() > kOpticalKernMemoLimit - 1) kern_memo().map.clear();
        kern_memo().map.insert_or_assign(std::move(key), kern);
    }
    return kern * size;
}

std::size_t optical_kern_memo_size() {
    std::lock_guard guard(kern_memo().lock);
    return kern_memo().map.size();
}

std::vector<ComposedGlyph> shape_run(const TypeRun& text, const text::FontFace* face, std::string_view run_text,
                                     std::uint64_t first, bool hyphen) {
    const ShapingText st = shaping_text(run_text, first, hyphen);
    if (face == nullptr || face->ft_face() == nullptr || !face->bytes() || face->units_per_em() == 0)
        return box_glyphs(text, st);
    if (st.text.empty()) return {};
    const std::vector<hb_feature_t> features = feature_list(text, st);

    hb_font_t* font = shaper_font(*face);
    const int upem = face->units_per_em();

    HbBuffer buffer{hb_buffer_create()};
    hb_buffer_add_utf8(buffer.p, st.text.data(), static_cast<int>(st.text.size()), 0, static_cast<int>(st.text.size()));
    hb_buffer_guess_segment_properties(buffer.p);
    hb_shape(font, buffer.p, features.data(), static_cast<unsigned>(features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.p, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.p, &count);

    const float s = std::fmax(text.px, 1.0f) / static_cast<float>(upem);
    std::vector<ComposedGlyph> out;
    out.reserve(count);
    float pen = 0;
    float prev_plain = 0;
    for (unsigned i = 0; i < count; ++i) {
        std::uint64_t offset = first;
        char32_t scalar = U' ';
        auto e = std::upper_bound(st.map.begin(), st.map.end(), std::size_t{info[i].cluster},
                                  [](std::size_t c, const MapEntry& m) { return c < m.byte; });
        if (e != st.map.begin()) {
            offset = std::prev(e)->offset;
            scalar = std::prev(e)->scalar;
        }
        const CharSpan style = text::span_style_with_defaults(text, text::resolved_span_style(text, offset));
        const float h = clamp_scale(*style.hscale);
        const float v = clamp_scale(*style.vscale);
        if (i == 0 || offset != out.back().char_index) {
            if (i != 0)
                if (auto k = text.manual_kern.find(offset); k != text.manual_kern.end())
                    pen += k->second * text.px / 1000.0f;
            if (*style.kerning == KerningMode::Optical && scalar != U' ' && i != 0 && !out.back().is_space)
                pen += optical_kern(text, out.back().glyph_id, prev_plain, out.back().hscale,
                                    static_cast<std::uint16_t>(info[i].codepoint), h);
        }
        const float t = *style.tracking * text.px / 1000.0f;
        ComposedGlyph g;
        g.char_index = offset;
        g.x = pen + static_cast<float>(pos[i].x_offset) * s * h;
        g.y = -(static_cast<float>(pos[i].y_offset) * s * v) - *style.baseline_shift;
        const float plain = static_cast<float>(pos[i].x_advance) * s * h;
        g.advance = t + plain;
        g.hscale = h;
        g.vscale = v;
        g.glyph_id = static_cast<std::uint16_t>(info[i].codepoint);
        g.is_space = scalar == U' ' || scalar == U'\t';
        pen += g.advance;
        prev_plain = plain;
        out.push_back(g);
    }
    return out;
}

std::optional<text::GlyphOutlineAt> glyph_outline_at(const TypeRun& text, std::uint64_t offset, std::uint16_t glyph) {
    const CharSpan style = text::resolved_span_style(text, offset);
    const std::string& font = style.font ? *style.font : text.font;
    return text::glyph_outline_in(font, text::span_font_variations(text, offset), style.px ? *style.px : text.px,
                                  glyph);
}

}  // namespace tsr::composer
