#include "filter/svg_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "filter/appearance.h"

namespace tsr {
namespace {

// Exactly `decimals` digits after the point, from the float's exact value.
void put_fixed(std::string& out, float v, int decimals) {
    char buf[128];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, decimals);
    if (r.ec == std::errc{}) out.append(buf, r.ptr);
}

// Shortest text that reads back as the same f32, never in exponent form.
void put_short(std::string& out, float v) {
    char buf[128];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec == std::errc{}) out.append(buf, r.ptr);
}

void put_hex(std::string& out, Rgba c, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (std::uint8_t v : {c.r, c.g, c.b}) {
        out += digits[v >> 4];
        out += digits[v & 15];
    }
}

// max(v, 0), NaN giving 0.
float nonneg(float v) { return std::fmax(v, 0.0f); }

float opacity_of(Rgba c) { return static_cast<float>(c.a) / 255.0f; }

// A tiny builder: literal text and values appended in order.
struct Text {
    std::string& s;
    Text& operator<<(std::string_view t) {
        s += t;
        return *this;
    }
};

struct Fixed {
    float v;
    int n;
};
Text& operator<<(Text& t, Fixed f) {
    put_fixed(t.s, f.v, f.n);
    return t;
}

void transfer(Text& t, std::string_view in, std::string_view out, float slope, const float* intercept) {
    t << "<feComponentTransfer in=\"" << in << "\" result=\"" << out << "\">";
    for (const char* f : {"feFuncR", "feFuncG", "feFuncB"}) {
        t << "<" << f << " type=\"linear\" slope=\"" << Fixed{slope, 3} << "\"";
        if (intercept) t << " intercept=\"" << Fixed{*intercept, 3} << "\"";
        t << "/>";
    }
    t << "</feComponentTransfer>\n";
}

std::string name(std::uint64_t n) { return "a" + std::to_string(n); }

char channel_letter(std::uint8_t selector) { return "RGBA"[std::min<std::uint8_t>(selector, 3)]; }

}  // namespace

namespace filter {

std::optional<std::string> svg_filter_element(std::string_view id, const FilterStack& stack,
                                              const SvgFilterRegion& region) {
    if (!stack.enabled || stack.items.empty()) return std::nullopt;
    std::string primitives;
    Text t{primitives};
    std::string in = "SourceGraphic";
    std::uint64_t counter = 0;
    for (const Fx& fx : stack.items) {
        ++counter;
        const std::string out = name(counter);
        std::visit(
            [&](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, Fx::Blur>) {
                    t << "<feGaussianBlur in=\"" << in << "\" stdDeviation=\"" << Fixed{nonneg(e.std), 3}
                      << "\" result=\"" << out << "\"/>\n";
                } else if constexpr (std::is_same_v<T, Fx::Shadow>) {
                    const std::string n1 = name(counter + 1), n2 = name(counter + 2), n3 = name(counter + 3),
                                      n4 = name(counter + 4);
                    counter += 4;
                    t << "<feGaussianBlur in=\"" << in << "\" stdDeviation=\"" << Fixed{nonneg(e.blur), 3}
                      << "\" result=\"" << n1 << "\"/>\n<feOffset in=\"" << n1 << "\" dx=\"" << Fixed{e.dx, 2}
                      << "\" dy=\"" << Fixed{e.dy, 2} << "\" result=\"" << n2 << "\"/>\n<feFlood flood-color=\"#";
                    put_hex(primitives, e.color, true);
                    t << "\" flood-opacity=\"" << Fixed{opacity_of(e.color), 3} << "\" result=\"" << n3
                      << "\"/>\n<feComposite in=\"" << n3 << "\" in2=\"" << n2 << "\" operator=\"in\" result=\"" << n4
                      << "\"/>\n<feComposite in=\"" << in << "\" in2=\"" << n4 << "\" operator=\"over\" result=\"" << out
                      << "\"/>\n";
                } else if constexpr (std::is_same_v<T, Fx::InnerShadow>) {
                    const std::string n1 = name(counter + 1), n2 = name(counter + 2), n3 = name(counter + 3);
                    counter += 3;
                    t << "<feOffset in=\"" << in << "\" dx=\"" << Fixed{e.dx, 2} << "\" dy=\"" << Fixed{e.dy, 2}
                      << "\" result=\"" << n1 << "\"/>\n<feGaussianBlur in=\"" << n1 << "\" stdDeviation=\""
                      << Fixed{nonneg(e.blur), 3} << "\" result=\"" << n2 << "\"/>\n<feComposite in=\"" << n2
                      << "\" in2=\"" << in << "\" operator=\"arithmetic\" k2=\"-1\" k3=\"1\" result=\"" << n3
                      << "\"/>\n<feFlood flood-color=\"#";
                    put_hex(primitives, e.color, true);
                    t << "\" flood-opacity=\"" << Fixed{opacity_of(e.color), 3} << "\"/>\n<feComposite in2=\"" << n3
                      << "\" operator=\"in\" result=\"" << out << "\"/>\n<feComposite in=\"" << out << "\" in2=\"" << in
                      << "\" operator=\"over\" result=\"" << out << "\"/>\n";
                } else if constexpr (std::is_same_v<T, Fx::OuterGlow> || std::is_same_v<T, Fx::InnerGlow> ||
                                     std::is_same_v<T, Fx::ColorOverlay>) {
                    primitives += appearance::svg_style_block(fx, in, out);
                } else if constexpr (std::is_same_v<T, Fx::Offset>) {
                    t << "<feOffset in=\"" << in << "\" dx=\"" << Fixed{e.dx, 2} << "\" dy=\"" << Fixed{e.dy, 2}
                      << "\" result=\"" << out << "\"/>\n";
                } else if constexpr (std::is_same_v<T, Fx::Morphology>) {
                    t << "<feMorphology in=\"" << in << "\" operator=\"" << (e.erode ? "erode" : "dilate")
                      << "\" radius=\"" << Fixed{nonneg(e.radius), 2} << "\" result=\"" << out << "\"/>\n";
                } else if constexpr (std::is_same_v<T, Fx::Saturate>) {
                    t << "<feColorMatrix in=\"" << in << "\" type=\"saturate\" values=\"" << Fixed{e.amount, 3}
                      << "\" result=\"" << out << "\"/>\n";
                } else if constexpr (std::is_same_v<T, Fx::HueRotate>) {
                    t << "<feColorMatrix in=\"" << in << "\" type=\"hueRotate\" values=\"" << Fixed{e.degrees, 2}
                      << "\" result=\"" << out << "\"/>\n";
                } else if constexpr (std::is_same_v<T, Fx::Brightness>) {
                    transfer(t, in, out, e.amount, nullptr);
                } else if constexpr (std::is_same_v<T, Fx::Contrast>) {
                    const float i = (1 - e.amount) * 0.5f;
                    transfer(t, in, out, e.amount, &i);
                } else if constexpr (std::is_same_v<T, Fx::Invert>) {
                    const float k = 1 - 2 * e.amount, i = e.amount;
                    transfer(t, in, out, k, &i);
                } else if constexpr (std::is_same_v<T, Fx::ColorMatrix>) {
                    t << "<feColorMatrix in=\"" << in << "\" type=\"matrix\" values=\"";
                    for (float v : e.values) t << Fixed{v, 4} << " ";
                    t << "\" result=\"" << out << "\"/>\n";
                } else if constexpr (std::is_same_v<T, Fx::Turbulence>) {
                    t << "<feTurbulence type=\"" << (e.fractal ? "fractalNoise" : "turbulence") << "\" baseFrequency=\""
                      << Fixed{e.base, 4} << "\" numOctaves=\"" << std::to_string(e.octaves) << "\" seed=\""
                      << std::to_string(e.seed) << "\" result=\"" << out << "\"/>\n";
                } else if constexpr (std::is_same_v<T, Fx::Displacement>) {
                    t << "<feDisplacementMap in=\"" << in << "\" in2=\"" << in << "\" scale=\"" << Fixed{e.scale, 2}
                      << "\" xChannelSelector=\"" << std::string(1, channel_letter(e.x_ch)) << "\" yChannelSelector=\""
                      << std::string(1, channel_letter(e.y_ch)) << "\" result=\"" << out << "\"/>\n";
                } else {
                    static_assert(std::is_same_v<T, DarivUzodu>);
                    // The lens has no SVG form; a mild blur stands in for it.
                    t << "<feGaussianBlur in=\"" << in << "\" stdDeviation=\"" << Fixed{nonneg(e.blur), 3}
                      << "\" result=\"" << out << "\"/>\n";
                }
            },
            fx.v);
        in = out;
    }
    std::string s;
    s.reserve(primitives.size() + 256);
    Text h{s};
    h << "<filter id=\"" << id
      << "\" filterUnits=\"userSpaceOnUse\" primitiveUnits=\"userSpaceOnUse\" x=\"" << Fixed{region.x, 1} << "\" y=\""
      << Fixed{region.y, 1} << "\" width=\"" << Fixed{region.width, 1} << "\" height=\"" << Fixed{region.height, 1}
      << "\" color-interpolation-filters=\"sRGB\">\n"
      << primitives << "</filter>\n";
    return s;
}

std::vector<std::string> svg_export_notes(const FilterStack& stack) {
    std::vector<std::string> notes;
    if (std::any_of(stack.items.begin(), stack.items.end(),
                    [](const Fx& fx) { return std::holds_alternative<DarivUzodu>(fx.v); }))
        notes.emplace_back("Vezed glass is a lens on the canvas and in PNG. SVG uses a mild blur instead.");
    if (stack.enabled && !stack.items.empty() && !stack.legacy_composite &&
        std::any_of(stack.items.begin(), stack.items.end(), is_layer_style))
        notes.emplace_back(
            "SVG preserves separate effect blend modes. Its Gaussian blur can differ slightly from the native blur; "
            "partial object opacity is approximated by SVG group opacity, which isolates blending in some viewers.");
    return notes;
}

}  // namespace filter

namespace appearance {

std::string svg_style_block(const Fx& effect, std::string_view in, std::string_view out) {
    struct Params {
        int k = 1, c = 0;
        const char* op = "dilate";
        float radius = 0, dx = 0, dy = 0, blur = 0;
        Rgba color;
        const char* cut = nullptr;
    };
    std::optional<Params> p = std::visit(
        [](const auto& e) -> std::optional<Params> {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Fx::Shadow>)
                return Params{1, 0, "dilate", e.spread, e.dx, e.dy, e.blur, e.color, e.knockout ? "out" : nullptr};
            else if constexpr (std::is_same_v<T, Fx::InnerShadow>)
                return Params{-1, 1, "dilate", e.choke, e.dx, e.dy, e.blur, e.color, "in"};
            else if constexpr (std::is_same_v<T, Fx::OuterGlow>)
                return Params{1, 0, "dilate", e.spread, 0, 0, e.blur, e.color, "out"};
            else if constexpr (std::is_same_v<T, Fx::InnerGlow>)
                return e.source == GlowSource::Edge ? Params{-1, 1, "dilate", e.choke, 0, 0, e.blur, e.color, "in"}
                                                    : Params{1, 0, "erode", e.choke, 0, 0, e.blur, e.color, "in"};
            else if constexpr (std::is_same_v<T, Fx::ColorOverlay>)
                return Params{1, 0, "dilate", 0, 0, 0, 0, e.color, nullptr};
            else
                return std::nullopt;
        },
        effect.v);
    if (!p) return {};
    std::string s;
    s.reserve(512);
    Text t{s};
    t << "<feColorMatrix in=\"" << in << "\" type=\"matrix\" values=\"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
      << std::to_string(p->k) << " " << std::to_string(p->c) << "\" result=\"" << out << "-alpha\"/>";
    t << "<feMorphology in=\"" << out << "-alpha\" operator=\"" << p->op << "\" radius=\"";
    put_short(s, nonneg(p->radius));
    t << "\"/><feOffset dx=\"";
    put_short(s, p->dx);
    t << "\" dy=\"";
    put_short(s, p->dy);
    t << "\"/><feGaussianBlur stdDeviation=\"";
    put_short(s, nonneg(p->blur));
    t << "\" result=\"" << out << "-blur\"/><feFlood flood-color=\"#";
    put_hex(s, p->color, false);
    t << "\" flood-opacity=\"";
    put_short(s, opacity_of(p->color));
    t << "\"/><feComposite in2=\"" << out << "-blur\" operator=\"in\" result=\"" << out << "\"/>";
    if (p->cut)
        t << "<feComposite in=\"" << out << "\" in2=\"" << in << "\" operator=\"" << p->cut << "\" result=\"" << out
          << "\"/>";
    return s;
}

}  // namespace appearance
}  // namespace tsr
