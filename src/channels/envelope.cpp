#include "channels/envelope.h"

#include <algorithm>
#include <cmath>

namespace tsr::deform {

namespace {

// A negative or NaN extent counts as 0.
float extent(float lo, float hi) {
    const float d = hi - lo;
    return d > 0 ? d : 0.0f;
}

std::optional<Pt> checked(double x, double y) {
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::max(std::fabs(fx), std::fabs(fy)) >= 1e9f) return std::nullopt;
    return Pt{fx, fy};
}

double cross(Pt a, Pt b, Pt c) {
    // (b - a) x (c - b)
    const double ux = double{b.x} - a.x, uy = double{b.y} - a.y;
    const double vx = double{c.x} - b.x, vy = double{c.y} - b.y;
    return ux * vy - uy * vx;
}

double squared(Pt a, Pt b) {
    const double dx = double{b.x} - a.x, dy = double{b.y} - a.y;
    return dx * dx + dy * dy;
}

}  // namespace

std::optional<EnvelopeMapping> solve_mapping(const Envelope& envelope) {
    const auto& p = envelope.points;
    if (!std::all_of(p.begin(), p.end(), [](Pt q) { return std::isfinite(q.x) && std::isfinite(q.y); }))
        return std::nullopt;
    EnvelopeMapping m;
    m.bounds = envelope.bounds;
    if (envelope.kind == EnvelopeKind::WarpMesh) {
        if (p.size() != 9) return std::nullopt;
        m.mode = EnvelopeMapping::Mesh;
        std::copy(p.begin(), p.end(), m.mesh.begin());
        return m;
    }
    if (p.size() != 4) return std::nullopt;
    // Strictly convex and clockwise on screen (y down); the tolerance grows with the cage.
    const double eps = 1e-6 * std::max({1.0, squared(p[0], p[2]), squared(p[1], p[3])});
    for (int k = 0; k < 4; ++k) {
        if (!(cross(p[k], p[(k + 1) % 4], p[(k + 2) % 4]) > eps)) return std::nullopt;
    }
    if (envelope.kind != EnvelopeKind::Perspective) {
        m.mode = EnvelopeMapping::Bilinear;
        std::copy(p.begin(), p.end(), m.corners.begin());
        return m;
    }
    // The unit square onto the quad.
    const double x0 = p[0].x, y0 = p[0].y, x1 = p[1].x, y1 = p[1].y;
    const double x2 = p[2].x, y2 = p[2].y, x3 = p[3].x, y3 = p[3].y;
    const double dx1 = x1 - x2, dx2 = x3 - x2, dx3 = x0 - x1 + x2 - x3;
    const double dy1 = y1 - y2, dy2 = y3 - y2, dy3 = y0 - y1 + y2 - y3;
    const double den = dx1 * dy2 - dx2 * dy1;
    if (!(std::fabs(den) >= 1e-10)) return std::nullopt;
    const double g = (dx3 * dy2 - dx2 * dy3) / den;
    const double h = (dx1 * dy3 - dx3 * dy1) / den;
    if (!(1 + g >= 1e-7) || !(1 + h >= 1e-7) || !(1 + g + h >= 1e-7)) return std::nullopt;
    m.mode = EnvelopeMapping::Perspective;
    m.coeffs = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h};
    return m;
}

std::optional<Pt> map_point(const EnvelopeMapping& m, float x, float y) {
    const float u = (x - m.bounds[0]) / extent(m.bounds[0], m.bounds[2]);
    const float v = (y - m.bounds[1]) / extent(m.bounds[1], m.bounds[3]);
    switch (m.mode) {
        case EnvelopeMapping::Bilinear: {
            const auto& c = m.corners;
            const float tx = c[0].x + (c[1].x - c[0].x) * u, ty = c[0].y + (c[1].y - c[0].y) * u;
            const float bx = c[3].x + (c[2].x - c[3].x) * u, by = c[3].y + (c[2].y - c[3].y) * u;
            return checked(tx + (bx - tx) * v, ty + (by - ty) * v);
        }
        case EnvelopeMapping::Perspective: {
            const auto& k = m.coeffs;
            const double du = u, dv = v;
            const double w = k[6] * du + k[7] * dv + 1;
            if (!(std::fabs(w) >= 1e-8)) return std::nullopt;
            return checked((k[0] * du + k[1] * dv + k[2]) / w, (k[3] * du + k[4] * dv + k[5]) / w);
        }
        case EnvelopeMapping::Mesh: {
            auto basis = [](float t) {
                return std::array<float, 3>{(2 * t - 1) * (t - 1), 4 * t * (1 - t), t * (2 * t - 1)};
            };
            const auto lu = basis(u), lv = basis(v);
            float rx = 0, ry = 0;
            for (int j = 0; j < 3; ++j) {
                for (int i = 0; i < 3; ++i) {
                    const float w = lu[i] * lv[j];
                    rx += w * m.mesh[3 * j + i].x;
                    ry += w * m.mesh[3 * j + i].y;
                }
            }
            return checked(rx, ry);
        }
    }
    return std::nullopt;
}

std::optional<Pt> unmap_point(const EnvelopeMapping& m, Pt target, const std::array<float, 4>& hint) {
    const float sx = extent(m.bounds[0], m.bounds[2]), sy = extent(m.bounds[1], m.bounds[3]);
    const float hx_size = std::max(extent(hint[0], hint[2]), 0.001f);
    const float hy_size = std::max(extent(hint[1], hint[3]), 0.001f);
    Pt t{(target.x - hint[0]) / hx_size * sx + m.bounds[0], (target.y - hint[1]) / hy_size * sy + m.bounds[1]};
    for (int step = 0; step < 12; ++step) {
        const auto f = map_point(m, t.x, t.y);
        if (!f) return std::nullopt;
        const double ex = double{f->x} - target.x, ey = double{f->y} - target.y;
        if (ex * ex + ey * ey < 1e-4) return t;
        const float hx = 0.001f * sx, hy = 0.001f * sy;
        const auto fx = map_point(m, t.x + hx, t.y);
        const auto fy = map_point(m, t.x, t.y + hy);
        if (!fx || !fy) return std::nullopt;
        const double j00 = (double{fx->x} - f->x) / hx, j10 = (double{fx->y} - f->y) / hx;
        const double j01 = (double{fy->x} - f->x) / hy, j11 = (double{fy->y} - f->y) / hy;
        const double det = j00 * j11 - j01 * j10;
        if (!(std::fabs(det) >= 1e-8)) return std::nullopt;
        t.x = static_cast<float>(t.x - (j11 * ex - j01 * ey) / det);
        t.y = static_cast<float>(t.y - (-j10 * ex + j00 * ey) / det);
    }
    const auto f = map_point(m, t.x, t.y);
    if (!f) return std::nullopt;
    const double ex = double{f->x} - target.x, ey = double{f->y} - target.y;
    if (std::sqrt(ex * ex + ey * ey) < 0.1) return t;
    return std::nullopt;
}

std::vector<Polyline> grid_lines(const EnvelopeMapping& m, std::uint32_t lines, std::uint32_t segments) {
    const float minx = m.bounds[0], miny = m.bounds[1];
    const float w = extent(m.bounds[0], m.bounds[2]), h = extent(m.bounds[1], m.bounds[3]);
    const float across = static_cast<float>(std::max<std::uint32_t>(lines, 1));
    auto along = [&](std::uint32_t i) {
        return segments == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(segments);
    };
    std::vector<Polyline> out;
    for (int axis = 0; axis < 2; ++axis) {
        for (std::uint32_t k = 0; k <= lines; ++k) {
            const float fixed = static_cast<float>(k) / across;
            Polyline line;
            line.reserve(std::size_t{segments} + 1);
            bool ok = true;
            for (std::uint32_t i = 0; i <= segments && ok; ++i) {
                const float x = axis == 0 ? minx + fixed * w : minx + along(i) * w;
                const float y = axis == 0 ? miny + along(i) * h : miny + fixed * h;
                const auto p = map_point(m, x, y);
                if (p) line.push_back(*p);
                ok = p.has_value();
            }
            if (ok) out.push_back(std::move(line));
        }
    }
    return out;
}

std::optional<Anchor> map_anchor(const EnvelopeMapping& m, const Anchor& a) {
    const auto pt = map_point(m, a.pt.x, a.pt.y);
    const auto in = map_point(m, a.pt.x + a.h_in.x, a.pt.y + a.h_in.y);
    const auto out = map_point(m, a.pt.x + a.h_out.x, a.pt.y + a.h_out.y);
    if (!pt || !in || !out) return std::nullopt;
    return Anchor{*pt, {in->x - pt->x, in->y - pt->y}, {out->x - pt->x, out->y - pt->y}, a.radius};
}

std::optional<std::vector<Anchor>> map_path(const std::vector<Anchor>& nodes, const Envelope& envelope) {
    const auto m = solve_mapping(envelope);
    if (!m) return std::nullopt;
    std::vector<Anchor> out;
    out.reserve(nodes.size());
    for (const Anchor& a : nodes) {
        auto mapped = map_anchor(*m, a);
        if (!mapped) return std::nullopt;
        out.push_back(*mapped);
    }
    return out;
}

}  // namespace tsr::deform
