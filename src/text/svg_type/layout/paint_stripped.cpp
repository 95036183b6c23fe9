#include "text/svg_type/layout/paint_stripped.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/node_ranges.h"
#include "typography/font_registry.h"
#include "xml/xml.h"

namespace tsr::svg_type {

namespace {

struct Memo {
    std::mutex mutex;
    std::unordered_map<PaintStrippedKey, std::shared_ptr<const svg::RenderTree>, MemoKeyHash> map;
};
Memo& memo() {
    static Memo m;
    return m;
}

struct Edit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string replacement;
};

}  // namespace

std::optional<std::string> strip_paint(std::string_view source, std::string_view name) {
    xml::Options options;
    options.nodes_limit = 400000;
    auto doc = xml::Document::parse(source, options);
    if (!doc) return std::nullopt;
    std::vector<Edit> edits;
    for (const xml::Node n : doc->nodes()) {
        if (!n.is_element()) continue;
        const auto local = n.local_name();
        if (local != "text" && local != "tspan" && local != "textPath") continue;
        bool found = false;
        for (const xml::Attribute a : n.attributes())
            if (a.namespace_uri().empty() && a.local_name() == name) {
                const xml::Range r = a.value_range();
                edits.push_back({r.start, r.end, "none"});
                found = true;
                break;
            }
        if (!found) {
            // The start tag ends at the first ">" after its last attribute (values may hold
            // ">"); an empty element keeps its "/" after the inserted attribute.
            std::size_t from = n.range().start;
            for (const xml::Attribute a : n.attributes()) from = std::max(from, a.range().end);
            const std::size_t gt = source.find('>', from);
            if (gt == std::string_view::npos) continue;
            const std::size_t at = gt > 0 && source[gt - 1] == '/' ? gt - 1 : gt;
            edits.push_back({at, at, " " + std::string(name) + "=\"none\""});
        }
    }
    std::string out(source);
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
    for (const Edit& e : edits) out.replace(e.start, e.end - e.start, e.replacement);
    return out;
}

std::shared_ptr<const svg::RenderTree> paint_stripped_tree(const TypeRun& text, bool strip_stroke) {
    const auto source = svg_type_source(text);
    if (!source) return nullptr;
    auto edited = strip_paint(*source, strip_stroke ? "stroke" : "fill");
    if (!edited) return nullptr;
    PaintStrippedKey key{*edited, text::font_generation()};
    {
        std::lock_guard lock(memo().mutex);
        if (auto it = memo().map.find(key); it != memo().map.end()) return it->second;
    }
    const std::string rewritten = apply_direction(*edited);
    auto tree = svg::parse_tree(rewritten, layout_parse_options(text));
    if (!tree) return nullptr;
    std::shared_ptr<const svg::RenderTree> shared = *tree;
    std::lock_guard lock(memo().mutex);
    if (memo().map.size() > 63) memo().map.clear();
    memo().map.insert_or_assign(std::move(key), shared);
    return shared;
}

std::size_t paint_stripped_memo_size() {
    std::lock_guard lock(memo().mutex);
    return memo().map.size();
}

}  // namespace tsr::svg_type
