#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "svg/oracle.h"
#include "svg/render.h"

namespace tsr::svg {
namespace {

using test::mismatch;
using test::oracle;
using test::worst_pixel;

raster::Pixmap render(std::string_view svg, std::uint32_t w = 64, std::uint32_t h = 48) {
    auto tree = parse_tree(svg, parse_options());
    EXPECT_TRUE(tree) << (tree ? "" : tree.error());
    auto pm = raster::Pixmap::create(w, h);
    if (tree) render_tree(**tree, {}, *pm);
    return std::move(*pm);
}

// A 64 × 48 document whose rectangle (12…32 × 10…24) and circle carry the filter `f`.
std::string document(std::string_view filter_attributes, std::string_view primitives) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"><defs><filter id=\"f\" "
           "color-interpolation-filters=\"sRGB\" " +
           std::string(filter_attributes) + ">" + std::string(primitives) +
           "</filter></defs><g filter=\"url(#f)\"><rect x=\"12\" y=\"10\" width=\"20\" height=\"14\" fill=\"#E04020\"/>"
           "<circle cx=\"38\" cy=\"28\" r=\"8\" fill=\"#2060C0\"/></g></svg>";
}

constexpr std::string_view kUserRegion = "filterUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"64\" height=\"48\"";

struct OracleCase {
    const char* name;
    std::string svg;
};

void expect_matches_oracle(const OracleCase& c) {
    SCOPED_TRACE(c.name);
    const auto pm = render(c.svg);
    auto ref = oracle(c.svg);
    if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
    EXPECT_LT(mismatch(pm, *ref, 6), 0.02) << worst_pixel(pm, *ref);
}

// Pixels with any alpha, as (x0, y0, x1, y1) exclusive; all -1 when none.
std::array<int, 4> painted_box(const raster::Pixmap& pm) {
    std::array<int, 4> b{-1, -1, -1, -1};
    for (std::uint32_t y = 0; y < pm.height(); ++y)
        for (std::uint32_t x = 0; x < pm.width(); ++x)
            if (pm.pixel(x, y).a != 0) {
                if (b[0] < 0) b = {int(x), int(y), int(x) + 1, int(y) + 1};
                b = {std::min(b[0], int(x)), std::min(b[1], int(y)), std::max(b[2], int(x) + 1), std::max(b[3], int(y) + 1)};
            }
    return b;
}

TEST(SvgFilterSubregions, MatchIndependentRenderer) {
    const OracleCase cases[] = {
        {"flood with every side given",
         document(kUserRegion, "<feFlood flood-color=\"#30A050\" x=\"8\" y=\"6\" width=\"20\" height=\"12\"/>")},
        {"flood with x and width only, percentages of the viewport",
         document(kUserRegion, "<feFlood flood-color=\"#30A050\" x=\"25%\" width=\"50%\"/>")},
        {"offset cut to its subregion",
         document(kUserRegion, "<feOffset dx=\"6\" dy=\"4\" x=\"14\" y=\"12\" width=\"30\" height=\"20\"/>")},
        {"transfer of a named result keeps that result's subregion",
         document(kUserRegion, "<feFlood flood-color=\"#204080\" flood-opacity=\"0.5\" x=\"20\" y=\"14\" width=\"24\" "
                               "height=\"20\" result=\"a\"/><feComponentTransfer in=\"a\"><feFuncA type=\"linear\" "
                               "slope=\"1\" intercept=\"0.3\"/></feComponentTransfer>")},
        {"merge over the union of two subregions",
         document(kUserRegion, "<feFlood flood-color=\"#204080\" x=\"4\" y=\"4\" width=\"20\" height=\"16\" result=\"a\"/>"
                               "<feFlood flood-color=\"#C08020\" x=\"30\" y=\"20\" width=\"24\" height=\"20\" result=\"b\"/>"
                               "<feMerge><feMergeNode in=\"a\"/><feMergeNode in=\"b\"/></feMerge><feComponentTransfer>"
                               "<feFuncA type=\"linear\" slope=\"0.5\" intercept=\"0.3\"/></feComponentTransfer>")},
        {"subregion larger than the filter region",
         document("filterUnits=\"userSpaceOnUse\" x=\"10\" y=\"8\" width=\"40\" height=\"30\"",
                  "<feFlood flood-color=\"#30A050\" x=\"0\" y=\"0\" width=\"64\" height=\"48\" result=\"f\"/>"
                  "<feComposite in=\"SourceGraphic\" in2=\"f\" operator=\"over\"/>")},
    };
    for (const OracleCase& c : cases) expect_matches_oracle(c);
}

TEST(SvgFilterSubregions, DefaultsAndClipping) {
    // A flood with only x and width takes y and height from the filter region.
    const auto flood = render(document("filterUnits=\"userSpaceOnUse\" x=\"4\" y=\"6\" width=\"50\" height=\"30\"",
                                       "<feFlood flood-color=\"#30A050\" x=\"10\" width=\"20\"/>"));
    EXPECT_EQ(painted_box(flood), (std::array<int, 4>{10, 6, 30, 36}));
    // A blur reading a named result stays inside that result's subregion; one reading the source
    // spreads over the filter region.
    const auto kept = render(document(kUserRegion, "<feFlood flood-color=\"#204080\" x=\"20\" y=\"14\" width=\"24\" "
                                                   "height=\"20\" result=\"a\"/><feGaussianBlur in=\"a\" stdDeviation=\"3\"/>"));
    EXPECT_EQ(painted_box(kept), (std::array<int, 4>{20, 14, 44, 34}));
    EXPECT_LT(kept.pixel(20, 24).a, kept.pixel(32, 24).a);  // faded at the edge
    const auto spread = render(document(kUserRegion, "<feGaussianBlur stdDeviation=\"3\"/>"));
    EXPECT_GT(spread.pixel(8, 16).a, 0);
    // A zero width disables the primitive: its result is transparent.
    const auto none = render(document(kUserRegion, "<feFlood flood-color=\"#30A050\" width=\"0\"/>"));
    EXPECT_EQ(painted_box(none), (std::array<int, 4>{-1, -1, -1, -1}));
    // Subregions never reach past the filter region.
    const auto clipped = render(document("filterUnits=\"userSpaceOnUse\" x=\"10\" y=\"8\" width=\"40\" height=\"30\"",
                                         "<feFlood flood-color=\"#30A050\" x=\"0\" y=\"0\" width=\"64\" height=\"48\"/>"));
    EXPECT_EQ(painted_box(clipped), (std::array<int, 4>{10, 8, 50, 38}));
}

TEST(SvgFilterRegion, UserSpacePercentagesAndDefaults) {
    // Percentages of the 64 × 48 viewport: 16…48 × 12…36; flood fills exactly the region.
    const std::string percent = document("filterUnits=\"userSpaceOnUse\" x=\"25%\" y=\"25%\" width=\"50%\" height=\"50%\"",
                                         "<feFlood flood-color=\"#30A050\"/>");
    EXPECT_EQ(painted_box(render(percent)), (std::array<int, 4>{16, 12, 48, 36}));
    expect_matches_oracle({"percentages of the viewport", percent});
    // Without x, y, width and height the region is 10 % around the viewport, here moved by the
    // group's translation: from (20 − 6.4, 10 − 4.8).
    const std::string moved =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"><defs><filter id=\"f\" "
        "filterUnits=\"userSpaceOnUse\"><feFlood flood-color=\"#30A050\"/></filter></defs><g transform=\"translate(20 10)\">"
        "<rect width=\"4\" height=\"4\" filter=\"url(#f)\"/></g></svg>";
    EXPECT_EQ(painted_box(render(moved)), (std::array<int, 4>{13, 5, 64, 48}));
    expect_matches_oracle({"default user-space region", moved});
}

TEST(SvgFilterPrimitiveUnits, ObjectBoundingBoxMatchesIndependentRenderer) {
    // The group's box is 12…46 × 10…36 (34 × 26).
    const OracleCase cases[] = {
        {"offset in fractions of the box",
         document("primitiveUnits=\"objectBoundingBox\"", "<feOffset dx=\"0.25\" dy=\"0.1\"/>")},
        {"blur in fractions of the box",
         document("primitiveUnits=\"objectBoundingBox\"", "<feGaussianBlur stdDeviation=\"0.1\"/>")},
        {"flood over a fraction of the box",
         document("primitiveUnits=\"objectBoundingBox\"",
                  "<feFlood flood-color=\"#30A050\" x=\"0.5\" y=\"25%\" width=\"0.5\" height=\"0.5\"/>")},
    };
    for (const OracleCase& c : cases) expect_matches_oracle(c);
}

TEST(SvgFilterPrimitiveUnits, FractionsScaleByTheBox) {
    // dx 0.25 of a 34-wide box is 8.5 pixels; dy 0.5 of 26 is 13.
    const auto plain = render(document(kUserRegion, "<feOffset/>"));
    const auto boxed = render(document(std::string(kUserRegion) + " primitiveUnits=\"objectBoundingBox\"",
                                       "<feOffset dx=\"0.25\" dy=\"0.5\"/>"));
    const auto user = render(document(kUserRegion, "<feOffset dx=\"8.5\" dy=\"13\"/>"));
    EXPECT_EQ(mismatch(boxed, user, 0), 0.0);
    EXPECT_GT(mismatch(boxed, plain, 0), 0.05);
    // Radii and deviations alike: 0.1 of 34 × 26 is 3.4 × 2.6.
    const std::string boxed_units = std::string(kUserRegion) + " primitiveUnits=\"objectBoundingBox\"";
    EXPECT_EQ(mismatch(render(document(boxed_units, "<feMorphology operator=\"dilate\" radius=\"0.1\"/>")),
                       render(document(kUserRegion, "<feMorphology operator=\"dilate\" radius=\"3.4 2.6\"/>")), 0),
              0.0);
    EXPECT_EQ(mismatch(render(document(boxed_units, "<feGaussianBlur stdDeviation=\"0.1\"/>")),
                       render(document(kUserRegion, "<feGaussianBlur stdDeviation=\"3.4 2.6\"/>")), 1),
              0.0);
    // A flood from 0.5 to 1 of the box across, 0 to 0.5 down: 29…46 × 10…23.
    const auto flood = render(document("primitiveUnits=\"objectBoundingBox\"",
                                       "<feFlood flood-color=\"#30A050\" x=\"0.5\" y=\"0\" width=\"0.5\" height=\"0.5\"/>"));
    EXPECT_EQ(painted_box(flood), (std::array<int, 4>{29, 10, 46, 23}));
    // An element without an area has no box to measure fractions of: it is not drawn.
    const std::string line =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\"><defs><filter id=\"f\" filterUnits=\""
        "userSpaceOnUse\" x=\"0\" y=\"0\" width=\"32\" height=\"32\" primitiveUnits=\"objectBoundingBox\"><feOffset "
        "dx=\"0.1\"/></filter></defs><line x1=\"4\" y1=\"16\" x2=\"28\" y2=\"16\" stroke=\"#000\" stroke-width=\"4\" "
        "filter=\"url(#f)\"/></svg>";
    EXPECT_EQ(painted_box(render(line, 32, 32)), (std::array<int, 4>{-1, -1, -1, -1}));
}

std::string noise(std::string_view stitch, std::string_view frequency = "0.07 0.05") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"><defs><filter id=\"t\" "
           "filterUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"64\" height=\"48\" color-interpolation-filters=\"sRGB\">"
           "<feTurbulence type=\"fractalNoise\" baseFrequency=\"" +
           std::string(frequency) + "\" numOctaves=\"3\" seed=\"7\" stitchTiles=\"" + std::string(stitch) +
           "\" x=\"8\" y=\"6\" width=\"40\" height=\"30\"/></filter></defs><rect width=\"64\" height=\"48\" "
           "filter=\"url(#t)\"/></svg>";
}

// Mean channel difference between two columns (or rows) of the tile 8…48 × 6…36.
double seam(const raster::Pixmap& pm, bool across, int a, int b) {
    double sum = 0;
    int n = 0;
    for (int i = across ? 6 : 8; i < (across ? 36 : 48); ++i) {
        const auto p = across ? pm.pixel(a, i) : pm.pixel(i, a), q = across ? pm.pixel(b, i) : pm.pixel(i, b);
        sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a);
        n += 4;
    }
    return sum / n;
}

// Share of pixels in [x0, x1) × [y0, y1) whose channels differ by more than `tol`.
double mismatch_in(const raster::Pixmap& a, const raster::Pixmap& b, int tol, int x0, int y0, int x1, int y1) {
    int bad = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)}) > tol) ++bad;
        }
    return double(bad) / ((x1 - x0) * (y1 - y0));
}

TEST(SvgTurbulence, StitchedFrequenciesMatchIndependentRenderer) {
    // Frequencies 0.07 × 0.05 over a 40 × 30 tile move to 3/40 and 2/30. The oracle moves the
    // frequencies alike but never wraps its lattice, so it is compared where no octave reaches a
    // wrapped lattice point (x below 26.7, y below 15) and the wrap is checked by the seam test below.
    const std::string svg = noise("stitch");
    const auto pm = render(svg), loose = render(noise("noStitch"));
    auto ref = oracle(svg);
    if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
    EXPECT_LT(mismatch_in(pm, *ref, 6, 8, 6, 26, 15), 0.01);
    EXPECT_GT(mismatch_in(loose, *ref, 6, 8, 6, 26, 15), 0.5);  // the frequencies did move
    EXPECT_EQ(mismatch_in(pm, *ref, 0, 0, 0, 64, 6), 0.0);     // nothing above the tile
}

TEST(SvgTurbulence, StitchedTilesJoinAtTheirEdges) {
    // Stitched noise wraps around the tile, so its last column runs on into its first (and its last
    // row into its first) about as smoothly as neighbouring columns do; unstitched noise does not.
    const auto stitched = render(noise("stitch", "0.05")), loose = render(noise("noStitch", "0.05"));
    EXPECT_GT(mismatch(stitched, loose, 0), 0.2);
    const double neighbours = seam(stitched, true, 20, 21);
    EXPECT_LT(seam(stitched, true, 47, 8), 3 * neighbours + 1);
    EXPECT_LT(seam(stitched, false, 35, 6), 3 * seam(stitched, false, 20, 21) + 1);
    EXPECT_GT(seam(loose, true, 47, 8), 3 * seam(loose, true, 20, 21) + 1);
    // Nothing outside the tile.
    EXPECT_EQ(stitched.pixel(7, 20).a, 0);
    EXPECT_EQ(stitched.pixel(48, 20).a, 0);
    EXPECT_GT(stitched.pixel(47, 35).a, 0);
}

}  // namespace
}  // namespace tsr::svg
