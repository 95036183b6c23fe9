#include "deep_color/composite/coverage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "deep_color/color_pixels.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::composite::coverage {
namespace {

constexpr std::size_t kMaxLevels = 66;
constexpr int kMaxCubicDepth = 25;

std::string text(const char* s) { return std::string(s); }

std::expected<void, std::string> check(const Progress& cancel) {
    if (cancel) return cancel();
    return {};
}

// A growable list whose capacity is admitted to the pixel budget before it is allocated.
template <class T>
class ChargedList {
public:
    std::expected<void, std::string> reserve(std::size_t n) {
        if (n <= items_.capacity()) return {};
        if (n > std::numeric_limits<std::uint64_t>::max() / sizeof(T)) {
            return std::unexpected(text("Output growth overflows"));
        }
        const std::uint64_t bytes = std::uint64_t{n} * sizeof(T);
        if (!lease_) {
            auto lease = MemoryLease::acquire(PixelBudget::global(), 0);
            if (!lease) return std::unexpected(lease.error());
            lease_ = std::move(*lease);
        }
        if (auto ok = PixelBudget::admit(*lease_, bytes); !ok) return ok;
        try {
            items_.reserve(n);
        } catch (const std::bad_alloc&) {
            return std::unexpected(text("Not enough memory to grow output storage"));
        } catch (const std::length_error&) {
            return std::unexpected(text("Not enough memory to grow output storage"));
        }
        return {};
    }
    std::expected<void, std::string> push(const T& item) {
        if (items_.size() == items_.capacity()) {
            const std::size_t cap = items_.capacity();
            if (cap == std::numeric_limits<std::size_t>::max()) return std::unexpected(text("Pixel length overflows"));
            const std::size_t grown = std::max({cap + 1, cap + cap / 4, std::size_t{1024}});
            if (auto ok = reserve(grown); !ok) {
                if (auto exact = reserve(cap + 1); !exact) return exact;
            }
        }
        items_.push_back(item);
        return {};
    }
    // Zero-filled, n items, admitted once.
    std::expected<void, std::string> assign_zeroed(std::size_t n) {
        if (n > std::numeric_limits<std::uint64_t>::max() / sizeof(T)) {
            return std::unexpected(text("Buffer allocation size overflow"));
        }
        if (auto ok = reserve(n); !ok) {
            if (ok.error() == "Not enough memory to grow output storage") {
                return std::unexpected(text("Not enough memory to allocate pixel samples"));
            }
            return ok;
        }
        items_.assign(n, T{});
        return {};
    }
    std::vector<T>& items() { return items_; }

private:
    std::vector<T> items_;
    std::optional<MemoryLease> lease_;
};

bool finite_point(const raster::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }


std::expected<void, std::string> flatten_cubic_into(const std::array<double, 8>& p, int depth,
                                                    ChargedList<CoverageEdge>& edges,
                                                    const Progress& cancel) {
    if (auto ok = check(cancel); !ok) return ok;
    const double lx = p[6] - p[0], ly = p[7] - p[1];
    const double len2 = lx * lx + ly * ly;
    auto along = [&](double cx, double cy) {
        const double d = (cx - p[0]) * lx + (cy - p[1]) * ly;
        return d >= 0 && d <= len2;
    };
    auto distance = [&](double cx, double cy) {
        const double dx = cx - p[0], dy = cy - p[1];
        if (len2 == 0) return std::sqrt(dx * dx + dy * dy);
        return std::fabs(dx * ly - dy * lx) / std::sqrt(len2);
    };
    const double d1 = distance(p[2], p[3]), d2 = distance(p[4], p[5]);
    const double far = std::isnan(d1) ? d2 : std::isnan(d2) ? d1 : std::max(d1, d2);
    if (along(p[2], p[3]) && along(p[4], p[5]) && far <= 1e-5) {
        if (auto ok = check(cancel); !ok) return ok;
        if (p[1] == p[7]) return {};
        return edges.push({p[0], p[1], p[6], p[7], 0});
    }
    if (depth > kMaxCubicDepth) {
        return std::unexpected(text("Native vector curve exceeds the precise coverage subdivision budget"));
    }
    auto mid = [](double a, double b) { return (a + b) * 0.5; };
    std::array<double, 8> left, right;
    for (int k = 0; k < 2; ++k) {
        const double p01 = mid(p[k], p[2 + k]), p12 = mid(p[2 + k], p[4 + k]), p23 = mid(p[4 + k], p[6 + k]);
        const double a = mid(p01, p12), b = mid(p12, p23), m = mid(a, b);
        left[k] = p[k], left[2 + k] = p01, left[4 + k] = a, left[6 + k] = m;
        right[k] = m, right[2 + k] = b, right[4 + k] = p23, right[6 + k] = p[6 + k];
    }
    if (auto ok = flatten_cubic_into(left, depth + 1, edges, cancel); !ok) return ok;
    return flatten_cubic_into(right, depth + 1, edges, cancel);
}

std::expected<void, std::string> flatten_into(const raster::Path& path,
                                              const raster::Transform& transform,
                                              ChargedList<CoverageEdge>& edges,
                                              const Progress& cancel) {
    const auto points = path.points();
    std::size_t next = 0;
    std::optional<std::array<double, 2>> current;
    std::array<double, 2> start{0, 0};
    bool open = false;
    auto take = [&]() -> std::expected<std::array<double, 2>, std::string> {
        const raster::Point m = transform.map(points[next++]);
        if (!finite_point(m)) return std::unexpected(text("Native vector path has nonfinite geometry"));
        return std::array<double, 2>{m.x, m.y};
    };
    auto close = [&]() -> std::expected<void, std::string> {
        if (!open) return {};
        open = false;
        if (auto ok = check(cancel); !ok) return ok;
        if (current && (*current)[1] != start[1]) {
            if (auto ok = edges.push({(*current)[0], (*current)[1], start[0], start[1], 0}); !ok) return ok;
        }
        current = start;
        return {};
    };
    for (raster::PathVerb verb : path.verbs()) {
        if (auto ok = check(cancel); !ok) return ok;
        switch (verb) {
            case raster::PathVerb::Move: {
                if (auto ok = close(); !ok) return ok;
                auto p = take();
                if (!p) return std::unexpected(p.error());
                current = *p;
                start = *p;
                open = true;
                break;
            }
            case raster::PathVerb::Line: {
                auto p = take();
                if (!p) return std::unexpected(p.error());
                if (current) {
                    if (auto ok = check(cancel); !ok) return ok;
                    if ((*current)[1] != (*p)[1]) {
                        if (auto ok = edges.push({(*current)[0], (*current)[1], (*p)[0], (*p)[1], 0}); !ok) return ok;
                    }
                }
                current = *p;
                break;
            }
            case raster::PathVerb::Quad: {
                auto q = take();
                if (!q) return std::unexpected(q.error());
                auto p = take();
                if (!p) return std::unexpected(p.error());
                if (current) {
                    const auto& c = *current;
                    const std::array<double, 8> cubic = {
                        c[0], c[1], (c[0] + 2 * (*q)[0]) / 3, (c[1] + 2 * (*q)[1]) / 3,
                        (2 * (*q)[0] + (*p)[0]) / 3, (2 * (*q)[1] + (*p)[1]) / 3, (*p)[0], (*p)[1]};
                    if (auto ok = flatten_cubic_into(cubic, 0, edges, cancel); !ok) return ok;
                }
                current = *p;
                break;
            }
            case raster::PathVerb::Cubic: {
                auto c1 = take();
                if (!c1) return std::unexpected(c1.error());
                auto c2 = take();
                if (!c2) return std::unexpected(c2.error());
                auto p = take();
                if (!p) return std::unexpected(p.error());
                if (current) {
                    const std::array<double, 8> cubic = {(*current)[0], (*current)[1], (*c1)[0], (*c1)[1],
                                                         (*c2)[0], (*c2)[1], (*p)[0], (*p)[1]};
                    if (auto ok = flatten_cubic_into(cubic, 0, edges, cancel); !ok) return ok;
                }
                current = *p;
                break;
            }
            case raster::PathVerb::Close:
                if (auto ok = close(); !ok) return ok;
                break;
        }
    }
    return close();
}

double x_at(const CoverageEdge& e, double y) { return e.x0 + (e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0); }

bool total_less(double a, double b) {
    auto key = [](double v) {
        std::int64_t i = std::bit_cast<std::int64_t>(v);
        return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
    };
    return key(a) < key(b);
}

template <class T, class Less>
void sort_small(std::vector<T>& v, Less less) {
    if (v.size() <= 20) {
        for (std::size_t i = 1; i < v.size(); ++i) {
            for (std::size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
        }
    } else {
        std::sort(v.begin(), v.end(), less);
    }
}

double luminance_at(const ShapeMaskPlacement& mask, double x, double y) {
    const auto& inv = mask.inverse;
    const deep_color::Raster& img = *mask.image;
    double mx = inv[0] * x + inv[1] * y + inv[4] - 0.5;
    double my = inv[2] * x + inv[3] * y + inv[5] - 0.5;
    mx = std::clamp(mx, 0.0, static_cast<double>(img.w) - 1);
    my = std::clamp(my, 0.0, static_cast<double>(img.h) - 1);
    const double fx0 = std::floor(mx), fy0 = std::floor(my);
    const double fx = mx - fx0, fy = my - fy0;
    const std::size_t x0 = static_cast<std::size_t>(fx0), y0 = static_cast<std::size_t>(fy0);
    const std::size_t x1 = std::min<std::size_t>(x0 + 1, img.w - 1), y1 = std::min<std::size_t>(y0 + 1, img.h - 1);
    auto value = [&](std::size_t px, std::size_t py) {
        const deep_color::Pixel p = deep_color::float_pixel(img, py * img.w + px);
        return (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) * p[3];
    };
    return value(x0, y0) * (1 - fx) * (1 - fy) + value(x0, y1) * (1 - fx) * fy +
           value(x1, y0) * fx * (1 - fy) + value(x1, y1) * fx * fy;
}

}  // namespace

double edge_cell_area(double a, double b, double h) {
    auto g = [](double x) { return x <= 0 ? 0.0 : x < 1 ? x * x / 2 : x - 0.5; };
    if (a != b) return h * (g(b) - g(a)) / (b - a);
    return h * std::clamp(a, 0.0, 1.0);
}

double mask_cell_integral(const CoverageEdge& left, const CoverageEdge& right,
                          const ShapeMaskPlacement& mask, double top, double bottom,
                          std::int64_t column) {
    using P = std::array<double, 2>;
    // A quadrilateral clipped by two half-planes keeps at most 8 vertices.
    struct Poly {
        std::array<P, 8> v;
        std::size_t n = 0;
    };
    Poly poly;
    poly.v[0] = {x_at(left, top), top};
    poly.v[1] = {x_at(right, top), top};
    poly.v[2] = {x_at(right, bottom), bottom};
    poly.v[3] = {x_at(left, bottom), bottom};
    poly.n = 4;
    auto clip = [](const Poly& in, double edge, bool keep_greater) {
        Poly out;
        auto inside = [&](const P& p) { return keep_greater ? p[0] >= edge : p[0] <= edge; };
        for (std::size_t i = 0; i < in.n; ++i) {
            const P& a = in.v[i];
            const P& b = in.v[(i + 1) % in.n];
            const bool ia = inside(a), ib = inside(b);
            if (ia && out.n < out.v.size()) out.v[out.n++] = a;
            if (ia != ib && out.n < out.v.size()) {
                const double t = (edge - a[0]) / (b[0] - a[0]);
                out.v[out.n++] = {edge, a[1] + (b[1] - a[1]) * t};
            }
        }
        return out;
    };
    const double c = static_cast<double>(column);
    poly = clip(clip(poly, c, true), c + 1, false);
    if (poly.n < 3) return 0;
    double total = 0;
    for (std::size_t k = 1; k + 1 < poly.n; ++k) {
        const P& p0 = poly.v[0];
        const P& p1 = poly.v[k];
        const P& p2 = poly.v[k + 1];
        const double area = std::fabs((p1[0] - p0[0]) * (p2[1] - p0[1]) - (p2[0] - p0[0]) * (p1[1] - p0[1])) * 0.5;
        const double weight = area / 3;
        double sum = 0;
        const double ws[3][3] = {{2.0 / 3, 1.0 / 6, 1.0 / 6}, {1.0 / 6, 2.0 / 3, 1.0 / 6}, {1.0 / 6, 1.0 / 6, 2.0 / 3}};
        for (const auto& w : ws) {
            sum += luminance_at(mask, w[0] * p0[0] + w[1] * p1[0] + w[2] * p2[0],
                                w[0] * p0[1] + w[1] * p1[1] + w[2] * p2[1]);
        }
        total += weight * sum;
    }
    return total;
}

std::expected<std::array<double, 2>, std::string> map_mask_point(const ShapeMaskPlacement& mask,
                                                                 float x, float y) {
    const raster::Point p = mask.forward.map({x, y});
    if (!finite_point(p)) return std::unexpected(text("Native vector path has nonfinite geometry"));
    return std::array<double, 2>{p.x, p.y};
}

std::expected<void, std::string> flatten_cubic(const std::array<double, 8>& p, int depth,
                                               EdgeList& edges, const Progress& cancel) {
    ChargedList<CoverageEdge> list;
    if (auto ok = flatten_cubic_into(p, depth, list, cancel); !ok) return ok;
    edges.insert(edges.end(), list.items().begin(), list.items().end());
    return {};
}

std::expected<std::shared_ptr<const EdgeList>, std::string> flatten_path(
    const raster::Path& path, const raster::Transform& transform, const Progress& cancel) {
    ChargedList<CoverageEdge> list;
    if (auto ok = flatten_into(path, transform, list, cancel); !ok) return std::unexpected(ok.error());
    return std::make_shared<const EdgeList>(std::move(list.items()));
}

std::expected<void, std::string> rasterize(const raster::Path& path,
                                           const raster::Transform& transform,
                                           std::uint8_t fill_rule,
                                           std::span<const FrameClip> clips,
                                           const raster::Transform& clip_base,
                                           const ShapeMaskPlacement* mask, std::uint32_t width,
                                           std::uint32_t height, const Progress& cancel,
                                           const paint::PaintRowTarget& painter) {
    if (auto ok = check(cancel); !ok) return ok;
    const std::size_t levels = clips.size() + (mask ? 1 : 0) + 1;
    if (levels > kMaxLevels) {
        return std::unexpected(text("Native geometric clipping exceeds the validated frame depth"));
    }
    std::array<std::uint8_t, kMaxLevels> rules{};
    rules[0] = fill_rule;

    ChargedList<CoverageEdge> edges;
    if (auto ok = flatten_into(path, transform, edges, cancel); !ok) return ok;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (auto ok = check(cancel); !ok) return ok;
        if (!clips[i].fill_rule || !clips[i].outline) return std::unexpected(text("Missing native frame clip"));
        rules[i + 1] = *clips[i].fill_rule;
        ChargedList<CoverageEdge> clip_edges;
        if (auto ok = flatten_into(*clips[i].outline, clip_base * clips[i].transform, clip_edges, cancel); !ok) return ok;
        for (CoverageEdge e : clip_edges.items()) {
            e.level = i + 1;
            if (auto ok = edges.push(e); !ok) return ok;
        }
    }
    if (mask) {
        const std::uint64_t level = clips.size() + 1;
        rules[level] = kNonZero;
        const float mw = static_cast<float>(mask->image->w), mh = static_cast<float>(mask->image->h);
        auto add = [&](float ax, float ay, float bx, float by, std::uint64_t lvl) -> std::expected<void, std::string> {
            auto a = map_mask_point(*mask, ax, ay);
            if (!a) return std::unexpected(a.error());
            auto b = map_mask_point(*mask, bx, by);
            if (!b) return std::unexpected(b.error());
            return edges.push({(*a)[0], (*a)[1], (*b)[0], (*b)[1], lvl});
        };
        const float corners[5][2] = {{0, 0}, {mw, 0}, {mw, mh}, {0, mh}, {0, 0}};
        for (int k = 0; k < 4; ++k) {
            if (auto ok = add(corners[k][0], corners[k][1], corners[k + 1][0], corners[k + 1][1], level); !ok) return ok;
        }
        for (std::uint32_t i = 0; i < mask->image->w; ++i) {
            if (auto ok = check(cancel); !ok) return ok;
            const float x = static_cast<float>(i) + 0.5f;
            if (auto ok = add(x, 0, x, mh, kBoundaryOnly); !ok) return ok;
        }
        for (std::uint32_t j = 0; j < mask->image->h; ++j) {
            if (auto ok = check(cancel); !ok) return ok;
            const float y = static_cast<float>(j) + 0.5f;
            if (auto ok = add(0, y, mw, y, kBoundaryOnly); !ok) return ok;
        }
    }
    const std::vector<CoverageEdge>& list = edges.items();
    if (list.empty()) return {};

    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const CoverageEdge& e : list) {
        for (double y : {e.y0, e.y1}) {
            if (y < lo) lo = y;
            if (y > hi) hi = y;
        }
    }
    const double h = static_cast<double>(height);
    const std::int64_t first = static_cast<std::int64_t>(std::clamp(std::floor(lo), 0.0, h));
    const std::int64_t end = static_cast<std::int64_t>(std::clamp(std::ceil(hi), 0.0, h));

    ChargedList<double> acc;
    if (auto ok = acc.assign_zeroed(width); !ok) return ok;
    ChargedList<const CoverageEdge*> active;
    if (auto ok = active.reserve(std::max<std::size_t>(list.size(), 1)); !ok) return ok;
    ChargedList<double> bounds;
    std::array<std::int64_t, kMaxLevels> winding{};

    auto inside = [&] {
        for (std::size_t l = 0; l < levels; ++l) {
            const bool in = rules[l] == kEvenOdd ? (winding[l] & 1) != 0 : winding[l] != 0;
            if (!in) return false;
        }
        return true;
    };
    auto& row_acc = acc.items();
    for (std::int64_t r = first; r < end; ++r) {
        if (auto ok = check(cancel); !ok) return ok;
        std::fill(row_acc.begin(), row_acc.end(), 0.0);
        const double top = static_cast<double>(r), bottom = top + 1;
        auto& b = bounds.items();
        b.clear();
        if (auto ok = bounds.push(top); !ok) return ok;
        if (auto ok = bounds.push(bottom); !ok) return ok;
        auto& act = active.items();
        act.clear();
        for (const CoverageEdge& e : list) {
            if (auto ok = check(cancel); !ok) return ok;
            if (top < e.y0 && e.y0 < bottom) {
                if (auto ok = bounds.push(e.y0); !ok) return ok;
            }
            if (top < e.y1 && e.y1 < bottom) {
                if (auto ok = bounds.push(e.y1); !ok) return ok;
            }
            if (std::max(e.y0, e.y1) > top && e.y0 != e.y1 && std::min(e.y0, e.y1) < bottom) act.push_back(&e);
        }
        for (std::size_t i = 0; i < act.size(); ++i) {
            if (auto ok = check(cancel); !ok) return ok;
            const CoverageEdge& ei = *act[i];
            const double si = (ei.x1 - ei.x0) / (ei.y1 - ei.y0);
            const double xi = x_at(ei, top);
            for (std::size_t j = i + 1; j < act.size(); ++j) {
                const CoverageEdge& ej = *act[j];
                const double sj = (ej.x1 - ej.x0) / (ej.y1 - ej.y0);
                if (si == sj) continue;
                const double y = top + (x_at(ej, top) - xi) / (si - sj);
                const double lo_y = std::max(std::min(ei.y0, ei.y1), std::min(ej.y0, ej.y1));
                const double hi_y = std::min(std::max(ei.y0, ei.y1), std::max(ej.y0, ej.y1));
                if (top < y && y < bottom && lo_y < y && y < hi_y) {
                    if (auto ok = bounds.push(y); !ok) return ok;
                }
            }
        }
        sort_small(b, total_less);
        for (std::size_t k = 0; k + 1 < b.size(); ++k) {
            if (auto ok = check(cancel); !ok) return ok;
            const double a = b[k], bb = b[k + 1];
            if (!(a < bb)) continue;
            const double mid = (a + bb) * 0.5, bh = bb - a;
            sort_small(act, [mid](const CoverageEdge* p, const CoverageEdge* q) {
                return total_less(x_at(*p, mid), x_at(*q, mid));
            });
            winding.fill(0);
            const CoverageEdge* left = nullptr;
            for (const CoverageEdge* e : act) {
                if (!(std::min(e->y0, e->y1) <= mid && mid < std::max(e->y0, e->y1))) continue;
                const bool before = inside();
                if (e->level != kBoundaryOnly) winding[e->level] += e->y1 > e->y0 ? 1 : -1;
                const bool after = inside();
                if (!before && after) {
                    left = e;
                } else if (before && (mask != nullptr || !after)) {
                    if (left == nullptr) return std::unexpected(text("Native coverage winding is inconsistent"));
                    const double xla = x_at(*left, a), xlb = x_at(*left, bb);
                    const double xra = x_at(*e, a), xrb = x_at(*e, bb);
                    const double w = static_cast<double>(width);
                    const std::int64_t c0 = static_cast<std::int64_t>(std::clamp(std::floor(std::min(xla, xlb)), 0.0, w));
                    const std::int64_t c1 = static_cast<std::int64_t>(std::clamp(std::ceil(std::max(xra, xrb)) - 1, 0.0, w));
                    for (std::int64_t c = c0; c <= c1 && c < static_cast<std::int64_t>(width); ++c) {
                        if (c % 4096 == 0) {
                            if (auto ok = check(cancel); !ok) return ok;
                        }
                        const double cd = static_cast<double>(c);
                        row_acc[static_cast<std::size_t>(c)] +=
                            mask ? mask_cell_integral(*left, *e, *mask, a, bb, c)
                                 : edge_cell_area(xra - cd, xrb - cd, bh) - edge_cell_area(xla - cd, xlb - cd, bh);
                    }
                    left = (mask != nullptr && after) ? e : nullptr;
                }
            }
        }
        if (auto ok = paint::paint_row(painter, static_cast<std::uint32_t>(r), row_acc, width); !ok) return ok;
    }
    return check(cancel);
}

}  // namespace tsr::composite::coverage
