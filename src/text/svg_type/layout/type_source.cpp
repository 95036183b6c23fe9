#include "text/svg_type/layout/type_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "document/records_schema.h"
#include "document/style.h"
#include "svg/paint.h"
#include "text/span_style.h"
#include "text/svg_type/css_style.h"
#include "text/svg_type/guides/guides.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/positioning/character_offsets.h"
#include "text/svg_type/sanitize.h"
#include "text/svg_type/scaling/scaling.h"
#include "text/svg_type/stored_records.h"
#include "typography/fnv.h"
#include "typography/font_registry.h"
#include "typography/ft_face.h"
#include "xml/xml.h"
#include "encoding/utf8.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace tsr::svg_type {

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";

// The SVG attributes markup may carry besides the CSS properties.
constexpr std::string_view kSvgAttributes[] = {"x",       "y",         "dx",        "dy",       "href",
                                               "side",    "rotate",    "method",    "spacing",  "opacity",
                                               "xml:space", "transform", "textLength", "startOffset", "lengthAdjust"};
// Written as CSS declarations inside `style`.
constexpr std::string_view kStyleRouted[] = {"white-space",         "font-kerning",          "text-orientation",
                                             "font-optical-sizing", "font-feature-settings", "font-variation-settings"};

bool contains(std::span<const std::string_view> list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool is_allowed(std::string_view name) {
    return contains(kCssProperties, name) || contains(kSvgAttributes, name);
}

void attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

// The bytes of characters [from, to) of UTF-8 text.
std::string_view scalar_slice(std::string_view s, std::uint64_t from, std::uint64_t to) {
    std::size_t b = s.size(), e = s.size();
    std::uint64_t k = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (k == from && b == s.size()) b = i;
        if (k == to) {
            e = i;
            break;
        }
        ++k;
    }
    return b >= e ? std::string_view{} : s.substr(b, e - b);
}

std::string rgba_value(const Rgba& c) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, c.a / 255.0, std::chars_format::fixed, 3);
    return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::string(buf, r.ptr) + ")";
}

float paint_opacity(const Fill& fill) {
    if (const auto* p = std::get_if<SvgPattern>(&fill.v)) return std::clamp(p->opacity, 0.0f, 1.0f);
    return 1;
}

std::string fill_value(const Fill& fill) {
    if (std::holds_alternative<Fill::None>(fill.v)) return "none";
    if (const auto* c = std::get_if<Rgba>(&fill.v)) return rgba_value(*c);
    return "url(#" + range_paint_id(fill) + ")";
}

void write_node(std::string& out, const TypeRun& text, const TextNode& node, std::uint64_t& counter, std::uint64_t start,
                std::uint64_t end, bool is_root, bool plain, const SvgTypeLayout* chunks);

void write_leaf(std::string& out, const TypeRun& text, std::uint64_t n, std::uint64_t& counter, std::uint64_t start,
                std::uint64_t end, bool plain, const SvgTypeLayout* chunks) {
    const std::uint64_t total = encoding::utf8_length(text.content);
    const std::uint64_t lo = std::max(counter, start);
    const std::uint64_t hi = std::min({counter + n, total, end});
    counter += n;
    if (hi <= lo) return;
    if (plain) {
        out += escape_xml(scalar_slice(text.content, lo, hi));
        return;
    }
    for (const CharSpan& styled : text::spans_in_range(text, lo, hi))
      for (const CharSpan& piece : split_span_at_chunks(styled, chunks)) {
        std::string a, c;
        std::map<std::array<std::uint8_t, 4>, std::uint32_t> features;
        for (const FeatureSetting& f : piece.features) features[f.tag] = f.value;
        if (piece.kerning) {
            features[{'k', 'e', 'r', 'n'}] = *piece.kerning == KerningMode::Metrics ? 1 : 0;
            c += *piece.kerning == KerningMode::Metrics ? "font-kerning:normal;" : "font-kerning:none;";
        }
        if (!features.empty()) {
            FeatureSettings list;
            for (const auto& [tag, value] : features) list.push_back({tag, value});
            c += "font-feature-settings:" + font_feature_settings_value(list) + ";";
        }
        if (piece.font_variations) {
            const AxisSettings v = text::span_font_variations(text, piece.start);
            c += "font-variation-settings:" + (v.empty() ? std::string("normal") : font_variation_settings_value(v)) + ";";
        }
        if (piece.font) a += font_attributes(*piece.font);
        if (piece.px) attribute(a, "font-size", type_number(*piece.px));
        if (piece.fill) {
            const Fill& fill = piece.fill->get();
            attribute(a, "fill", escape_xml(fill_value(fill)));
            if (!std::holds_alternative<Fill::None>(fill.v)) attribute(a, "fill-opacity", type_number(paint_opacity(fill)));
        }
        if (piece.baseline_shift) attribute(a, "baseline-shift", type_number(*piece.baseline_shift));
        if (piece.tracking) {
            const float p = piece.px.value_or(text.px);
            attribute(a, "letter-spacing", type_number(p * *piece.tracking / 1000));
        }
        if (piece.leading) {
            const Leading& l = *piece.leading;
            c += "line-height:" + (l.v.index() == 0 ? type_number(std::get<0>(l.v)) + "%" : type_number(std::get<1>(l.v)) + "px") + ";";
        }
        if (piece.hscale || piece.vscale) attribute(a, "data-tsr-character-scale", escape_xml(character_scale_json(piece)));
        if (!c.empty()) attribute(a, "style", escape_xml(c));
        const std::string chars = escape_xml(scalar_slice(text.content, piece.start, piece.end));
        if (a.empty()) {
            out += chars;
        } else {
            out += "<tspan" + a + ">" + chars + "</tspan>";
        }
    }
}

void write_node(std::string& out, const TypeRun& text, const TextNode& node, std::uint64_t& counter, std::uint64_t start,
                std::uint64_t end, bool is_root, bool plain, const SvgTypeLayout* chunks) {
    if (const auto* leaf = std::get_if<text_node::Characters>(&node.v)) {
        write_leaf(out, text, leaf->count, counter, start, end, plain, chunks);
        return;
    }
    const auto& el = std::get<text_node::Element>(node.v);
    const std::string name = el.name == "text" || el.name == "tspan" || el.name == "textPath" ? el.name : "tspan";
    out += "<" + name;
    if (is_root) write_default_fill(el.attributes, out);
    const bool refont = is_root && text.svg_text &&
                        (text.font != text.svg_text->base_font || !text.font_variations.empty());
    const bool flowed = text.svg_text && text.svg_text->flow;
    std::string c;
    for (const auto& [key, value] : el.attributes) {
        if (refont && (key == "font-family" || key == "font-weight" || key == "font-style")) continue;
        if (is_root && !text.font_variations.empty() && key == "font-variation-settings") continue;
        if (!is_allowed(key) || !is_safe_paint_value(value)) continue;
        if (key == "href" && !value.starts_with("#")) continue;
        if (is_root && key == "transform") continue;
        if (key == "inline-size" || key == "shape-inside") continue;
        if (flowed && (key == "x" || key == "y" || key == "dx" || key == "dy" || key == "visibility")) continue;
        if (key == "xml:space") {
            attribute(out, key, "preserve");
        } else if (contains(kStyleRouted, key)) {
            c += key + ":" + value + ";";
        } else {
            attribute(out, key, escape_xml(value));
        }
    }
    if (refont) {
        out += font_attributes(text.font);
        if (!text.font_variations.empty())
            c += "font-variation-settings:" + font_variation_settings_value(text.font_variations) + ";";
    }
    if (!c.empty()) attribute(out, "style", escape_xml(c));
    out += ">";
    for (const TextNode& child : el.children) write_node(out, text, child, counter, start, end, false, plain, chunks);
    out += "</" + name + ">";
}

// The text laid out without its character scales, where scaled spans must be cut at chunks.
std::shared_ptr<const SvgTypeLayout> unscaled_layout(const TypeRun& text) {
    if (std::none_of(text.spans.begin(), text.spans.end(), [](const CharSpan& s) { return s.hscale || s.vscale; })) return nullptr;
    TypeRun copy = text.clone();
    for (CharSpan& s : copy.spans) s.hscale.reset(), s.vscale.reset();
    return layout_type_run(copy);
}

}  // namespace

std::string type_number(float v) {
    if (!std::isfinite(v)) return "0";
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    char buf[80];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string font_attributes(std::string_view source) {
    std::string out;
    attribute(out, "font-family", escape_xml(css_quote(source)));
    const auto path = text::resolve_font_source_path(source);
    if (!path) return out;
    const text::FontBytes bytes = text::cached_font_file(*path);
    if (!bytes) return out;
    typography::FtFace face = typography::open_face(typography::thread_freetype(), *bytes);
    if (!face) return out;
    std::uint32_t weight = 400;
    bool italic = false;
    FT_ULong length = 0;
    std::vector<std::uint8_t> os2;
    if (FT_Load_Sfnt_Table(face.get(), TTAG_OS2, 0, nullptr, &length) == 0) {
        os2.resize(length);
        if (length > 0) FT_Load_Sfnt_Table(face.get(), TTAG_OS2, 0, os2.data(), &length);
        weight = os2.size() >= 6 ? (std::uint32_t{os2[4]} << 8) | os2[5] : 0;
        italic = os2.size() >= 64 && (os2[63] & 1) != 0;
    }
    if (!italic)
        if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face.get(), FT_SFNT_POST)))
            italic = post->italicAngle != 0;
    attribute(out, "font-weight", std::to_string(weight));
    attribute(out, "font-style", italic ? "italic" : "normal");
    return out;
}

std::string font_variation_settings_value(const AxisSettings& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ", ";
        out += '\'';
        for (std::uint8_t b : list[i].tag) {
            const bool plain = b == ' ' || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
            if (plain) {
                out += static_cast<char>(b);
            } else {
                char buf[8];
                const auto r = std::to_chars(buf, buf + sizeof buf, b, 16);
                out += '\\';
                out.append(buf, r.ptr);
                out += ' ';
            }
        }
        out += "' " + type_number(list[i].value);
    }
    return out;
}

std::string font_feature_settings_value(const FeatureSettings& list) {
    std::string out;
    for (const FeatureSetting& f : list) {
        if (!std::all_of(f.tag.begin(), f.tag.end(), [](std::uint8_t b) {
                return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
            }))
            continue;
        if (!out.empty()) out += ',';
        out += '\'';
        out.append(f.tag.begin(), f.tag.end());
        out += "' " + std::to_string(f.value);
    }
    return out;
}

void write_default_fill(const std::map<std::string, std::string, std::less<>>& attributes, std::string& output) {
    if (!attributes.contains("fill")) attribute(output, "fill", "#000000");
    if (!attributes.contains("fill-opacity")) attribute(output, "fill-opacity", "1");
}

std::string range_paint_id(const Fill& fill) {
    const std::string json = schema::to_text(fill);
    const auto* p = reinterpret_cast<const std::uint8_t*>(json.data());
    return "tsr-range-paint-" + typography::hex128(typography::fnv1a_128({p, json.size()}));
}

TypeRun set_text_fill(const TypeRun& text, const Fill& fill) {
    TypeRun copy = text.clone();
    if (!copy.svg_text) return copy;
    auto* root = std::get_if<text_node::Element>(&copy.svg_text->root.v);
    if (root == nullptr) return copy;
    root->attributes["fill"] = fill_value(fill);
    root->attributes["fill-opacity"] = type_number(paint_opacity(fill));
    root->attributes["data-tsr-object-paint"] = schema::to_text(fill);
    return copy;
}

std::string write_text_markup(const TypeRun& text, std::uint64_t start, std::uint64_t end) {
    std::string out;
    if (!text.svg_text) return out;
    std::uint64_t counter = 0;
    const auto chunks = unscaled_layout(text);
    write_node(out, text, text.svg_text->root, counter, start, end, true, false, chunks.get());
    return out;
}

svg::StyleContext definitions_style_sheet(const xml::Document& document) { return svg::StyleContext::from_document(document); }

std::optional<std::string> svg_type_source(const TypeRun& text) {
    if (!text.svg_text) return std::nullopt;
    const SvgText& st = *text.svg_text;
    // Area text shows its lines as they were last broken; re-flowing is not part of this engine.
    const std::string markup = write_text_markup(text, 0, encoding::utf8_length(text.content));
    const float k = text.px / std::max(st.base_px, 0.001f);
    const AffineTransform t = text.transform.value_or(AffineTransform{});
    // M = T × translate(origin) × scale(k).
    const std::array<float, 6> m{t.a * k,
                                 t.b * k,
                                 t.c * k,
                                 t.d * k,
                                 t.a * text.origin.x + t.c * text.origin.y + t.e,
                                 t.b * text.origin.x + t.d * text.origin.y + t.f};
    std::string defs;
    {
        const std::string wrapped = "<svg xmlns=\"" + std::string(kSvgNamespace) + "\" xmlns:xlink=\"" +
                                    std::string(kXlinkNamespace) + "\">" + st.definitions + "</svg>";
        xml::Options options;
        options.nodes_limit = 400000;
        options.allow_dtd = false;
        if (auto doc = xml::Document::parse(wrapped, options)) {
            const svg::StyleContext sheet = definitions_style_sheet(*doc);
            for (xml::Node child : doc->root_element().children())
                if (child.is_element()) write_definitions(child, sheet, defs);
        }
    }
    // Outline box: the cached outlines, else the origin mapped by the transform.
    Bounds box{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    for (const auto& poly : text.outline_cache)
        for (const Pt p : poly) {
            box.min.x = std::min(box.min.x, p.x), box.min.y = std::min(box.min.y, p.y);
            box.max.x = std::max(box.max.x, p.x), box.max.y = std::max(box.max.y, p.y);
        }
    if (!(box.max.x >= box.min.x)) {
        const Pt o{t.a * text.origin.x + t.c * text.origin.y + t.e, t.b * text.origin.x + t.d * text.origin.y + t.f};
        box = {o, o};
    }
    // Paint definitions: every span fill, then the object paint, each id once.
    std::array<float, 6> inverse{1, 0, 0, 1, 0, 0};
    const double det = static_cast<double>(m[0]) * m[3] - static_cast<double>(m[1]) * m[2];
    if (det != 0 && std::isfinite(det)) {
        const double ia = m[3] / det, ib = -m[1] / det, ic = -m[2] / det, id = m[0] / det;
        const std::array<float, 6> inv{static_cast<float>(ia), static_cast<float>(ib), static_cast<float>(ic), static_cast<float>(id),
                                       static_cast<float>(-(ia * m[4] + ic * m[5])), static_cast<float>(-(ib * m[4] + id * m[5]))};
        if (std::all_of(inv.begin(), inv.end(), [](float v) { return std::isfinite(v); })) inverse = inv;
    }
    std::vector<Fill> fills;
    for (const CharSpan& span : text.spans)
        if (span.fill) fills.push_back(span.fill->get());
    if (const auto* root = std::get_if<text_node::Element>(&st.root.v))
        if (auto it = root->attributes.find("data-tsr-object-paint"); it != root->attributes.end())
            if (auto paint = schema::from_text<Fill>(it->second)) fills.push_back(std::move(*paint));
    std::set<std::string> seen;
    for (const Fill& fill : fills) {
        std::string id = range_paint_id(fill);
        if (!seen.insert(id).second) continue;
        defs += svg::write_paint_server(fill, box, id, inverse, text.outline_cache);
    }
    std::string out;
    out += "<svg";
    attribute(out, "xmlns", kSvgNamespace);
    attribute(out, "xmlns:xlink", kXlinkNamespace);
    attribute(out, "width", type_number(st.viewport[0]));
    attribute(out, "height", type_number(st.viewport[1]));
    attribute(out, "overflow", "visible");
    attribute(out, "text-rendering", "geometricPrecision");
    out += "><defs>" + defs + "</defs><g";
    attribute(out, "transform", "matrix(" + type_number(m[0]) + " " + type_number(m[1]) + " " + type_number(m[2]) + " " +
                                    type_number(m[3]) + " " + type_number(m[4]) + " " + type_number(m[5]) + ")");
    out += ">" + markup + "</g></svg>";
    // Post-passes: each gives the source back, a new source, or none.
    std::optional<std::string> source = std::move(out);
    if (source) source = apply_character_scales(text, *source, 0, text.content);
    if (source) source = apply_character_offsets(text, std::move(*source), 0, text.content);
    if (source) source = add_glyph_guides(text, std::move(*source), text.content);
    return source;
}

std::shared_ptr<const SvgTypeLayout> layout_type_run(const TypeRun& text) {
    auto source = svg_type_source(text);
    if (!source) return nullptr;
    return layout_svg_type(text, *source, text.content);
}

}  // namespace tsr::svg_type
