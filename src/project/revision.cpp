#include "project/revision.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <variant>

#include "document/document.h"
#include "document/records_schema.h"
#include "json/text_reader.h"
#include "json/value.h"

namespace tsr::project {

namespace {

constexpr std::size_t kMaxCompositions = 128;
constexpr std::size_t kMaxCompositionDepth = 8;

template <class D, class Out>
std::expected<void, std::string> collect_into(D& doc, std::size_t depth, Out& out) {
    for (auto& comp : doc.motion.compositions) {
        if (depth + 1 > kMaxCompositionDepth) return std::unexpected(std::string(kCompositionDepth));
        if (out.size() >= kMaxCompositions + 1) return std::unexpected(std::string(kCompositionLimit));
        out.push_back(&*comp.document);
        if (auto ok = collect_into(*comp.document, depth + 1, out); !ok) return ok;
    }
    return {};
}

bool has_segment(std::string_view key, std::string_view name) {
    std::size_t at = 0;
    while (at <= key.size()) {
        std::size_t end = key.find('/', at);
        if (end == std::string_view::npos) end = key.size();
        if (key.substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

std::string_view last_segment(std::string_view key) {
    const std::size_t slash = key.rfind('/');
    return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

bool marker_is(const FormatFeatureScan& s, std::string_view name) { return s.marker && *s.marker == name; }

struct Rater {
    std::uint32_t r = kMinWrittenRevision;
    void at_least(std::uint32_t v) { r = std::max(r, v); }
};

void rate_gradient(const Gradient& g, Rater& out) {
    if (g.radial_axis || g.focal != std::array<float, 2>{} || g.inner_radius != 0 || g.spread != Spread::Pad)
        out.at_least(15);
}

void rate_fill(const Fill& f, Rater& out) {
    if (std::holds_alternative<SvgPattern>(f.v)) out.at_least(16);
    if (const auto* g = std::get_if<Gradient>(&f.v)) rate_gradient(*g, out);
}

void rate_pixels(const Pixels& p, Rater& out) {
    if (!p.native) return;
    out.at_least(19);
    if (p.native->cmyk || !p.native->icc_profile->empty() || p.native->intent != 1) out.at_least(20);
}

// Rates a layout record by the value it is written as; a refused value rates as unwritable.
template <class R>
std::optional<FormatFeatureScan> summarize(const R& rec, Rater& out) {
    auto s = scan_features(schema::to_value(rec), revision_rules());
    if (!s) {
        out.at_least(kUnwritableRevision);
        return std::nullopt;
    }
    out.at_least(s->revision);
    return std::move(*s);
}

void rate_layout(const FrameLayout& l, Rater& out) {
    if (l.grid.column || l.grid.row || l.grid.column_span != 1 || l.grid.row_span != 1) out.at_least(28);
    if (l.stack)
        if (auto s = summarize(*l.stack, out)) out.at_least(required_format_revision("stack", *s));
    bool baseline = false;
    for (const LayoutBreakpoint& bp : l.breakpoints)
        if (auto s = summarize(bp, out)) baseline = baseline || s->layout.baseline;
    if (baseline) out.at_least(28);
    if (l.component) summarize(*l.component, out);
}

void rate_text(const TypeRun& run, Rater& out) {
    if (!run.font_variations.empty()) out.at_least(34);
    if (run.transform || run.svg_text) out.at_least(14);
    if (!run.manual_kern.empty()) out.at_least(12);
    if (!run.features.empty()) out.at_least(11);
    if (run.frame || run.thread) out.at_least(10);
    if (run.on_path) out.at_least(9);
    if (run.wrap_width || run.align != TextAlign{} || !run.paragraphs.empty() || !run.spans.empty()) out.at_least(8);
    for (const ParagraphStyle& p : run.paragraphs)
        if (p.publishing_style) out.at_least(23);
    for (const CharSpan& span : run.spans) {
        if (span.font_variations) out.at_least(34);
        if (span.publishing_style) out.at_least(23);
        if (span.fill) rate_fill(span.fill->get(), out);
        if (span.font || span.px || span.fill) out.at_least(14);
        if (span.tracking || span.kerning || span.leading || span.baseline_shift || span.hscale || span.vscale)
            out.at_least(12);
        if (!span.features.empty()) out.at_least(11);
    }
}

void rate_shape(const Shape& s, Rater& out) {
    if (!(s.fill_opacity == 1) || s.blend_interior || !s.filters.items.empty()) out.at_least(7);
    if (s.mask) {
        out.at_least(6);
        rate_pixels(*s.mask, out);
    }
    if (s.style.stroke) {
        if (s.style.stroke->alignment != StrokeAlignment::Center) out.at_least(6);
        if (s.style.stroke->gradient) rate_gradient(*s.style.stroke->gradient, out);
    }
    rate_fill(s.style.fill, out);
    if (s.text_wrap != TextWrap{}) out.at_least(10);
    if (!s.artwork_masks.empty()) out.at_least(13);
    if (const auto* text = std::get_if<geom::Text>(&s.geom.kind)) rate_text(*text->run, out);
    rate_layout(s.layout, out);
}

std::uint16_t be16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] << 8 | d[at + 1]);
}
std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 | std::uint32_t{d[at + 2]} << 8 | d[at + 3];
}

// A retained PSD file: CMYK or an ICC profile need 20, deep samples 19.
std::uint32_t psd_source_revision(const std::vector<std::uint8_t>& d) {
    if (be16(d, 24) == 4) return 20;
    const std::uint64_t mode_len = be32(d, 26);
    const std::uint64_t res_len_at = 30 + mode_len;
    if (res_len_at + 4 <= d.size()) {
        const std::uint64_t res_len = be32(d, static_cast<std::size_t>(res_len_at));
        std::uint64_t at = res_len_at + 4;
        const std::uint64_t end = at + res_len;
        if (end <= d.size()) {
            while (at + 4 + 2 + 1 <= end) {
                if (std::memcmp(d.data() + at, "8BIM", 4) != 0) break;
                const std::uint16_t id = be16(d, static_cast<std::size_t>(at + 4));
                std::uint64_t name_len = d[static_cast<std::size_t>(at + 6)] + 1u;
                name_len += name_len & 1u;
                const std::uint64_t size_at = at + 6 + name_len;
                if (size_at + 4 > end) break;
                const std::uint64_t size = be32(d, static_cast<std::size_t>(size_at));
                const std::uint64_t next = size_at + 4 + size + (size & 1u);
                if (size_at + 4 + size > end) break;
                if (id == 1039 && size != 0) return 20;
                at = next;
            }
        }
    }
    const std::uint16_t depth = be16(d, 22);
    return depth == 16 || depth == 32 ? 19 : 18;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::uint32_t retained_source_revision(const SourceAttachment& s) {
    const std::vector<std::uint8_t>& d = *s.data;
    if (ascii_iequals(s.format, "tsr") || ascii_iequals(s.format, "tessarine")) {
        const std::string_view text(reinterpret_cast<const char*>(d.data()), d.size());
        if (!json::valid_utf8(text)) return 18;
        auto probe = scan_project_text(text, revision_rules());
        return probe ? std::max<std::uint32_t>(18, probe->needed) : 18;
    }
    if (d.size() >= 26 && std::memcmp(d.data(), "8BPS", 4) == 0) return psd_source_revision(d);
    return 18;
}

// The summary a live cell is rated with: a value from itself, a variant from its name, pixels
// from their native descriptor; empty containers rate as null.
std::expected<FormatFeatureScan, std::string> cell_summary(const Cell& cell) {
    if (const auto* value = std::get_if<json::Value>(&cell.v)) return scan_features(*value, revision_rules());
    if (const auto* name = std::get_if<std::string>(&cell.v))
        return scan_features(json::Value::string(*name), revision_rules());
    if (const auto* px = std::get_if<Cell::Pixels>(&cell.v))
        if (px->native && !px->native->is_null()) return scan_features(*px->native, revision_rules());
    return FormatFeatureScan{};
}

// One cell at `path`. The file stores the cell in its tagged form, and reopening rates that
// form with the same key table, so it is rated too: otherwise, say, an empty `scene3d` object
// would be saved under a revision that the loader then refuses.
std::uint32_t cell_revision(std::string_view path, const Cell& cell) {
    auto summary = cell_summary(cell);
    auto stored = scan_features(schema::to_value(cell), revision_rules());
    if (!summary || !stored) return kUnwritableRevision;
    std::uint32_t r = std::max({summary->revision, required_format_revision(path, *summary), stored->revision,
                                required_format_revision(path, *stored)});
    if (std::holds_alternative<Cell::Pixels>(cell.v) && summary->present) r = std::max<std::uint32_t>(r, 19);
    return r;
}

// Live-collaboration state is rated path by path: removed paths with a null value, cells
// with their values. Values written by retained changes are rated like cells, since the
// file holds them and the loader rates them.
std::uint32_t live_state_revision(const collaboration::Replica& replica) {
    std::uint32_t r = 24;
    for (const collaboration::Change& change : replica.changes) {
        const auto* edit = std::get_if<collaboration::Edit::Write>(&change.edit.v);
        if (!edit) continue;
        for (const collaboration::Write& w : edit->writes)
            r = std::max(r, w.value ? cell_revision(w.path, *w.value) : required_format_revision(w.path, {}));
    }
    for (const auto& [path, cell] : replica.base) r = std::max(r, cell_revision(path, cell));
    return std::min(r, kUnwritableRevision);
}

}  // namespace

std::expected<std::vector<const Document*>, std::string> collect_compositions(const Document& doc) {
    std::vector<const Document*> out{&doc};
    if (auto ok = collect_into(doc, 0, out); !ok) return std::unexpected(ok.error());
    return out;
}

std::expected<std::vector<Document*>, std::string> collect_compositions_mut(Document& doc) {
    std::vector<Document*> out{&doc};
    if (auto ok = collect_into(doc, 0, out); !ok) return std::unexpected(ok.error());
    return out;
}

std::uint32_t document_format_revision(const Document& doc) {
    Rater out;
    if (doc.color_tag) out.at_least(40);
    if (!doc.linked_styles.empty()) out.at_least(39);
    const ScreenExportSettings& se = doc.screen_export;
    for (const ExportRow& row : se.rows) {
        if (row.export_bleed != 0 || row.export_quality || row.export_variant) out.at_least(38);
        if (!row.export_folder.empty()) out.at_least(31);
        if (row.export_resolution) out.at_least(30);
    }
    if (se.export_subfolders) out.at_least(31);
    if (se != ScreenExportSettings{}) out.at_least(29);
    for (const Channel& c : doc.saved_channels)
        if (c.spot) out.at_least(37);
    if (!doc.saved_channels.empty()) out.at_least(32);
    if (doc.active_selection) out.at_least(36);
    if (doc.quick_mask) out.at_least(33);
    if (doc.motion.scene3d) out.at_least(27);
    if (!doc.motion.compositions.empty()) out.at_least(26);
    for (const Track& t : doc.motion.tracks)
        for (const Key& k : t.keys)
            if (std::holds_alternative<Ease::CubicBezier>(k.ease.v) || std::holds_alternative<Ease::Hold>(k.ease.v))
                out.at_least(26);
    if (!doc.motion.expressions.empty()) out.at_least(25);
    if (doc.collaboration) out.at_least(live_state_revision(*doc.collaboration));
    if (doc.publishing != Publishing{}) out.at_least(23);
    if (doc.color.model != ColorModel::Rgb || !doc.color.icc_profile.empty() || doc.color.intent != 0)
        out.at_least(20);
    if (doc.color.depth != SampleDepth::U8) out.at_least(19);
    for (const SourceAttachment& s : doc.sources) out.at_least(retained_source_revision(s));

    for (const Layer& layer : doc.layers) {
        if (layer.clipped) out.at_least(35);
        if (layer.psd_smart) out.at_least(22);
        if (layer.psd_type) out.at_least(21);
        if (layer.source_attachment) out.at_least(18);
        if (layer.svg_filter) out.at_least(17);
        if (layer.text_wrap) out.at_least(10);
        if (!(layer.fill_opacity == 1) || layer.blend_interior || !layer.filters.items.empty()) out.at_least(7);
        if (layer.mask) rate_pixels(*layer.mask, out);
        if (const auto* raster = layer.kind.raster()) rate_pixels(raster->pixels, out);
        if (const auto* vec = layer.kind.vector())
            for (const Shape& s : vec->shapes) rate_shape(s, out);
    }
    return std::min(out.r, kUnwritableRevision);
}

std::uint32_t required_format_version(const Document& doc) {
    auto docs = collect_compositions(doc);
    if (!docs) return kUnwritableRevision;
    std::uint32_t r = kMinWrittenRevision;
    for (const Document* d : *docs) r = std::max(r, document_format_revision(*d));
    return r;
}

std::uint32_t required_format_revision(std::string_view key, const FormatFeatureScan& v) {
    const bool null = !v.present;
    if (has_segment(key, "font_variations") && !(null && last_segment(key) == "font_variations")) return 34;
    if (has_segment(key, "quick_mask")) return 33;
    if (has_segment(key, "active_selection")) return 36;
    if (has_segment(key, "saved_channels") && has_segment(key, "spot")) return 37;
    if (has_segment(key, "saved_channels")) return 32;
    if (has_segment(key, "export_folder") || has_segment(key, "export_subfolders")) return 31;
    if (has_segment(key, "color_tag")) return 40;
    if (has_segment(key, "linked_styles")) return 39;
    if (has_segment(key, "export_quality") || has_segment(key, "export_variant") || has_segment(key, "export_bleed"))
        return 38;
    if (has_segment(key, "export_resolution")) return 30;
    if (has_segment(key, "screen_export")) return 29;
    if (null) return 1;

    const std::string_view last = last_segment(key);
    const auto when = [](bool c, std::uint32_t r) { return c ? r : 1u; };
    const bool non_empty_not_list = v.non_empty && !marker_is(v, "List");
    if (last == "clipped") return when(v.boolean == true, 35);
    if (last == "scene3d") return 27;
    if (last == "collaboration") return 24;
    if (last == "native") return 19;
    if (last == "cmyk") return 20;
    if (last == "psd_type") return 21;
    if (last == "psd_smart") return 22;
    if (last == "source_attachment") return 18;
    if (last == "sources") return when(v.non_empty, 18);
    if (last == "icc_profile") return when(v.non_empty, 20);
    if (last == "expressions") return when(v.non_empty, 25);
    if (last == "compositions") return when(v.non_empty, 26);
    if (last == "model") return when(marker_is(v, "Cmyk"), 20);
    if (last == "depth") return when(marker_is(v, "U16") || marker_is(v, "F32"), 19);
    if (last == "ease") return when(marker_is(v, "CubicBezier") || marker_is(v, "Hold"), 26);
    if (last == "CubicBezier") return 26;
    if (last == "layout-align") return when(marker_is(v, "Baseline"), 28);
    if (last == "layout-span") return v.number == 1u ? 1 : 28;
    if (last == "layout-placement" || last == "layout-track-member" || last == "layout-property-member") return 28;
    if (last == "row_tracks" || last == "column_tracks" || last == "layout-tracks" || last == "layout-properties")
        return when(non_empty_not_list, 28);
    if (last == "grid") return when(v.layout.grid, 28);
    if (last == "stack" || last == "breakpoints") return when(v.layout.baseline, 28);
    if (last == "Main") return when(v.layout.list_properties, 28);
    return 1;
}

const FeatureScanRules& revision_rules() {
    static const FeatureScanRules rules{&required_format_revision, nullptr, nullptr};
    return rules;
}

}  // namespace tsr::project
