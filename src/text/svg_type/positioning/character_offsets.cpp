#include "text/svg_type/positioning/character_offsets.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "encoding/utf8.h"
#include "json/number.h"
#include "text/span_style.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/line_spacing/layout_positions.h"
#include "text/svg_type/line_spacing/lines.h"
#include "text/svg_type/optical/optical_kerning.h"
#include "text/svg_type/stored_records.h"
#include "xml/xml.h"

namespace tsr::svg_type {

namespace {

void append_f32(std::string& out, float v) {
    char buf[json::kNumberBufferSize];
    out.append(buf, json::format_f32(v, buf));
}

void append_u64(std::string& out, std::uint64_t v) {
    char buf[json::kNumberBufferSize];
    out.append(buf, json::format_u64(v, buf));
}

void append_floats(std::string& out, const std::vector<float>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        append_f32(out, values[i]);
    }
    out += ']';
}

std::string number_list(const std::vector<float>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ' ';
        out += type_number(values[i]);
    }
    return out;
}

Leading fixed(float px) { return Leading{std::variant<float, float>(std::in_place_index<1>, px)}; }

struct Edit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string replacement;
};

}  // namespace

std::string Offsets::to_json(const Offsets& record) {
    std::string out = "{\"version\":";
    append_u64(out, record.version);
    out += ",\"length\":";
    append_u64(out, record.length);
    out += ",\"dx\":";
    append_floats(out, record.dx);
    out += ",\"dy\":";
    append_floats(out, record.dy);
    out += ",\"optical\":[";
    for (std::size_t i = 0; i < record.optical.size(); ++i) {
        if (i > 0) out += ',';
        out += '[';
        append_u64(out, record.optical[i][0]);
        out += ',';
        append_u64(out, record.optical[i][1]);
        out += ']';
    }
    out += ']';
    if (!record.leading.empty()) {
        out += ",\"leading\":[";
        for (std::size_t i = 0; i < record.leading.size(); ++i) {
            const LeadingRange& r = record.leading[i];
            if (i > 0) out += ',';
            out += '[';
            append_u64(out, r.start);
            out += ',';
            append_u64(out, r.end);
            out += r.leading.v.index() == 0 ? ",{\"Auto\":" : ",{\"Fixed\":";
            append_f32(out, r.leading.v.index() == 0 ? std::get<0>(r.leading.v) : std::get<1>(r.leading.v));
            out += "}]";
        }
        out += ']';
    }
    out += '}';
    return out;
}

std::optional<std::string> apply_character_offsets(const TypeRun& text, std::string source, std::uint64_t offset,
                                                   std::string_view content) {
    const std::u32string chars = encoding::decode_utf8_lenient(content);
    const std::uint64_t n = chars.size();
    const std::uint64_t end = offset + n;

    // Leading comes from spans only; a span without its own takes the text's default.
    std::vector<LeadingRange> leading;
    if (!text.spans.empty())
        for (const CharSpan& piece : text::spans_in_range(text, offset, end)) {
            if (piece.leading) leading.push_back({piece.start - offset, piece.end - offset, *piece.leading});
            else if (text.leading > 0.5f) leading.push_back({piece.start - offset, piece.end - offset, fixed(text.leading)});
        }
    std::map<std::uint64_t, float> kerns;
    for (auto it = text.manual_kern.lower_bound(offset); it != text.manual_kern.end() && it->first < end; ++it)
        kerns.insert(*it);
    const auto is_optical = [](const CharSpan& s) { return s.kerning == KerningMode::Optical; };
    const bool any_optical = std::any_of(text.spans.begin(), text.spans.end(), [&](const CharSpan& s) {
        return is_optical(s) && s.start < end && s.end > offset && s.start < s.end;
    });
    if (leading.empty() && kerns.empty() && !any_optical) return source;

    const std::shared_ptr<const SvgTypeLayout> layout = layout_svg_type(text, source, content);
    if (!layout) return std::nullopt;
    const LayoutPositions view = layout_positions(*layout);
    const std::map<std::uint64_t, float> optical =
        any_optical ? optical_kerns(text, offset, chars, *layout, view) : std::map<std::uint64_t, float>{};

    // The offsets as laid out, then manual kerns in place of the inline offset.
    const std::uint64_t count = view.character_count;
    std::vector<float> dx(count, 0.0f), dy(count, 0.0f);
    for (const ExplicitOffset& e : layout->explicit_offsets) {
        if (e.slot >= count) continue;
        dx[e.slot] = e.dx;
        dy[e.slot] = e.dy;
    }
    for (const LayoutPosition& p : view.positions) {
        if (p.slot >= count) continue;
        dx[p.slot] = p.dx;
        dy[p.slot] = p.dy;
    }
    const bool flowed = text.svg_text && text.svg_text->flow;
    for (const LayoutPosition& p : view.positions) {
        const std::uint64_t a = offset + p.char_index;
        if (a == 0 || p.slot >= count || (flowed && p.line_start)) continue;
        const auto it = kerns.find(a);
        if (it == kerns.end()) continue;
        (p.vertical ? dy : dx)[p.slot] = it->second * p.size / 1000.0f;
    }
    Offsets record;
    record.version = 1;
    record.length = n;
    record.dx = dx;
    record.dy = dy;

    for (const LayoutPosition& p : view.positions)
        if (const auto it = optical.find(p.slot); it != optical.end() && p.slot < count) (p.vertical ? dy : dx)[p.slot] += it->second;

    if (!leading.empty() && text.svg_text && !text.svg_text->flow)
        if (!apply_line_spacing(text, offset, *layout, dx, dy)) return std::nullopt;

    for (const CharSpan& s : text.spans) {
        if (!is_optical(s)) continue;
        const std::uint64_t from = std::max(s.start, offset), to = std::min(s.end, end);
        if (from < to) record.optical.push_back({from - offset, to - offset});
    }
    record.leading = leading;
    const bool with_record = !record.leading.empty() || !record.optical.empty();

    // Rewrite the text element: every dx/dy below it goes, the new lists go on it.
    xml::Options options;
    options.nodes_limit = 400000;
    const auto document = xml::Document::parse(source, options);
    if (!document) return std::nullopt;
    std::optional<xml::Node> text_element;
    for (const xml::Node node : document->nodes())
        if (node.is_element() && node.local_name() == "text") {
            text_element = node;
            break;
        }
    if (!text_element) return std::nullopt;
    std::vector<Edit> edits;
    for (const xml::Node node : document->descendants(*text_element)) {
        if (!node.is_element()) continue;
        for (const xml::Attribute attribute : node.attributes())
            if (attribute.namespace_uri().empty() && (attribute.local_name() == "dx" || attribute.local_name() == "dy"))
                edits.push_back({attribute.range().start, attribute.range().end, {}});
    }
    // The end of the start tag: the first ">" after its last attribute (a value may hold one),
    // and before the slash of an empty element.
    std::size_t tag_end = text_element->range().start;
    for (const xml::Attribute attribute : text_element->attributes()) tag_end = std::max(tag_end, attribute.range().end);
    std::size_t close = source.find('>', tag_end);
    if (close == std::string::npos) return std::nullopt;
    if (close > tag_end && source[close - 1] == '/') --close;
    std::string inserted = " dx=\"" + number_list(dx) + "\" dy=\"" + number_list(dy) + "\"";
    if (with_record) inserted += " " + std::string(kCharacterOffsetsAttribute) + "=\"" + escape_xml(Offsets::to_json(record)) + "\"";
    edits.push_back({close, close, std::move(inserted)});
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
    for (const Edit& e : edits) source.replace(e.start, e.end - e.start, e.replacement);
    return source;
}

}  // namespace tsr::svg_type
