#include "upscale/upscale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "ml/runtime.h"
#include "resources/progress_sink.h"
#include "upscale/models.h"
#include "upscale/size.h"

namespace tsr::upscale {
namespace {

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

std::uint8_t to_byte(float v) {
    // Round half away from zero, then keep within a byte.
    const float r = std::round(v);
    return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// One tile's source rectangle with its context, widened to even sides.
struct Span {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

Span padded(std::uint32_t origin, std::uint32_t tile, std::uint32_t overlap, std::uint32_t extent) {
    const std::uint32_t start = (origin > overlap ? origin - overlap : 0) & ~1u;
    const std::uint64_t core_end = std::min<std::uint64_t>(extent, std::uint64_t{origin} + tile);
    const std::uint64_t end = std::min<std::uint64_t>(extent, core_end + overlap);
    const std::uint64_t even_end = (end + 1) & ~std::uint64_t{1};
    return {start, static_cast<std::uint32_t>(even_end - start)};
}

}  // namespace

std::vector<CubicTap> cubic_weights(std::uint64_t length, double center, double ratio) {
    const double x = std::max(ratio, 1.0);
    const auto to_i64 = [](double v) -> std::int64_t {
        if (std::isnan(v)) return 0;
        if (v <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
            return std::numeric_limits<std::int64_t>::min();
        if (v >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(v);
    };
    const std::int64_t lo = to_i64(std::floor(center - 2 * x));
    const std::int64_t hi = to_i64(std::ceil(center + 2 * x));
    std::vector<CubicTap> taps;
    if (length == 0 || hi < lo) return taps;
    const auto last = static_cast<std::int64_t>(std::min<std::uint64_t>(length - 1, std::numeric_limits<std::int64_t>::max()));
    float sum = 0;
    for (std::int64_t i = lo; i <= hi; ++i) {
        const double t = std::abs((center - static_cast<double>(i)) / x);
        double w = 0;
        if (t < 1) {
            w = (1.5 * t - 2.5) * t * t + 1;
        } else if (t < 2) {
            w = ((-0.5 * t + 2.5) * t - 4) * t + 2;
        }
        const auto weight = static_cast<float>(w);
        if (weight == 0.0f) continue;
        taps.push_back({static_cast<std::uint64_t>(std::clamp<std::int64_t>(i, 0, last)), weight});
        sum += weight;
        if (i == std::numeric_limits<std::int64_t>::max()) break;
    }
    for (CubicTap& tap : taps) tap.weight /= sum;
    return taps;
}

std::uint32_t clamp_tile(std::uint32_t tile) { return std::clamp<std::uint32_t>(tile, 64, 512); }

std::vector<Size> plan_passes(Size source, Size target, UpscaleModel model) {
    std::vector<Size> passes;
    if (source == target) return passes;
    const std::uint64_t k = model_info(model).scale;
    std::uint64_t d = source.width, e = source.height;
    for (;;) {
        const std::uint64_t dk = d * k, ek = e * k;
        d = std::min<std::uint64_t>(target.width, dk);
        e = std::min<std::uint64_t>(target.height, ek);
        passes.push_back({static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(e)});
        if (!(dk < target.width || ek < target.height)) break;
    }
    return passes;
}

std::uint64_t count_tiles(Size source, std::span<const Size> passes, std::uint32_t tile) {
    const std::uint64_t t = clamp_tile(tile);
    std::uint64_t total = 0;
    Size input = source;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        total += ceil_div(input.width, t) * ceil_div(input.height, t);
        input = passes[i];
    }
    return total;
}

std::expected<Image, std::string> upscale_pass(const ImageView& input, std::uint32_t out_width,
                                               std::uint32_t out_height, std::uint32_t tile, UpscaleModel model,
                                               ml::runtime::Session& session, std::uint64_t& done, std::uint64_t total,
                                               const std::string& label, ProgressSink& progress) {
    const std::uint32_t T = clamp_tile(tile);
    const ModelInfo& info = model_info(model);
    const std::uint32_t P = info.overlap;
    const std::uint64_t m = info.scale;
    const std::uint32_t W = input.width, H = input.height;
    if (W == 0 || H == 0 || out_width == 0 || out_height == 0) return fail("Upscaling needs a nonempty image");
    if (input.rgba.size() / 4 < std::uint64_t{W} * H) return fail("Upscaling input holds fewer pixels than its size");

    Image output{out_width, out_height, {}};
    try {
        output.rgba.assign(std::size_t{out_width} * out_height * 4, 0);
    } catch (const std::bad_alloc&) {
        return fail(kNoMemory);
    } catch (const std::length_error&) {
        return fail(kNoMemory);
    }
    const std::uint8_t* src = input.rgba.data();
    bool opaque = true;
    for (std::size_t i = 0, n = std::size_t{W} * H; i < n && opaque; ++i) opaque = src[i * 4 + 3] == 255;
    progress.report_status(label, done, total);

    const double rx = static_cast<double>(W) * static_cast<double>(m) / out_width;
    const double ry = static_cast<double>(H) * static_cast<double>(m) / out_height;
    for (std::uint32_t y0 = 0; y0 < H; y0 += T) {
        for (std::uint32_t x0 = 0; x0 < W; x0 += T) {
            if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
            const Span xs = padded(x0, T, P, W);
            const Span ys = padded(y0, T, P, H);
            const std::size_t w = xs.length, h = ys.length;
            std::vector<float> tensor(3 * w * h);
            for (std::size_t r = 0; r < h; ++r) {
                const std::size_t sy = std::min<std::size_t>(ys.start + r, H - 1);
                for (std::size_t c = 0; c < w; ++c) {
                    const std::size_t sx = std::min<std::size_t>(xs.start + c, W - 1);
                    const std::uint8_t* px = src + (sy * W + sx) * 4;
                    for (std::size_t p = 0; p < 3; ++p) tensor[(p * h + r) * w + c] = static_cast<float>(px[p]) / 255.0f;
                }
            }
            const std::int64_t mh = static_cast<std::int64_t>(h * m), mw = static_cast<std::int64_t>(w * m);
            auto values = ml::run_model(session, std::move(tensor), {1, 3, static_cast<std::int64_t>(h),
                                                                     static_cast<std::int64_t>(w)},
                                        {1, 3, mh, mw}, progress);
            if (!values) return fail(std::move(values.error()));
            const std::size_t plane = static_cast<std::size_t>(mh) * static_cast<std::size_t>(mw);
            if (values->size() != 3 * plane) return fail(kInvalidOutputShape);

            // The core this tile writes; the cores of all tiles partition the output.
            const std::uint64_t cx0 = ceil_div(std::uint64_t{x0} * out_width, W);
            const std::uint64_t cx1 = ceil_div(std::min<std::uint64_t>(W, std::uint64_t{x0} + T) * out_width, W);
            const std::uint64_t cy0 = ceil_div(std::uint64_t{y0} * out_height, H);
            const std::uint64_t cy1 = ceil_div(std::min<std::uint64_t>(H, std::uint64_t{y0} + T) * out_height, H);
            std::vector<std::vector<CubicTap>> column_taps, alpha_column_taps;
            column_taps.reserve(cx1 - cx0);
            for (std::uint64_t X = cx0; X < cx1; ++X) {
                const double center = (static_cast<double>(X) + 0.5) * rx - 0.5 - static_cast<double>(xs.start * m);
                column_taps.push_back(cubic_weights(static_cast<std::uint64_t>(mw), center, rx));
                if (!opaque) {
                    const double a = (static_cast<double>(X) + 0.5) * W / out_width - 0.5;
                    alpha_column_taps.push_back(cubic_weights(W, a, 1.0));
                }
            }
            const float* planes[3] = {values->data(), values->data() + plane, values->data() + 2 * plane};
            for (std::uint64_t Y = cy0; Y < cy1; ++Y) {
                if (Y % 32 == 0) {
                    if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
                }
                const double center = (static_cast<double>(Y) + 0.5) * ry - 0.5 - static_cast<double>(ys.start * m);
                const std::vector<CubicTap> row_taps = cubic_weights(static_cast<std::uint64_t>(mh), center, ry);
                std::vector<CubicTap> alpha_row_taps;
                if (!opaque) alpha_row_taps = cubic_weights(H, (static_cast<double>(Y) + 0.5) * H / out_height - 0.5, 1.0);
                std::uint8_t* row = output.rgba.data() + Y * out_width * 4;
                for (std::uint64_t X = cx0; X < cx1; ++X) {
                    const auto& cols = column_taps[X - cx0];
                    std::uint8_t* px = row + X * 4;
                    for (int p = 0; p < 3; ++p) {
                        float sum = 0;
                        for (const CubicTap& rt : row_taps) {
                            const float* line = planes[p] + rt.index * static_cast<std::uint64_t>(mw);
                            for (const CubicTap& ct : cols) sum += line[ct.index] * rt.weight * ct.weight;
                        }
                        px[p] = to_byte(std::clamp(sum, 0.0f, 1.0f) * 255.0f);
                    }
                    if (opaque) {
                        px[3] = 255;
                    } else {
                        float sum = 0;
                        for (const CubicTap& rt : alpha_row_taps) {
                            for (const CubicTap& ct : alpha_column_taps[X - cx0]) {
                                sum += static_cast<float>(src[(rt.index * W + ct.index) * 4 + 3]) * rt.weight * ct.weight;
                            }
                        }
                        px[3] = to_byte(sum);
                    }
                }
            }
            ++done;
            progress.report_status(label, done, total);
        }
    }
    return output;
}

std::expected<ml::runtime::Session, std::string> build_session(std::span<const std::uint8_t> model_bytes) {
    auto builder = ml::runtime::SessionBuilder::create();
    if (!builder) return fail(std::move(builder.error()));
    if (auto ok = builder->set_intra_threads(ml::runtime::intra_threads()); !ok) return fail(std::move(ok.error()));
    if (auto ok = builder->disable_memory_pattern(); !ok) return fail(std::move(ok.error()));
    ml::runtime::with_cpu_provider(*builder);
    return builder->commit_from_memory(model_bytes);
}

std::expected<Image, std::string> upscale_image(const ImageView& image, const UpscaleOptions& options,
                                                ProgressSink& progress) {
    if (static_cast<std::size_t>(options.model) >= kModelCount) return fail("Unknown upscaling model");
    auto target = output_size(image.width, image.height, options.scale);
    if (!target) return fail(std::move(target.error()));
    const Size source{image.width, image.height};
    const std::vector<Size> passes = plan_passes(source, {target->first, target->second}, options.model);
    if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
    if (passes.empty()) {
        if (image.rgba.size() / 4 < std::uint64_t{image.width} * image.height) {
            return fail("Upscaling input holds fewer pixels than its size");
        }
        const std::size_t n = std::size_t{image.width} * image.height * 4;
        return Image{image.width, image.height, std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.begin() + n)};
    }
    progress.report_status("Loading Real-ESRGAN", 0, 1);
    if (auto ok = ml::runtime::ensure_runtime(); !ok) return fail(std::move(ok.error()));
    auto bytes = job_model_bytes(options.model, progress);
    if (!bytes) return fail(std::move(bytes.error()));
    auto session = build_session(*bytes);
    if (!session) return fail(std::move(session.error()));
    bytes->clear();
    bytes->shrink_to_fit();

    const std::uint32_t tile = clamp_tile(options.tile);
    const std::uint64_t total = count_tiles(source, passes, tile);
    std::uint64_t done = 0;
    Image current;
    for (std::size_t j = 0; j < passes.size(); ++j) {
        const std::string label = "Upscaling · pass " + std::to_string(j + 1) + " / " + std::to_string(passes.size()) +
                                  " · tiles";
        const ImageView view = j == 0 ? image : ImageView{current.width, current.height, current.rgba};
        auto next = upscale_pass(view, passes[j].width, passes[j].height, options.tile, options.model, *session, done,
                                 total, label, progress);
        if (!next) return fail(std::move(next.error()));
        current = std::move(*next);
    }
    if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
    return current;
}

std::expected<Image, std::string> upscale_rgba8(const ImageView& image, double factor, UpscaleModel model,
                                                ProgressSink& progress) {
    return upscale_image(image, UpscaleOptions{factor, upscale::Settings{}.tile, model}, progress);
}

std::expected<SelectionCoverage, std::string> resize_coverage_mask(Size source, Size output,
                                                                   std::span<const float> mask) {
    const PixelGrid from{{1, 0, 0, 1, 0, 0}, source.width, source.height};
    const float sx = static_cast<float>(source.width) / static_cast<float>(output.width);
    const float sy = static_cast<float>(source.height) / static_cast<float>(output.height);
    const PixelGrid to{{sx, 0, 0, sy, 0, 0}, output.width, output.height};
    return selection_coverage::from_values(mask, from, to);
}

}  // namespace tsr::upscale
