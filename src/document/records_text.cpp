// Field tables of the text object and the records nested in it.
#include "document/records_text.h"

#include <algorithm>
#include <cmath>

namespace tsr {

using namespace schema;

// ---------------------------------------------------------------------------------------
// Codecs

bool UsizeCodec::read(De& de, std::uint64_t& v) { return de.read_u64(v, UINT64_MAX, "usize"); }
bool UsizeCodec::write(json::Emitter& e, std::uint64_t v) { return e.u64(v); }

namespace {
struct FeatureVisitor final : SeqVisitor {
    FeatureSetting& out;
    std::size_t i = 0;
    explicit FeatureVisitor(FeatureSetting& o) : out(o) {
        limit = 2;
        expecting = "a tuple of size 2";
    }
    bool element(De& de) override {
        return i++ == 0 ? Codec<std::array<std::uint8_t, 4>>::read(de, out.tag) : Codec<std::uint32_t>::read(de, out.value);
    }
    bool end(De& de, std::size_t n) override { return n == 2 || de.fail_invalid_length(n, "a tuple of size 2"); }
};
struct FeatureListVisitor final : SeqVisitor {
    FeatureSettings& out;
    explicit FeatureListVisitor(FeatureSettings& o) : out(o) {}
    bool element(De& de) override {
        FeatureVisitor fv(out.emplace_back());
        return de.read_seq(fv);
    }
};

struct AxisVisitor final : SeqVisitor {
    AxisSetting& out;
    std::size_t i = 0;
    explicit AxisVisitor(AxisSetting& o) : out(o) {
        limit = 2;
        expecting = "a tuple of size 2";
    }
    bool element(De& de) override {
        return i++ == 0 ? Codec<std::array<std::uint8_t, 4>>::read(de, out.tag) : Codec<float>::read(de, out.value);
    }
    bool end(De& de, std::size_t n) override { return n == 2 || de.fail_invalid_length(n, "a tuple of size 2"); }
};
constexpr std::size_t kMaxAxes = 64;
struct AxisListVisitor final : SeqVisitor {
    AxisSettings& out;
    explicit AxisListVisitor(AxisSettings& o) : out(o) { expecting = "at most 64 unique, finite OpenType axis coordinates"; }
    void hint(std::size_t n) override { out.reserve(std::min(n, kMaxAxes)); }
    bool element(De& de) override {
        AxisVisitor av(out.emplace_back());
        if (!de.read_seq(av)) return false;
        return out.size() <= kMaxAxes || de.fail("Font axes exceed 64 coordinates");
    }
    bool end(De& de, std::size_t) override {
        auto checked = text::validated_font_variations(std::move(out));
        if (!checked) return de.fail(std::move(checked.error()));
        out = std::move(*checked);
        return true;
    }
};
}  // namespace

bool FeatureSettingsCodec::read(De& de, FeatureSettings& v) {
    v.clear();
    FeatureListVisitor vis(v);
    return de.read_seq(vis);
}

bool FeatureSettingsCodec::write(json::Emitter& e, const FeatureSettings& v) {
    if (!e.begin_array()) return false;
    for (const FeatureSetting& f : v)
        if (!e.begin_array() || !Codec<std::array<std::uint8_t, 4>>::write(e, f.tag) || !e.u64(f.value) ||
            !e.end_array())
            return false;
    return e.end_array();
}

bool FontVariationsCodec::read(De& de, AxisSettings& v) {
    v.clear();
    AxisListVisitor vis(v);
    return de.read_seq(vis);
}

bool FontVariationsCodec::write(json::Emitter& e, const AxisSettings& v) { return AxisSettingsCodec::write(e, v); }

bool OptionalFontVariationsCodec::read(De& de, std::optional<AxisSettings>& v) {
    bool some;
    if (!de.read_option(some)) return false;
    if (!some) {
        v.reset();
        return true;
    }
    return FontVariationsCodec::read(de, v.emplace());
}

bool OptionalFontVariationsCodec::write(json::Emitter& e, const std::optional<AxisSettings>& v) {
    return v ? FontVariationsCodec::write(e, *v) : e.null();
}

namespace text {
std::expected<AxisSettings, std::string> validated_font_variations(AxisSettings list) {
    const bool printable = std::all_of(list.begin(), list.end(), [](const AxisSetting& s) {
        return std::isfinite(s.value) &&
               std::all_of(s.tag.begin(), s.tag.end(), [](std::uint8_t b) { return b >= 32 && b <= 126; });
    });
    if (list.size() > kMaxAxes || !printable)
        return std::unexpected(std::string("Font axes need at most 64 printable tags with finite coordinates"));
    std::stable_sort(list.begin(), list.end(), [](const AxisSetting& a, const AxisSetting& b) { return a.tag < b.tag; });
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i - 1].tag == list[i].tag) return std::unexpected(std::string("Font axis tags must be unique"));
    return list;
}
}  // namespace text

// ---------------------------------------------------------------------------------------
// Frames, threads and paths

const RecordDesc& describe(tag<TextFrame>) {
    using F = TextFrame;
    static const Record r{"TextFrame",
                          field<&F::size, dflt>("size"),
                          field<&F::inset, dflt>("inset"),
                          field<&F::valign, dflt>("valign"),
                          field<&F::auto_height, dflt>("auto_height"),
                          field<&F::overflow, dflt>("overflow"),
                          field<&F::max_lines, dflt>("max_lines"),
                          field<&F::terminal_overflow, dflt>("terminal_overflow"),
                          field<&F::contour, dflt>("contour")};
    return r.desc;
}
const RecordDesc& describe(tag<TextThread>) {
    static const Record r{"TextThread", field<&TextThread::story>("story"), field<&TextThread::prev>("prev"),
                          field<&TextThread::next>("next")};
    return r.desc;
}
const RecordDesc& describe(tag<TextOnPath>) {
    using P = TextOnPath;
    static const Record r{"TextOnPath",
                          field<&P::path_id, dflt>("path_id"),
                          field<&P::start, dflt>("start"),
                          field<&P::end, dflt>("end"),
                          field<&P::flip, dflt>("flip"),
                          field<&P::baseline_shift, dflt>("baseline_shift"),
                          field<&P::align, dflt>("align"),
                          field<&P::spacing, dflt>("spacing")};
    return r.desc;
}

// ---------------------------------------------------------------------------------------
// SVG type form

namespace text_node {
const RecordDesc& describe(tag<Element>) {
    static const Record r{"TextNode::Element", field<&Element::name>("name"), field<&Element::attributes>("attributes"),
                          field<&Element::children>("children")};
    return r.desc;
}
const RecordDesc& describe(tag<Characters>) {
    static const Record r{"TextNode::Characters", field<&Characters::count>("count")};
    return r.desc;
}
}  // namespace text_node
const EnumDesc& describe_variant(tag<TextNode>) {
    static const VariantEnum<decltype(TextNode::v)> e("TextNode", {"Element", "Characters"});
    return e.desc;
}
const RecordDesc& describe(tag<Flow>) {
    static const Record r{"Flow", field<&Flow::x>("x"), field<&Flow::y>("y"), field<&Flow::width>("width"),
                          field<&Flow::height>("height"), field<&Flow::leading>("leading")};
    return r.desc;
}
const RecordDesc& describe(tag<SvgText>) {
    using S = SvgText;
    static const Record r{"SvgText",
                          field<&S::root>("root"),
                          field<&S::definitions>("definitions"),
                          field<&S::base_font>("base_font"),
                          field<&S::base_px>("base_px"),
                          field<&S::viewport, dflt>("viewport"),
                          field<&S::base_fill, dflt>("base_fill"),
                          field<&S::flow, dflt>("flow")};
    return r.desc;
}

// ---------------------------------------------------------------------------------------
// Spans, paragraphs and inline symbols

const RecordDesc& describe(tag<CharSpan>) {
    using S = CharSpan;
    static const Record r{"CharSpan",
                          field<&S::publishing_style, dflt>("publishing_style"),
                          field<&S::font_variations, dflt | omit_none, OptionalFontVariationsCodec>("font_variations"),
                          field<&S::font, dflt>("font"),
                          field<&S::px, dflt>("px"),
                          field<&S::fill, dflt>("fill"),
                          field<&S::start, dflt>("start"),
                          field<&S::end, dflt>("end"),
                          field<&S::no_break, dflt>("no_break"),
                          field<&S::features, dflt, FeatureSettingsCodec>("features"),
                          field<&S::tracking, dflt>("tracking"),
                          field<&S::kerning, dflt>("kerning"),
                          field<&S::leading, dflt>("leading"),
                          field<&S::baseline_shift, dflt>("baseline_shift"),
                          field<&S::hscale, dflt>("hscale"),
                          field<&S::vscale, dflt>("vscale")};
    return r.desc;
}
const RecordDesc& describe(tag<HyphenSettings>) {
    using H = HyphenSettings;
    static const Record r{"HyphenSettings",
                          field<&H::language, dflt>("language"),
                          field<&H::min_word_len, dflt, UsizeCodec>("min_word_len"),
                          field<&H::min_before, dflt, UsizeCodec>("min_before"),
                          field<&H::min_after, dflt, UsizeCodec>("min_after"),
                          field<&H::max_consecutive, dflt, UsizeCodec>("max_consecutive"),
                          field<&H::zone, dflt>("zone"),
                          field<&H::capitalized, dflt>("capitalized"),
                          field<&H::last_word, dflt>("last_word")};
    return r.desc;
}
const RecordDesc& describe(tag<RuntRule>) {
    static const Record r{"RuntRule", field<&RuntRule::words, 0, UsizeCodec>("words"),
                          field<&RuntRule::characters, 0, UsizeCodec>("characters")};
    return r.desc;
}
const RecordDesc& describe(tag<ParagraphStyle>) {
    using P = ParagraphStyle;
    static const Record r{"ParagraphStyle",
                          field<&P::publishing_style, dflt>("publishing_style"),
                          field<&P::start, dflt, UsizeCodec>("start"),
                          field<&P::align, dflt>("align"),
                          field<&P::word_spacing, dflt>("word_spacing"),
                          field<&P::letter_spacing, dflt>("letter_spacing"),
                          field<&P::break_mode, dflt>("break_mode"),
                          field<&P::overflow_wrap, dflt>("overflow_wrap"),
                          field<&P::hyphenate, dflt>("hyphenate"),
                          field<&P::hyphen, dflt>("hyphen"),
                          field<&P::min_start_lines, dflt>("min_start_lines"),
                          field<&P::min_end_lines, dflt>("min_end_lines"),
                          field<&P::allow_orphans, dflt>("allow_orphans"),
                          field<&P::runt, dflt>("runt"),
                          field<&P::keep_with_next, dflt>("keep_with_next"),
                          field<&P::keep_together, dflt>("keep_together")};
    return r.desc;
}
const RecordDesc& describe(tag<InlineSymbol>) {
    using I = InlineSymbol;
    static const Record r{"InlineSymbol", field<&I::at, 0, UsizeCodec>("at"), field<&I::symbol>("symbol"),
                          field<&I::scale>("scale"), field<&I::shift, dflt>("shift")};
    return r.desc;
}

// ---------------------------------------------------------------------------------------
// Attributes of SVG text

const RecordDesc& describe(tag<FlowSource>) {
    static const Record r{"FlowSource", field<&FlowSource::root>("root"), field<&FlowSource::content>("content"),
                          field<&FlowSource::manual_kern, dflt | omit_empty>("manual_kern")};
    return r.desc;
}
const RecordDesc& describe(tag<Scale>) {
    using S = Scale;
    static const Record r{"Scale",
                          RecordOptions{.refuse_unknown = true},
                          field<&S::start>("start"),
                          field<&S::end>("end"),
                          field<&S::hscale>("hscale"),
                          field<&S::vscale>("vscale"),
                          field<&S::font_factor>("font_factor"),
                          field<&S::inline_factor>("inline_factor"),
                          field<&S::before>("before")};
    return r.desc;
}
const RecordDesc& describe(tag<Scales>) {
    static const Record r{"Scales", field<&Scales::version>("version"), field<&Scales::length>("length"),
                          field<&Scales::edits>("edits")};
    return r.desc;
}
const RecordDesc& describe(tag<Position>) {
    using P = Position;
    static const Record r{"Position",
                          field<&P::index>("index"),
                          field<&P::dx>("dx"),
                          field<&P::dy>("dy"),
                          field<&P::vertical>("vertical"),
                          field<&P::line_start>("line_start"),
                          field<&P::px>("px"),
                          field<&P::tracking>("tracking"),
                          field<&P::baseline_shift>("baseline_shift"),
                          field<&P::upright>("upright"),
                          field<&P::authored_origin, omit_none>("authored_origin"),
                          field<&P::source_linear, omit_none>("source_linear")};
    return r.desc;
}
const RecordDesc& describe(tag<Guides>) {
    static const Record r{"Guides", RecordOptions{.refuse_unknown = true}, field<&Guides::version>("version"), field<&Guides::content>("content"),
                          field<&Guides::root>("root"), field<&Guides::positions>("positions")};
    return r.desc;
}

// ---------------------------------------------------------------------------------------
// The text object

const RecordDesc& describe(tag<TypeRun>) {
    using T = TypeRun;
    static const Record r{"TypeRun",
                          field<&T::origin>("origin"),
                          field<&T::transform, dflt | omit_none>("transform"),
                          field<&T::svg_text, dflt | omit_none>("svg_text"),
                          field<&T::content>("content"),
                          field<&T::px>("px"),
                          field<&T::tracking>("tracking"),
                          field<&T::leading, dflt>("leading"),
                          field<&T::wrap_width, dflt | omit_none>("wrap_width"),
                          field<&T::align, dflt>("align"),
                          field<&T::vertical, dflt | omit_false>("vertical"),
                          field<&T::inlines, dflt | omit_empty>("inlines"),
                          field<&T::paragraphs, dflt | omit_empty>("paragraphs"),
                          field<&T::spans, dflt | omit_empty>("spans"),
                          field<&T::features, dflt | omit_empty, FeatureSettingsCodec>("features"),
                          field<&T::manual_kern, dflt | omit_empty>("manual_kern"),
                          field<&T::font, dflt>("font"),
                          field<&T::font_variations, dflt | omit_empty, FontVariationsCodec>("font_variations"),
                          field<&T::kern, dflt>("kern"),
                          field<&T::liga, dflt>("liga"),
                          field<&T::tnum, dflt>("tnum"),
                          field<&T::smcp, dflt>("smcp"),
                          field<&T::on_path, dflt | omit_none>("on_path"),
                          field<&T::frame, dflt | omit_none>("frame"),
                          field<&T::thread, dflt | omit_none>("thread")};
    return r.desc;
}

void TypeRun::serialize_to_vec(const TypeRun& text, std::vector<std::uint8_t>& out) {
    const std::string json = to_text(text);
    out.insert(out.end(), json.begin(), json.end());
}

}  // namespace tsr
