#pragma once
// rsvg-convert as an independent oracle for rendered SVG, and pixel comparisons.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raster/pixmap.h"
#include "support/temp_dir.h"
#include "svg/render.h"

extern char** environ;

namespace tsr::svg::test {

// Run with an argv array; none when it is not installed or fails.
inline std::optional<raster::Pixmap> oracle(std::string_view svg) {
    if (::access("/usr/bin/rsvg-convert", X_OK) != 0) return std::nullopt;
    const test_support::TempDir dir("tsr-svg-test");
    const std::string in = (dir / "in.svg").string(), out = (dir / "out.png").string();
    test_support::write_file(in, svg);
    std::vector<std::string> args{"rsvg-convert", "-f", "png", "-o", out, in};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/rsvg-convert", nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    const std::vector<std::uint8_t> bytes = test_support::read_bytes(out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return decode_png_pixmap(bytes);
}

// Share of pixels whose channels differ by more than `tol`.
inline double mismatch(const raster::Pixmap& a, const raster::Pixmap& b, int tol) {
    std::size_t bad = 0;
    const auto da = a.data(), db = b.data();
    for (std::size_t i = 0; i < da.size(); i += 4)
        for (int k = 0; k < 4; ++k)
            if (std::abs(int(da[i + k]) - int(db[i + k])) > tol) {
                ++bad;
                break;
            }
    return double(bad) / double(da.size() / 4);
}

// Where two images differ most, for failure messages.
inline std::string worst_pixel(const raster::Pixmap& a, const raster::Pixmap& b) {
    int best = -1;
    std::uint32_t bx = 0, by = 0;
    for (std::uint32_t y = 0; y < a.height(); ++y)
        for (std::uint32_t x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
            if (d > best) best = d, bx = x, by = y;
        }
    const auto p = a.pixel(bx, by), q = b.pixel(bx, by);
    auto text = [](raster::Rgba8 c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
    };
    return "worst at " + std::to_string(bx) + "," + std::to_string(by) + ": " + text(p) + " vs " + text(q);
}

}  // namespace tsr::svg::test
