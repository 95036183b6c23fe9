#include "svg/text_layout.h"

#include <hb.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>

#include "encoding/utf8.h"
#include "svg/render_tree.h"
#include "text/path_segments.h"
#include "text/svg_type/css_style.h"
#include "text/svg_type/direction/bidi_runs.h"
#include "text/svg_type/font_options.h"
#include "text/svg_type/fonts.h"
#include "typography/font_registry.h"
#include "typography/ft_outline.h"

namespace tsr::svg {

namespace {

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr float kDefaultFontSize = 12;
// Element nesting the text layout follows (styles are resolved up the ancestors).
constexpr int kMaxDepth = 64;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A number with an optional unit; `em` is the font size that em and percentages refer to.
std::optional<float> parse_length(std::string_view s, float em) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    const char* b = s.data();
    if (*b == '+') ++b;
    float v = 0;
    auto r = std::from_chars(b, s.data() + s.size(), v);
    if (r.ec != std::errc{} || !std::isfinite(v)) return std::nullopt;
    const std::string_view unit = trim(std::string_view(r.ptr, static_cast<std::size_t>(s.data() + s.size() - r.ptr)));
    if (unit.empty() || unit == "px") return v;
    if (unit == "pt") return v * 4.0f / 3.0f;
    if (unit == "pc") return v * 16.0f;
    if (unit == "in") return v * 96.0f;
    if (unit == "cm") return v * 96.0f / 2.54f;
    if (unit == "mm") return v * 96.0f / 25.4f;
    if (unit == "em") return v * em;
    if (unit == "ex") return v * em / 2;
    if (unit == "%") return v * em / 100;
    return std::nullopt;
}

// The numbers of a list attribute (x, y, dx, dy, rotate), blanks or commas between them.
std::vector<float> parse_list(std::string_view s, float em) {
    std::vector<float> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != ',' && s[j] != '\t' && s[j] != '\n' && s[j] != '\r') ++j;
        if (j == i) break;
        auto v = parse_length(s.substr(i, j - i), em);
        if (!v) break;
        out.push_back(*v);
        i = j;
    }
    return out;
}

bool is_text_content(const xml::Node& n) {
    if (!n.is_element() || n.namespace_uri() != kSvgNs) return false;
    const auto name = n.local_name();
    return name == "tspan" || name == "textPath" || name == "a";
}

// The computed text style of one element.
struct ElementStyle {
    float font_size = kDefaultFontSize;
    std::string family = "serif";
    std::uint16_t weight = 400;
    std::uint16_t stretch = 5;
    svg_type::FaceStyle style = svg_type::FaceStyle::Normal;
    std::string fill = "black";
    float fill_opacity = 1;
    std::string stroke = "none";
    float stroke_width = 1;
    float letter_spacing = 0;
    float word_spacing = 0;
    float baseline_shift = 0;
    std::string anchor = "start";
    FeatureSettings features;
    bool kerning = true;
    bool optical_size_auto = true;
    AxisSettings variations;
    bool preserve = false;
    bool vertical = false;
};

FeatureSettings parse_features(std::string_view v) {
    FeatureSettings out;
    std::size_t i = 0;
    while (i < v.size()) {
        const std::size_t q = v.find_first_of("'\"", i);
        if (q == std::string_view::npos || q + 5 >= v.size() + 1) break;
        const char quote = v[q];
        if (q + 5 > v.size() || v[q + 5] != quote) break;
        FeatureSetting f;
        for (int k = 0; k < 4; ++k) f.tag[k] = static_cast<std::uint8_t>(v[q + 1 + k]);
        f.value = 1;
        std::size_t j = q + 6;
        const std::size_t comma = v.find(',', j);
        const std::string_view rest = trim(v.substr(j, comma == std::string_view::npos ? std::string_view::npos : comma - j));
        if (rest == "off") f.value = 0;
        else if (!rest.empty() && rest != "on") {
            std::uint32_t n = 0;
            if (std::from_chars(rest.data(), rest.data() + rest.size(), n).ec == std::errc{}) f.value = n;
        }
        out.push_back(f);
        if (comma == std::string_view::npos) break;
        i = comma + 1;
    }
    return out;
}

AxisSettings parse_variations(std::string_view v) {
    AxisSettings out;
    std::size_t i = 0;
    while (i < v.size()) {
        const std::size_t q = v.find_first_of("'\"", i);
        if (q == std::string_view::npos || q + 5 >= v.size() || v[q + 5] != v[q]) break;
        std::array<std::uint8_t, 4> tag{};
        for (int k = 0; k < 4; ++k) tag[k] = static_cast<std::uint8_t>(v[q + 1 + k]);
        const std::size_t comma = v.find(',', q + 6);
        const std::string_view rest = trim(v.substr(q + 6, comma == std::string_view::npos ? std::string_view::npos : comma - q - 6));
        float value = 0;
        if (std::from_chars(rest.data(), rest.data() + rest.size(), value).ec == std::errc{}) out.push_back({tag, value});
        if (comma == std::string_view::npos) break;
        i = comma + 1;
    }
    return out;
}

class StyleResolver {
public:
    explicit StyleResolver(const xml::Document& doc) : context_(StyleContext::from_document(doc)) {}

    const ElementStyle& style(const xml::Node& n) {
        if (auto it = cache_.find(n.id()); it != cache_.end()) return it->second;
        ElementStyle parent;
        const xml::Node p = n.parent();
        if (p && p.is_element()) parent = style(p);
        ElementStyle s = parent;
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            auto v = css_property_value(n, context_, name);
            if (!v) return std::nullopt;
            const std::string_view t = trim(*v);
            if (t == "inherit" || t == "unset" || t.empty()) return std::nullopt;
            return std::string(t);
        };
        if (auto v = value("font-size")) {
            if (auto px = parse_length(*v, parent.font_size); px && *px >= 0) s.font_size = *px;
            else if (*v == "larger") s.font_size = parent.font_size * 1.2f;
            else if (*v == "smaller") s.font_size = parent.font_size / 1.2f;
        }
        if (auto v = value("font-family")) s.family = *v;
        if (auto v = value("font-weight")) {
            if (*v == "normal") s.weight = 400;
            else if (*v == "bold") s.weight = 700;
            else if (*v == "bolder") s.weight = parent.weight < 350 ? 400 : parent.weight < 550 ? 700 : 900;
            else if (*v == "lighter") s.weight = parent.weight < 550 ? 100 : parent.weight < 750 ? 400 : 700;
            else {
                int w = 0;
                if (std::from_chars(v->data(), v->data() + v->size(), w).ec == std::errc{} && w >= 1 && w <= 1000)
                    s.weight = static_cast<std::uint16_t>(w);
            }
        }
        if (auto v = value("font-style"))
            s.style = *v == "italic" ? svg_type::FaceStyle::Italic
                      : v->starts_with("oblique") ? svg_type::FaceStyle::Oblique : svg_type::FaceStyle::Normal;
        if (auto v = value("font-stretch")) {
            static const std::pair<std::string_view, std::uint16_t> kStretch[] = {
                {"ultra-condensed", 1}, {"extra-condensed", 2}, {"condensed", 3}, {"semi-condensed", 4}, {"normal", 5},
                {"semi-expanded", 6},  {"expanded", 7},        {"extra-expanded", 8}, {"ultra-expanded", 9}};
            for (const auto& [k, w] : kStretch)
                if (*v == k) s.stretch = w;
            if (*v == "narrower") s.stretch = static_cast<std::uint16_t>(std::max(1, parent.stretch - 1));
            if (*v == "wider") s.stretch = static_cast<std::uint16_t>(std::min(9, parent.stretch + 1));
        }
        if (auto v = value("fill")) s.fill = *v;
        if (auto v = value("fill-opacity")) s.fill_opacity = std::clamp(parse_length(*v, 1).value_or(1), 0.0f, 1.0f);
        if (auto v = value("stroke")) s.stroke = *v;
        if (auto v = value("stroke-width")) s.stroke_width = parse_length(*v, s.font_size).value_or(1);
        if (auto v = value("letter-spacing")) s.letter_spacing = *v == "normal" ? 0 : parse_length(*v, s.font_size).value_or(0);
        if (auto v = value("word-spacing")) s.word_spacing = *v == "normal" ? 0 : parse_length(*v, s.font_size).value_or(0);
        // Not inherited: a shift accumulates down the tree.
        s.baseline_shift = parent.baseline_shift;
        if (auto v = css_property_value(n, context_, "baseline-shift")) {
            const std::string_view t = trim(*v);
            if (t == "sub") s.baseline_shift -= s.font_size * 0.2f;
            else if (t == "super") s.baseline_shift += s.font_size * 0.4f;
            else if (auto l = parse_length(t, s.font_size)) s.baseline_shift += *l;
        }
        if (auto v = value("text-anchor")) s.anchor = *v;
        if (auto v = value("font-feature-settings")) s.features = *v == "normal" ? FeatureSettings{} : parse_features(*v);
        if (auto v = value("font-kerning")) s.kerning = *v != "none";
        if (auto v = value("font-optical-sizing")) s.optical_size_auto = *v != "none";
        if (auto v = value("font-variation-settings")) s.variations = *v == "normal" ? AxisSettings{} : parse_variations(*v);
        if (auto v = n.attribute(kXmlNs, "space")) s.preserve = *v == "preserve";
        if (auto v = value("writing-mode")) s.vertical = v->starts_with("tb") || v->starts_with("vertical");
        return cache_.emplace(n.id(), std::move(s)).first->second;
    }

private:
    StyleContext context_;
    std::map<xml::NodeId, ElementStyle> cache_;
};

// One face of the database opened for shaping and outlines.
struct OpenFace {
    text::FontBytes bytes;  // a standalone face
    std::unique_ptr<text::FontFace> face;
    std::uint16_t upem = 1000;
};

class FaceCache {
public:
    explicit FaceCache(const svg_type::FontDatabase& db) : db_(db) {}
    OpenFace* get(svg_type::FaceId id) {
        if (auto it = faces_.find(id); it != faces_.end()) return it->second.get();
        std::unique_ptr<OpenFace> open;
        const svg_type::FaceInfo* info = db_.face(id);
        if (info != nullptr) {
            text::FontBytes bytes = info->source.bytes;
            if (!bytes && info->source.path) bytes = text::cached_font_file(*info->source.path);
            if (bytes && info->index != 0) {
                auto one = svg_type::extract_face(info->index, *bytes);
                bytes = one ? std::make_shared<const std::vector<std::uint8_t>>(std::move(*one)) : nullptr;
            }
            if (bytes)
                if (auto f = text::FontFace::open(bytes)) {
                    open = std::make_unique<OpenFace>();
                    open->bytes = bytes;
                    open->upem = std::max<std::uint16_t>(f->units_per_em(), 1);
                    open->face = std::make_unique<text::FontFace>(std::move(*f));
                }
        }
        return faces_.emplace(id, std::move(open)).first->second.get();
    }

private:
    const svg_type::FontDatabase& db_;
    std::map<svg_type::FaceId, std::unique_ptr<OpenFace>> faces_;
};

struct CharInfo {
    char32_t c = 0;
    xml::Node element;  // innermost element
    std::optional<float> x, y;
    float dx = 0, dy = 0;
    float rotate = 0;
    bool on_path = false;
};

struct ElementRange {
    xml::Node element;
    std::size_t start = 0;
    std::size_t end = 0;
};

class Collector {
public:
    Collector(StyleResolver& styles) : styles_(styles) {}

    void walk(const xml::Node& element, bool on_path, int depth = 0) {
        ranges_.push_back({element, chars_.size(), 0});
        const std::size_t range = ranges_.size() - 1;
        const bool preserve = styles_.style(element).preserve;
        for (xml::Node c : element.children()) {
            if (c.is_text()) {
                for (char32_t u : encoding::decode_utf8_lenient(c.text())) add(u, element, preserve, on_path);
            } else if (is_text_content(c)) {
                if (trim(c.attribute("display").value_or("")) == "none") continue;
                // Content nested deeper than the renderer draws is left out.
                if (depth < kMaxDepth) walk(c, on_path || c.local_name() == "textPath", depth + 1);
            }
        }
        ranges_[range].end = chars_.size();
    }

    void finish() {
        if (!chars_.empty() && chars_.back().c == U' ' && !styles_.style(chars_.back().element).preserve) chars_.pop_back();
        for (ElementRange& r : ranges_) r.start = std::min(r.start, chars_.size()), r.end = std::min(r.end, chars_.size());
    }

    std::vector<CharInfo> chars_;
    std::vector<ElementRange> ranges_;

private:
    void add(char32_t u, const xml::Node& element, bool preserve, bool on_path) {
        if (preserve) {
            if (u == U'\n' || u == U'\t' || u == U'\r') u = U' ';
        } else {
            if (u == U'\n' || u == U'\r') return;
            if (u == U'\t') u = U' ';
            if (u == U' ' && (chars_.empty() || last_space_)) return;
        }
        last_space_ = u == U' ';
        CharInfo ci;
        ci.c = u;
        ci.element = element;
        ci.on_path = on_path;
        chars_.push_back(ci);
    }

    StyleResolver& styles_;
    bool last_space_ = false;
};

raster::Transform element_transform(const xml::Node& text) {
    std::vector<xml::Node> chain;
    for (xml::Node n = text; n && n.is_element(); n = n.parent()) chain.push_back(n);
    raster::Transform t;
    // The root's own transform attribute is not SVG; the chain stops below it.
    for (std::size_t i = chain.size(); i-- > 0;) {
        if (i + 1 == chain.size() && chain.size() > 1) continue;
        t = t * transform_attribute(chain[i].attribute("transform").value_or(""));
    }
    return t;
}

struct Shaped {
    hb_codepoint_t gid;
    std::uint32_t cluster;
    float x_advance, x_offset, y_offset;  // font units
};

std::vector<Shaped> shape(OpenFace& face, std::string_view utf8, const ElementStyle& style, bool rtl) {
    std::vector<Shaped> out;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(face.bytes->data()),
                                     static_cast<unsigned>(face.bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(hb_face);
    hb_face_destroy(hb_face);
    hb_blob_destroy(blob);
    hb_font_set_scale(font, face.upem, face.upem);
    std::vector<hb_variation_t> vars;
    for (const auto& [tag, value] : style.variations) vars.push_back({HB_TAG(tag[0], tag[1], tag[2], tag[3]), value});
    if (!vars.empty()) hb_font_set_variations(font, vars.data(), static_cast<unsigned>(vars.size()));
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, utf8.data(), static_cast<int>(utf8.size()), 0, static_cast<int>(utf8.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    std::vector<hb_feature_t> features;
    if (!style.kerning) features.push_back({HB_TAG('k', 'e', 'r', 'n'), 0, 0, static_cast<unsigned>(-1)});
    for (const FeatureSetting& f : style.features)
        features.push_back({HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]), f.value, 0, static_cast<unsigned>(-1)});
    hb_shape(font, buf, features.data(), static_cast<unsigned>(features.size()));
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    for (unsigned i = 0; i < n; ++i)
        out.push_back({info[i].codepoint, info[i].cluster, static_cast<float>(pos[i].x_advance),
                       static_cast<float>(pos[i].x_offset), static_cast<float>(pos[i].y_offset)});
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    return out;
}

svg_type::FontRequest request_of(const ElementStyle& s) {
    svg_type::FontRequest r;
    if (auto families = svg_type::parse_family_list(s.family)) r.families = std::move(*families);
    else r.families.push_back({true, "serif"});
    r.weight = s.weight;
    r.stretch = s.stretch;
    r.style = s.style;
    return r;
}

// A path flattened to straight segments with the running length at each, for text on a
// path. A move starts a new subpath and adds no length.
struct PathLine {
    struct Segment {
        raster::Point from, to;
        float start = 0, end = 0;  // running length at the ends
    };
    std::vector<Segment> segments;

    float total() const { return segments.empty() ? 0 : segments.back().end; }

    // The point at `distance` along the path and the direction there; beyond the ends the
    // first and last segments go on straight.
    std::pair<raster::Point, raster::Point> at(float distance) const {
        std::size_t i = 0;
        while (i + 1 < segments.size() && segments[i].end <= distance) ++i;
        const Segment& s = segments[i];
        const float len = s.end - s.start;
        const raster::Point dir{(s.to.x - s.from.x) / len, (s.to.y - s.from.y) / len};
        const float along = distance - s.start;
        return {{s.from.x + dir.x * along, s.from.y + dir.y * along}, dir};
    }
};

// The `path` element a textPath refers to, flattened in the text's user space (the path's own
// transform applied); none when it does not resolve or has no length.
std::optional<PathLine> text_path_line(const xml::Node& text_path) {
    auto href = text_path.attribute("href");
    if (!href) href = text_path.attribute("http://www.w3.org/1999/xlink", "href");
    if (!href) return std::nullopt;
    const std::string_view ref = trim(*href);
    if (!ref.starts_with("#") || ref.size() < 2) return std::nullopt;
    const std::string_view id = ref.substr(1);
    std::optional<xml::Node> target;
    for (const xml::Node n : text_path.document().nodes())
        if (n.is_element() && n.local_name() == "path" && n.attribute("id") == id) {
            target = n;
            break;
        }
    if (!target) return std::nullopt;
    const auto path = path_attribute(target->attribute("d").value_or(""));
    if (!path) return std::nullopt;
    const raster::Transform t = transform_attribute(target->attribute("transform").value_or(""));
    PathLine line;
    raster::Point last{}, start{}, pen{};
    auto add = [&](raster::Point p) {
        const raster::Point to = t.map(p);
        const float d = std::hypot(to.x - pen.x, to.y - pen.y);
        if (d > 0 && std::isfinite(d)) {
            const float before = line.total();
            line.segments.push_back({pen, to, before, before + d});
        }
        pen = to;
    };
    const auto points = path->points();
    std::size_t k = 0;
    constexpr int kSteps = 16;
    for (const raster::PathVerb verb : path->verbs()) {
        switch (verb) {
            case raster::PathVerb::Move:
                last = start = points[k++];
                pen = t.map(last);
                break;
            case raster::PathVerb::Line:
                last = points[k++];
                add(last);
                break;
            case raster::PathVerb::Quad: {
                const raster::Point c = points[k], e = points[k + 1];
                k += 2;
                for (int i = 1; i <= kSteps; ++i) {
                    const float u = static_cast<float>(i) / kSteps, v = 1 - u;
                    add({v * v * last.x + 2 * v * u * c.x + u * u * e.x, v * v * last.y + 2 * v * u * c.y + u * u * e.y});
                }
                last = e;
                break;
            }
            case raster::PathVerb::Cubic: {
                const raster::Point c1 = points[k], c2 = points[k + 1], e = points[k + 2];
                k += 3;
                for (int i = 1; i <= kSteps; ++i) {
                    const float u = static_cast<float>(i) / kSteps, v = 1 - u;
                    add({v * v * v * last.x + 3 * v * v * u * c1.x + 3 * v * u * u * c2.x + u * u * u * e.x,
                         v * v * v * last.y + 3 * v * v * u * c1.y + 3 * v * u * u * c2.y + u * u * u * e.y});
                }
                last = e;
                break;
            }
            case raster::PathVerb::Close:
                add(start);
                last = start;
                break;
        }
    }
    if (line.segments.empty()) return std::nullopt;
    return line;
}

void lay_out_element(RenderTree& tree, const xml::Node& text_el, StyleResolver& styles, const svg_type::FontOptions& fonts,
                     FaceCache& faces) {
    TextNodeLayout node;
    node.element = text_el.id();
    node.transform = element_transform(text_el);
    node.vertical = styles.style(text_el).vertical;
    for (xml::Node p = text_el.parent(); p && p.is_element(); p = p.parent())
        if (p.local_name() == "defs") node.in_defs = true;
    Collector col(styles);
    col.walk(text_el, false);
    col.finish();
    std::vector<CharInfo>& chars = col.chars_;
    // Positioning lists: outer elements first, inner ones override.
    for (const ElementRange& r : col.ranges_) {
        const float em = styles.style(r.element).font_size;
        auto assign = [&](std::string_view name, auto setter) {
            if (auto v = r.element.attribute(name)) {
                const std::vector<float> list = parse_list(*v, em);
                for (std::size_t i = 0; i < list.size() && r.start + i < r.end; ++i) setter(chars[r.start + i], list[i]);
            }
        };
        assign("x", [](CharInfo& c, float v) { c.x = v; });
        assign("y", [](CharInfo& c, float v) { c.y = v; });
        assign("dx", [](CharInfo& c, float v) { c.dx = v; });
        assign("dy", [](CharInfo& c, float v) { c.dy = v; });
        if (auto v = r.element.attribute("rotate")) {
            const std::vector<float> list = parse_list(*v, em);
            if (!list.empty())
                for (std::size_t i = r.start; i < r.end; ++i) chars[i].rotate = list[std::min(i - r.start, list.size() - 1)];
        }
    }
    for (const CharInfo& c : chars) {
        node.characters.push_back(c.c);
        node.rotate.push_back(c.rotate);
        node.dx.push_back(c.dx);
        node.dy.push_back(c.dy);
    }
    // Chunks start at the first character and at every absolute position.
    for (std::size_t i = 0; i < chars.size(); ++i)
        if (i == 0 || chars[i].x || chars[i].y) {
            if (!node.chunks.empty()) node.chunks.back().end = i;
            node.chunks.push_back({i, chars.size(), chars[i].on_path, chars[i].x.has_value(), chars[i].y.has_value()});
        }
    std::vector<std::size_t> chunk_of(chars.size(), 0);
    for (std::size_t c = 0; c < node.chunks.size(); ++c)
        for (std::size_t k = node.chunks[c].start; k < node.chunks[c].end && k < chars.size(); ++k) chunk_of[k] = c;
    float pen_x = 0, pen_y = 0;
    float trailing_spacing = 0;
    // The pen before each character's own dx (the last entry: after the last character).
    std::vector<float> pen_at(chars.size() + 1, NAN);
    // textLength of the elements that lie in this chunk: inner elements first, so that an outer
    // length measures the inner ones already adjusted.
    std::vector<std::vector<const ElementRange*>> fitted(node.chunks.size());
    for (auto r = col.ranges_.rbegin(); r != col.ranges_.rend(); ++r)
        if (r->start < r->end && chunk_of[r->start] == chunk_of[r->end - 1] && r->element.attribute("textLength"))
            fitted[chunk_of[r->start]].push_back(&*r);
    auto fit_lengths = [&](std::size_t chunk_index, std::size_t chunk_first_span) {
        for (const ElementRange* r : fitted[chunk_index]) {
            const auto attr = r->element.attribute("textLength");
            const auto target = parse_length(*attr, styles.style(r->element).font_size);
            const bool ends_chunk = r->end == chars.size() || chunk_of[r->end] != chunk_index;
            const float x0 = pen_at[r->start], x1 = ends_chunk ? pen_x : pen_at[r->end];
            if (!target || *target < 0 || !std::isfinite(x0) || !std::isfinite(x1)) continue;
            const float natural = x1 - x0, delta = *target - natural;
            const bool glyphs = trim(r->element.attribute("lengthAdjust").value_or("")) == "spacingAndGlyphs";
            if (glyphs && !(natural > 0)) continue;
            const float f = glyphs ? *target / natural : 1;
            const std::size_t n = r->end - r->start;
            // Where a pen position at character k (or the chunk's end) moves to.
            auto moved = [&](std::size_t k, float x) {
                if (k < r->start) return x;
                if (k > r->end || (k == r->end && !glyphs)) return x + delta;
                if (glyphs) return x0 + (x - x0) * f;
                return x + (n > 1 ? delta * static_cast<float>(k - r->start) / static_cast<float>(n - 1) : 0.0f);
            };
            for (std::size_t s = chunk_first_span; s < node.spans.size(); ++s)
                for (TextGlyph& g : node.spans[s].glyphs) {
                    if (g.chunk != chunk_index || g.char_position < r->start) continue;
                    const float x = moved(g.char_position, g.position.x);
                    g.transform.tx += x - g.position.x;
                    g.pen.x += x - g.position.x;
                    g.position.x = x;
                    if (glyphs && g.char_position < r->end) {
                        // Stretched along the line's baseline, as SVG renderers do; a rotated
                        // glyph is stretched in the line's direction, not its own.
                        g.transform.sx *= f;
                        g.transform.kx *= f;
                        g.advance *= f;
                    }
                }
            for (std::size_t k = r->start + 1; k <= chars.size() && (k == chars.size() || chunk_of[k] == chunk_index); ++k)
                pen_at[k] = moved(k, pen_at[k]);
            if (glyphs && ends_chunk) trailing_spacing *= f;
            pen_x += delta;
        }
    };
    // One piece: the characters [i, j) of one element at one bidi level, shaped and placed
    // from the pen onwards.
    auto place_piece = [&](std::size_t i, std::size_t j, std::size_t chunk, bool rtl) {
        const ElementStyle& st = styles.style(chars[i].element);
        TextSpan span;
        span.element = chars[i].element.id();
        span.start = i;
        span.end = j;
        span.fill = st.fill;
        span.fill_opacity = st.fill_opacity;
        span.font_size = st.font_size;
        if (const std::string_view f = trim(st.fill); f != "none" && !f.starts_with("url("))
            if (auto c = color_value(f)) span.fill_color = std::array<float, 4>{c->r, c->g, c->b, c->a};
        if (trim(st.stroke) != "none" && st.stroke_width > 0) span.stroke_width = st.stroke_width;
        span.letter_spacing = st.letter_spacing;
        span.word_spacing = st.word_spacing;
        span.baseline_shift = st.baseline_shift;
        span.features = st.features;
        span.kerning = st.kerning;
        span.optical_size_auto = st.optical_size_auto;
        span.variations = st.variations;
        std::string utf8;
        std::vector<std::size_t> byte_char;  // byte offset -> character index
        for (std::size_t k = i; k < j; ++k) {
            encoding::append_utf8(utf8, chars[k].c);
            byte_char.resize(utf8.size(), k);
        }
        byte_char.push_back(j);
        const std::optional<svg_type::FaceId> face_id = fonts.select ? fonts.select(request_of(st), *tree.fonts) : std::nullopt;
        OpenFace* face = face_id ? faces.get(*face_id) : nullptr;
        if (face == nullptr) {
            // No face: the characters take no room and draw nothing.
            for (std::size_t k = i; k < j; ++k) pen_at[k] = pen_x, pen_x += chars[k].dx, pen_y += chars[k].dy;
            node.spans.push_back(std::move(span));
            return;
        }
        face->face->set_variations(st.variations);
        const std::vector<Shaped> glyphs = shape(*face, utf8, st, rtl);
        std::vector<std::uint32_t> clusters;
        for (const Shaped& g : glyphs) clusters.push_back(g.cluster);
        std::sort(clusters.begin(), clusters.end());
        clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
        const float scale = st.font_size / face->upem;
        FT_Face ft = face->face->ft_face();
        const float ascender = ft != nullptr ? static_cast<float>(ft->ascender) : 0;
        const float descender = ft != nullptr ? static_cast<float>(ft->descender) : 0;
        for (std::size_t g = 0; g < glyphs.size(); ++g) {
            const Shaped& s = glyphs[g];
            const bool cluster_start = g == 0 || glyphs[g - 1].cluster != s.cluster;
            const auto next = std::upper_bound(clusters.begin(), clusters.end(), s.cluster);
            const std::uint32_t end_byte = next == clusters.end() ? static_cast<std::uint32_t>(utf8.size()) : *next;
            const std::size_t c0 = byte_char[s.cluster];
            if (cluster_start) {
                for (std::size_t k = c0; k < std::max(byte_char[end_byte], c0 + 1); ++k) pen_at[k] = pen_x;
                pen_x += chars[c0].dx, pen_y += chars[c0].dy;
            }
            TextGlyph out;
            out.face = *face_id;
            out.glyph_id = static_cast<std::uint16_t>(s.gid);
            out.cluster = utf8.substr(s.cluster, end_byte - s.cluster);
            out.char_position = c0;
            out.chunk = chunk;
            out.font_size = st.font_size;
            out.units_per_em = face->upem;
            out.rotate = chars[c0].rotate;
            out.position = {pen_x + s.x_offset * scale, pen_y - s.y_offset * scale - st.baseline_shift};
            out.pen = {pen_x, pen_y};
            out.advance = s.x_advance * scale;
            out.metrics = {ascender, descender, s.x_advance, 0};
            const float r = out.rotate * 3.14159265358979f / 180.0f;
            const float cr = std::cos(r), sr = std::sin(r);
            // The baseline's direction: a glyph's own rotation does not turn the line.
            out.direction = {1, 0};
            // Font units, y up: scaled, turned by the rotation and moved to the position.
            out.transform = raster::Transform{scale * cr, scale * sr, scale * sr, -scale * cr, out.position.x, out.position.y};
            out.flag = typography::outline_segments(ft, out.glyph_id).has_value() ? 1 : 0;
            pen_x += out.advance;
            const bool cluster_end = g + 1 == glyphs.size() || glyphs[g + 1].cluster != s.cluster;
            if (cluster_end) {
                trailing_spacing = st.letter_spacing + (out.cluster == " " ? st.word_spacing : 0);
                pen_x += trailing_spacing;
            } else {
                trailing_spacing = 0;
            }
            span.glyphs.push_back(std::move(out));
        }
        node.spans.push_back(std::move(span));
    };
    // A chunk on a text path: the pen's distance is the distance along the path from its
    // start offset; each glyph's middle sits on the path, turned to the path's direction there.
    auto place_on_path = [&](std::size_t chunk, std::size_t chunk_first_span, float baseline) {
        xml::Node text_path = chars[node.chunks[chunk].start].element;
        while (text_path && text_path.is_element() && text_path.local_name() != "textPath" && text_path != text_el)
            text_path = text_path.parent();
        if (!text_path || text_path.local_name() != "textPath") return;
        const std::optional<PathLine> line = text_path_line(text_path);
        if (!line) return;
        float start = 0;
        if (const auto offset = text_path.attribute("startOffset")) {
            const std::string_view v = trim(*offset);
            if (v.ends_with("%")) {
                if (const auto p = parse_length(v.substr(0, v.size() - 1), 0)) start = *p / 100 * line->total();
            } else if (const auto p = parse_length(v, styles.style(text_path).font_size)) {
                start = *p;
            }
        }
        for (std::size_t s = chunk_first_span; s < node.spans.size(); ++s)
            for (TextGlyph& g : node.spans[s].glyphs) {
                if (g.chunk != chunk) continue;
                const float half = g.advance / 2;
                const auto [p, dir] = line->at(start + g.position.x + half);
                // Turned by the direction: (x, y) to (x·c − y·s, x·s + y·c).
                auto turn = [&](raster::Point v) { return raster::Point{v.x * dir.x - v.y * dir.y, v.x * dir.y + v.y * dir.x}; };
                const raster::Point across = turn({-half, g.position.y - baseline});
                const raster::Point pen = turn({g.pen.x - g.position.x - half, g.pen.y - baseline});
                const raster::Point col0 = turn({g.transform.sx, g.transform.ky}), col1 = turn({g.transform.kx, g.transform.sy});
                g.transform = raster::Transform{col0.x, col1.x, col0.y, col1.y, p.x + across.x, p.y + across.y};
                g.position = {p.x + across.x, p.y + across.y};
                g.pen = {p.x + pen.x, p.y + pen.y};
                g.direction = turn(g.direction);
            }
    };
    for (std::size_t chunk = 0; chunk < node.chunks.size(); ++chunk) {
        const std::size_t cs = node.chunks[chunk].start, ce = node.chunks[chunk].end;
        if (chars[cs].x) pen_x = *chars[cs].x;
        if (chars[cs].y) pen_y = *chars[cs].y;
        const float chunk_start_x = pen_x;
        const float chunk_start_y = pen_y;
        trailing_spacing = 0;
        const std::size_t chunk_first_span = node.spans.size();
        // The chunk is one left-to-right bidi paragraph: its level runs go in visual order,
        // each cut where the element changes, the pieces of a right-to-left run reversed.
        const std::u32string_view text = std::u32string_view(node.characters).substr(cs, ce - cs);
        for (const svg_type::BidiRun& run : svg_type::visual_runs(text)) {
            std::vector<std::pair<std::size_t, std::size_t>> pieces;
            for (std::size_t i = cs + run.start; i < cs + run.end;) {
                std::size_t j = i + 1;
                while (j < cs + run.end && chars[j].element == chars[i].element) ++j;
                pieces.push_back({i, j});
                i = j;
            }
            if (run.rtl()) std::reverse(pieces.begin(), pieces.end());
            for (const auto& [i, j] : pieces) place_piece(i, j, chunk, run.rtl());
        }
        fit_lengths(chunk, chunk_first_span);
        // Anchoring follows the chunk's first character; the spacing after its last glyph
        // takes no part in it.
        const std::string& anchor = styles.style(chars[cs].element).anchor;
        const float width = pen_x - chunk_start_x - trailing_spacing;
        const float shift = anchor == "middle" ? -width / 2 : anchor == "end" ? -width : 0;
        if (shift != 0)
            for (std::size_t s = chunk_first_span; s < node.spans.size(); ++s)
                for (TextGlyph& g : node.spans[s].glyphs) {
                    g.position.x += shift;
                    g.pen.x += shift;
                    g.transform.tx += shift;
                }
        if (node.chunks[chunk].on_path) place_on_path(chunk, chunk_first_span, chunk_start_y);
    }
    // Outlines: drawable paths per span in the element's space, polylines in the root's.
    std::vector<std::optional<raster::Path>> paths;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const TextSpan& span : node.spans) {
        raster::PathBuilder b;
        bool any = false;
        for (const TextGlyph& g : span.glyphs) {
            OpenFace* face = faces.get(g.face);
            if (face == nullptr) continue;
            face->face->set_variations(span.variations);
            auto segs = typography::outline_segments(face->face->ft_face(), g.glyph_id);
            if (!segs) continue;
            auto map = [&](Pt p) { return g.transform.map({p.x, p.y}); };
            Pt last{NAN, NAN};
            for (const PathSegment& seg : *segs) {
                const Pt from = seg.from();
                if (!(std::fabs(from.x - last.x) <= 0.001f && std::fabs(from.y - last.y) <= 0.001f)) {
                    if (any) b.close();
                    const auto p = map(from);
                    b.move_to(p.x, p.y);
                }
                any = true;
                if (seg.kind == PathSegmentKind::Line) {
                    const auto p = map(seg.pts[1]);
                    b.line_to(p.x, p.y);
                } else if (seg.kind == PathSegmentKind::Quad) {
                    const auto c = map(seg.pts[1]), p = map(seg.pts[2]);
                    b.quad_to(c.x, c.y, p.x, p.y);
                } else {
                    const auto c1 = map(seg.pts[1]), c2 = map(seg.pts[2]), p = map(seg.pts[3]);
                    b.cubic_to(c1.x, c1.y, c2.x, c2.y, p.x, p.y);
                }
                last = seg.end_point();
            }
            const float tol = std::max(0.01f, 0.05f / std::max(std::fabs(g.transform.sx) + std::fabs(g.transform.ky), 1e-6f));
            for (const std::vector<Pt>& poly : text::flatten_path_segments(*segs, tol)) {
                std::vector<raster::Point> line;
                line.reserve(poly.size());
                for (Pt p : poly) {
                    const raster::Point q = node.transform.map(g.transform.map({p.x, p.y}));
                    line.push_back(q);
                    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
                }
                node.outlines.push_back(std::move(line));
            }
        }
        if (any) b.close();
        paths.push_back(any ? std::move(b).finish() : std::nullopt);
    }
    if (x1 >= x0) node.bbox = raster::Rect::from_ltrb(x0, y0, x1, y1);
    tree.text_index[text_el.id()] = tree.texts.size();
    tree.texts.push_back(std::move(node));
    tree.text_paths.push_back(std::move(paths));
}

}  // namespace

void lay_out_text(RenderTree& tree) {
    std::vector<xml::Node> texts;
    for (const xml::Node n : tree.doc->nodes())
        if (n.is_element() && n.namespace_uri() == kSvgNs && n.local_name() == "text") {
            int depth = 0;
            for (xml::Node p = n.parent(); p && depth <= kMaxDepth; p = p.parent()) ++depth;
            if (depth <= kMaxDepth) texts.push_back(n);
        }
    if (texts.empty()) return;
    tree.font_generation = text::font_generation();
    const svg_type::FontOptions fonts = tree.options.fonts ? *tree.options.fonts : svg_type::build_font_database();
    tree.fonts = fonts.database ? fonts.database : std::make_shared<const svg_type::FontDatabase>();
    StyleResolver styles(*tree.doc);
    FaceCache faces(*tree.fonts);
    for (const xml::Node& t : texts) lay_out_element(tree, t, styles, fonts, faces);
}

const std::vector<TextNodeLayout>& text_nodes(const RenderTree& tree) { return tree.texts; }

const svg_type::FontDatabase* text_font_database(const RenderTree& tree) { return tree.fonts.get(); }

}  // namespace tsr::svg
