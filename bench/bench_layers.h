#pragma once
// The 20-layer 4000 x 3000 stack the compositing benchmarks share, the pixel-rate counter and a
// reporter that keeps the rates so ratios can be printed after the table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "parallel/pool.h"

namespace bench {

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;
constexpr int kLayers = 20;

// Layer `l` of the stack, with transparent, opaque and partly transparent areas; straight RGBA,
// or premultiplied with the colour scaled by alpha.
inline void fill_layer(std::span<std::uint8_t> bytes, int l, bool premultiplied) {
    tsr::parallel::for_range(kHeight, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            for (std::size_t x = 0; x < kWidth; ++x) {
                const auto h = static_cast<std::uint32_t>((x * 7 + y * 13 + l * 101) % 640);
                const std::uint8_t a = h < 128 ? 0 : h > 448 ? 255 : static_cast<std::uint8_t>(h - 192);
                const unsigned full = premultiplied ? a : 255u;
                std::uint8_t* px = bytes.data() + (y * kWidth + x) * 4;
                px[0] = static_cast<std::uint8_t>(full * ((x + l) % 7) / 6);
                px[1] = static_cast<std::uint8_t>(full * ((y + l) % 5) / 4);
                px[2] = static_cast<std::uint8_t>(premultiplied ? a / 2 : 128);
                px[3] = a;
            }
        }
    });
}

inline void set_pixel_rate(benchmark::State& state) {
    state.counters["pixels_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kLayers * kWidth * kHeight, benchmark::Counter::kIsRate);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("pixels_per_second");
            if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace bench
