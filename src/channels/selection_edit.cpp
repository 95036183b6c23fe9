#include "channels/selection_edit.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "raster/mask.h"
#include "resources/leased_output.h"

namespace tsr::pixel_edit {

namespace {

constexpr std::size_t kMinNodes = 3;
constexpr std::size_t kMaxNodes = 4096;
constexpr std::uint32_t kWarpLines = 16;

std::optional<SelectionCoverage> coverage_of_path(const std::vector<Anchor>& nodes, const PixelGrid& grid) {
    auto mask = rasterize_closed_path(nodes, grid.width, grid.height);
    if (!mask) return std::nullopt;
    auto values = BudgetedBuffer::from_u8_samples(*mask);
    if (!values) return std::nullopt;
    return selection_coverage::share(std::move(*values).into_shared());
}

// Row or column range [lo, hi) of the box, clipped to 0..limit; negative or NaN counts as 0.
std::pair<std::uint32_t, std::uint32_t> span_of(float lo, float hi, std::uint32_t limit) {
    auto clamp_to = [&](double v) -> std::uint32_t {
        if (!(v > 0)) return 0;
        return v >= limit ? limit : static_cast<std::uint32_t>(v);
    };
    return {clamp_to(std::floor(double{lo})), clamp_to(std::ceil(double{hi}))};
}

std::optional<SelectionCoverage> warp_coverage(const Envelope& envelope, const SelectionEditRequest& request) {
    const auto mapping = deform::solve_mapping(envelope);
    if (!mapping) return std::nullopt;
    const auto lines = deform::grid_lines(*mapping, kWarpLines, kWarpLines);
    std::array<float, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    bool any = false;
    for (const auto& line : lines) {
        for (const Pt p : line) {
            box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
            any = true;
        }
    }
    if (!any) return std::nullopt;
    const auto initial = std::span<const float>(request.initial_coverage.get());
    auto out = resources::LeasedBuffer<float>::zeroed_samples(initial.size());
    if (!out) return std::nullopt;
    auto px = out->samples_mut();
    const std::uint32_t w = request.grid.width, h = request.grid.height;
    const auto [y0, y1] = span_of(box[1], box[3], h);
    const auto [x0, x1] = span_of(box[0], box[2], w);
    const auto& b = mapping->bounds;
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            const std::size_t k = std::size_t{y} * w + x;
            if (k >= px.size()) continue;
            const Pt centre{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
            const auto s = deform::unmap_point(*mapping, centre, box);
            if (!s || !(s->x >= b[0] && s->x <= b[2] && s->y >= b[1] && s->y <= b[3])) continue;
            px[k] = selection_coverage::sample_bilinear(initial, w, h, s->x, s->y);
        }
    }
    return selection_coverage::share(std::move(*out));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> rasterize_closed_path(const std::vector<Anchor>& nodes, std::uint32_t width,
                                                               std::uint32_t height) {
    if (nodes.size() < kMinNodes || nodes.size() > kMaxNodes || width == 0 || height == 0) return std::nullopt;
    raster::PathBuilder builder;
    builder.move_to(nodes[0].pt.x, nodes[0].pt.y);
    const std::size_t n = nodes.size();
    for (std::size_t i = 1; i <= n; ++i) {
        const Anchor& a = nodes[i - 1];
        const Anchor& b = nodes[i % n];
        builder.cubic_to(a.pt.x + a.h_out.x, a.pt.y + a.h_out.y, b.pt.x + b.h_in.x, b.pt.y + b.h_in.y, b.pt.x, b.pt.y);
    }
    builder.close();
    auto path = std::move(builder).finish();
    if (!path) return std::nullopt;
    auto mask = raster::Mask::create(width, height);
    if (!mask) return std::nullopt;
    mask->fill_path(*path, raster::FillRule::EvenOdd, true, raster::Transform::identity());
    const auto data = mask->data();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

std::optional<SelectionCoverage> rebuild_selection_coverage(const SelectionEditRequest& request) {
    if (const auto* path = std::get_if<SelectionShape::Path>(&request.shape.v)) {
        if (!path->closed) return std::nullopt;
        return coverage_of_path(path->nodes, request.grid);
    }
    const Envelope& envelope = std::get<Envelope>(request.shape.v);
    if (request.saved_path) {
        // A selection made from a path keeps smooth edges: the path itself is carried.
        const auto mapped = deform::map_path(*request.saved_path, envelope);
        if (!mapped) return std::nullopt;
        return coverage_of_path(*mapped, request.grid);
    }
    return warp_coverage(envelope, request);
}

void run_selection_edit_job(SelectionEditRequest request) {
    std::optional<SelectionCoverage> result;
    try {
        result = rebuild_selection_coverage(request);
    } catch (const std::exception&) {
        // One failed preview ends only this worker; the session reports an invalid shape.
        result.reset();
    }
    if (request.result_slot) {
        std::lock_guard lock(request.result_slot->mutex);
        request.result_slot->result = std::move(result);
    }
    if (request.repaint) request.repaint();
}

}  // namespace tsr::pixel_edit
