#include "deep_color/composite/stroke_outline.h"

#include <agg_basics.h>
#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>

#include <cmath>

namespace tsr::composite::vector {
namespace {

// Feeds a raster path to AGG converters.
class PathSource {
public:
    explicit PathSource(const raster::Path& path) : verbs_(path.verbs()), points_(path.points()) {}
    void rewind(unsigned) { verb_ = point_ = pending_ = 0; }
    unsigned vertex(double* x, double* y) {
        if (pending_ == 0) {
            if (verb_ >= verbs_.size()) return agg::path_cmd_stop;
            switch (verbs_[verb_++]) {
                case raster::PathVerb::Move: cmd_ = agg::path_cmd_move_to, pending_ = 1; break;
                case raster::PathVerb::Line: cmd_ = agg::path_cmd_line_to, pending_ = 1; break;
                case raster::PathVerb::Quad: cmd_ = agg::path_cmd_curve3, pending_ = 2; break;
                case raster::PathVerb::Cubic: cmd_ = agg::path_cmd_curve4, pending_ = 3; break;
                case raster::PathVerb::Close:
                    return unsigned{agg::path_cmd_end_poly} | unsigned{agg::path_flags_close};
            }
        }
        --pending_;
        *x = points_[point_].x;
        *y = points_[point_].y;
        ++point_;
        return cmd_;
    }

private:
    std::span<const raster::PathVerb> verbs_;
    std::span<const raster::Point> points_;
    std::size_t verb_ = 0, point_ = 0;
    unsigned pending_ = 0, cmd_ = agg::path_cmd_stop;
};

template <class Source>
std::expected<std::optional<raster::Path>, std::string> collect(Source& source) {
    raster::PathBuilder b;
    double x, y;
    bool any = false;
    source.rewind(0);
    for (unsigned cmd = source.vertex(&x, &y); !agg::is_stop(cmd); cmd = source.vertex(&x, &y)) {
        if (agg::is_move_to(cmd)) {
            b.move_to(static_cast<float>(x), static_cast<float>(y));
        } else if (agg::is_vertex(cmd)) {
            b.line_to(static_cast<float>(x), static_cast<float>(y));
            any = true;
        } else if (agg::is_end_poly(cmd)) {
            b.close();
        }
    }
    if (!any) return std::optional<raster::Path>();  // nothing to draw
    auto path = std::move(b).finish();
    if (!path) return std::unexpected(std::string("Native stroke outline could not be prepared"));
    return path;
}

template <class Stroker>
void configure(Stroker& s, const raster::Stroke& stroke, double scale) {
    s.width(stroke.width);
    s.miter_limit(stroke.miter_limit);
    s.approximation_scale(scale);
    switch (stroke.cap) {
        case raster::LineCap::Butt: s.line_cap(agg::butt_cap); break;
        case raster::LineCap::Round: s.line_cap(agg::round_cap); break;
        case raster::LineCap::Square: s.line_cap(agg::square_cap); break;
    }
    switch (stroke.join) {
        case raster::LineJoin::Miter: s.line_join(agg::miter_join_revert); break;
        case raster::LineJoin::Round: s.line_join(agg::round_join); break;
        case raster::LineJoin::Bevel: s.line_join(agg::bevel_join); break;
    }
}

}  // namespace

std::expected<std::optional<raster::Path>, std::string> stroke_outline(const raster::Path& path,
                                                        const raster::Stroke& stroke,
                                                        float resolution_scale) {
    const double scale = std::isfinite(resolution_scale) && resolution_scale > 0 ? resolution_scale : 1.0;
    PathSource source(path);
    agg::conv_curve<PathSource> flat(source);
    flat.approximation_scale(4.0 * scale);
    if (stroke.dash) {
        using Dashed = agg::conv_dash<agg::conv_curve<PathSource>>;
        Dashed dashed(flat);
        const auto iv = stroke.dash->intervals();
        double total = 0;
        for (std::size_t i = 0; i + 1 < iv.size() && i < 32; i += 2) {
            dashed.add_dash(iv[i], iv[i + 1]);
            total += double{iv[i]} + iv[i + 1];
        }
        if (!(total > 0)) return std::unexpected(std::string("Native stroke dash geometry could not be prepared"));
        double offset = std::fmod(double{stroke.dash->offset()}, total);
        if (offset < 0) offset += total;
        dashed.dash_start(offset);
        agg::conv_stroke<Dashed> stroker(dashed);
        configure(stroker, stroke, scale);
        return collect(stroker);
    }
    agg::conv_stroke<agg::conv_curve<PathSource>> stroker(flat);
    configure(stroker, stroke, scale);
    return collect(stroker);
}

}  // namespace tsr::composite::vector
