#include "text/svg_type/layout/layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include "encoding/utf8.h"
#include "document/style.h"
#include "svg/text_layout.h"
#include "text/svg_type/direction/bidi_runs.h"
#include "text/svg_type/font_options.h"
#include "text/svg_type/fonts.h"
#include "text/svg_type/line_spacing/lines.h"
#include "text/svg_type/node_ranges.h"
#include "text/svg_type/stored_records.h"
#include "typography/font_registry.h"
#include "xml/xml.h"

namespace tsr::svg_type {

namespace {

std::uint8_t byte_of(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }

Pt map_point(const raster::Transform& t, float x, float y) {
    const raster::Point p = t.map({x, y});
    return {p.x, p.y};
}
Pt map_vector(const raster::Transform& t, float x, float y) { return {t.sx * x + t.kx * y, t.ky * x + t.sy * y}; }
float length(Pt v) { return std::hypot(v.x, v.y); }

const Scale* scale_at(const std::vector<Scale>& scales, std::uint64_t index) {
    for (const Scale& s : scales)
        if (index >= s.start && index < s.end) return &s;
    return nullptr;
}
const Position* guide_at(const std::vector<Position>& guides, std::uint64_t index) {
    for (const Position& g : guides)
        if (g.index == index) return &g;
    return nullptr;
}

// A text element of the library as the bidi order reads it.
BidiElement bidi_element(const svg::TextNodeLayout& node) {
    BidiElement out;
    out.dx = node.dx;
    out.dy = node.dy;
    out.vertical = node.vertical;
    const std::u32string_view characters(node.characters);
    std::vector<std::uint64_t> starts;
    for (const svg::TextChunk& chunk : node.chunks) {
        BidiChunk c;
        const std::uint64_t end = std::min<std::uint64_t>(chunk.end, characters.size());
        const std::uint64_t start = std::min(chunk.start, end);
        c.text = characters.substr(start, end - start);
        c.on_path = chunk.on_path;
        starts.push_back(start);
        out.chunks.push_back(std::move(c));
    }
    // Every span lies inside one chunk.
    for (const svg::TextSpan& span : node.spans) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), span.start);
        if (after == starts.begin() || span.start >= span.end) continue;
        const std::size_t k = static_cast<std::size_t>(after - starts.begin()) - 1;
        BidiChunk& c = out.chunks[k];
        if (span.end > starts[k] + c.text.size()) continue;
        BidiSpan b;
        b.start = span.start - starts[k];
        b.end = span.end - starts[k];
        b.font_size = span.font_size;
        b.fill_opacity = span.fill_opacity;
        if (span.fill_color) {
            const auto& rgba = *span.fill_color;
            b.color = std::array<std::uint8_t, 3>{byte_of(rgba[0]), byte_of(rgba[1]), byte_of(rgba[2])};
            // The colour's own alpha is part of the opacity the glyphs are drawn with.
            b.fill_opacity = span.fill_opacity * rgba[3];
        }
        c.spans.push_back(b);
    }
    return out;
}

// What the pass keeps of one face.
struct FaceEntry {
    std::optional<std::string> font_key;
    std::optional<std::vector<AxisTag>> axes;
    std::optional<FontFileBytes> bytes;  // standalone face, when it could be read
};

}  // namespace

void collect_text_nodes(const svg::RenderTree& tree, std::vector<const svg::TextNodeLayout*>& out) {
    for (const svg::TextNodeLayout& n : svg::text_nodes(tree)) out.push_back(&n);
}

// ---------------------------------------------------------------------------------------
// The layout pass.

std::optional<SvgTypeLayout> layout_pass(const TypeRun& text, std::string_view content,
                                         std::shared_ptr<const svg::RenderTree> tree, bool embed_fonts,
                                         const std::vector<Scale>& scales, const std::vector<Position>& guides,
                                         const InsertedControls& inserted) {
    if (!tree) return std::nullopt;
    const std::vector<svg::TextNodeLayout>& nodes = svg::text_nodes(*tree);
    const std::u32string chars = encoding::decode_utf8_lenient(content);
    // The drawing order covers the text elements outside `defs`; `text_index` counts those.
    std::vector<BidiElement> elements;
    std::vector<std::size_t> node_of_text;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        if (!nodes[n].in_defs) {
            node_of_text.push_back(n);
            elements.push_back(bidi_element(nodes[n]));
        }
    BidiOrder order = bidi_visual_order(elements, chars, inserted).value_or(BidiOrder{});
    SvgTypeLayout out;
    std::vector<LayoutCluster> records = std::move(order.clusters);
    for (LayoutCluster& r : records) {
        if (const Scale* s = scale_at(scales, r.char_index); s && s->font_factor != 0) r.size /= s->font_factor;
        if (const Position* g = guide_at(guides, r.char_index)) {
            r.offset = {g->dx, g->dy}, r.vertical = g->vertical, r.line_start = g->line_start;
            if (g->px) r.size = *g->px;
        }
    }
    std::vector<bool> used(chars.size(), false);
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> record_at;  // (node, position) -> record
    for (std::size_t i = 0; i < records.size(); ++i)
        record_at.try_emplace({node_of_text[records[i].text_index], records[i].element_character}, i);
    std::size_t first_open = 0;       // records before it all show used characters
    std::uint64_t first_unused = 0;   // content characters before it are all used
    std::unordered_map<std::uint64_t, std::size_t> stop_at;  // offset -> index in caret_stops
    std::vector<bool> stop_removed;
    bool any_bounds = false;
    Bounds bounds;
    const FontDatabase* db = svg::text_font_database(*tree);
    std::map<FaceId, FaceEntry> faces;
    auto face_entry = [&](FaceId id) -> const FaceEntry& {
        if (auto it = faces.find(id); it != faces.end()) return it->second;
        FaceEntry e;
        const FaceInfo* info = db != nullptr ? db->face(id) : nullptr;
        if (info != nullptr) {
            if (FaceBytesResult data = load_face_data(*db, id); data && *data) e.bytes = std::move(**data);
            const bool registered = std::any_of(info->families.begin(), info->families.end(), [](const FamilyName& f) {
                return f.name.size() > 7 && f.name.starts_with(text::kProjectFontPrefix);
            });
            if (embed_fonts || registered) {
                e.font_key = face_font_key(*db, id);
                if (e.bytes) e.axes = face_axis_tags(0, *e.bytes);
            } else {
                if (info->source.path) e.font_key = *info->source.path;
                e.axes = std::vector<AxisTag>{};
            }
        }
        return faces.emplace(id, std::move(e)).first->second;
    };
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const svg::TextNodeLayout& node = nodes[n];
        if (node.bbox) {
            const Bounds b{{node.bbox->left(), node.bbox->top()}, {node.bbox->right(), node.bbox->bottom()}};
            if (!any_bounds) bounds = b, any_bounds = true;
            else {
                bounds.min.x = std::min(bounds.min.x, b.min.x), bounds.min.y = std::min(bounds.min.y, b.min.y);
                bounds.max.x = std::max(bounds.max.x, b.max.x), bounds.max.y = std::max(bounds.max.y, b.max.y);
            }
        }
        for (const auto& poly : node.outlines) {
            std::vector<Pt> line;
            line.reserve(poly.size());
            for (const raster::Point p : poly) line.push_back({p.x, p.y});
            out.outlines.push_back(std::move(line));
        }
        const float column = std::max(std::hypot(node.transform.sx, node.transform.ky), std::hypot(node.transform.kx, node.transform.sy));
        for (const svg::TextSpan& span : node.spans) {
            if (span.stroke_width) out.max_stroke_width = std::max(out.max_stroke_width, *span.stroke_width * column);
            for (const svg::TextGlyph& g : span.glyphs) {
                const FaceEntry& face = face_entry(g.face);
                const std::uint16_t upem = g.units_per_em != 0 ? g.units_per_em : 1000;
                const LayoutCluster* record = nullptr;
                if (auto it = record_at.find({n, g.char_position}); it != record_at.end()) record = &records[it->second];
                auto style_values = [&](std::uint64_t index) {
                    const Scale* sc = scale_at(scales, index);
                    const Position* gd = guide_at(guides, index);
                    const float font_factor = sc ? sc->font_factor : 1, inline_factor = sc ? sc->inline_factor : 1;
                    struct Values {
                        float px, tracking, baseline_shift, hscale, vscale;
                        const Scale* scale;
                        const Position* guide;
                    } v{};
                    v.scale = sc, v.guide = gd;
                    v.px = gd && gd->px ? *gd->px : g.font_size / font_factor;
                    const float px = v.px != 0 ? v.px : 1;
                    v.tracking = gd && gd->tracking ? *gd->tracking : span.letter_spacing * inline_factor / px * 1000;
                    v.baseline_shift = gd && gd->baseline_shift ? *gd->baseline_shift : span.baseline_shift;
                    const float unit = px / upem;
                    v.hscale = std::hypot(g.transform.sx, g.transform.ky) / unit * 100;
                    v.vscale = std::hypot(g.transform.kx, g.transform.sy) / unit * 100;
                    return v;
                };
                if (record != nullptr) {
                    const auto v = style_values(record->char_index);
                    SvgTypeGlyph rec;
                    rec.font_key = face.font_key;
                    if (face.font_key && face.bytes)
                        if (auto inst = face_instance(SpanVariations{span.variations, span.optical_size_auto}, g.font_size, 0,
                                                      *face.bytes))
                            rec.instance = inst->variations.entries;
                    rec.variations = span.variations;
                    if (v.scale) rec.inline_factor = v.scale->inline_factor;
                    rec.index = record->char_index;
                    rec.node = n;
                    rec.chunk = g.chunk;
                    rec.transform = {g.transform.sx, g.transform.ky, g.transform.kx, g.transform.sy, g.transform.tx, g.transform.ty};
                    rec.cluster_terms = {g.direction.x, g.direction.y, -g.direction.y, g.direction.x};
                    rec.position = {g.position.x, g.position.y};
                    rec.origin = v.guide && v.guide->authored_origin ? Pt{(*v.guide->authored_origin)[0], (*v.guide->authored_origin)[1]}
                                                                     : Pt{g.pen.x, g.pen.y};
                    rec.px = v.px;
                    rec.metrics = g.metrics;
                    rec.letter_spacing = span.letter_spacing;
                    rec.word_spacing = span.word_spacing;
                    rec.font_size = g.font_size;
                    rec.rotate = g.char_position < node.rotate.size() ? node.rotate[g.char_position] : 0;
                    rec.glyph_id = g.glyph_id;
                    rec.glyph_flag = g.flag;
                    rec.upright = v.guide && v.guide->upright ? (*v.guide->upright ? 1 : 0) : 0;
                    rec.optical_size = span.optical_size_auto;
                    rec.linear = g.chunk < node.chunks.size() ? !node.chunks[g.chunk].on_path : true;
                    rec.source_linear = v.guide && v.guide->source_linear ? *v.guide->source_linear : rec.linear;
                    rec.units_per_em = upem;
                    out.glyphs.push_back(std::move(rec));
                }
                // The cluster's characters, without the controls the direction rewrite inserts.
                std::u32string cluster;
                for (char32_t c : encoding::decode_utf8_lenient(g.cluster))
                    if (!is_explicit_formatting(c)) cluster.push_back(c);
                const std::size_t cn = cluster.size();
                if (cn == 0) continue;
                auto text_matches = [&](std::uint64_t at) {
                    if (at + cn > chars.size()) return false;
                    for (std::size_t k = 0; k < cn; ++k)
                        if (used[at + k] || chars[at + k] != cluster[k]) return false;
                    return true;
                };
                std::optional<std::uint64_t> start;
                const std::uint8_t want_alpha = byte_of(span.fill_opacity * (span.fill_color ? (*span.fill_color)[3] : 1));
                while (first_open < records.size() && records[first_open].char_index < used.size() && used[records[first_open].char_index])
                    ++first_open;
                while (first_unused < used.size() && used[first_unused]) ++first_unused;
                for (std::size_t ri = first_open; ri < records.size(); ++ri) {
                    const LayoutCluster& r = records[ri];
                    if (!text_matches(r.char_index)) continue;
                    if (std::fabs(r.size - g.font_size) > 0.001f) continue;
                    if (span.fill_color) {
                        const auto& c = *span.fill_color;
                        if (!r.has_color || r.color != std::array<std::uint8_t, 4>{byte_of(c[0]), byte_of(c[1]), byte_of(c[2]), want_alpha})
                            continue;
                    } else if (r.has_color) {
                        continue;
                    }
                    start = r.char_index;
                    break;
                }
                if (!start)
                    for (std::size_t ri = first_open; ri < records.size(); ++ri)
                        if (text_matches(records[ri].char_index)) {
                            start = records[ri].char_index;
                            break;
                        }
                if (!start)
                    for (std::uint64_t at = first_unused; at + cn <= chars.size(); ++at)
                        if (text_matches(at)) {
                            start = at;
                            break;
                        }
                const std::uint64_t s0 = start.value_or(0);
                if (start)
                    for (std::size_t k = 0; k < cn; ++k) used[s0 + k] = true;
                if (cn > 1) out.ligatures.push_back({s0, s0 + cn});
                // Caret stops along the cluster, in document coordinates.
                const bool rtl = record != nullptr && record->rtl;
                const raster::Transform& nt = node.transform;
                const Pt dir = map_vector(nt, g.direction.x, g.direction.y);
                const float dl = length(dir);
                const Pt advance_dir = dl > 0 ? Pt{dir.x / dl, dir.y / dl} : Pt{1, 0};
                const Pt up = map_vector(nt * g.transform, 0, upem);
                for (std::size_t k = 0; k <= cn; ++k) {
                    const std::uint64_t offset = s0 + k;
                    const auto existing = stop_at.find(offset);
                    if (k == cn && existing != stop_at.end()) break;
                    if (existing != stop_at.end()) stop_removed[existing->second] = true;
                    // A right-to-left cluster starts at its right edge.
                    const float part = static_cast<float>(rtl ? cn - k : k) / static_cast<float>(cn);
                    const float along = g.advance * part;
                    SvgTypeCaretStop stop;
                    stop.offset = offset;
                    stop.point = map_point(nt, g.position.x + g.direction.x * along, g.position.y + g.direction.y * along);
                    stop.advance = advance_dir;
                    stop.up = up;
                    stop_at[offset] = out.caret_stops.size();
                    out.caret_stops.push_back(stop);
                    stop_removed.push_back(false);
                }
                // The style runs, one per character of the cluster.
                const auto v = style_values(s0);
                CharSpan run;
                if (face.font_key) run.font = face.font_key;
                if (span.fill_color) {
                    const auto& c = *span.fill_color;
                    run.fill = HeldFill(Fill{Rgba{byte_of(c[0]), byte_of(c[1]), byte_of(c[2]), want_alpha}});
                }
                run.features = span.features;
                run.px = v.px;
                run.tracking = v.tracking;
                run.baseline_shift = v.baseline_shift;
                run.hscale = v.hscale;
                run.vscale = v.vscale;
                std::optional<std::uint32_t> kern;
                for (const FeatureSetting& f : span.features)
                    if (f.tag == std::array<std::uint8_t, 4>{'k', 'e', 'r', 'n'}) kern = f.value;
                run.kerning = (kern ? *kern != 0 : span.kerning) ? KerningMode::Metrics : KerningMode::None;
                if (face.font_key && face.font_key->starts_with(text::kProjectFontPrefix) && face.axes && !face.axes->empty()) {
                    AxisSettings kept;
                    for (const auto& entry : span.variations)
                        if (std::find(face.axes->begin(), face.axes->end(), entry.tag) != face.axes->end()) kept.push_back(entry);
                    if (auto valid = FontVariations::validated(kept)) run.font_variations = kept;
                }
                for (std::size_t k = 0; k < cn; ++k) {
                    CharSpan one = run;
                    one.start = s0 + k;
                    one.end = s0 + k + 1;
                    out.runs.push_back({s0 + k, std::move(one)});
                }
            }
        }
    }
    if (!any_bounds) {
        const AffineTransform t = text.transform.value_or(AffineTransform{});
        const Pt o{t.a * text.origin.x + t.c * text.origin.y + t.e, t.b * text.origin.x + t.d * text.origin.y + t.f};
        bounds = {o, o};
    }
    // Stops replaced by a later one with the same offset leave the list.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.caret_stops.size(); ++i)
        if (!stop_removed[i]) out.caret_stops[kept++] = out.caret_stops[i];
    out.caret_stops.resize(kept);
    out.bounds = bounds;
    out.clusters = std::move(records);
    out.explicit_offsets = std::move(order.explicit_offsets);
    out.slot_count = order.slot_count;
    out.chunk_starts = std::move(order.chunk_starts);
    out.tree = std::move(tree);
    // Each character shows the distance from its line to the line continuing it (or to the
    // one it continues) as its leading.
    if (text.svg_text && !text.svg_text->flow) {
        const std::vector<TypeLine> lines = group_lines(out);
        std::map<std::uint64_t, float> spacing;
        for (const TypeLine& line : lines) {
            std::optional<std::size_t> other = line.next;
            if (!other && line.has_prev) other = line.prev;
            if (!other) continue;
            const float d = std::fabs(line.baseline - lines[*other].baseline);
            for (std::size_t p : line.positions) spacing[out.clusters[p].char_index] = d;
        }
        for (auto& [offset, run] : out.runs)
            if (auto it = spacing.find(offset); it != spacing.end())
                run.leading = Leading{std::variant<float, float>(std::in_place_index<1>, it->second)};
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// The shared layout memo.

namespace {

struct Memo {
    std::mutex mutex;
    std::unordered_map<SvgTypeLayoutKey, std::shared_ptr<const SvgTypeLayout>, MemoKeyHash> map;
};
Memo& memo() {
    static Memo m;
    return m;
}

}  // namespace

svg::ParseOptions layout_parse_options(const TypeRun& text) {
    svg::ParseOptions options = svg::parse_options();
    FontOptions fonts = build_font_database();
    auto database = std::make_shared<FontDatabase>(fonts.database ? *fonts.database : FontDatabase{});
    load_text_fonts(text, *database);
    fonts.database = std::move(database);
    options.fonts = std::make_shared<const FontOptions>(std::move(fonts));
    return options;
}

std::shared_ptr<const SvgTypeLayout> layout_svg_type(const TypeRun& text, std::string_view source, std::string_view content) {
    SvgTypeLayoutKey key{std::string(source), std::string(content), text::font_generation()};
    {
        std::lock_guard lock(memo().mutex);
        if (auto it = memo().map.find(key); it != memo().map.end()) return it->second;
    }
    InsertedControls inserted;
    const std::string rewritten = apply_direction(source, &inserted);
    auto tree = svg::parse_tree(rewritten, layout_parse_options(text));
    if (!tree) return nullptr;
    const std::vector<Scale> scales = read_character_scales(source);
    const std::vector<Position> guides = stored_guide_positions(source);
    auto layout = layout_pass(text, content, *tree, false, scales, guides, inserted);
    if (!layout) return nullptr;
    auto shared = std::make_shared<const SvgTypeLayout>(std::move(*layout));
    std::lock_guard lock(memo().mutex);
    if (memo().map.size() > 63) memo().map.clear();
    memo().map.insert_or_assign(std::move(key), shared);
    return shared;
}

std::size_t layout_memo_size() {
    std::lock_guard lock(memo().mutex);
    return memo().map.size();
}

}  // namespace tsr::svg_type
