#include "raster/coverage.h"

#include <agg_basics.h>
#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_rasterizer_cells_aa.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_rasterizer_sl_clip.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tsr::raster::detail {
namespace {

// Curves are flattened to within 1/8 pixel.
constexpr double kCurveScale = 4.0;

// AGG's 24.8 fixed-point coordinates stay below 2^30.
constexpr std::uint32_t kMaxSide = 1u << 22;

// AGG's area unit: a full pixel is 2 * 256 * 256.
constexpr int kFullArea = 1 << 17;

// Feeds a Path to AGG converters, its points mapped by a transform. With a cull box, a curve
// whose control points all lie beyond one side of the box becomes a line to its end: clipping
// would fold it onto that side anyway, where only its end points count. That keeps flattening
// off-target curves from costing anything.
class PathSource {
public:
    PathSource(const Path& path, const Transform& t) : verbs_(path.verbs()), points_(path.points()) {
        m_ = {t.sx, t.kx, t.tx, t.ky, t.sy, t.ty};
    }

    void cull_outside(double width, double height) {
        cull_ = true;
        width_ = width;
        height_ = height;
    }

    void rewind(unsigned) {
        verb_ = 0;
        point_ = 0;
        pending_ = 0;
    }

    unsigned vertex(double* x, double* y) {
        if (pending_ == 0) {
            if (verb_ >= verbs_.size()) return agg::path_cmd_stop;
            switch (verbs_[verb_++]) {
                case PathVerb::Move: start(agg::path_cmd_move_to, 1); break;
                case PathVerb::Line: start(agg::path_cmd_line_to, 1); break;
                case PathVerb::Quad: start(agg::path_cmd_curve3, 2); break;
                case PathVerb::Cubic: start(agg::path_cmd_curve4, 3); break;
                case PathVerb::Close:
                    return unsigned{agg::path_cmd_end_poly} | unsigned{agg::path_flags_close};
            }
        }
        --pending_;
        const auto [px, py] = map(points_[point_++]);
        *x = last_x_ = px;
        *y = last_y_ = py;
        return cmd_;
    }

private:
    std::pair<double, double> map(Point p) const {
        return {m_[0] * p.x + m_[1] * p.y + m_[2], m_[3] * p.x + m_[4] * p.y + m_[5]};
    }

    void start(unsigned cmd, unsigned count) {
        cmd_ = cmd;
        pending_ = count;
        if (count == 1 || !cull_) return;
        double l = last_x_, r = last_x_, t = last_y_, b = last_y_;
        for (unsigned i = 0; i < count; ++i) {
            const auto [x, y] = map(points_[point_ + i]);
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
            b = std::max(b, y);
        }
        if (r < 0 || b < 0 || l > width_ || t > height_) {
            point_ += count - 1;
            cmd_ = agg::path_cmd_line_to;
            pending_ = 1;
        }
    }

    std::span<const PathVerb> verbs_;
    std::span<const Point> points_;
    std::array<double, 6> m_{};
    bool cull_ = false;
    double width_ = 0, height_ = 0;
    std::size_t verb_ = 0;
    std::size_t point_ = 0;
    unsigned pending_ = 0;
    unsigned cmd_ = agg::path_cmd_stop;
    double last_x_ = 0, last_y_ = 0;
};

agg::trans_affine to_agg(const Transform& t) {
    return agg::trans_affine(t.sx, t.ky, t.kx, t.sy, t.tx, t.ty);
}

// The largest length a unit vector can take under the transform's linear part.
double max_scale(const Transform& t) {
    const double a = std::hypot(double{t.sx}, double{t.ky});
    const double b = std::hypot(double{t.kx}, double{t.sy});
    const double s = std::max(a, b);
    return std::isfinite(s) && s > 0 ? s : 1.0;
}

}  // namespace

struct CoverageRaster::Impl {
    Impl(std::uint32_t w, std::uint32_t h)
        : width(std::min(w, kMaxSide)), height(std::min(h, kMaxSide)) {
        clipper.clip_box(0.0, 0.0, static_cast<double>(width), static_cast<double>(height));
    }

    // Adds the outline of a vertex source; sub-paths are closed. False on a non-finite vertex.
    template <class Source>
    bool add(Source& source) {
        source.rewind(0);
        double x = 0, y = 0;
        for (unsigned cmd = source.vertex(&x, &y); !agg::is_stop(cmd);
             cmd = source.vertex(&x, &y)) {
            if (agg::is_vertex(cmd)) {
                if (!std::isfinite(x) || !std::isfinite(y)) {
                    cells.reset();
                    open = false;
                    return false;
                }
                if (agg::is_move_to(cmd)) {
                    close();
                    clipper.move_to(x, y);
                    start_x = x;
                    start_y = y;
                    open = true;
                } else {
                    if (!open) {
                        clipper.move_to(start_x, start_y);
                        open = true;
                    }
                    clipper.line_to(cells, x, y);
                }
            } else if (agg::is_end_poly(cmd)) {
                close();
            }
        }
        close();
        return true;
    }

    void close() {
        if (open) clipper.line_to(cells, start_x, start_y);
        open = false;
    }

    std::uint32_t width;
    std::uint32_t height;
    agg::rasterizer_cells_aa<agg::cell_aa> cells;
    agg::rasterizer_sl_clip_dbl clipper;
    double start_x = 0;
    double start_y = 0;
    bool open = false;
    bool sorted = false;
};

CoverageRaster::CoverageRaster(std::uint32_t width, std::uint32_t height)
    : impl_(std::make_unique<Impl>(width, height)) {}

CoverageRaster::~CoverageRaster() = default;

bool CoverageRaster::add_fill(const Path& path, const Transform& transform) {
    if (!transform.is_finite()) return false;
    PathSource source(path, transform);
    source.cull_outside(impl_->width, impl_->height);
    agg::conv_curve<PathSource> flat(source);
    flat.approximation_scale(kCurveScale);
    return impl_->add(flat);
}

bool CoverageRaster::add_stroke(const Path& path, const Stroke& stroke,
                                const Transform& transform) {
    if (!transform.is_finite() || !std::isfinite(stroke.width) || stroke.width <= 0) return false;
    const double scale = max_scale(transform);
    agg::trans_affine mtx = to_agg(transform);
    PathSource source(path, Transform::identity());
    agg::conv_curve<PathSource> flat(source);
    flat.approximation_scale(kCurveScale * scale);

    auto configure = [&](auto& stroker) {
        stroker.width(stroke.width);
        stroker.miter_limit(std::isfinite(stroke.miter_limit) ? std::max(1.0f, stroke.miter_limit)
                                                              : 4.0);
        stroker.approximation_scale(scale);
        switch (stroke.cap) {
            case LineCap::Butt: stroker.line_cap(agg::butt_cap); break;
            case LineCap::Round: stroker.line_cap(agg::round_cap); break;
            case LineCap::Square: stroker.line_cap(agg::square_cap); break;
        }
        switch (stroke.join) {
            // The revert form bevels past the limit.
            case LineJoin::Miter: stroker.line_join(agg::miter_join_revert); break;
            case LineJoin::Round: stroker.line_join(agg::round_join); break;
            case LineJoin::Bevel: stroker.line_join(agg::bevel_join); break;
        }
    };

    if (stroke.dash) {
        using Dashed = agg::conv_dash<agg::conv_curve<PathSource>>;
        Dashed dashed(flat);
        const auto intervals = stroke.dash->intervals();
        double total = 0;
        // AGG keeps at most 16 dash-gap pairs.
        for (std::size_t i = 0; i + 1 < intervals.size() && i < 32; i += 2) {
            dashed.add_dash(intervals[i], intervals[i + 1]);
            total += double{intervals[i]} + intervals[i + 1];
        }
        double offset = std::fmod(double{stroke.dash->offset()}, total);
        if (offset < 0) offset += total;
        dashed.dash_start(offset);
        agg::conv_stroke<Dashed> stroker(dashed);
        configure(stroker);
        agg::conv_transform<agg::conv_stroke<Dashed>> mapped(stroker, mtx);
        return impl_->add(mapped);
    }
    agg::conv_stroke<agg::conv_curve<PathSource>> stroker(flat);
    configure(stroker);
    agg::conv_transform<agg::conv_stroke<agg::conv_curve<PathSource>>> mapped(stroker, mtx);
    return impl_->add(mapped);
}

std::optional<IntRect> CoverageRaster::bounds() {
    Impl& r = *impl_;
    r.close();
    if (!r.sorted) {
        r.cells.sort_cells();
        r.sorted = true;
    }
    if (r.cells.total_cells() == 0) return std::nullopt;
    const std::int64_t x0 = std::max<std::int64_t>(0, r.cells.min_x());
    const std::int64_t y0 = std::max<std::int64_t>(0, r.cells.min_y());
    const std::int64_t x1 = std::min<std::int64_t>(r.width, std::int64_t{r.cells.max_x()} + 1);
    const std::int64_t y1 = std::min<std::int64_t>(r.height, std::int64_t{r.cells.max_y()} + 1);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return IntRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                   static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

void CoverageRaster::sweep_row(std::int32_t y, std::int32_t x0, std::span<std::uint8_t> row,
                               FillRule rule, bool anti_alias) const {
    const Impl& r = *impl_;
    if (!r.sorted || r.cells.total_cells() == 0 || y < r.cells.min_y() || y > r.cells.max_y()) {
        return;
    }
    // Rounded, so two shapes sharing an edge sum to full coverage.
    auto coverage = [&](int area) -> std::uint8_t {
        int a = std::abs(area);
        if (rule == FillRule::EvenOdd) {
            a &= 2 * kFullArea - 1;
            if (a > kFullArea) a = 2 * kFullArea - a;
        } else if (a > kFullArea) {
            a = kFullArea;
        }
        if (!anti_alias) return a > kFullArea / 2 ? 255 : 0;
        return static_cast<std::uint8_t>((std::int64_t{a} * 255 + kFullArea / 2) >> 17);
    };
    const std::int64_t end = std::int64_t{x0} + static_cast<std::int64_t>(row.size());
    auto put_span = [&](std::int64_t a, std::int64_t b, std::uint8_t value) {
        a = std::max<std::int64_t>(a, x0);
        b = std::min(b, end);
        if (value != 0 && a < b)
            std::memset(row.data() + (a - x0), value, static_cast<std::size_t>(b - a));
    };

    const unsigned count = r.cells.scanline_num_cells(static_cast<unsigned>(y));
    const agg::cell_aa* const* cells = r.cells.scanline_cells(static_cast<unsigned>(y));
    int cover = 0;
    unsigned i = 0;
    while (i < count) {
        int x = cells[i]->x;
        int area = cells[i]->area;
        cover += cells[i]->cover;
        ++i;
        while (i < count && cells[i]->x == x) {
            area += cells[i]->area;
            cover += cells[i]->cover;
            ++i;
        }
        if (area != 0) {
            put_span(x, std::int64_t{x} + 1,
                     coverage((cover << (agg::poly_subpixel_shift + 1)) - area));
            ++x;
        }
        if (i < count && cells[i]->x > x) {
            put_span(x, cells[i]->x, coverage(cover << (agg::poly_subpixel_shift + 1)));
        }
    }
}

}  // namespace tsr::raster::detail
