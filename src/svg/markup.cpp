#include "svg/markup.h"

#include <png.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "document/pixels.h"
#include "encoding/base64.h"

namespace tsr::svg {

void append_num(std::string& out, float v) {
    if (v == 0) v = 0;  // no "-0"
    char buf[80];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

std::string num(float v) {
    std::string s;
    append_num(s, v);
    return s;
}

void append_fixed(std::string& out, double v, int decimals) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc{}) return;
    out.append(buf, r.ptr);
}

std::string fixed(double v, int decimals) {
    std::string s;
    append_fixed(s, v, decimals);
    return s;
}

std::string_view blend_keyword(BlendMode mode) {
    static constexpr std::string_view names[] = {
        "normal",     "multiply",   "screen",     "overlay",    "darken",     "lighten",
        "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
        "hue",        "saturation", "color",      "luminosity"};
    auto i = static_cast<std::size_t>(mode);
    return i < std::size(names) ? names[i] : names[0];
}

std::string escape_attribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {
void append_hex_rgb(std::string& out, Rgba c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '#';
    for (std::uint8_t v : {c.r, c.g, c.b}) {
        out += hex[v >> 4];
        out += hex[v & 15];
    }
}
}  // namespace

std::string stop_color(Rgba c) {
    std::string out;
    append_hex_rgb(out, c);
    if (c.a < 255) {
        out += "\" stop-opacity=\"";
        append_fixed(out, c.a / 255.0, 3);
    }
    return out;
}

std::string solid_color(Rgba c) {
    std::string out;
    if (c.a == 255) {
        append_hex_rgb(out, c);
        return out;
    }
    out = "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ",";
    append_fixed(out, c.a / 255.0, 3);
    out += ")";
    return out;
}

std::string matrix_numbers(const std::array<float, 6>& m) {
    std::string out;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i) out += ' ';
        append_num(out, m[i]);
    }
    return out;
}

std::string write_smil_animate(std::string_view element, std::string_view attribute, std::string_view extra,
                               float duration, bool looping, std::span<const float> times,
                               std::string_view values) {
    const float d = std::max(duration, 0.05f);
    std::string key_times;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i) key_times += ';';
        append_fixed(key_times, std::clamp(times[i] / d, 0.0f, 1.0f), 7);
    }
    std::string out = "<";
    out.append(element);
    out += " attributeName=\"";
    out.append(attribute);
    out += '"';
    out.append(extra);
    out += " dur=\"" + fixed(d, 4) + "s\" repeatCount=\"" + (looping ? "indefinite" : "1") +
           "\" fill=\"freeze\" calcMode=\"linear\" keyTimes=\"" + key_times + "\" values=\"";
    out.append(values);
    out += "\"/>\n";
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                                       std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4)
        return std::unexpected("image size does not match its pixels");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // One pass into a buffer of the largest size the file can have, rather than compressing
    // twice to learn its size first.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
        return std::unexpected(std::string(image.message));
    bytes.resize(size);
    return bytes;
}

std::expected<std::string, std::string> write_embedded_png(const Pixels& pixels, const std::array<float, 6>& t) {
    // The stored straight-alpha bytes are the image; without them nothing can be embedded.
    const auto bytes = pixels.rgba.bytes();
    if (pixels.width == 0 || pixels.height == 0 || bytes.size() != std::size_t{pixels.width} * pixels.height * 4)
        return std::unexpected("Invalid image pixels in SVG export");
    auto png = encode_png_rgba(pixels.width, pixels.height, bytes);
    if (!png) return std::unexpected("Could not encode SVG image: " + png.error());
    std::string out = "  <image href=\"data:image/png;base64,";
    base64::encode_append(*png, out);
    out += "\" width=\"" + std::to_string(pixels.width) + "\" height=\"" + std::to_string(pixels.height) +
           "\" preserveAspectRatio=\"none\" transform=\"matrix(";
    for (std::size_t i = 0; i < 6; ++i) {
        if (i) out += ' ';
        append_fixed(out, t[i], 6);
    }
    out += ")\"/>\n";
    return out;
}

}  // namespace tsr::svg
