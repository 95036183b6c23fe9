#include "text/svg_type/portable/portable_markup.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "encoding/utf8.h"
#include "svg/path_data.h"
#include "svg/render_tree.h"
#include "text/span_style.h"
#include "text/svg_type/family_list.h"
#include "text/svg_type/font_options.h"
#include "text/svg_type/fonts.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/portable/id_prefix.h"
#include "text/svg_type/stored_records.h"
#include "text/svg_type_records.h"
#include "typography/font_registry.h"
#include "typography/ft_face.h"
#include "xml/xml.h"

namespace tsr::svg_type {

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::size_t kMemoLimit = 256;

bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// ---- font resolution ----

// Family names (name IDs 16 and 1) of a font's name table, in table order.
std::vector<std::string> name_table_families(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> out;
    typography::FtFace face = typography::open_face(typography::thread_freetype(), bytes);
    if (!face) return out;
    for (const typography::NameRecord& r : typography::name_records(face.get()))
        if ((r.name_id == 16 || r.name_id == 1) && r.text && !r.text->empty()) out.push_back(*r.text);
    return out;
}

std::optional<std::string> resolve_family(const FontDatabase& database, std::string_view source) {
    if (text::is_project_font_key(source)) {
        const text::FontBytes bytes = text::project_font_bytes(source);
        if (!bytes) return std::nullopt;
        const std::vector<std::string> names = name_table_families(*bytes);
        if (names.empty()) return std::nullopt;
        for (const FaceInfo& face : database.faces()) {
            if (face.families.empty()) continue;
            const bool named = std::any_of(face.families.begin(), face.families.end(), [&](const FamilyName& f) {
                return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return ascii_iequal(f.name, n); });
            });
            if (!named) continue;
            const FaceBytesResult data = load_face_data(database, face.id);
            if (data && *data && **data == *bytes) return face.families.front().name;
        }
        return std::nullopt;
    }
    for (const FaceInfo& face : database.faces())
        if (face.source.path && *face.source.path == source)
            return face.families.empty() ? std::nullopt : std::optional<std::string>(face.families.front().name);
    return std::nullopt;
}

struct Memo {
    std::mutex lock;
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::string>, std::optional<std::string>, std::less<>> entries;
};

Memo& memo() {
    static Memo m;
    return m;
}

// ---- baking the laid-out fonts into the spans ----

bool bake_resolved_fonts(TypeRun& text) {
    const auto source = svg_type_source(text);
    if (!source) return false;
    const auto layout = layout_svg_type(text, *source, text.content);
    if (!layout) return false;
    const std::uint64_t count = encoding::decode_utf8_lenient(text.content).size();
    std::map<std::uint64_t, std::string> fonts;  // character -> font it was set in
    for (const auto& [offset, run] : layout->runs)
        if (run.font) fonts[std::min(offset, count)] = *run.font;
    // Neighbouring characters set in the same font are spliced as one range.
    auto it = fonts.begin();
    while (it != fonts.end()) {
        const std::uint64_t first = it->first;
        std::uint64_t end = first + 1;
        const std::string& font = it->second;
        auto next = std::next(it);
        while (next != fonts.end() && next->first == end && next->second == font) ++end, ++next;
        end = std::min(end, count);
        if (first < end) {
            std::vector<CharSpan> spans = text::spans_in_range(text, first, end);
            for (CharSpan& span : spans) span.font = font;
            text::splice_spans(text, first, end, std::move(spans));
        }
        it = next;
    }
    text.svg_layout.reset();
    return true;
}

// ---- outlines ----

// Groups keep the paint and everything else the glyphs are drawn with; positioning and the
// font selection only placed the glyphs, which are now paths (font sizes stay for em units).
bool kept_on_group(std::string_view name) {
    static const std::set<std::string_view> dropped = {
        "x", "y", "dx", "dy", "rotate", "textLength", "lengthAdjust", "startOffset", "method", "spacing", "side",
        "path", "href", "xlink:href", "xml:space", "font-family", "font-weight", "font-style", "font-stretch",
        "font-variant", "font-kerning", "font-feature-settings", "font-variation-settings", "font-optical-sizing",
        "letter-spacing", "word-spacing", "text-anchor", "dominant-baseline", "alignment-baseline", "baseline-shift",
        "writing-mode", "direction", "unicode-bidi", "text-orientation", "white-space", "inline-size", "shape-inside"};
    return !dropped.contains(name);
}

void append_group_start(std::string& out, std::string_view source, const xml::Node& element) {
    out += "<g";
    for (const xml::Attribute a : element.attributes()) {
        if (!kept_on_group(a.qualified_name())) continue;
        const xml::Range r = a.range();
        out += ' ';
        out.append(source.substr(r.start, r.size()));
    }
    out += '>';
}

// ---- the rewrite of attribute values ----

struct Edit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
};

std::expected<std::string, std::string> rename_flow_source(std::string_view value, const FamilyRenames& map,
                                                           const std::vector<std::string>& ids, std::string_view prefix) {
    auto record = FlowSource::deserialize_json(value);
    if (!record) return std::unexpected(record.error());
    std::uint64_t counter = 0;
    if (auto r = rename_font_families(record->root, std::nullopt, counter, map); !r) return std::unexpected(r.error());
    if (auto r = rename_flow_source_fonts(record->root, map); !r) return std::unexpected(r.error());
    if (auto r = prefix_id_references(record->root, ids, prefix); !r) return std::unexpected(r.error());
    return write_flow_source(*record);
}

std::expected<std::string, std::string> rewrite_glyph_guides(std::string_view value, const FamilyRenames* map,
                                                             const std::vector<std::string>& ids,
                                                             std::string_view prefix) {
    auto record = read_glyph_guides(value);
    if (!record) return std::unexpected(record.error());
    if (map != nullptr) {
        std::uint64_t counter = 0;
        if (auto r = rename_font_families(record->root, std::nullopt, counter, *map); !r) return std::unexpected(r.error());
        if (auto r = rename_flow_source_fonts(record->root, *map); !r) return std::unexpected(r.error());
    }
    if (auto r = prefix_id_references(record->root, ids, prefix); !r) return std::unexpected(r.error());
    return write_glyph_guides(*record);
}

}  // namespace

std::optional<std::string> rewrite_portable_markup(std::string_view markup, std::uint64_t object_id,
                                                   const FamilyRenames& map, bool keep_font_keys) {
    const std::string prefix = portable_id_prefix(object_id);
    xml::Options options;
    options.allow_dtd = false;
    options.nodes_limit = 400000;
    const auto doc = xml::Document::parse(markup, options);
    if (!doc) return std::nullopt;
    std::vector<std::string> ids;
    for (const xml::Node node : doc->nodes())
        if (node.is_element())
            for (const xml::Attribute a : node.attributes())
                if (a.qualified_name() == "id") ids.emplace_back(a.value());
    std::vector<Edit> edits;
    for (const xml::Node node : doc->nodes()) {
        if (!node.is_element()) continue;
        for (const xml::Attribute a : node.attributes()) {
            const std::string_view name = a.qualified_name();
            std::string value(a.value());
            if (name == "id") {
                value = std::string(prefix) + value;
            } else {
                if (name == "data-tsr-glyph-guides") {
                    auto rewritten = rewrite_glyph_guides(value, keep_font_keys ? nullptr : &map, ids, prefix);
                    if (!rewritten) return std::nullopt;
                    value = std::move(*rewritten);
                } else if (!keep_font_keys && name == "font-family") {
                    value = rename_family_list(map, value);
                } else if (!keep_font_keys && name == "data-tsr-flow-source") {
                    auto rewritten = rename_flow_source(value, map, ids, prefix);
                    if (!rewritten) return std::nullopt;
                    value = std::move(*rewritten);
                }
                value = prefix_id_value(value, ids, prefix);
            }
            if (value == a.value()) continue;
            const xml::Range r = a.value_range();
            edits.push_back({r.start, r.end, escape_xml(value)});
        }
    }
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    std::string out;
    out.reserve(markup.size());
    std::size_t copied = 0;
    for (const Edit& e : edits) {
        out.append(markup.substr(copied, e.start - copied));
        out += e.text;
        copied = e.end;
    }
    out.append(markup.substr(copied));
    return out;
}

std::string portable_id_prefix(std::uint64_t object_id) { return "tsr-type-" + std::to_string(object_id) + "-"; }

std::optional<std::string> portable_font_family(std::string_view font_source) {
    // Read the counters before the database so that an entry never outlives the fonts it saw.
    const std::uint64_t generation = text::font_generation();
    const std::uint64_t list_generation = text::font_list_generation();
    const FontOptions options = build_font_database();
    Memo& m = memo();
    const std::lock_guard guard(m.lock);
    const auto key = std::make_tuple(generation, list_generation, std::string(font_source));
    if (auto it = m.entries.find(key); it != m.entries.end()) return it->second;
    std::optional<std::string> family = options.database ? resolve_family(*options.database, font_source) : std::nullopt;
    if (m.entries.size() >= kMemoLimit) m.entries.clear();
    m.entries.emplace(key, family);
    return family;
}

std::optional<std::string> outline_type_source(const TypeRun& text, std::string_view source) {
    const auto layout = layout_svg_type(text, source, text.content);
    if (!layout || !layout->tree || !layout->tree->doc) return std::nullopt;
    const svg::RenderTree& tree = *layout->tree;
    const xml::Document& doc = *tree.doc;
    const std::string_view src = doc.source();
    std::string out;
    std::size_t copied = 0;
    for (xml::NodeId id = 0; id < doc.node_count();) {
        const xml::Node n = doc.node(id);
        if (!n.is_element() || !n.has_name(kSvgNamespace, "text")) {
            ++id;
            continue;
        }
        const xml::Range range = n.range();
        out.append(src.substr(copied, range.start - copied));
        append_group_start(out, src, n);
        if (auto it = tree.text_index.find(n.id()); it != tree.text_index.end()) {
            const svg::TextNodeLayout& laid = tree.texts[it->second];
            const auto& paths = tree.text_paths[it->second];
            for (std::size_t k = 0; k < laid.spans.size() && k < paths.size(); ++k) {
                if (!paths[k]) continue;
                // The span's own presentation and that of the elements between it and the text.
                std::vector<xml::Node> chain;
                for (xml::Node e = doc.node(laid.spans[k].element); e && e != n; e = e.parent()) chain.push_back(e);
                for (auto e = chain.rbegin(); e != chain.rend(); ++e) append_group_start(out, src, *e);
                out += "<path fill-rule=\"nonzero\" d=\"";
                out += svg::path_data(*paths[k]);
                out += "\"/>";
                for (std::size_t c = 0; c < chain.size(); ++c) out += "</g>";
            }
        }
        out += "</g>";
        copied = range.end;
        id = n.subtree_end();
    }
    out.append(src.substr(copied));
    return out;
}

std::optional<std::string> portable_markup(const TypeRun& text, std::uint64_t object_id, bool force_outlines,
                                           bool keep_font_keys) {
    TypeRun work = text;
    if (!force_outlines && !keep_font_keys && !bake_resolved_fonts(work)) return std::nullopt;
    const auto source = svg_type_source(work);
    if (!source || !work.svg_text) return std::nullopt;

    std::set<std::string> used;
    used.insert(work.font);
    work.svg_text->root.collect_registered_fonts(used);
    for (const CharSpan& span : work.spans)
        if (span.font) used.insert(*span.font);
    FamilyRenames map;
    bool resolve = true;
    for (const std::string& name : used) {
        std::optional<std::string> family = portable_font_family(name);
        if (!family && !(name == work.svg_text->base_font && !text::is_project_font_key(name))) resolve = false;
        map.emplace(name, std::move(family));
    }

    std::optional<std::string> markup;
    if (!force_outlines && (keep_font_keys || resolve)) markup = *source;
    else markup = outline_type_source(work, *source);
    if (!markup) return std::nullopt;
    return rewrite_portable_markup(*markup, object_id, map, keep_font_keys);
}

}  // namespace tsr::svg_type
