#include "raster/draw.h"

#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "parallel/pool.h"
#include "raster/coverage.h"

namespace tsr::raster {
namespace {

// Rows composited per pixman call; large areas spread their bands over the pool.
constexpr std::uint32_t kBandRows = 32;
constexpr std::uint64_t kParallelPixels = std::uint64_t{1} << 17;
// pixman's 16.16 fixed point holds coordinates below 2^15.
constexpr double kFixedLimit = 32000.0;

struct ImageDeleter {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using Image = std::unique_ptr<pixman_image_t, ImageDeleter>;

inline std::uint8_t div255(std::uint32_t v) {
    return static_cast<std::uint8_t>((v + 128 + ((v + 128) >> 8)) >> 8);
}

pixman_op_t to_op(BlendMode mode) {
    switch (mode) {
        case BlendMode::Normal: return PIXMAN_OP_OVER;
        case BlendMode::Multiply: return PIXMAN_OP_MULTIPLY;
        case BlendMode::Screen: return PIXMAN_OP_SCREEN;
        case BlendMode::Overlay: return PIXMAN_OP_OVERLAY;
        case BlendMode::Darken: return PIXMAN_OP_DARKEN;
        case BlendMode::Lighten: return PIXMAN_OP_LIGHTEN;
        case BlendMode::ColorDodge: return PIXMAN_OP_COLOR_DODGE;
        case BlendMode::ColorBurn: return PIXMAN_OP_COLOR_BURN;
        case BlendMode::HardLight: return PIXMAN_OP_HARD_LIGHT;
        case BlendMode::SoftLight: return PIXMAN_OP_SOFT_LIGHT;
        case BlendMode::Difference: return PIXMAN_OP_DIFFERENCE;
        case BlendMode::Exclusion: return PIXMAN_OP_EXCLUSION;
        case BlendMode::Hue: return PIXMAN_OP_HSL_HUE;
        case BlendMode::Saturation: return PIXMAN_OP_HSL_SATURATION;
        case BlendMode::Color: return PIXMAN_OP_HSL_COLOR;
        case BlendMode::Luminosity: return PIXMAN_OP_HSL_LUMINOSITY;
        case BlendMode::DestinationOut: return PIXMAN_OP_OUT_REVERSE;
    }
    return PIXMAN_OP_OVER;
}

Image wrap(const Pixmap& pixmap) {
    // pixman only reads a source, so the const cast never leads to a write.
    auto* bits = reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(pixmap.data().data()));
    return Image(pixman_image_create_bits(PIXMAN_a8b8g8r8, static_cast<int>(pixmap.width()),
                                          static_cast<int>(pixmap.height()), bits,
                                          static_cast<int>(pixmap.stride())));
}

// Transforms in double, so products and inverses lose nothing before pixman's fixed point.
struct Affine {
    double sx = 1, kx = 0, ky = 0, sy = 1, tx = 0, ty = 0;

    static Affine of(const Transform& t) { return {t.sx, t.kx, t.ky, t.sy, t.tx, t.ty}; }
    static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }

    Affine operator*(const Affine& b) const {
        return {sx * b.sx + kx * b.ky, sx * b.kx + kx * b.sy,      ky * b.sx + sy * b.ky,
                ky * b.kx + sy * b.sy, sx * b.tx + kx * b.ty + tx, ky * b.tx + sy * b.ty + ty};
    }

    bool finite() const {
        return std::isfinite(sx) && std::isfinite(kx) && std::isfinite(ky) && std::isfinite(sy) &&
               std::isfinite(tx) && std::isfinite(ty);
    }

    std::optional<Affine> inverse() const {
        const double det = sx * sy - kx * ky;
        if (!finite() || det == 0 || !std::isfinite(det)) return std::nullopt;
        const Affine r{sy / det, -kx / det, -ky / det, sx / det, 0, 0};
        Affine out = r;
        out.tx = -(r.sx * tx + r.kx * ty);
        out.ty = -(r.ky * tx + r.sy * ty);
        if (!out.finite()) return std::nullopt;
        return out;
    }

    std::array<double, 2> map(double x, double y) const {
        return {sx * x + kx * y + tx, ky * x + sy * y + ty};
    }
};

// None when a coefficient does not fit pixman's fixed point.
std::optional<pixman_transform_t> to_pixman(const Affine& a) {
    pixman_f_transform_t f{};
    f.m[0][0] = a.sx;
    f.m[0][1] = a.kx;
    f.m[0][2] = a.tx;
    f.m[1][0] = a.ky;
    f.m[1][1] = a.sy;
    f.m[1][2] = a.ty;
    f.m[2][2] = 1;
    pixman_transform_t t;
    if (!pixman_transform_from_pixman_f_transform(&t, &f)) return std::nullopt;
    return t;
}

pixman_repeat_t to_repeat(SpreadMode spread) {
    switch (spread) {
        case SpreadMode::Pad: return PIXMAN_REPEAT_PAD;
        case SpreadMode::Repeat: return PIXMAN_REPEAT_NORMAL;
        case SpreadMode::Reflect: return PIXMAN_REPEAT_REFLECT;
    }
    return PIXMAN_REPEAT_PAD;
}

bool integral(double v) { return std::isfinite(v) && std::floor(v) == v; }

std::uint16_t unit16(float v) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

// What each band builds its own pixman source from; pixman images are never shared by threads.
struct Source {
    enum class Kind { Solid, Linear, Radial, Bits };
    Kind kind = Kind::Solid;
    pixman_color_t color{};
    pixman_point_fixed_t p1{}, p2{};
    pixman_fixed_t r1 = 0, r2 = 0;
    std::vector<pixman_gradient_stop_t> stops;
    const Pixmap* pixmap = nullptr;
    // From device pixels to source space; none for untransformed bits.
    std::optional<Affine> from_device;
    pixman_filter_t filter = PIXMAN_FILTER_NEAREST;
    pixman_repeat_t repeat = PIXMAN_REPEAT_NONE;
    // Untransformed bits sit at this device offset.
    std::int32_t dx = 0, dy = 0;
    // Extra coverage factor (pattern opacity).
    std::uint8_t opacity = 255;

    // The source for a band whose device origin is (x, y), read from (0, 0) on. The transform is
    // taken relative to the band, so it stays within pixman's fixed point even far from the
    // device origin. None when it does not fit.
    Image make(std::int32_t x, std::int32_t y) const {
        Image image;
        switch (kind) {
            case Kind::Solid: return Image(pixman_image_create_solid_fill(&color));
            case Kind::Linear:
                image.reset(pixman_image_create_linear_gradient(&p1, &p2, stops.data(),
                                                                static_cast<int>(stops.size())));
                break;
            case Kind::Radial:
                image.reset(pixman_image_create_radial_gradient(&p1, &p2, r1, r2, stops.data(),
                                                                static_cast<int>(stops.size())));
                break;
            case Kind::Bits:
                image = wrap(*pixmap);
                if (image) pixman_image_set_filter(image.get(), filter, nullptr, 0);
                break;
        }
        if (!image) return image;
        if (from_device) {
            const auto t = to_pixman(*from_device * Affine::translate(x, y));
            if (!t) return Image();
            pixman_image_set_transform(image.get(), &*t);
        }
        pixman_image_set_repeat(image.get(), repeat);
        return image;
    }

    // Where make(x, y)'s image is read for the band at (x, y); untransformed bits are read at
    // their own offset so that pixman keeps its untransformed fast paths.
    std::pair<std::int32_t, std::int32_t> origin(std::int32_t x, std::int32_t y) const {
        if (kind == Kind::Bits && !from_device) return {x - dx, y - dy};
        return {0, 0};
    }
};

std::uint8_t opacity_byte(float opacity) {
    if (!std::isfinite(opacity)) return 0;
    return static_cast<std::uint8_t>(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255.0f));
}

std::vector<pixman_gradient_stop_t> to_stops(const std::vector<GradientStop>& stops) {
    std::vector<pixman_gradient_stop_t> out;
    out.reserve(stops.size());
    for (const auto& s : stops) {
        // pixman interpolates straight colour and premultiplies afterwards.
        out.push_back(
            {pixman_double_to_fixed(s.offset),
             {unit16(s.color.r), unit16(s.color.g), unit16(s.color.b), unit16(s.color.a)}});
    }
    return out;
}

// Gradient geometry relative to its start point, scaled down by powers of two until it fits
// pixman's fixed point; the rebase goes into the transform.
struct GradientFrame {
    Affine to_device;
    double x = 0, y = 0, r1 = 0, r2 = 0;
};

GradientFrame rebase(const Affine& to_device, Point start, Point end, double r1, double r2) {
    GradientFrame f{to_device * Affine::translate(start.x, start.y), double{end.x} - start.x,
                    double{end.y} - start.y, r1, r2};
    while (std::max({std::abs(f.x), std::abs(f.y), f.r1, f.r2}) > kFixedLimit) {
        f.to_device = f.to_device * Affine::scale(2);
        f.x /= 2;
        f.y /= 2;
        f.r1 /= 2;
        f.r2 /= 2;
    }
    return f;
}

// Untransformed for an integer translation, else through the inverse; false when singular.
bool place_bits(Source& src, const Affine& to_device) {
    const double limit = std::numeric_limits<std::int32_t>::max() / 2;
    if (to_device.sx == 1 && to_device.kx == 0 && to_device.ky == 0 && to_device.sy == 1 &&
        integral(to_device.tx) && integral(to_device.ty) && std::abs(to_device.tx) < limit &&
        std::abs(to_device.ty) < limit) {
        src.dx = static_cast<std::int32_t>(to_device.tx);
        src.dy = static_cast<std::int32_t>(to_device.ty);
        return true;
    }
    src.from_device = to_device.inverse();
    return src.from_device.has_value();
}

std::optional<Source> make_source(const Shader& shader, const Transform& draw) {
    const Affine device = Affine::of(draw);
    Source src;
    if (const auto* color = std::get_if<Color>(&shader.variant())) {
        const Rgba8 v = Rgba8::premultiply(*color);
        // Byte * 257 makes pixman's 16-to-8-bit reduction give back the byte.
        src.color = {static_cast<std::uint16_t>(v.r * 257), static_cast<std::uint16_t>(v.g * 257),
                     static_cast<std::uint16_t>(v.b * 257), static_cast<std::uint16_t>(v.a * 257)};
        return src;
    }
    auto set_transform = [&](const Affine& to_device) {
        src.from_device = to_device.inverse();
        return src.from_device.has_value();
    };
    if (const auto* g = std::get_if<LinearGradient>(&shader.variant())) {
        const GradientFrame f = rebase(device * Affine::of(g->transform), g->start, g->end, 0, 0);
        if (!set_transform(f.to_device)) return std::nullopt;
        src.kind = Source::Kind::Linear;
        src.p1 = {0, 0};
        src.p2 = {pixman_double_to_fixed(f.x), pixman_double_to_fixed(f.y)};
        src.stops = to_stops(g->stops);
        src.repeat = to_repeat(g->spread);
        return src;
    }
    if (const auto* g = std::get_if<RadialGradient>(&shader.variant())) {
        const GradientFrame f = rebase(device * Affine::of(g->transform), g->start, g->end,
                                       g->start_radius, g->end_radius);
        if (!set_transform(f.to_device)) return std::nullopt;
        src.kind = Source::Kind::Radial;
        src.p1 = {0, 0};
        src.p2 = {pixman_double_to_fixed(f.x), pixman_double_to_fixed(f.y)};
        src.r1 = pixman_double_to_fixed(f.r1);
        src.r2 = pixman_double_to_fixed(f.r2);
        src.stops = to_stops(g->stops);
        src.repeat = to_repeat(g->spread);
        return src;
    }
    const auto& p = std::get<Pattern>(shader.variant());
    if (p.pixmap == nullptr) return std::nullopt;
    src.kind = Source::Kind::Bits;
    if (!place_bits(src, device * Affine::of(p.transform))) return std::nullopt;
    src.pixmap = p.pixmap;
    src.filter =
        p.quality == FilterQuality::Bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST;
    src.repeat = to_repeat(p.spread);
    src.opacity = opacity_byte(p.opacity);
    return src;
}

void check_mask(const Pixmap& target, const Mask* mask) {
    if (mask != nullptr && (mask->width() != target.width() || mask->height() != target.height())) {
        throw std::invalid_argument("mask size differs from the target");
    }
}

bool is_hsl(pixman_op_t op) {
    return op == PIXMAN_OP_HSL_HUE || op == PIXMAN_OP_HSL_SATURATION || op == PIXMAN_OP_HSL_COLOR ||
           op == PIXMAN_OP_HSL_LUMINOSITY;
}

// pixman_image_composite32, except that the non-separable modes get their source already
// multiplied by the mask: pixman's masked forms of those modes do not scale the result by the
// mask.
void composite(pixman_op_t op, pixman_image_t* source, pixman_image_t* mask, pixman_image_t* dst,
               std::int32_t sx, std::int32_t sy, std::int32_t mx, std::int32_t my, std::int32_t dx,
               std::int32_t dy, std::uint32_t w, std::uint32_t h) {
    if (mask == nullptr || !is_hsl(op)) {
        pixman_image_composite32(op, source, mask, dst, sx, sy, mx, my, dx, dy, static_cast<int>(w),
                                 static_cast<int>(h));
        return;
    }
    std::vector<std::uint32_t> bits(std::size_t{w} * h);
    Image scaled(pixman_image_create_bits(PIXMAN_a8b8g8r8, static_cast<int>(w), static_cast<int>(h),
                                          bits.data(), static_cast<int>(w * 4)));
    if (!scaled) return;
    pixman_image_composite32(PIXMAN_OP_SRC, source, mask, scaled.get(), sx, sy, mx, my, 0, 0,
                             static_cast<int>(w), static_cast<int>(h));
    pixman_image_composite32(op, scaled.get(), nullptr, dst, 0, 0, 0, 0, dx, dy,
                             static_cast<int>(w), static_cast<int>(h));
}

// Calls band(first_row, row_count) over the box's rows, at most max_rows at a time. Large boxes
// spread bands of kBandRows rows over the pool; consecutive bands of one piece merge up to
// max_rows.
template <class Band>
void run_bands(const IntRect& box, std::uint32_t max_rows, Band&& band) {
    const std::uint32_t bands = (box.height + kBandRows - 1) / kBandRows;
    auto rows = [&](std::size_t begin, std::size_t end) {
        const std::uint32_t first = static_cast<std::uint32_t>(begin) * kBandRows;
        const std::uint32_t last = std::min(static_cast<std::uint32_t>(end) * kBandRows, box.height);
        for (std::uint32_t row = first; row < last; row += max_rows) {
            band(row, std::min(max_rows, last - row));
        }
    };
    if (bands > 1 && std::uint64_t{box.width} * box.height >= kParallelPixels) {
        parallel::for_range(bands, rows);
    } else {
        rows(0, bands);
    }
}

// The source over the box with only a constant coverage.
void composite_plain(Pixmap& target, const IntRect& box, pixman_op_t op, const Source& src,
                     std::uint8_t opacity) {
    if (opacity == 0) return;
    const pixman_color_t alpha{0, 0, 0, static_cast<std::uint16_t>(opacity * 257)};
    run_bands(box, box.height, [&](std::uint32_t first, std::uint32_t count) {
        const std::int32_t y = box.y + static_cast<std::int32_t>(first);
        Image dst = wrap(target);
        Image source = src.make(box.x, y);
        Image mask(opacity < 255 ? pixman_image_create_solid_fill(&alpha) : nullptr);
        if (!dst || !source || (opacity < 255 && !mask)) return;
        const auto [sx, sy] = src.origin(box.x, y);
        composite(op, source.get(), mask.get(), dst.get(), sx, sy, 0, 0, box.x, y, box.width,
                  count);
    });
}

// The source over the box through per-row coverage: rows(y, row) fills a zeroed row of the
// box's width; the mask and the source's opacity scale it.
template <class Rows>
void composite_rows(Pixmap& target, const IntRect& box, pixman_op_t op, const Source& src,
                    const Mask* mask, Rows&& rows) {
    if (src.opacity == 0) return;
    // pixman wants a8 rows on 4-byte boundaries.
    const std::size_t stride = (std::size_t{box.width} + 3) & ~std::size_t{3};
    run_bands(box, kBandRows, [&](std::uint32_t first, std::uint32_t count) {
        std::vector<std::uint8_t> coverage(stride * count, 0);
        bool any = false;
        for (std::uint32_t j = 0; j < count; ++j) {
            const std::int32_t y = box.y + static_cast<std::int32_t>(first + j);
            std::span<std::uint8_t> row(coverage.data() + j * stride, box.width);
            rows(y, row);
            if (mask != nullptr) {
                const std::uint8_t* m =
                    mask->data().data() + std::size_t(y) * mask->width() + box.x;
                for (std::uint32_t i = 0; i < box.width; ++i)
                    row[i] = div255(std::uint32_t{row[i]} * m[i]);
            }
            if (src.opacity < 255) {
                for (auto& c : row) c = div255(std::uint32_t{c} * src.opacity);
            }
            any = any || std::any_of(row.begin(), row.end(), [](std::uint8_t c) { return c != 0; });
        }
        if (!any) return;
        const std::int32_t y = box.y + static_cast<std::int32_t>(first);
        Image dst = wrap(target);
        Image source = src.make(box.x, y);
        Image cover(pixman_image_create_bits(
            PIXMAN_a8, static_cast<int>(box.width), static_cast<int>(count),
            reinterpret_cast<std::uint32_t*>(coverage.data()), static_cast<int>(stride)));
        if (!dst || !source || !cover) return;
        const auto [sx, sy] = src.origin(box.x, y);
        composite(op, source.get(), cover.get(), dst.get(), sx, sy, 0, 0, box.x, y, box.width,
                  count);
    });
}

void fill_full_rows(std::int32_t, std::span<std::uint8_t> row) {
    std::fill(row.begin(), row.end(), std::uint8_t{255});
}

// [x0, x1) x [y0, y1) clipped to the target; none when empty.
std::optional<IntRect> clip_box(const Pixmap& target, double x0, double y0, double x1, double y1) {
    x0 = std::max(x0, 0.0);
    y0 = std::max(y0, 0.0);
    x1 = std::min(x1, static_cast<double>(target.width()));
    y1 = std::min(y1, static_cast<double>(target.height()));
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;
    return IntRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                   static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

void fill_outline(Pixmap& target, detail::CoverageRaster& raster, const Paint& paint, FillRule rule,
                  const Transform& transform, const Mask* mask) {
    const auto box = raster.bounds();
    if (!box) return;
    const auto src = make_source(paint.shader, transform);
    if (!src) return;
    composite_rows(target, *box, to_op(paint.blend_mode), *src, mask,
                   [&](std::int32_t y, std::span<std::uint8_t> row) {
                       raster.sweep_row(y, box->x, row, rule, paint.anti_alias);
                   });
}

}  // namespace

void fill_rect(Pixmap& target, const Rect& rect, const Paint& paint, const Transform& transform,
               const Mask* mask) {
    check_mask(target, mask);
    if (rect.is_empty() || !transform.is_finite()) return;
    if (transform.is_scale_translate()) {
        // Pixel-aligned edges need no coverage.
        const Affine a = Affine::of(transform);
        const auto [ax, ay] = a.map(rect.left(), rect.top());
        const auto [bx, by] = a.map(rect.right(), rect.bottom());
        if (integral(ax) && integral(ay) && integral(bx) && integral(by)) {
            const auto box = clip_box(target, std::min(ax, bx), std::min(ay, by), std::max(ax, bx),
                                      std::max(ay, by));
            const auto src = make_source(paint.shader, transform);
            if (!box || !src) return;
            if (mask != nullptr) {
                composite_rows(target, *box, to_op(paint.blend_mode), *src, mask, fill_full_rows);
            } else {
                composite_plain(target, *box, to_op(paint.blend_mode), *src, src->opacity);
            }
            return;
        }
    }
    PathBuilder builder;
    builder.push_rect(rect);
    if (auto path = std::move(builder).finish()) {
        fill_path(target, *path, paint, FillRule::NonZero, transform, mask);
    }
}

void fill_path(Pixmap& target, const Path& path, const Paint& paint, FillRule rule,
               const Transform& transform, const Mask* mask) {
    check_mask(target, mask);
    detail::CoverageRaster raster(target.width(), target.height());
    if (!raster.add_fill(path, transform)) return;
    fill_outline(target, raster, paint, rule, transform, mask);
}

void stroke_path(Pixmap& target, const Path& path, const Paint& paint, const Stroke& stroke,
                 const Transform& transform, const Mask* mask) {
    check_mask(target, mask);
    detail::CoverageRaster raster(target.width(), target.height());
    if (!raster.add_stroke(path, stroke, transform)) return;
    fill_outline(target, raster, paint, FillRule::NonZero, transform, mask);
}

void draw_pixmap(Pixmap& target, std::int32_t x, std::int32_t y, const Pixmap& source,
                 const PixmapPaint& paint, const Transform& transform, const Mask* mask) {
    check_mask(target, mask);
    const std::uint8_t opacity = opacity_byte(paint.opacity);
    if (opacity == 0) return;
    const pixman_op_t op = to_op(paint.blend_mode);
    const Affine placement = Affine::of(transform) * Affine::translate(x, y);
    if (!placement.finite()) return;
    Source src;
    src.kind = Source::Kind::Bits;
    src.pixmap = &source;
    src.opacity = opacity;
    src.filter =
        paint.quality == FilterQuality::Bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST;
    if (!place_bits(src, placement)) return;
    const double w = source.width();
    const double h = source.height();
    double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
    for (const auto& [cx, cy] :
         {std::array{0.0, 0.0}, std::array{w, 0.0}, std::array{0.0, h}, std::array{w, h}}) {
        const auto [px, py] = placement.map(cx, cy);
        l = std::min(l, px);
        t = std::min(t, py);
        r = std::max(r, px);
        b = std::max(b, py);
    }
    // Filtered samples reach half a pixel beyond the edge.
    const double reach = src.from_device ? 1 : 0;
    const auto box = clip_box(target, std::floor(l) - reach, std::floor(t) - reach,
                              std::ceil(r) + reach, std::ceil(b) + reach);
    if (!box) return;
    if (mask != nullptr) {
        composite_rows(target, *box, op, src, mask, fill_full_rows);
    } else {
        composite_plain(target, *box, op, src, opacity);
    }
}

void apply_mask(Pixmap& target, const Mask& mask) {
    check_mask(target, &mask);
    auto px = target.data_mut();
    const auto m = mask.data();
    for (std::size_t i = 0; i < m.size(); ++i) {
        const std::uint32_t c = m[i];
        if (c == 255) continue;
        std::uint8_t* p = px.data() + i * 4;
        for (int k = 0; k < 4; ++k) p[k] = div255(p[k] * c);
    }
}

}  // namespace tsr::raster
