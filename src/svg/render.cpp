#include "svg/render.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <map>

#include "document/style.h"
#include "encoding/base64.h"
#include "raster/draw.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"
#include "svg/markup.h"
#include "svg/paint.h"
#include "svg/path_data.h"
#include "svg/render_tree.h"
#include "typography/font_registry.h"
#include "xml/xml.h"

namespace tsr::svg {

namespace {

using raster::Transform;

// ---- small parsers ----

void skip_sep(std::string_view s, std::size_t& i) {
    while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == ',')) ++i;
}

std::optional<float> read_number(std::string_view s, std::size_t& i) {
    skip_sep(s, i);
    if (i >= s.size()) return std::nullopt;
    const char* b = s.data() + i;
    if (*b == '+') ++b;
    float v = 0;
    auto r = std::from_chars(b, s.data() + s.size(), v);
    if (r.ec != std::errc{}) return std::nullopt;
    i = static_cast<std::size_t>(r.ptr - s.data());
    return v;
}

float parse_length(std::string_view s, float fallback) {
    std::size_t i = 0;
    auto v = read_number(s, i);
    if (!v) return fallback;
    if (i < s.size() && s[i] == '%') return fallback;  // percentages of the viewport are not used by our output
    return *v;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

Transform parse_transform(std::string_view s) {
    Transform t;
    std::size_t i = 0;
    while (i < s.size()) {
        skip_sep(s, i);
        std::size_t name_start = i;
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
        std::string_view name = s.substr(name_start, i - name_start);
        skip_sep(s, i);
        if (name.empty() || i >= s.size() || s[i] != '(') break;
        ++i;
        std::vector<float> a;
        while (auto v = read_number(s, i)) a.push_back(*v);
        skip_sep(s, i);
        if (i < s.size() && s[i] == ')') ++i;
        Transform m;
        if (name == "matrix" && a.size() == 6) m = {a[0], a[2], a[1], a[3], a[4], a[5]};
        else if (name == "translate" && !a.empty()) m = Transform::translate(a[0], a.size() > 1 ? a[1] : 0);
        else if (name == "scale" && !a.empty()) m = Transform::scale(a[0], a.size() > 1 ? a[1] : a[0]);
        else if (name == "rotate" && !a.empty()) {
            const float r = a[0] * 3.14159265358979f / 180.0f;
            const float cx = a.size() > 2 ? a[1] : 0, cy = a.size() > 2 ? a[2] : 0;
            const float c = std::cos(r), sn = std::sin(r);
            m = {c, -sn, sn, c, cx - c * cx + sn * cy, cy - sn * cx - c * cy};
        } else if (name == "skewX" && !a.empty()) m = {1, std::tan(a[0] * 3.14159265358979f / 180.0f), 0, 1, 0, 0};
        else if (name == "skewY" && !a.empty()) m = {1, 0, std::tan(a[0] * 3.14159265358979f / 180.0f), 1, 0, 0};
        t = t * m;
    }
    return t;
}

// An elliptical arc as cubic pieces of at most a quarter turn (SVG's endpoint parameterisation).
void arc_to(raster::PathBuilder& b, float x0, float y0, float rx, float ry, float angle_deg, bool large, bool sweep,
            float x, float y) {
    if (x0 == x && y0 == y) return;
    rx = std::fabs(rx), ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        b.line_to(x, y);
        return;
    }
    const double phi = angle_deg * 3.14159265358979323846 / 180.0, cp = std::cos(phi), sp = std::sin(phi);
    const double dx = (x0 - x) / 2.0, dy = (y0 - y) / 2.0;
    const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
    double Rx = rx, Ry = ry;
    const double lambda = x1 * x1 / (Rx * Rx) + y1 * y1 / (Ry * Ry);
    if (lambda > 1) Rx *= std::sqrt(lambda), Ry *= std::sqrt(lambda);
    const double num = Rx * Rx * Ry * Ry - Rx * Rx * y1 * y1 - Ry * Ry * x1 * x1;
    const double den = Rx * Rx * y1 * y1 + Ry * Ry * x1 * x1;
    double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (large == sweep) k = -k;
    const double cx1 = k * Rx * y1 / Ry, cy1 = -k * Ry * x1 / Rx;
    const double cx = cp * cx1 - sp * cy1 + (x0 + x) / 2.0, cy = sp * cx1 + cp * cy1 + (y0 + y) / 2.0;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double t1 = angle(1, 0, (x1 - cx1) / Rx, (y1 - cy1) / Ry);
    double dt = angle((x1 - cx1) / Rx, (y1 - cy1) / Ry, (-x1 - cx1) / Rx, (-y1 - cy1) / Ry);
    if (!sweep && dt > 0) dt -= 2 * 3.14159265358979323846;
    if (sweep && dt < 0) dt += 2 * 3.14159265358979323846;
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (3.14159265358979323846 / 2) - 1e-9)));
    const double step = dt / pieces, h = 4.0 / 3.0 * std::tan(step / 4);
    auto pt = [&](double t, double ox, double oy) {
        const double ex = Rx * std::cos(t) + ox, ey = Ry * std::sin(t) + oy;
        return std::pair{static_cast<float>(cp * ex - sp * ey + cx), static_cast<float>(sp * ex + cp * ey + cy)};
    };
    double t = t1;
    for (int i = 0; i < pieces; ++i) {
        const double ta = t, tb = t + step;
        // Control points: the end points pushed along their tangents by h.
        const double ax = Rx * (std::cos(ta) - h * std::sin(ta)), ay = Ry * (std::sin(ta) + h * std::cos(ta));
        const double bx = Rx * (std::cos(tb) + h * std::sin(tb)), by = Ry * (std::sin(tb) - h * std::cos(tb));
        const float p1x = static_cast<float>(cp * ax - sp * ay + cx), p1y = static_cast<float>(sp * ax + cp * ay + cy);
        const float p2x = static_cast<float>(cp * bx - sp * by + cx), p2y = static_cast<float>(sp * bx + cp * by + cy);
        const auto end = i + 1 == pieces ? std::pair{x, y} : pt(tb, 0, 0);
        b.cubic_to(p1x, p1y, p2x, p2y, end.first, end.second);
        t = tb;
    }
}

std::optional<raster::Path> parse_path(std::string_view d) {
    raster::PathBuilder b;
    std::size_t i = 0;
    char cmd = 0;
    float x = 0, y = 0, sx = 0, sy = 0, lcx = 0, lcy = 0;
    char last = 0;
    while (true) {
        skip_sep(d, i);
        if (i >= d.size()) break;
        if (std::isalpha(static_cast<unsigned char>(d[i]))) cmd = d[i++];
        else if (!cmd) return std::nullopt;
        const bool rel = std::islower(static_cast<unsigned char>(cmd));
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
        auto n = [&]() { return read_number(d, i); };
        if (c == 'Z') {
            b.close();
            x = sx, y = sy;
            last = 'Z';
            cmd = 0;
            continue;
        }
        if (c == 'M' || c == 'L' || c == 'T') {
            auto px = n(), py = n();
            if (!px || !py) break;
            float nx = *px + (rel ? x : 0), ny = *py + (rel ? y : 0);
            if (c == 'M') {
                b.move_to(nx, ny), sx = nx, sy = ny;
                cmd = rel ? 'l' : 'L';
            } else if (c == 'T') {
                const float qx = last == 'Q' || last == 'T' ? 2 * x - lcx : x, qy = last == 'Q' || last == 'T' ? 2 * y - lcy : y;
                b.quad_to(qx, qy, nx, ny), lcx = qx, lcy = qy;
            } else {
                b.line_to(nx, ny);
            }
            x = nx, y = ny;
        } else if (c == 'H' || c == 'V') {
            auto v = n();
            if (!v) break;
            if (c == 'H') x = *v + (rel ? x : 0);
            else y = *v + (rel ? y : 0);
            b.line_to(x, y);
        } else if (c == 'C' || c == 'S') {
            float x1, y1;
            if (c == 'C') {
                auto a = n(), bb = n();
                if (!a || !bb) break;
                x1 = *a + (rel ? x : 0), y1 = *bb + (rel ? y : 0);
            } else {
                x1 = last == 'C' || last == 'S' ? 2 * x - lcx : x, y1 = last == 'C' || last == 'S' ? 2 * y - lcy : y;
            }
            auto x2 = n(), y2 = n(), ex = n(), ey = n();
            if (!x2 || !y2 || !ex || !ey) break;
            const float cx2 = *x2 + (rel ? x : 0), cy2 = *y2 + (rel ? y : 0);
            const float nx = *ex + (rel ? x : 0), ny = *ey + (rel ? y : 0);
            b.cubic_to(x1, y1, cx2, cy2, nx, ny);
            lcx = cx2, lcy = cy2, x = nx, y = ny;
        } else if (c == 'Q') {
            auto a = n(), bb = n(), ex = n(), ey = n();
            if (!a || !bb || !ex || !ey) break;
            const float qx = *a + (rel ? x : 0), qy = *bb + (rel ? y : 0);
            const float nx = *ex + (rel ? x : 0), ny = *ey + (rel ? y : 0);
            b.quad_to(qx, qy, nx, ny);
            lcx = qx, lcy = qy, x = nx, y = ny;
        } else if (c == 'A') {
            float v[7];
            bool ok = true;
            for (float& f : v) {
                auto r = n();
                if (!r) { ok = false; break; }
                f = *r;
            }
            if (!ok) break;
            const float nx = v[5] + (rel ? x : 0), ny = v[6] + (rel ? y : 0);
            arc_to(b, x, y, v[0], v[1], v[2], v[3] != 0, v[4] != 0, nx, ny);
            x = nx, y = ny;
        } else {
            break;
        }
        last = c;
    }
    return std::move(b).finish();
}

std::optional<raster::Color> parse_color(std::string_view v) {
    v = trim(v);
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (v.starts_with("#")) {
        if (v.size() == 7) {
            int d[6];
            for (int k = 0; k < 6; ++k)
                if ((d[k] = hex(v[1 + k])) < 0) return std::nullopt;
            return raster::Color::from_rgba8(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5], 255);
        }
        if (v.size() == 4) {
            int d[3];
            for (int k = 0; k < 3; ++k)
                if ((d[k] = hex(v[1 + k])) < 0) return std::nullopt;
            return raster::Color::from_rgba8(d[0] * 17, d[1] * 17, d[2] * 17, 255);
        }
        return std::nullopt;
    }
    if (v.starts_with("rgb")) {
        std::size_t i = v.find('(');
        if (i == std::string_view::npos) return std::nullopt;
        ++i;
        auto r = read_number(v, i), g = read_number(v, i), b = read_number(v, i);
        auto a = read_number(v, i);
        if (!r || !g || !b) return std::nullopt;
        return raster::Color{*r / 255, *g / 255, *b / 255, a ? std::clamp(*a, 0.0f, 1.0f) : 1.0f};
    }
    static const std::pair<std::string_view, raster::Color> named[] = {
        {"black", {0, 0, 0, 1}}, {"white", {1, 1, 1, 1}}, {"red", {1, 0, 0, 1}}, {"lime", {0, 1, 0, 1}},
        {"green", {0, 128 / 255.0f, 0, 1}}, {"blue", {0, 0, 1, 1}}, {"transparent", {0, 0, 0, 0}},
        {"currentColor", {0, 0, 0, 1}}};
    for (const auto& [n, c] : named)
        if (v == n) return c;
    return std::nullopt;
}

// ---- presentation attributes ----

struct Style {
    std::string fill = "black";
    float fill_opacity = 1;
    bool evenodd = false;
    std::string stroke = "none";
    float stroke_width = 1;
    float stroke_opacity = 1;
    raster::LineCap cap = raster::LineCap::Butt;
    raster::LineJoin join = raster::LineJoin::Miter;
    float miter = 4;
    std::vector<float> dash;
    float dash_offset = 0;
    bool visible = true;
};

struct Own {  // not inherited
    float opacity = 1;
    raster::BlendMode blend = raster::BlendMode::Normal;
    std::string mask, clip, filter;
    bool display = true;
};

raster::BlendMode blend_of(std::string_view v) {
    for (int k = 0; k < 16; ++k)
        if (blend_keyword(static_cast<BlendMode>(k)) == v) return static_cast<raster::BlendMode>(k);
    return raster::BlendMode::Normal;
}

std::string url_id(std::string_view v) {
    v = trim(v);
    if (!v.starts_with("url(")) return {};
    v.remove_prefix(4);
    v = trim(v);
    if (!v.empty() && (v.front() == '\'' || v.front() == '"')) v.remove_prefix(1);
    if (!v.starts_with("#")) return {};
    v.remove_prefix(1);
    const auto e = v.find_first_of(")'\" ");
    return std::string(v.substr(0, e));
}

void apply_property(std::string_view name, std::string_view value, Style& s, Own& o) {
    value = trim(value);
    if (name == "fill") s.fill = value;
    else if (name == "fill-opacity") s.fill_opacity = std::clamp(parse_length(value, 1), 0.0f, 1.0f);
    else if (name == "fill-rule") s.evenodd = value == "evenodd";
    else if (name == "stroke") s.stroke = value;
    else if (name == "stroke-width") s.stroke_width = parse_length(value, 1);
    else if (name == "stroke-opacity") s.stroke_opacity = std::clamp(parse_length(value, 1), 0.0f, 1.0f);
    else if (name == "stroke-linecap") s.cap = value == "round" ? raster::LineCap::Round : value == "square" ? raster::LineCap::Square : raster::LineCap::Butt;
    else if (name == "stroke-linejoin") s.join = value == "round" ? raster::LineJoin::Round : value == "bevel" ? raster::LineJoin::Bevel : raster::LineJoin::Miter;
    else if (name == "stroke-miterlimit") s.miter = parse_length(value, 4);
    else if (name == "stroke-dasharray") {
        s.dash.clear();
        std::size_t i = 0;
        while (auto v = read_number(value, i)) s.dash.push_back(*v);
    } else if (name == "stroke-dashoffset") s.dash_offset = parse_length(value, 0);
    else if (name == "visibility") s.visible = value == "visible" || value == "inherit" ? true : value != "hidden" && value != "collapse";
    else if (name == "opacity") o.opacity = std::clamp(parse_length(value, 1), 0.0f, 1.0f);
    else if (name == "mix-blend-mode") o.blend = blend_of(value);
    else if (name == "mask") o.mask = url_id(value);
    else if (name == "clip-path") o.clip = url_id(value);
    else if (name == "filter") o.filter = value;
    else if (name == "display") o.display = value != "none";
}

void read_presentation(const xml::Node& n, Style& s, Own& o) {
    for (const xml::Attribute a : n.attributes())
        if (a.namespace_uri().empty()) apply_property(a.local_name(), a.value(), s, o);
    if (auto st = n.attribute("style")) {
        std::string_view rest = *st;
        while (!rest.empty()) {
            const auto semi = rest.find(';');
            std::string_view decl = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
            const auto colon = decl.find(':');
            if (colon == std::string_view::npos) continue;
            apply_property(trim(decl.substr(0, colon)), decl.substr(colon + 1), s, o);
        }
    }
}

float attr_num(const xml::Node& n, std::string_view name, float fallback = 0) {
    auto v = n.attribute(name);
    return v ? parse_length(*v, fallback) : fallback;
}

std::optional<std::string_view> href_of(const xml::Node& n) {
    if (auto h = n.attribute("href")) return h;
    return n.attribute("http://www.w3.org/1999/xlink", "href");
}

// ---- images ----

}  // namespace

std::optional<raster::Pixmap> decode_png_pixmap(std::span<const std::uint8_t> bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    if (std::uint64_t{image.width} * image.height > (1u << 26)) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Decoded straight into the budget-charged pixmap, then premultiplied in place.
    auto pm = raster::Pixmap::create(image.width, image.height);
    if (!pm) {
        png_image_free(&image);
        return std::nullopt;
    }
    auto out = pm->data_mut();
    if (out.size() != PNG_IMAGE_SIZE(image) || !png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < out.size(); i += 4) {
        const unsigned a = out[i + 3];
        for (int k = 0; k < 3; ++k) out[i + k] = static_cast<std::uint8_t>((out[i + k] * a + 127) / 255);
    }
    return std::move(*pm);
}

namespace {

// ---- the renderer ----

// ---- filter effects ----

// Premultiplied RGBA samples in 0..1 over the whole target, with the filter region.
struct FilterImage {
    std::vector<float> px;
};

// A device-pixel rectangle [x0, x1) × [y0, y1) of the working image.
struct PixelArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    PixelArea unite(const PixelArea& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    PixelArea intersect(const PixelArea& o) const {
        PixelArea r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        return r.empty() ? PixelArea{} : r;
    }
};

struct FilterContext {
    std::uint32_t w = 0, h = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // filter region in device pixels
    float sx = 1, sy = 1;                // primitive units to device pixels
    Transform linear;                    // the primitive transform without translation
    Transform prim;                      // primitive units to device pixels
    bool linear_rgb = false;
    bool bbox_units = false;             // primitiveUnits="objectBoundingBox"
    std::optional<raster::Rect> bbox;    // the element's box in its user space
    raster::Point viewport{100, 100};    // user-space size that percentages refer to

    PixelArea region() const { return {x0, y0, x1, y1}; }
    bool inside(std::uint32_t x, std::uint32_t y) const {
        return static_cast<int>(x) >= x0 && static_cast<int>(x) < x1 && static_cast<int>(y) >= y0 && static_cast<int>(y) < y1;
    }
    FilterImage blank() const { return FilterImage{std::vector<float>(std::size_t{w} * h * 4, 0.0f)}; }
    // Transparent outside `area`.
    void crop(FilterImage& img, const PixelArea& area) const {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                if (int(x) < area.x0 || int(x) >= area.x1 || int(y) < area.y0 || int(y) >= area.y1)
                    std::fill_n(img.px.begin() + (std::size_t{y} * w + x) * 4, 4, 0.0f);
    }
    void crop(FilterImage& img) const { crop(img, region()); }
};

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; }

// Converts the colour of premultiplied samples through f on the straight values.
template <class F>
void map_colour(FilterImage& img, F f) {
    for (std::size_t i = 0; i < img.px.size(); i += 4) {
        const float a = img.px[i + 3];
        if (!(a > 0)) continue;
        for (int c = 0; c < 3; ++c) img.px[i + c] = f(std::clamp(img.px[i + c] / a, 0.0f, 1.0f)) * a;
    }
}

// One box blur of `size` along rows (horizontal) or columns; `shift` moves the window for even
// sizes: the window covers [x − size/2 + shift, x + size/2 + shift) in pixels.
void box_blur(FilterImage& img, const FilterContext& fc, int size, int shift, bool horizontal) {
    if (size <= 1) return;
    const int lines = horizontal ? static_cast<int>(fc.h) : static_cast<int>(fc.w);
    const int length = horizontal ? static_cast<int>(fc.w) : static_cast<int>(fc.h);
    std::vector<float> line(static_cast<std::size_t>(length) * 4), out(line.size());
    const int lo = -(size / 2) + shift;  // window [i + lo, i + lo + size)
    for (int l = 0; l < lines; ++l) {
        auto index = [&](int i) {
            return (horizontal ? std::size_t(l) * fc.w + std::size_t(i) : std::size_t(i) * fc.w + std::size_t(l)) * 4;
        };
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 4; ++c) line[std::size_t(i) * 4 + c] = img.px[index(i) + c];
        double sum[4] = {0, 0, 0, 0};
        for (int k = lo; k < lo + size; ++k)
            if (k >= 0 && k < length)
                for (int c = 0; c < 4; ++c) sum[c] += line[std::size_t(k) * 4 + c];
        for (int i = 0; i < length; ++i) {
            for (int c = 0; c < 4; ++c) out[std::size_t(i) * 4 + c] = static_cast<float>(sum[c] / size);
            const int drop = i + lo, add = i + lo + size;
            if (drop >= 0 && drop < length)
                for (int c = 0; c < 4; ++c) sum[c] -= line[std::size_t(drop) * 4 + c];
            if (add >= 0 && add < length)
                for (int c = 0; c < 4; ++c) sum[c] += line[std::size_t(add) * 4 + c];
        }
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 4; ++c) img.px[index(i) + c] = out[std::size_t(i) * 4 + c];
    }
}

// A sampled Gaussian kernel for small deviations: taps at offsets −ceil(3σ) … ceil(3σ).
void gaussian_line_blur(FilterImage& img, const FilterContext& fc, float sigma, bool horizontal) {
    const int r = std::max(1, static_cast<int>(std::ceil(double{sigma} * 3)));
    const int n = 2 * r + 1, first = -r;
    std::vector<double> k(static_cast<std::size_t>(n));
    double total = 0;
    for (int i = 0; i < n; ++i) {
        const double x = first + i;
        total += k[std::size_t(i)] = std::exp(-(x * x) / (2.0 * sigma * sigma));
    }
    for (double& v : k) v /= total;
    const FilterImage src = img;
    for (std::uint32_t y = 0; y < fc.h; ++y)
        for (std::uint32_t x = 0; x < fc.w; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (int i = 0; i < n; ++i) {
                const long sx = long(x) + (horizontal ? first + i : 0), sy = long(y) + (horizontal ? 0 : first + i);
                if (sx < 0 || sy < 0 || sx >= long(fc.w) || sy >= long(fc.h)) continue;
                const float* p = &src.px[(std::size_t(sy) * fc.w + std::size_t(sx)) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += k[std::size_t(i)] * p[c];
            }
            float* d = &img.px[(std::size_t{y} * fc.w + x) * 4];
            for (int c = 0; c < 4; ++c) d[c] = static_cast<float>(acc[c]);
        }
}

// SVG's blur: three box blurs for deviations of 2 pixels or more, a kernel below.
void gaussian_blur(FilterImage& img, const FilterContext& fc, float sigma, bool horizontal) {
    if (!(sigma > 0)) return;
    if (sigma < 2) {
        gaussian_line_blur(img, fc, sigma, horizontal);
        return;
    }
    const int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * 3.14159265358979) / 4 + 0.5));
    if (d % 2 == 1) {
        for (int k = 0; k < 3; ++k) box_blur(img, fc, d, 0, horizontal);
    } else {
        box_blur(img, fc, d, 0, horizontal);   // centred between this pixel and the one before
        box_blur(img, fc, d, 1, horizontal);   // and the one after
        box_blur(img, fc, d + 1, 0, horizontal);
    }
}

// The image moved by (dx, dy) device pixels, fractions interpolated linearly; transparent where
// nothing moves in.
FilterImage shifted(const FilterImage& in, const FilterContext& fc, float dx, float dy) {
    FilterImage out = fc.blank();
    const double fx = std::floor(double{dx}), fy = std::floor(double{dy});
    const long ix = static_cast<long>(fx), iy = static_cast<long>(fy);
    const float tx = static_cast<float>(dx - fx), ty = static_cast<float>(dy - fy);
    auto at = [&](long x, long y, int c) {
        if (x < 0 || y < 0 || x >= long(fc.w) || y >= long(fc.h)) return 0.0f;
        return in.px[(std::size_t(y) * fc.w + std::size_t(x)) * 4 + c];
    };
    for (std::uint32_t y = 0; y < fc.h; ++y)
        for (std::uint32_t x = 0; x < fc.w; ++x) {
            const long sx = long(x) - ix, sy = long(y) - iy;
            float* o = &out.px[(std::size_t{y} * fc.w + x) * 4];
            for (int c = 0; c < 4; ++c) {
                const float top = (1 - tx) * at(sx, sy, c) + tx * at(sx - 1, sy, c);
                const float bottom = (1 - tx) * at(sx, sy - 1, c) + tx * at(sx - 1, sy - 1, c);
                o[c] = (1 - ty) * top + ty * bottom;
            }
        }
    return out;
}

std::array<float, 20> colour_matrix(const xml::Node& p) {
    const std::string_view type = p.attribute("type").value_or("matrix");
    const std::string_view values = p.attribute("values").value_or("");
    std::vector<float> v;
    std::size_t i = 0;
    while (auto n = read_number(values, i)) v.push_back(*n);
    std::array<float, 20> m{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    if (type == "matrix") {
        if (v.size() == 20) std::copy(v.begin(), v.end(), m.begin());
    } else if (type == "saturate") {
        const float s = v.empty() ? 1 : v[0];
        m = {0.213f + 0.787f * s, 0.715f - 0.715f * s, 0.072f - 0.072f * s, 0, 0,
             0.213f - 0.213f * s, 0.715f + 0.285f * s, 0.072f - 0.072f * s, 0, 0,
             0.213f - 0.213f * s, 0.715f - 0.715f * s, 0.072f + 0.928f * s, 0, 0,
             0, 0, 0, 1, 0};
    } else if (type == "hueRotate") {
        const float a = (v.empty() ? 0 : v[0]) * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
        m = {0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f, 0.072f - c * 0.072f + s * 0.928f, 0, 0,
             0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f, 0.072f - c * 0.072f - s * 0.283f, 0, 0,
             0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f, 0.072f + c * 0.928f + s * 0.072f, 0, 0,
             0, 0, 0, 1, 0};
    } else if (type == "luminanceToAlpha") {
        m = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2125f, 0.7154f, 0.0721f, 0, 0};
    }
    return m;
}

float separable_blend(std::string_view mode, float cb, float cs) {
    if (mode == "multiply") return cb * cs;
    if (mode == "screen") return cb + cs - cb * cs;
    if (mode == "darken") return std::min(cb, cs);
    if (mode == "lighten") return std::max(cb, cs);
    if (mode == "overlay") return cb <= 0.5f ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs);
    if (mode == "difference") return std::fabs(cb - cs);
    if (mode == "exclusion") return cb + cs - 2 * cb * cs;
    if (mode == "hard-light") return cs <= 0.5f ? 2 * cb * cs : 1 - 2 * (1 - cs) * (1 - cb);
    return cs;
}

std::optional<raster::Color> flood_colour(const xml::Node& p) {
    std::optional<std::string_view> colour = p.attribute("flood-color");
    std::optional<std::string_view> opacity = p.attribute("flood-opacity");
    if (auto st = p.attribute("style")) {
        std::string_view rest = *st;
        while (!rest.empty()) {
            const auto semi = rest.find(';');
            const std::string_view decl = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
            const auto colon = decl.find(':');
            if (colon == std::string_view::npos) continue;
            const auto key = trim(decl.substr(0, colon));
            if (key == "flood-color") colour = trim(decl.substr(colon + 1));
            else if (key == "flood-opacity") opacity = trim(decl.substr(colon + 1));
        }
    }
    auto c = parse_color(colour.value_or("black"));
    if (!c) return std::nullopt;
    c->a *= std::clamp(parse_length(opacity.value_or("1"), 1), 0.0f, 1.0f);
    return c;
}

// The transfer of one channel of feComponentTransfer; identity when the function is absent.
float transfer(const xml::Node& f, float c) {
    const std::string_view type = f.attribute("type").value_or("identity");
    std::vector<float> table;
    std::size_t i = 0;
    const std::string_view values = f.attribute("tableValues").value_or("");
    while (auto v = read_number(values, i)) table.push_back(*v);
    if (type == "table" && !table.empty()) {
        const std::size_t n = table.size() - 1;
        if (n == 0) return table[0];
        const float pos = c * static_cast<float>(n);
        const std::size_t k = std::min(static_cast<std::size_t>(pos), n - 1);
        return table[k] + (pos - static_cast<float>(k)) * (table[k + 1] - table[k]);
    }
    if (type == "discrete" && !table.empty()) {
        const std::size_t n = table.size();
        return table[std::min(static_cast<std::size_t>(c * static_cast<float>(n)), n - 1)];
    }
    if (type == "linear") return attr_num(f, "slope", 1) * c + attr_num(f, "intercept", 0);
    if (type == "gamma") return attr_num(f, "amplitude", 1) * std::pow(c, attr_num(f, "exponent", 1)) + attr_num(f, "offset", 0);
    return c;
}

// Perlin turbulence as SVG filter renderers compute it (the published reference algorithm).
class Turbulence {
public:
    explicit Turbulence(long seed) {
        seed = setup_seed(seed);
        int i = 0;
        for (int k = 0; k < 4; ++k) {
            for (i = 0; i < kB; ++i) {
                lattice_[i] = i;
                for (int j = 0; j < 2; ++j) {
                    seed = random(seed);
                    gradient_[k][i][j] = static_cast<double>((seed % (kB + kB)) - kB) / kB;
                }
                const double s = std::sqrt(gradient_[k][i][0] * gradient_[k][i][0] + gradient_[k][i][1] * gradient_[k][i][1]);
                gradient_[k][i][0] /= s;
                gradient_[k][i][1] /= s;
            }
        }
        while (--i) {
            const int k = lattice_[i];
            seed = random(seed);
            const int j = static_cast<int>(seed % kB);
            lattice_[i] = lattice_[j];
            lattice_[j] = k;
        }
        for (i = 0; i < kB + 2; ++i) {
            lattice_[kB + i] = lattice_[i];
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 2; ++j) gradient_[k][kB + i][j] = gradient_[k][i][j];
        }
    }

    // Lattice wrapping that makes the noise repeat across a tile's edges.
    struct Stitch {
        int width = 0, height = 0, wrap_x = 0, wrap_y = 0;
    };

    // With a tile, the base frequencies move to the nearest ones that fit a whole number of lattice
    // cells into the tile (the nearer by ratio), and the lattice wraps at the tile's edges.
    static std::optional<Stitch> stitch_frequencies(double& fx, double& fy, const raster::Rect& tile) {
        const double tx = tile.left(), ty = tile.top(), tw = tile.width(), th = tile.height();
        auto fit = [](double& f, double size) {
            if (f == 0 || !(size > 0)) return;
            const double lo = std::floor(size * f) / size, hi = std::ceil(size * f) / size;
            f = lo > 0 && f / lo < hi / f ? lo : hi;
        };
        fit(fx, tw);
        fit(fy, th);
        Stitch st;
        st.width = static_cast<int>(tw * fx + 0.5);
        st.wrap_x = static_cast<int>(tx * fx + kN + st.width);
        st.height = static_cast<int>(th * fy + 0.5);
        st.wrap_y = static_cast<int>(ty * fy + kN + st.height);
        return st;
    }

    double sum(int channel, double x, double y, double fx, double fy, int octaves, bool fractal,
               std::optional<Stitch> stitch = std::nullopt) const {
        double total = 0, ratio = 1;
        double v[2] = {x * fx, y * fy};
        for (int o = 0; o < octaves; ++o) {
            const double n = noise2(channel, v, stitch ? &*stitch : nullptr);
            total += (fractal ? n : std::fabs(n)) / ratio;
            v[0] *= 2;
            v[1] *= 2;
            ratio *= 2;
            if (stitch) {
                stitch->width *= 2;
                stitch->wrap_x = 2 * stitch->wrap_x - kN;
                stitch->height *= 2;
                stitch->wrap_y = 2 * stitch->wrap_y - kN;
            }
        }
        return total;
    }

private:
    static constexpr int kB = 0x100, kBM = 0xff, kN = 0x1000;
    static constexpr long kM = 2147483647, kA = 16807, kQ = 127773, kR = 2836;

    static long setup_seed(long s) {
        if (s <= 0) s = -(s % (kM - 1)) + 1;
        if (s > kM - 1) s = kM - 1;
        return s;
    }
    static long random(long s) {
        long r = kA * (s % kQ) - kR * (s / kQ);
        if (r <= 0) r += kM;
        return r;
    }
    double noise2(int c, const double v[2], const Stitch* stitch) const {
        auto s_curve = [](double t) { return t * t * (3. - 2. * t); };
        auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
        double t = v[0] + kN;
        int bx0 = static_cast<int>(t), bx1 = bx0 + 1;
        const double rx0 = t - static_cast<int>(t), rx1 = rx0 - 1.0;
        t = v[1] + kN;
        int by0 = static_cast<int>(t), by1 = by0 + 1;
        const double ry0 = t - static_cast<int>(t), ry1 = ry0 - 1.0;
        if (stitch) {
            if (bx0 >= stitch->wrap_x) bx0 -= stitch->width;
            if (bx1 >= stitch->wrap_x) bx1 -= stitch->width;
            if (by0 >= stitch->wrap_y) by0 -= stitch->height;
            if (by1 >= stitch->wrap_y) by1 -= stitch->height;
        }
        bx0 &= kBM, bx1 &= kBM, by0 &= kBM, by1 &= kBM;
        const int i = lattice_[bx0], j = lattice_[bx1];
        const int b00 = lattice_[i + by0], b10 = lattice_[j + by0], b01 = lattice_[i + by1], b11 = lattice_[j + by1];
        const double sx = s_curve(rx0), sy = s_curve(ry0);
        const double* q = gradient_[c][b00];
        double u = rx0 * q[0] + ry0 * q[1];
        q = gradient_[c][b10];
        double w = rx1 * q[0] + ry0 * q[1];
        const double a = lerp(sx, u, w);
        q = gradient_[c][b01];
        u = rx0 * q[0] + ry1 * q[1];
        q = gradient_[c][b11];
        w = rx1 * q[0] + ry1 * q[1];
        const double b = lerp(sx, u, w);
        return lerp(sy, a, b);
    }

    int lattice_[kB + kB + 2] = {};
    double gradient_[4][kB + kB + 2][2] = {};
};

// A length of a primitive's x, y, width or height: a fraction (or percentage) of the element's box
// with object-box units, else user units with percentages of the viewport.
std::optional<float> primitive_length(const xml::Node& p, std::string_view name, const FilterContext& fc, bool horizontal) {
    const auto v = p.attribute(name);
    if (!v) return std::nullopt;
    const std::string_view t = trim(*v);
    std::size_t i = 0;
    const auto n = read_number(t, i);
    if (!n) return std::nullopt;
    const bool percent = i < t.size() && t[i] == '%';
    if (fc.bbox_units) return percent ? *n / 100 : *n;
    return percent ? *n / 100 * (horizontal ? fc.viewport.x : fc.viewport.y) : *n;
}

// Bounds of a rectangle's corners under a transform.
std::array<float, 4> mapped_bounds(const Transform& t, float x0, float y0, float x1, float y1) {
    float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    for (const raster::Point c : {raster::Point{x0, y0}, raster::Point{x1, y0}, raster::Point{x0, y1}, raster::Point{x1, y1}}) {
        const auto q = t.map(c);
        minx = std::min(minx, q.x), maxx = std::max(maxx, q.x), miny = std::min(miny, q.y), maxy = std::max(maxy, q.y);
    }
    return {minx, miny, maxx, maxy};
}

// A primitive's subregion: its x, y, width and height where given, the rest from the default
// area (in device pixels) read back in primitive units; clipped to the filter region. Also the
// subregion in primitive units, the tile that stitched noise repeats over.
struct Subregion {
    PixelArea area;
    std::optional<raster::Rect> units;
};

Subregion primitive_subregion(const xml::Node& p, const PixelArea& fallback, const FilterContext& fc) {
    const auto inverse = fc.prim.invert();
    if (!inverse) return {fallback, std::nullopt};
    const auto d = mapped_bounds(*inverse, float(fallback.x0), float(fallback.y0), float(fallback.x1), float(fallback.y1));
    const auto x = primitive_length(p, "x", fc, true), y = primitive_length(p, "y", fc, false);
    const auto w = primitive_length(p, "width", fc, true), h = primitive_length(p, "height", fc, false);
    if (!x && !y && !w && !h) return {fallback, raster::Rect::from_ltrb(d[0], d[1], d[2], d[3])};
    const float rx = x.value_or(d[0]), ry = y.value_or(d[1]);
    const float rw = w.value_or(d[2] - d[0]), rh = h.value_or(d[3] - d[1]);
    // A zero or negative size disables the primitive: its result is transparent.
    if (!(rw > 0) || !(rh > 0)) return {PixelArea{}, std::nullopt};
    const auto m = mapped_bounds(fc.prim, rx, ry, rx + rw, ry + rh);
    // Rounded outwards, with a little slack so that whole pixels read back stay whole.
    auto lo = [](float v) { return static_cast<int>(std::clamp(std::floor(double{v} + 1e-3), -1e9, 1e9)); };
    auto hi = [](float v) { return static_cast<int>(std::clamp(std::ceil(double{v} - 1e-3), -1e9, 1e9)); };
    const PixelArea area = PixelArea{lo(m[0]), lo(m[1]), hi(m[2]), hi(m[3])}.intersect(fc.region());
    return {area, raster::Rect::from_xywh(rx, ry, rw, rh)};
}

// The `in` names a primitive reads, in order.
std::vector<std::optional<std::string_view>> primitive_inputs(const xml::Node& p) {
    const std::string_view kind = p.local_name();
    if (kind == "feFlood" || kind == "feTurbulence" || kind == "feImage") return {};
    if (kind == "feMerge") {
        std::vector<std::optional<std::string_view>> names;
        for (xml::Node m = p.first_child(); m; m = m.next_sibling())
            if (m.is_element() && m.local_name() == "feMergeNode") names.push_back(m.attribute("in"));
        return names;
    }
    if (kind == "feComposite" || kind == "feBlend" || kind == "feDisplacementMap") return {p.attribute("in"), p.attribute("in2")};
    return {p.attribute("in")};
}

// The primitives over the whole of `layer`, whose region `base` gives.
bool run_primitives(const xml::Node& filter, raster::Pixmap& layer, const Transform& ctm, const FilterContext& base) {
    FilterContext fc = base;
    fc.prim = ctm;
    if (fc.bbox_units && fc.bbox)
        fc.prim = ctm * Transform::translate(fc.bbox->left(), fc.bbox->top()) *
                  Transform::scale(fc.bbox->width(), fc.bbox->height());
    fc.sx = std::hypot(fc.prim.sx, fc.prim.ky);
    fc.sy = std::hypot(fc.prim.kx, fc.prim.sy);
    fc.linear = Transform{fc.prim.sx, fc.prim.kx, fc.prim.ky, fc.prim.sy, 0, 0};
    // The working images (source, inputs, named results) are held for the run as one admission.
    std::uint64_t images = 6;
    for (xml::Node p = filter.first_child(); p; p = p.next_sibling()) images += p.is_element() ? 1 : 0;
    const std::uint64_t image_bytes = std::uint64_t{layer.width()} * layer.height() * 16;
    if (image_bytes != 0 && images > UINT64_MAX / image_bytes) return false;
    auto lease = MemoryLease::acquire(PixelBudget::global(), images * image_bytes);
    if (!lease) return false;
    FilterImage source = fc.blank();
    const auto bytes = layer.data();
    for (std::size_t i = 0; i < source.px.size(); ++i) source.px[i] = bytes[i] / 255.0f;
    if (fc.linear_rgb) map_colour(source, srgb_to_linear);
    fc.crop(source);
    struct Result {
        FilterImage image;
        PixelArea area;
    };
    std::map<std::string, Result, std::less<>> results;
    std::optional<Result> last;
    // The named result an input reads; none for the standard inputs.
    auto named = [&](std::optional<std::string_view> name) -> const Result* {
        if (!name || name->empty()) return last ? &*last : nullptr;
        if (*name == "SourceGraphic" || *name == "SourceAlpha") return nullptr;
        if (auto it = results.find(*name); it != results.end()) return &it->second;
        return last ? &*last : nullptr;  // an unknown name reads as if none were given
    };
    // A primitive's subregion clips its inputs as well as its result.
    PixelArea current = fc.region();
    auto input = [&](std::optional<std::string_view> name) -> FilterImage {
        FilterImage in;
        if (const Result* r = named(name)) {
            in = r->image;
        } else {
            in = source;
            if (name && *name == "SourceAlpha")
                for (std::size_t i = 0; i < in.px.size(); i += 4) in.px[i] = in.px[i + 1] = in.px[i + 2] = 0;
        }
        fc.crop(in, current);
        return in;
    };
    for (xml::Node p = filter.first_child(); p; p = p.next_sibling()) {
        if (!p.is_element()) continue;
        const std::string_view kind = p.local_name();
        // Without its own x, y, width and height a primitive covers the union of the subregions of
        // the results it reads, or the filter region when it reads a standard input or nothing.
        PixelArea fallback;
        bool standard = false;
        const auto ins = primitive_inputs(p);
        for (const auto& name : ins) {
            if (const Result* r = named(name)) fallback = fallback.unite(r->area);
            else standard = true;
        }
        if (standard || ins.empty()) fallback = fc.region();
        const Subregion sub = primitive_subregion(p, fallback, fc);
        current = sub.area;
        FilterImage out = fc.blank();
        if (kind == "feFlood") {
            if (auto c = flood_colour(p)) {
                float rgb[3] = {c->r, c->g, c->b};
                if (fc.linear_rgb)
                    for (float& v : rgb) v = srgb_to_linear(v);
                for (std::size_t i = 0; i < out.px.size(); i += 4) {
                    for (int k = 0; k < 3; ++k) out.px[i + k] = rgb[k] * c->a;
                    out.px[i + 3] = c->a;
                }
            }
        } else if (kind == "feOffset") {
            const raster::Point d = fc.linear.map({attr_num(p, "dx"), attr_num(p, "dy")});
            out = shifted(input(p.attribute("in")), fc, d.x, d.y);
        } else if (kind == "feGaussianBlur") {
            out = input(p.attribute("in"));
            std::size_t i = 0;
            const std::string_view dev = p.attribute("stdDeviation").value_or("0");
            const float gx = read_number(dev, i).value_or(0);
            const float gy = read_number(dev, i).value_or(gx);
            // A zero or negative deviation disables the blur in that direction: the input passes.
            gaussian_blur(out, fc, gx * fc.sx, true);
            gaussian_blur(out, fc, gy * fc.sy, false);
        } else if (kind == "feComposite") {
            const FilterImage a = input(p.attribute("in")), b = input(p.attribute("in2"));
            const std::string_view op = p.attribute("operator").value_or("over");
            const float k1 = attr_num(p, "k1"), k2 = attr_num(p, "k2"), k3 = attr_num(p, "k3"), k4 = attr_num(p, "k4");
            for (std::size_t i = 0; i < out.px.size(); i += 4) {
                const float aa = a.px[i + 3], ab = b.px[i + 3];
                for (int c = 0; c < 4; ++c) {
                    const float x = a.px[i + c], y = b.px[i + c];
                    float r;
                    if (op == "in") r = x * ab;
                    else if (op == "out") r = x * (1 - ab);
                    else if (op == "atop") r = x * ab + y * (1 - aa);
                    else if (op == "xor") r = x * (1 - ab) + y * (1 - aa);
                    else if (op == "arithmetic") r = std::clamp(k1 * x * y + k2 * x + k3 * y + k4, 0.0f, 1.0f);
                    else r = x + y * (1 - aa);
                    out.px[i + c] = r;
                }
                if (op == "arithmetic")
                    for (int c = 0; c < 3; ++c) out.px[i + c] = std::min(out.px[i + c], out.px[i + 3]);
            }
        } else if (kind == "feMerge") {
            for (xml::Node m = p.first_child(); m; m = m.next_sibling()) {
                if (!m.is_element() || m.local_name() != "feMergeNode") continue;
                const FilterImage in = input(m.attribute("in"));
                for (std::size_t i = 0; i < out.px.size(); i += 4) {
                    const float ia = 1 - in.px[i + 3];
                    for (int c = 0; c < 4; ++c) out.px[i + c] = in.px[i + c] + out.px[i + c] * ia;
                }
            }
        } else if (kind == "feColorMatrix") {
            out = input(p.attribute("in"));
            const auto m = colour_matrix(p);
            for (std::size_t i = 0; i < out.px.size(); i += 4) {
                const float a = out.px[i + 3];
                float c[4] = {0, 0, 0, a};
                if (a > 0)
                    for (int k = 0; k < 3; ++k) c[k] = out.px[i + k] / a;
                float r[4];
                for (int row = 0; row < 4; ++row) {
                    const float* q = &m[std::size_t(row) * 5];
                    r[row] = std::clamp(q[0] * c[0] + q[1] * c[1] + q[2] * c[2] + q[3] * c[3] + q[4], 0.0f, 1.0f);
                }
                for (int k = 0; k < 3; ++k) out.px[i + k] = r[k] * r[3];
                out.px[i + 3] = r[3];
            }
        } else if (kind == "feBlend") {
            const FilterImage a = input(p.attribute("in")), b = input(p.attribute("in2"));
            const std::string_view mode = p.attribute("mode").value_or("normal");
            for (std::size_t i = 0; i < out.px.size(); i += 4) {
                const float as = a.px[i + 3], ab = b.px[i + 3];
                for (int c = 0; c < 3; ++c) {
                    const float cs = as > 0 ? a.px[i + c] / as : 0, cb = ab > 0 ? b.px[i + c] / ab : 0;
                    out.px[i + c] = (1 - ab) * a.px[i + c] + (1 - as) * b.px[i + c] + as * ab * separable_blend(mode, cb, cs);
                }
                out.px[i + 3] = as + ab - as * ab;
            }
        } else if (kind == "feMorphology") {
            const FilterImage in = input(p.attribute("in"));
            std::size_t i = 0;
            const std::string_view radius = p.attribute("radius").value_or("0");
            const float rx = read_number(radius, i).value_or(0);
            const float ry = read_number(radius, i).value_or(rx);
            const bool dilate = p.attribute("operator").value_or("erode") == "dilate";
            const int px = static_cast<int>(std::lround(rx * fc.sx)), py = static_cast<int>(std::lround(ry * fc.sy));
            if (px >= 0 && py >= 0 && (px > 0 || py > 0)) {
                // Separable: the extreme over a rectangle is the extreme of row extremes.
                FilterImage rows = fc.blank();
                for (int pass = 0; pass < 2; ++pass) {
                    const FilterImage& src = pass == 0 ? in : rows;
                    FilterImage& dst = pass == 0 ? rows : out;
                    const int r = pass == 0 ? px : py;
                    for (std::uint32_t y = 0; y < fc.h; ++y)
                        for (std::uint32_t x = 0; x < fc.w; ++x)
                            for (int c = 0; c < 4; ++c) {
                                float v = dilate ? 0.0f : 1.0f;
                                for (int k = -r; k <= r; ++k) {
                                    const long sx = long(x) + (pass == 0 ? k : 0), sy = long(y) + (pass == 0 ? 0 : k);
                                    const float s = sx < 0 || sy < 0 || sx >= long(fc.w) || sy >= long(fc.h)
                                                        ? 0.0f
                                                        : src.px[(std::size_t(sy) * fc.w + std::size_t(sx)) * 4 + c];
                                    v = dilate ? std::max(v, s) : std::min(v, s);
                                }
                                dst.px[(std::size_t{y} * fc.w + x) * 4 + c] = v;
                            }
                }
            } else {
                out = in;  // a zero or negative radius disables the effect: the input passes
            }
        } else if (kind == "feComponentTransfer") {
            out = input(p.attribute("in"));
            xml::Node funcs[4];
            for (xml::Node f = p.first_child(); f; f = f.next_sibling()) {
                if (!f.is_element()) continue;
                const auto fn = f.local_name();
                const int k = fn == "feFuncR" ? 0 : fn == "feFuncG" ? 1 : fn == "feFuncB" ? 2 : fn == "feFuncA" ? 3 : -1;
                if (k >= 0) funcs[k] = f;
            }
            for (std::size_t i = 0; i < out.px.size(); i += 4) {
                const float a = out.px[i + 3];
                float c[4] = {0, 0, 0, a};
                if (a > 0)
                    for (int k = 0; k < 3; ++k) c[k] = out.px[i + k] / a;
                for (int k = 0; k < 4; ++k)
                    if (funcs[k]) c[k] = std::clamp(transfer(funcs[k], c[k]), 0.0f, 1.0f);
                for (int k = 0; k < 3; ++k) out.px[i + k] = c[k] * c[3];
                out.px[i + 3] = c[3];
            }
        } else if (kind == "feDropShadow") {
            const FilterImage in = input(p.attribute("in"));
            FilterImage shadow = in;
            std::size_t i = 0;
            const std::string_view dev = p.attribute("stdDeviation").value_or("2");
            const float gx = read_number(dev, i).value_or(2);
            const float gy = read_number(dev, i).value_or(gx);
            gaussian_blur(shadow, fc, gx * fc.sx, true);
            gaussian_blur(shadow, fc, gy * fc.sy, false);
            const raster::Point d = fc.linear.map({attr_num(p, "dx", 2), attr_num(p, "dy", 2)});
            shadow = shifted(shadow, fc, d.x, d.y);
            const auto c = flood_colour(p).value_or(raster::Color{0, 0, 0, 1});
            float rgb[3] = {c.r, c.g, c.b};
            if (fc.linear_rgb)
                for (float& v : rgb) v = srgb_to_linear(v);
            for (std::size_t i = 0; i < out.px.size(); i += 4) {
                const float a = shadow.px[i + 3] * c.a;
                const float* g = &in.px[i];
                for (int k = 0; k < 3; ++k) out.px[i + k] = g[k] + rgb[k] * a * (1 - g[3]);
                out.px[i + 3] = g[3] + a * (1 - g[3]);
            }
        } else if (kind == "feDisplacementMap") {
            const FilterImage in = input(p.attribute("in")), map = input(p.attribute("in2"));
            const float scale = attr_num(p, "scale");
            auto channel = [](std::optional<std::string_view> v) {
                const std::string_view c = v.value_or("A");
                return c == "R" ? 0 : c == "G" ? 1 : c == "B" ? 2 : 3;
            };
            const int xc = channel(p.attribute("xChannelSelector")), yc = channel(p.attribute("yChannelSelector"));
            for (std::uint32_t y = 0; y < fc.h; ++y)
                for (std::uint32_t x = 0; x < fc.w; ++x) {
                    const float* m = &map.px[(std::size_t{y} * fc.w + x) * 4];
                    const float a = m[3];
                    auto value = [&](int c) { return c == 3 ? a : a > 0 ? m[c] / a : 0.0f; };
                    const long sx = long(std::floor(x + scale * fc.sx * (value(xc) - 0.5f)));
                    const long sy = long(std::floor(y + scale * fc.sy * (value(yc) - 0.5f)));
                    if (sx < 0 || sy < 0 || sx >= long(fc.w) || sy >= long(fc.h)) continue;
                    std::copy_n(&in.px[(std::size_t(sy) * fc.w + std::size_t(sx)) * 4], 4, &out.px[(std::size_t{y} * fc.w + x) * 4]);
                }
        } else if (kind == "feTurbulence") {
            std::size_t i = 0;
            const std::string_view freq = p.attribute("baseFrequency").value_or("0");
            double fx = read_number(freq, i).value_or(0);
            double fy = read_number(freq, i).value_or(static_cast<float>(fx));
            const int octaves = static_cast<int>(attr_num(p, "numOctaves", 1));
            const bool fractal = p.attribute("type").value_or("turbulence") == "fractalNoise";
            const Turbulence noise(static_cast<long>(std::round(attr_num(p, "seed", 0))));
            // Noise is a function of the position in primitive units.
            const auto inverse = fc.prim.invert();
            if (inverse && fx >= 0 && fy >= 0) {
                std::optional<Turbulence::Stitch> stitch;
                if (p.attribute("stitchTiles").value_or("noStitch") == "stitch" && sub.units)
                    stitch = Turbulence::stitch_frequencies(fx, fy, *sub.units);
                for (int y = sub.area.y0; y < sub.area.y1; ++y)
                    for (int x = sub.area.x0; x < sub.area.x1; ++x) {
                        const raster::Point u = inverse->map({static_cast<float>(x), static_cast<float>(y)});
                        float c[4];
                        for (int k = 0; k < 4; ++k) {
                            const double v = noise.sum(k, u.x, u.y, fx, fy, octaves, fractal, stitch);
                            c[k] = std::clamp(static_cast<float>(fractal ? (v * 255 + 255) / 2 : v * 255), 0.0f, 255.0f) / 255;
                        }
                        float* o = &out.px[(std::size_t(y) * fc.w + std::size_t(x)) * 4];
                        for (int k = 0; k < 3; ++k) o[k] = c[k] * c[3];
                        o[3] = c[3];
                    }
            }
        } else {
            continue;  // not a primitive this renderer knows; it leaves the chain as it was
        }
        fc.crop(out, sub.area);
        if (auto r = p.attribute("result"); r && !r->empty()) results[std::string(*r)] = Result{out, sub.area};
        last = Result{std::move(out), sub.area};
    }
    FilterImage result = last ? std::move(last->image) : fc.blank();
    if (fc.linear_rgb) map_colour(result, linear_to_srgb);
    auto dst = layer.data_mut();
    for (std::size_t i = 0; i < result.px.size(); i += 4) {
        const float a = std::clamp(result.px[i + 3], 0.0f, 1.0f);
        for (int c = 0; c < 4; ++c) {
            const float v = std::clamp(c == 3 ? a : std::min(result.px[i + c], a), 0.0f, 1.0f);
            dst[i + c] = static_cast<std::uint8_t>(std::lround(v * 255));
        }
    }
    return true;
}

// A filter's region in the user space of the element it applies to, whose box is `bbox`: user
// units (percentages of the viewport) or fractions of the box, by default 10 % around either.
// None for fractions of an element without a measurable box.
std::optional<raster::Rect> filter_region_user(const xml::Node& f, std::optional<raster::Rect> bbox, raster::Point viewport) {
    auto length = [&](std::string_view name, float fallback, float reference) {
        auto v = f.attribute(name);
        if (!v) return fallback * reference;
        const std::string_view t = trim(*v);
        std::size_t i = 0;
        const auto n = read_number(t, i);
        if (!n) return fallback * reference;
        return i < t.size() && t[i] == '%' ? *n / 100 * reference : *n;
    };
    if (f.attribute("filterUnits").value_or("objectBoundingBox") == "userSpaceOnUse")
        return raster::Rect::from_xywh(length("x", -0.1f, viewport.x), length("y", -0.1f, viewport.y),
                                       length("width", 1.2f, viewport.x), length("height", 1.2f, viewport.y));
    if (!bbox || !(bbox->width() > 0) || !(bbox->height() > 0)) return std::nullopt;
    const float fx = length("x", -0.1f, 1), fy = length("y", -0.1f, 1);
    const float fw = length("width", 1.2f, 1), fh = length("height", 1.2f, 1);
    return raster::Rect::from_xywh(bbox->left() + fx * bbox->width(), bbox->top() + fy * bbox->height(), fw * bbox->width(),
                                   fh * bbox->height());
}

// Runs the filter's primitives over `layer` (premultiplied device pixels drawn with `ctm`); `bbox`
// is the filtered element's box in its user space. False when the pixel budget cannot hold its
// working images.
bool apply_filter(const xml::Node& filter, raster::Pixmap& layer, const Transform& ctm, std::optional<raster::Rect> bbox,
                  raster::Point viewport) {
    FilterContext fc;
    fc.w = layer.width();
    fc.h = layer.height();
    fc.linear_rgb = filter.attribute("color-interpolation-filters").value_or("linearRGB") == "linearRGB";
    fc.viewport = viewport;
    if (bbox && (!(bbox->width() > 0) || !(bbox->height() > 0))) bbox.reset();
    fc.bbox = bbox;
    fc.bbox_units = filter.attribute("primitiveUnits").value_or("userSpaceOnUse") == "objectBoundingBox";
    auto bytes = layer.data_mut();
    if (fc.bbox_units && !bbox) {
        // Fractions of an element without an area measure nothing: the element is not drawn.
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        return true;
    }
    fc.x0 = 0, fc.y0 = 0, fc.x1 = static_cast<int>(fc.w), fc.y1 = static_cast<int>(fc.h);
    auto clamp_to = [](float v, std::uint32_t hi) {
        return static_cast<int>(std::clamp(static_cast<double>(v), 0.0, static_cast<double>(hi)));
    };
    auto place_region = [&](const Transform& to_device, float x, float y, float w, float h) {
        const auto m = mapped_bounds(to_device, x, y, x + w, y + h);
        fc.x0 = clamp_to(std::floor(m[0]), fc.w), fc.x1 = clamp_to(std::ceil(m[2]), fc.w);
        fc.y0 = clamp_to(std::floor(m[1]), fc.h), fc.y1 = clamp_to(std::ceil(m[3]), fc.h);
    };
    if (filter.attribute("filterUnits").value_or("objectBoundingBox") == "userSpaceOnUse" || bbox) {
        const auto r = filter_region_user(filter, bbox, viewport);
        if (!r) {
            std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
            return true;
        }
        place_region(ctm, r->left(), r->top(), r->width(), r->height());
    } else {
        // Fractions (or percentages) of the box of the drawn pixels, for content without geometry.
        auto fraction = [&](std::string_view name, float fallback) {
            auto v = filter.attribute(name);
            if (!v) return fallback;
            const std::string_view t = trim(*v);
            std::size_t i = 0;
            const auto n = read_number(t, i);
            if (!n) return fallback;
            return i < t.size() && t[i] == '%' ? *n / 100 : *n;
        };
        long bx0 = long(fc.w), by0 = long(fc.h), bx1 = -1, by1 = -1;
        for (std::uint32_t y = 0; y < fc.h; ++y)
            for (std::uint32_t x = 0; x < fc.w; ++x)
                if (bytes[(std::size_t{y} * fc.w + x) * 4 + 3] != 0) {
                    bx0 = std::min(bx0, long(x)), bx1 = std::max(bx1, long(x));
                    by0 = std::min(by0, long(y)), by1 = std::max(by1, long(y));
                }
        if (bx1 < 0) return true;  // nothing drawn, nothing to filter
        const float bw = float(bx1 - bx0 + 1), bh = float(by1 - by0 + 1);
        place_region(Transform{}, float(bx0) + fraction("x", -0.1f) * bw, float(by0) + fraction("y", -0.1f) * bh,
                     fraction("width", 1.2f) * bw, fraction("height", 1.2f) * bh);
    }
    const bool whole = fc.x0 == 0 && fc.y0 == 0 && fc.x1 == static_cast<int>(fc.w) && fc.y1 == static_cast<int>(fc.h);
    if (whole) return run_primitives(filter, layer, ctm, fc);
    // Every working image is transparent outside the region, so the primitives run on the region
    // alone, with device pixels counted from its corner.
    const std::uint32_t rw = static_cast<std::uint32_t>(std::max(fc.x1 - fc.x0, 0));
    const std::uint32_t rh = static_cast<std::uint32_t>(std::max(fc.y1 - fc.y0, 0));
    if (rw == 0 || rh == 0) {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        return true;
    }
    auto sub = raster::Pixmap::create(rw, rh);
    if (!sub) return false;
    auto sub_bytes = sub->data_mut();
    for (std::uint32_t y = 0; y < rh; ++y)
        std::copy_n(bytes.begin() + ((std::size_t(fc.y0) + y) * fc.w + std::size_t(fc.x0)) * 4, std::size_t{rw} * 4,
                    sub_bytes.begin() + std::size_t{y} * rw * 4);
    Transform sub_ctm = ctm;
    sub_ctm.tx -= static_cast<float>(fc.x0);
    sub_ctm.ty -= static_cast<float>(fc.y0);
    FilterContext sfc = fc;
    sfc.w = rw, sfc.h = rh, sfc.x0 = 0, sfc.y0 = 0, sfc.x1 = static_cast<int>(rw), sfc.y1 = static_cast<int>(rh);
    if (!run_primitives(filter, *sub, sub_ctm, sfc)) return false;
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    for (std::uint32_t y = 0; y < rh; ++y)
        std::copy_n(sub_bytes.begin() + std::size_t{y} * rw * 4, std::size_t{rw} * 4,
                    bytes.begin() + ((std::size_t(fc.y0) + y) * fc.w + std::size_t(fc.x0)) * 4);
    return true;
}

struct Renderer {
    const RenderTree& tree;
    int depth = 0;
    Transform ctm_for_paint;
    std::deque<raster::Pixmap> tiles;  // pattern tiles outlive the draws that borrow them

    xml::Node find(std::string_view id) const {
        auto it = tree.ids.find(id);
        return it == tree.ids.end() ? xml::Node() : tree.doc->node(it->second);
    }

    std::optional<raster::Shader> paint_shader(std::string_view value, float opacity, const raster::Path& path) {
        value = trim(value);
        if (value.empty() || value == "none") return std::nullopt;
        if (value.starts_with("url(")) {
            xml::Node g = find(url_id(value));
            if (!g) return std::nullopt;
            if (g.local_name() == "pattern") return pattern_shader(g, opacity, path, ctm_for_paint);
            return gradient_shader(g, opacity, path);
        }
        auto c = parse_color(value);
        if (!c) return std::nullopt;
        c->a *= opacity;
        return raster::Shader::solid(*c);
    }

    // The first attribute found along the pattern's href chain.
    std::optional<std::string_view> pattern_attr(xml::Node p, std::string_view name) {
        for (int k = 0; k < 8 && p; ++k) {
            if (auto v = p.attribute(name)) return v;
            auto h = href_of(p);
            p = h && h->starts_with("#") ? find(h->substr(1)) : xml::Node();
        }
        return std::nullopt;
    }

    std::optional<raster::Shader> pattern_shader(xml::Node p, float opacity, const raster::Path& path, const Transform& ctm) {
        xml::Node content = p;
        for (int k = 0; k < 8 && content; ++k) {
            bool has_child = false;
            for (xml::Node c : content.children()) has_child = has_child || c.is_element();
            if (has_child) break;
            auto h = href_of(content);
            content = h && h->starts_with("#") ? find(h->substr(1)) : xml::Node();
        }
        if (!content || depth > 16) return std::nullopt;
        auto num_attr = [&](std::string_view n, float d) {
            auto v = pattern_attr(p, n);
            return v ? parse_length(*v, d) : d;
        };
        float x = num_attr("x", 0), y = num_attr("y", 0), w = num_attr("width", 0), h = num_attr("height", 0);
        const auto& b = path.bounds();
        if (pattern_attr(p, "patternUnits").value_or("objectBoundingBox") == "objectBoundingBox") {
            x = b.left() + x * b.width(), y = b.top() + y * b.height(), w *= b.width(), h *= b.height();
        }
        if (!(w > 0) || !(h > 0)) return std::nullopt;
        Transform content_t;
        if (pattern_attr(p, "patternContentUnits").value_or("userSpaceOnUse") == "objectBoundingBox")
            content_t = Transform{b.width(), 0, 0, b.height(), b.left(), b.top()};
        const Transform pt = parse_transform(pattern_attr(p, "patternTransform").value_or(""));
        const Transform dev = ctm * pt;
        // One tile pixel per device pixel along each axis, so an axis-aligned pattern stays crisp.
        const float scale_x = std::clamp(std::hypot(dev.sx, dev.ky), 0.01f, 64.0f);
        const float scale_y = std::clamp(std::hypot(dev.kx, dev.sy), 0.01f, 64.0f);
        const float pw = std::min(std::round(w * scale_x), 2048.0f), ph = std::min(std::round(h * scale_y), 2048.0f);
        auto tile = raster::Pixmap::create(static_cast<std::uint32_t>(std::max(pw, 1.0f)), static_cast<std::uint32_t>(std::max(ph, 1.0f)));
        if (!tile) return std::nullopt;
        const float sx = tile->width() / w, sy = tile->height() / h;
        Style s;
        ++depth;
        render_children(*tile, content, s, Transform{sx, 0, 0, sy, -x * sx, -y * sy} * content_t);
        --depth;
        tiles.push_back(std::move(*tile));
        return raster::Shader::pattern(tiles.back(), raster::SpreadMode::Repeat, raster::FilterQuality::Bilinear, opacity,
                                       pt * Transform::translate(x, y) * Transform::scale(1 / sx, 1 / sy));
    }

    std::optional<raster::Shader> gradient_shader(xml::Node g, float opacity, const raster::Path& path) {
        const auto name = g.local_name();
        if (name != "linearGradient" && name != "radialGradient") return std::nullopt;
        std::vector<raster::GradientStop> stops;
        xml::Node with_stops = g;
        for (int k = 0; k < 8 && with_stops; ++k) {
            for (xml::Node c : with_stops.children())
                if (c.is_element() && c.local_name() == "stop") {
                    Style s;
                    Own o;
                    auto col = parse_color(c.attribute("stop-color").value_or("black")).value_or(raster::Color{});
                    float so = c.attribute("stop-opacity") ? parse_length(*c.attribute("stop-opacity"), 1) : 1;
                    if (auto st = c.attribute("style")) {
                        (void)s, (void)o;
                    }
                    col.a *= std::clamp(so, 0.0f, 1.0f) * opacity;
                    std::size_t i = 0;
                    auto off = c.attribute("offset");
                    float ov = off ? read_number(*off, i).value_or(0) : 0;
                    if (off && i < off->size() && (*off)[i] == '%') ov /= 100;
                    stops.push_back({ov, col});
                }
            if (!stops.empty()) break;
            auto h = href_of(with_stops);
            with_stops = h && h->starts_with("#") ? find(h->substr(1)) : xml::Node();
        }
        if (stops.empty()) return std::nullopt;
        const auto spread_v = g.attribute("spreadMethod").value_or("pad");
        const auto spread = spread_v == "repeat" ? raster::SpreadMode::Repeat
                            : spread_v == "reflect" ? raster::SpreadMode::Reflect : raster::SpreadMode::Pad;
        Transform t = parse_transform(g.attribute("gradientTransform").value_or(""));
        if (g.attribute("gradientUnits").value_or("objectBoundingBox") == "objectBoundingBox") {
            const auto& b = path.bounds();
            t = Transform{b.width(), 0, 0, b.height(), b.left(), b.top()} * t;
        }
        if (name == "linearGradient") {
            raster::Point p0{attr_num(g, "x1", 0), attr_num(g, "y1", 0)}, p1{attr_num(g, "x2", 1), attr_num(g, "y2", 0)};
            if (p0 == p1) return raster::Shader::solid(stops.back().color);
            return raster::Shader::linear_gradient(p0, p1, std::move(stops), spread, t);
        }
        const float cx = attr_num(g, "cx", 0.5f), cy = attr_num(g, "cy", 0.5f), r = attr_num(g, "r", 0.5f);
        const float fx = attr_num(g, "fx", cx), fy = attr_num(g, "fy", cy), fr = attr_num(g, "fr", 0);
        if (!(r > 0)) return raster::Shader::solid(stops.back().color);
        return raster::Shader::radial_gradient({fx, fy}, fr, {cx, cy}, r, std::move(stops), spread, t);
    }

    void draw_shape(raster::Pixmap& target, const raster::Path& path, const Style& s, const Transform& ctm,
                    const raster::Mask* mask) {
        if (!s.visible) return;
        ctm_for_paint = ctm;
        if (auto sh = paint_shader(s.fill, s.fill_opacity, path)) {
            raster::Paint p{*sh, raster::BlendMode::Normal, true};
            raster::fill_path(target, path, p, s.evenodd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero, ctm, mask);
        }
        if (s.stroke_width > 0)
            if (auto sh = paint_shader(s.stroke, s.stroke_opacity, path)) {
                raster::Stroke st;
                st.width = s.stroke_width;
                st.cap = s.cap;
                st.join = s.join;
                st.miter_limit = s.miter;
                if (!s.dash.empty()) st.dash = raster::StrokeDash::create(s.dash, s.dash_offset);
                raster::stroke_path(target, path, raster::Paint{*sh, raster::BlendMode::Normal, true}, st, ctm, mask);
            }
    }

    std::optional<raster::Path> element_path(const xml::Node& n) {
        const auto name = n.local_name();
        raster::PathBuilder b;
        if (name == "rect") {
            auto r = raster::Rect::from_xywh(attr_num(n, "x"), attr_num(n, "y"), attr_num(n, "width"), attr_num(n, "height"));
            if (!r || r->is_empty()) return std::nullopt;
            b.push_rect(*r);
        } else if (name == "ellipse" || name == "circle") {
            const float cx = attr_num(n, "cx"), cy = attr_num(n, "cy");
            const float rx = name == "circle" ? attr_num(n, "r") : attr_num(n, "rx");
            const float ry = name == "circle" ? rx : attr_num(n, "ry");
            auto r = raster::Rect::from_ltrb(cx - rx, cy - ry, cx + rx, cy + ry);
            if (!r || r->is_empty()) return std::nullopt;
            b.push_oval(*r);
        } else if (name == "path") {
            return parse_path(n.attribute("d").value_or(""));
        } else if (name == "line") {
            b.move_to(attr_num(n, "x1"), attr_num(n, "y1"));
            b.line_to(attr_num(n, "x2"), attr_num(n, "y2"));
        } else if (name == "polygon" || name == "polyline") {
            std::string_view pts = n.attribute("points").value_or("");
            std::size_t i = 0;
            bool first = true;
            while (true) {
                auto x = read_number(pts, i), y = read_number(pts, i);
                if (!x || !y) break;
                if (first) b.move_to(*x, *y), first = false;
                else b.line_to(*x, *y);
            }
            if (name == "polygon") b.close();
        } else {
            return std::nullopt;
        }
        return std::move(b).finish();
    }

    // Coverage of a clipPath's children in target pixels.
    std::optional<raster::Mask> clip_mask(xml::Node clip, const Transform& ctm, const raster::Pixmap& target) {
        auto created = raster::Mask::create(target.width(), target.height());
        if (!created) return std::nullopt;
        std::optional<raster::Mask> m(std::move(*created));
        const Transform base = ctm * parse_transform(clip.attribute("transform").value_or(""));
        for (xml::Node c : clip.children()) {
            if (!c.is_element()) continue;
            Style s;
            Own o;
            read_presentation(c, s, o);
            const bool evenodd = c.attribute("clip-rule").value_or("nonzero") == "evenodd";
            if (auto p = element_path(c))
                m->fill_path(*p, evenodd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero, true,
                             base * parse_transform(c.attribute("transform").value_or("")));
        }
        return m;
    }

    void draw_image(raster::Pixmap& target, const xml::Node& n, const Transform& ctm, const raster::Mask* mask) {
        auto href = href_of(n);
        if (!href) return;
        std::optional<std::vector<std::uint8_t>> bytes;
        if (href->starts_with("data:")) {
            const auto comma = href->find(',');
            if (comma == std::string_view::npos || href->substr(0, comma).find(";base64") == std::string_view::npos) return;
            auto d = base64::decode(trim(href->substr(comma + 1)));
            if (d) bytes = std::move(*d);
        } else if (tree.options.resolve_image) {
            bytes = tree.options.resolve_image(*href);
        }
        if (!bytes) return;
        auto pm = decode_png_pixmap(*bytes);
        if (!pm) return;
        const float w = attr_num(n, "width", static_cast<float>(pm->width()));
        const float h = attr_num(n, "height", static_cast<float>(pm->height()));
        const Transform place = ctm * Transform::translate(attr_num(n, "x"), attr_num(n, "y")) *
                                Transform::scale(w / static_cast<float>(pm->width()), h / static_cast<float>(pm->height()));
        // Edge pixels extend outwards, so a scaled image keeps a hard border.
        auto area = raster::Rect::from_xywh(0, 0, static_cast<float>(pm->width()), static_cast<float>(pm->height()));
        raster::Paint paint{raster::Shader::pattern(*pm, raster::SpreadMode::Pad, raster::FilterQuality::Bilinear, 1, {}),
                            raster::BlendMode::Normal, true};
        raster::fill_rect(target, *area, paint, place, mask);
    }

    // ---- measuring ----

    struct Extent {
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        void add(float x, float y) { x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y); }
        void add(const std::array<float, 4>& b) { add(b[0], b[1]), add(b[2], b[3]); }
        std::optional<raster::Rect> rect() const { return x1 >= x0 ? raster::Rect::from_ltrb(x0, y0, x1, y1) : std::nullopt; }
    };

    static bool is_definition(std::string_view name) {
        return name == "defs" || name == "clipPath" || name == "mask" || name == "linearGradient" ||
               name == "radialGradient" || name == "pattern" || name == "symbol" || name == "style" || name == "title" ||
               name == "desc" || name == "filter" || name == "metadata";
    }

    // The geometry of `n` under `t` (which already holds n's own transform), stroke left out; with
    // `visual`, strokes and filter regions are taken in as drawn.
    void measure(const xml::Node& n, const Style& inherited, const Transform& t, Extent& e, bool visual, int guard) {
        if (guard > 64 || n.namespace_uri() != "http://www.w3.org/2000/svg" || is_definition(n.local_name())) return;
        Style s = inherited;
        Own o;
        read_presentation(n, s, o);
        if (!o.display) return;
        if (visual) {
            if (const std::string id = url_id(o.filter); !id.empty()) {
                xml::Node f = find(id);
                if (!f || f.local_name() != "filter") return;  // not drawn
                Extent inner;
                measure_content(n, s, Transform{}, inner, false, guard + 1);
                if (auto r = filter_region_user(f, inner.rect(), tree.viewport)) e.add(mapped_bounds(t, r->left(), r->top(), r->right(), r->bottom()));
                return;
            }
        }
        measure_content(n, s, t, e, visual, guard);
    }

    void measure_content(const xml::Node& n, const Style& s, const Transform& t, Extent& e, bool visual, int guard) {
        const auto name = n.local_name();
        if (name == "g" || name == "svg" || name == "a" || name == "switch") {
            for (xml::Node c : n.children())
                if (c.is_element()) measure(c, s, t * parse_transform(c.attribute("transform").value_or("")), e, visual, guard + 1);
        } else if (name == "use") {
            auto h = href_of(n);
            if (!h || !h->starts_with("#")) return;
            xml::Node ref = find(h->substr(1));
            if (!ref || ref == n) return;
            const Transform u = t * Transform::translate(attr_num(n, "x"), attr_num(n, "y"));
            if (ref.local_name() == "symbol") {
                for (xml::Node c : ref.children())
                    if (c.is_element()) measure(c, s, u * parse_transform(c.attribute("transform").value_or("")), e, visual, guard + 1);
            } else if (!is_definition(ref.local_name())) {
                measure(ref, s, u * parse_transform(ref.attribute("transform").value_or("")), e, visual, guard + 1);
            }
        } else if (name == "text") {
            if (auto it = tree.text_index.find(n.id()); it != tree.text_index.end()) {
                const auto& layout = tree.texts[it->second];
                for (std::size_t k = 0; k < layout.spans.size(); ++k) {
                    const auto& p = tree.text_paths[it->second][k];
                    if (!p) continue;
                    const Style ss = span_style(n, s, layout.spans[k].element);
                    if (visual && !ss.visible) continue;
                    const float grow = visual && ss.stroke_width > 0 && trim(ss.stroke) != "none" ? ss.stroke_width : 0;
                    for (const raster::Point q : p->points()) e.add(mapped_bounds(t, q.x - grow, q.y - grow, q.x + grow, q.y + grow));
                }
            }
        } else if (name == "image") {
            if (visual && !s.visible) return;
            const float w = attr_num(n, "width"), h = attr_num(n, "height");
            if (w > 0 && h > 0) e.add(mapped_bounds(t, attr_num(n, "x"), attr_num(n, "y"), attr_num(n, "x") + w, attr_num(n, "y") + h));
        } else if (auto p = element_path(n)) {
            if (visual && !s.visible) return;
            float grow = 0;
            if (visual && s.stroke_width > 0 && trim(s.stroke) != "none") {
                // Joins and caps reach at most this far past the outline.
                const float join = s.join == raster::LineJoin::Miter ? std::max(s.miter, 1.5f) : 1.5f;
                grow = s.stroke_width / 2 * join;
            }
            for (const raster::Point q : p->points()) {
                const auto b = mapped_bounds(t, q.x - grow, q.y - grow, q.x + grow, q.y + grow);
                e.add(b);
            }
        }
    }

    // The element's bounding box in its own user space.
    std::optional<raster::Rect> object_bbox(const xml::Node& n) {
        Extent e;
        Style s;
        measure_content(n, s, Transform{}, e, false, 0);
        return e.rect();
    }

    void render_children(raster::Pixmap& target, const xml::Node& n, const Style& s, const Transform& ctm) {
        for (xml::Node c : n.children())
            if (c.is_element()) render_node(target, c, s, ctm);
    }

    void render_node(raster::Pixmap& target, const xml::Node& n, const Style& inherited, const Transform& parent_ctm) {
        if (depth > 64 || n.namespace_uri() != "http://www.w3.org/2000/svg") return;
        const auto name = n.local_name();
        if (name == "defs" || name == "clipPath" || name == "mask" || name == "linearGradient" || name == "radialGradient" ||
            name == "pattern" || name == "symbol" || name == "style" || name == "title" || name == "desc" ||
            name == "filter" || name == "metadata")
            return;
        Style s = inherited;
        Own o;
        read_presentation(n, s, o);
        if (!o.display) return;
        const Transform ctm = parent_ctm * parse_transform(n.attribute("transform").value_or(""));
        // An element whose filter reference names no filter is not drawn.
        std::optional<xml::Node> filter;
        if (const std::string id = url_id(o.filter); !id.empty()) {
            xml::Node f = find(id);
            if (!f || f.local_name() != "filter") return;
            filter = f;
        }
        const bool layered = o.opacity < 1 || o.blend != raster::BlendMode::Normal || !o.mask.empty() || filter;
        std::optional<raster::Mask> clip;
        if (!o.clip.empty())
            if (xml::Node c = find(o.clip); c && c.local_name() == "clipPath") {
                clip = clip_mask(c, ctm, target);
                if (!clip) return;
            }
        ++depth;
        if (!layered) {
            if (clip) {
                // Clip by drawing into a layer first: coverage multiplies the whole result.
                auto layer = raster::Pixmap::create(target.width(), target.height());
                if (layer) {
                    draw_content(*layer, n, s, ctm);
                    raster::draw_pixmap(target, 0, 0, *layer, {}, {}, &*clip);
                }
            } else {
                draw_content(target, n, s, ctm);
            }
            --depth;
            return;
        }
        auto layer = raster::Pixmap::create(target.width(), target.height());
        if (!layer) {
            --depth;
            return;
        }
        draw_content(*layer, n, s, ctm);
        if (filter && !apply_filter(*filter, *layer, ctm, object_bbox(n), tree.viewport)) {
            --depth;
            return;
        }
        std::optional<raster::Mask> mask;
        if (!o.mask.empty())
            if (xml::Node m = find(o.mask); m && m.local_name() == "mask") {
                auto content = raster::Pixmap::create(target.width(), target.height());
                if (content) {
                    const Transform mt = ctm;
                    Style ms;
                    render_children(*content, m, ms, mt);
                    const auto type = m.attribute("mask-type").value_or("luminance") == "alpha" ? raster::MaskType::Alpha
                                                                                           : raster::MaskType::Luminance;
                    if (auto mm = raster::Mask::from_pixmap(*content, type)) mask = std::move(*mm);
                    // The mask region limits the mask in user space.
                    if (mask && m.attribute("width") && m.attribute("height")) {
                        auto region = raster::Mask::create(target.width(), target.height());
                        auto r = raster::Rect::from_xywh(attr_num(m, "x"), attr_num(m, "y"), attr_num(m, "width"),
                                                         attr_num(m, "height"));
                        raster::PathBuilder pb;
                        if (r && !r->is_empty()) pb.push_rect(*r);
                        auto rp = std::move(pb).finish();
                        if (region && rp) {
                            region->fill_path(*rp, raster::FillRule::NonZero, true, ctm);
                            mask->intersect(*region);
                        }
                    }
                }
                if (!mask) {
                    --depth;
                    return;
                }
            }
        if (clip && mask) mask->intersect(*clip);
        raster::PixmapPaint pp;
        pp.opacity = o.opacity;
        pp.blend_mode = o.blend;
        const raster::Mask* m = mask ? &*mask : clip ? &*clip : nullptr;
        raster::draw_pixmap(target, 0, 0, *layer, pp, {}, m);
        --depth;
    }

    void draw_content(raster::Pixmap& target, const xml::Node& n, const Style& s, const Transform& ctm) {
        const auto name = n.local_name();
        if (name == "g" || name == "svg" || name == "a" || name == "switch") {
            render_children(target, n, s, ctm);
        } else if (name == "use") {
            auto h = href_of(n);
            if (!h || !h->starts_with("#")) return;
            xml::Node ref = find(h->substr(1));
            if (!ref || ref == n) return;
            const Transform t = ctm * Transform::translate(attr_num(n, "x"), attr_num(n, "y"));
            if (ref.local_name() == "symbol") render_children(target, ref, s, t);
            else render_node(target, ref, s, t);
        } else if (name == "image") {
            if (s.visible) draw_image(target, n, ctm, nullptr);
        } else if (name == "text") {
            draw_text(target, n, s, ctm);
        } else if (auto p = element_path(n)) {
            draw_shape(target, *p, s, ctm, nullptr);
        }
    }

    // The style a span of the text shows: the text's, then each element down to the span's.
    Style span_style(const xml::Node& text, const Style& s, xml::NodeId element) {
        std::vector<xml::Node> chain;
        for (xml::Node e = tree.doc->node(element); e && e != text; e = e.parent()) chain.push_back(e);
        Style out = s;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            Own o;
            read_presentation(*it, out, o);
        }
        out.evenodd = false;  // glyph outlines wind by the non-zero rule
        return out;
    }

    void draw_text(raster::Pixmap& target, const xml::Node& n, const Style& s, const Transform& ctm) {
        auto it = tree.text_index.find(n.id());
        if (it == tree.text_index.end()) return;
        const TextNodeLayout& layout = tree.texts[it->second];
        const auto& paths = tree.text_paths[it->second];
        for (std::size_t k = 0; k < layout.spans.size() && k < paths.size(); ++k)
            if (paths[k]) draw_shape(target, *paths[k], span_style(n, s, layout.spans[k].element), ctm, nullptr);
    }
};

struct CacheEntry {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const RenderTree> tree;
    std::size_t cost;
};
thread_local std::deque<CacheEntry> t_cache;

}  // namespace

raster::Transform transform_attribute(std::string_view value) { return parse_transform(value); }
std::optional<raster::Color> color_value(std::string_view value) { return parse_color(value); }
std::optional<raster::Path> path_attribute(std::string_view d) { return parse_path(d); }

ParseOptions parse_options() { return ParseOptions{}; }

std::expected<std::shared_ptr<const RenderTree>, std::string> parse_tree(std::string_view text, const ParseOptions& options) {
    auto tree = std::make_shared<RenderTree>();
    tree->text.assign(text);
    tree->options = options;
    xml::Options xo;
    xo.allow_dtd = false;
    auto doc = xml::Document::parse(tree->text, xo);
    if (!doc) return std::unexpected(doc.error().message);
    tree->doc.emplace(std::move(*doc));
    const xml::Node root = tree->doc->root_element();
    if (!root || !root.has_name("http://www.w3.org/2000/svg", "svg")) return std::unexpected("the root element is not svg");
    for (const xml::Node n : tree->doc->nodes())
        if (n.is_element())
            if (auto id = n.attribute("id")) tree->ids.emplace(std::string(*id), n.id());
    std::vector<float> vb;
    if (auto v = root.attribute("viewBox")) {
        std::size_t i = 0;
        while (auto x = read_number(*v, i)) vb.push_back(*x);
    }
    const bool has_vb = vb.size() == 4 && vb[2] > 0 && vb[3] > 0;
    float w = attr_num(root, "width", has_vb ? vb[2] : 100), h = attr_num(root, "height", has_vb ? vb[3] : 100);
    if (auto ws = root.attribute("width"); ws && ws->find('%') != std::string_view::npos) w = has_vb ? vb[2] : 100;
    if (auto hs = root.attribute("height"); hs && hs->find('%') != std::string_view::npos) h = has_vb ? vb[3] : 100;
    lay_out_text(*tree);
    tree->size = {w, h};
    tree->viewport = has_vb ? raster::Point{vb[2], vb[3]} : raster::Point{w, h};
    if (has_vb) {
        // preserveAspectRatio xMidYMid meet, or none.
        const bool none = root.attribute("preserveAspectRatio").value_or("") == "none";
        float sx = w / vb[2], sy = h / vb[3];
        if (!none) sx = sy = std::min(sx, sy);
        const float tx = none ? 0 : (w - vb[2] * sx) / 2, ty = none ? 0 : (h - vb[3] * sy) / 2;
        tree->view = Transform{sx, 0, 0, sy, tx - vb[0] * sx, ty - vb[1] * sy};
    }
    return std::shared_ptr<const RenderTree>(std::move(tree));
}

std::expected<std::shared_ptr<const RenderTree>, std::string> parse_svg_source(std::string_view text) {
    for (auto it = t_cache.begin(); it != t_cache.end(); ++it)
        if (*it->text == text && (it->tree->texts.empty() || it->tree->font_generation == text::font_generation())) {
            CacheEntry e = std::move(*it);
            t_cache.erase(it);
            t_cache.push_front(e);
            return e.tree;
        }
    auto tree = parse_tree(text, parse_options());
    if (!tree) return std::unexpected("Invalid SVG vector source: " + tree.error());
    const std::size_t cost = 32 * text.size();
    if (cost <= 16777216 && text.find("data:") == std::string_view::npos && text.find("<image") == std::string_view::npos) {
        t_cache.push_front({std::make_shared<const std::string>(text), *tree, cost});
        std::size_t sum = 0, keep = 0;
        for (; keep < t_cache.size(); ++keep) {
            if (sum + t_cache[keep].cost > 67108864) break;
            sum += t_cache[keep].cost;
        }
        t_cache.resize(std::min<std::size_t>(keep, 8));
    }
    return *tree;
}

std::vector<std::size_t> source_cache_sizes() {
    std::vector<std::size_t> out;
    for (const auto& e : t_cache) out.push_back(e.text->size());
    return out;
}

raster::Point tree_size(const RenderTree& tree) { return tree.size; }

void render_tree(const RenderTree& tree, const Transform& transform, raster::Pixmap& target) {
    Renderer r{tree};
    const xml::Node root = tree.doc->root_element();
    Style s;
    r.render_children(target, root, s, transform * tree.view);
}

std::optional<raster::Rect> tree_bounds(const RenderTree& tree) {
    Renderer r{tree};
    const xml::Node root = tree.doc->root_element();
    Renderer::Extent e;
    Style s;
    for (xml::Node c : root.children())
        if (c.is_element()) r.measure(c, s, tree.view * parse_transform(c.attribute("transform").value_or("")), e, true, 0);
    return e.rect();
}

std::expected<std::shared_ptr<const RenderTree>, std::string> build_svg_with_assets(std::string_view markup) {
    return parse_svg_source(markup);
}

std::string pattern_document(const SvgPattern& pattern, std::uint32_t width, std::uint32_t height,
                             const raster::Path& outline, const raster::Rect& b, bool nonzero) {
    std::string defs;
    const std::string fill = write_pattern_def(pattern, defs, "tsr-pattern-", Bounds{{b.left(), b.top()}, {b.right(), b.bottom()}});
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\"><defs>" + defs + "</defs><path d=\"" + path_data(outline) + "\" fill=\"" + fill +
           "\" fill-opacity=\"" + num(std::clamp(pattern.opacity, 0.0f, 1.0f)) + "\" fill-rule=\"" +
           (nonzero ? "nonzero" : "evenodd") + "\"/></svg>";
}

void fill_path_with_pattern(const SvgPattern& pattern, raster::Pixmap& target, const raster::Path& outline,
                            const raster::Rect& bounds, const Transform& transform, float opacity,
                            raster::BlendMode blend, const raster::Mask* mask, bool nonzero) {
    const std::string text = pattern_document(pattern, target.width(), target.height(), outline, bounds, nonzero);
    auto tree = parse_svg_source(text);
    if (!tree) return;
    auto layer = raster::Pixmap::create(target.width(), target.height());
    if (!layer) return;
    render_tree(**tree, transform, *layer);
    raster::PixmapPaint pp;
    pp.opacity = opacity;
    pp.blend_mode = blend;
    raster::draw_pixmap(target, 0, 0, *layer, pp, {}, mask);
}

}  // namespace tsr::svg
