#include "text/svg_type/direction/direction.h"

#include <algorithm>

#include "encoding/utf8.h"
#include "text/svg_type/node_ranges.h"
#include "text/svg_type/stored_records.h"
#include "xml/xml.h"

namespace tsr::svg_type {

namespace {

constexpr std::size_t kNodesLimit = 400000;

struct Edit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string replacement;
};

bool is_direction_element(const xml::Node& n) {
    if (!n.is_element()) return false;
    const std::string_view name = n.local_name();
    return name == "text" || name == "tspan" || name == "textPath";
}

bool inside_defs(const xml::Node& n) {
    for (xml::Node p = n.parent(); p && p.is_element(); p = p.parent())
        if (p.local_name() == "defs") return true;
    return false;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string> split_tokens(std::string_view value) {
    std::vector<std::string> tokens;
    std::string current;
    for (char32_t c : encoding::decode_utf8_lenient(value)) {
        if (c == U',' || is_white_space(c)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            encoding::append_utf8(current, c);
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// The byte of the ">" that closes the element's start tag; searched after its last attribute
// so that a ">" inside an attribute value is never taken for it.
std::optional<std::size_t> start_tag_close(std::string_view source, const xml::Node& element) {
    const xml::Range range = element.range();
    std::size_t from = range.start;
    for (const xml::Attribute a : element.attributes()) from = std::max(from, a.range().end);
    const std::size_t at = source.find('>', from);
    if (at == std::string_view::npos || at >= range.end) return std::nullopt;
    return at;
}

// The byte where the element's end tag begins.
std::optional<std::size_t> end_tag_open(std::string_view source, const xml::Node& element) {
    const xml::Range range = element.range();
    if (range.end < 2 || range.end > source.size()) return std::nullopt;
    const std::size_t at = source.rfind("</", range.end - 2);
    if (at == std::string_view::npos || at < range.start) return std::nullopt;
    return at;
}

struct Controls {
    char32_t open;
    char32_t close;
};

Controls controls_for(std::string_view unicode_bidi, bool rtl) {
    if (unicode_bidi.find("isolate") != std::string_view::npos) return {rtl ? U'\u2067' : U'\u2066', U'\u2069'};
    if (unicode_bidi.find("override") != std::string_view::npos) return {rtl ? U'\u202E' : U'\u202D', U'\u202C'};
    return {rtl ? U'\u202B' : U'\u202A', U'\u202C'};
}

std::string mirrored_anchor(std::string_view anchor) {
    if (anchor == "end") return "start";
    if (anchor == "start") return "end";
    return std::string(anchor);
}

// Number of characters in the text nodes that end at or before the byte position.
std::uint64_t characters_before(std::span<const TextNodeEnd> table, std::size_t position) {
    const auto it = std::upper_bound(table.begin(), table.end(), position,
                                     [](std::size_t p, const TextNodeEnd& e) { return p < e.end; });
    return it == table.begin() ? 0 : std::prev(it)->characters;
}

std::vector<TextNodeEnd> text_node_table(const xml::Document& document) {
    std::vector<TextNodeEnd> table;
    std::uint64_t count = 0;
    for (const xml::Node n : document.nodes())
        if (n.is_text()) {
            count += encoding::decode_utf8_lenient(n.text()).size();
            table.push_back({n.range().end, count});
        }
    return table;
}

// Pads one position list for the controls inserted at `indices`; none when nothing changes.
std::optional<std::string> padded_list(std::string_view name, std::string_view value, std::span<const std::uint64_t> indices) {
    const bool absolute = name == "x" || name == "y";
    std::vector<std::string> tokens = split_tokens(value);
    std::uint64_t inserted = 0;
    for (const std::uint64_t k : indices) {
        const std::uint64_t i = k + inserted;
        if (tokens.size() == 1) {
            if (absolute || i != 0) continue;
            tokens.insert(tokens.begin(), "0");
            ++inserted;
        } else if (i < tokens.size()) {
            // An absolute position goes with the character after the control; offsets do not.
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), absolute ? tokens[i] : std::string("0"));
            ++inserted;
        }
    }
    if (inserted == 0) return std::nullopt;
    std::string joined;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        if (t > 0) joined += ' ';
        joined += escape_xml(tokens[t]);
    }
    return joined;
}

}  // namespace

std::vector<std::uint64_t> inserted_control_indices(const xml::Node& element, std::span<const ControlInsertion> insertions,
                                                    std::span<const TextNodeEnd> table) {
    std::vector<std::uint64_t> out;
    const xml::Range range = element.range();
    const std::uint64_t base = characters_before(table, range.start);
    const auto first = std::lower_bound(insertions.begin(), insertions.end(), range.start,
                                        [](const ControlInsertion& c, std::size_t p) { return c.position < p; });
    for (auto it = first; it != insertions.end() && it->position < range.end; ++it)
        out.push_back(characters_before(table, it->position) - base);
    return out;
}

InsertedControls text_control_indices(const xml::Document& document, std::span<const ControlInsertion> insertions,
                                      std::span<const TextNodeEnd> table) {
    InsertedControls out;
    for (const xml::Node n : document.nodes()) {
        if (!n.is_element() || n.local_name() != "text" || inside_defs(n)) continue;
        std::vector<std::uint64_t> indices = inserted_control_indices(n, insertions, table);
        for (std::size_t i = 0; i < indices.size(); ++i) indices[i] += i;
        out.push_back(std::move(indices));
    }
    return out;
}

std::string apply_direction(std::string_view source, InsertedControls* report) {
    xml::Options options;
    options.nodes_limit = kNodesLimit;
    const auto parsed = xml::Document::parse(source, options);
    if (!parsed) return std::string(source);
    const xml::Document& document = *parsed;

    std::vector<xml::Node> elements;
    for (const xml::Node n : document.nodes())
        if (is_direction_element(n)) elements.push_back(n);

    std::vector<Edit> edits;
    std::vector<ControlInsertion> insertions;
    for (const xml::Node& e : elements) {
        const bool rtl = inherited_attribute(e, "direction", "ltr") == "rtl";
        if (rtl) {
            const std::string anchor = mirrored_anchor(inherited_attribute(e, "text-anchor", "start"));
            std::optional<xml::Attribute> own;
            for (const xml::Attribute a : e.attributes())
                if (a.namespace_uri().empty() && a.local_name() == "text-anchor") own = a;
            if (own) {
                const xml::Range value = own->value_range();
                edits.push_back({value.start, value.end, escape_xml(anchor)});
            } else if (auto close = start_tag_close(source, e)) {
                // An empty-element tag takes the attribute before its "/>".
                const std::size_t at = *close > 0 && source[*close - 1] == '/' ? *close - 1 : *close;
                edits.push_back({at, at, " text-anchor=\"" + escape_xml(anchor) + "\""});
            }
        }
        const bool positioned = e.local_name() == "text" || e.attribute("unicode-bidi") || e.attribute("x") || e.attribute("y");
        if (!positioned) continue;
        const std::string unicode_bidi = inherited_attribute(e, "unicode-bidi", "normal");
        if (unicode_bidi == "normal" && !rtl) continue;
        if (!e.first_child()) continue;
        const auto open = start_tag_close(source, e);
        const auto close = end_tag_open(source, e);
        if (!open || !close || *close <= *open) continue;
        const Controls c = controls_for(unicode_bidi, rtl);
        insertions.push_back({*open + 1, c.open});
        insertions.push_back({*close, c.close});
    }
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const ControlInsertion& a, const ControlInsertion& b) { return a.position < b.position; });
    const std::vector<TextNodeEnd> table = text_node_table(document);

    for (const xml::Node& e : elements) {
        const std::vector<std::uint64_t> indices = inserted_control_indices(e, insertions, table);
        if (indices.empty()) continue;
        for (const xml::Attribute a : e.attributes()) {
            if (!a.namespace_uri().empty()) continue;
            const std::string_view name = a.local_name();
            if (name != "rotate" && name != "dx" && name != "dy" && name != "x" && name != "y") continue;
            if (auto padded = padded_list(name, a.value(), indices)) {
                const xml::Range value = a.value_range();
                edits.push_back({value.start, value.end, std::move(*padded)});
            }
        }
    }
    for (const ControlInsertion& c : insertions) {
        std::string utf8;
        encoding::append_utf8(utf8, c.character);
        edits.push_back({c.position, c.position, std::move(utf8)});
    }
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
    std::string out(source);
    for (const Edit& e : edits) out.replace(e.start, e.end - e.start, e.replacement);
    if (report) *report = text_control_indices(document, insertions, table);
    return out;
}

}  // namespace tsr::svg_type
