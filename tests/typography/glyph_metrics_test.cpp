#include "typography/glyph_metrics.h"

#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "text/type_run.h"
#include "typography/font_fixture.h"
#include "typography/font_registry.h"
#include "typography/run_face.h"

using namespace tsr;
using metrics::GlyphOutline;
using metrics::silhouette_band_y;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

GlyphOutline rectangle(float left, float top, float right, float bottom) {
    return {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

std::vector<std::size_t> hit_bands(const metrics::GlyphSilhouette& s) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < s.size(); ++k)
        if (s[k].hit == 1) out.push_back(k);
    return out;
}

std::vector<std::size_t> range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> out;
    for (std::size_t k = from; k <= to; ++k) out.push_back(k);
    return out;
}

TypeRun run_in(const std::string& font, AxisSettings variations = {}) {
    TypeRun run;
    run.font = font;
    run.font_variations = std::move(variations);
    return run;
}

std::uint16_t glyph_of(char32_t c) {
    auto bytes = tsr::testing::test_font_bytes(kDejaVu, 0);
    auto face = text::FontFace::open(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
    return face ? static_cast<std::uint16_t>(FT_Get_Char_Index(face->ft_face(), c)) : 0;
}

bool have_dejavu() { return std::filesystem::is_regular_file(kDejaVu); }

}  // namespace

TEST(GlyphSilhouette, BandsOfARectangle) {
    const auto s = metrics::silhouette_of(rectangle(0.1f, -0.9f, 0.6f, 0.05f));
    EXPECT_EQ(hit_bands(s), range(1, 13));
    for (std::size_t k = 1; k <= 13; ++k) {
        EXPECT_FLOAT_EQ(s[k].left, 0.1f);
        EXPECT_FLOAT_EQ(s[k].right, 0.6f);
    }
    EXPECT_EQ(s[0], (metrics::SilhouetteBand{0, kInf, -kInf}));
    EXPECT_EQ(s[15], (metrics::SilhouetteBand{0, kInf, -kInf}));
}

TEST(GlyphSilhouette, EdgesAtABandHeight) {
    // The top edge lies on band 6 and counts; the bottom edge lies on band 12 and does not.
    EXPECT_EQ(hit_bands(metrics::silhouette_of(rectangle(0, silhouette_band_y(6), 1, silhouette_band_y(12)))),
              range(6, 11));
    // A flat contour has only horizontal edges: it never crosses.
    const GlyphOutline flat = {{{0, silhouette_band_y(3)}, {1, silhouette_band_y(3)}, {0.5f, silhouette_band_y(3)}}};
    EXPECT_TRUE(hit_bands(metrics::silhouette_of(flat)).empty());
    // Ink to the left and right of two contours.
    GlyphOutline two = rectangle(0.2f, -0.5f, 0.3f, 0);
    two.push_back(rectangle(0.7f, -0.2f, 0.9f, 0).front());
    const auto s = metrics::silhouette_of(two);
    EXPECT_FLOAT_EQ(s[9].left, 0.2f);
    EXPECT_FLOAT_EQ(s[9].right, 0.3f);
    EXPECT_FLOAT_EQ(s[12].left, 0.2f);
    EXPECT_FLOAT_EQ(s[12].right, 0.9f);
    EXPECT_TRUE(hit_bands(metrics::silhouette_of({})).empty());
}

TEST(GlyphOutlineCache, OutlinesInEmUnitsAndTheirSilhouettes) {
    if (!have_dejavu()) GTEST_SKIP() << "DejaVu Sans is not installed";
    const TypeRun run = run_in(kDejaVu);
    const auto h = metrics::glyph_outline(run, glyph_of(U'H'));
    ASSERT_EQ(h->size(), 1u);
    float min_y = 0, max_y = -1, min_x = 1, max_x = 0;
    for (const Pt& p : h->front()) {
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
    }
    EXPECT_FLOAT_EQ(min_y, -1493.0f / 2048.0f);  // y points down: the cap height is above
    EXPECT_FLOAT_EQ(max_y, 0.0f);
    EXPECT_FLOAT_EQ(min_x, 201.0f / 2048.0f);
    EXPECT_EQ(metrics::glyph_outline(run, glyph_of(U'H')), h);  // shared from the table

    const auto s = metrics::glyph_silhouette(run, glyph_of(U'H'));
    EXPECT_EQ(hit_bands(*s), range(3, 12));
    EXPECT_EQ(metrics::glyph_silhouette(run, glyph_of(U'H')), s);

    // Curves are flattened: an o has two contours of many points.
    const auto o = metrics::glyph_outline(run, glyph_of(U'o'));
    ASSERT_EQ(o->size(), 2u);
    EXPECT_GT(o->front().size(), 16u);

    EXPECT_TRUE(metrics::glyph_outline(run, glyph_of(U' '))->empty());
}

TEST(GlyphOutlineCache, MissingFontsGiveEmptyOutlines) {
    const TypeRun run = run_in("tsrtype:00000000000000000000000000000bad");
    EXPECT_TRUE(metrics::glyph_outline(run, 36)->empty());
    const auto s = metrics::glyph_silhouette(run, 36);
    for (const auto& band : *s) EXPECT_EQ(band, (metrics::SilhouetteBand{0, kInf, -kInf}));
}

TEST(GlyphOutlineCache, KeysCompareVariationsByOrderAndBits) {
    auto key = [](AxisSettings v) { return metrics::GlyphKey{"font", std::move(v), 1, 2}; };
    const AxisSetting wght{{'w', 'g', 'h', 't'}, 700}, wdth{{'w', 'd', 't', 'h'}, 0.0f};
    AxisSetting negative_zero = wdth;
    negative_zero.value = -0.0f;
    EXPECT_EQ(key({wght, wdth}), key({wght, wdth}));
    EXPECT_FALSE(key({wght, wdth}) == key({wdth, wght}));
    EXPECT_FALSE(key({wdth}) == key({negative_zero}));
    AxisSetting nan = wght;
    nan.value = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(key({nan}), key({nan}));

    if (!have_dejavu()) return;
    const std::size_t before = metrics::outline_table_size();
    metrics::glyph_outline(run_in(kDejaVu, {wght, wdth}), 40);
    metrics::glyph_outline(run_in(kDejaVu, {wdth, wght}), 40);
    metrics::glyph_outline(run_in(kDejaVu, {negative_zero, wght}), 40);
    EXPECT_EQ(metrics::outline_table_size(), before + 3);
}

TEST(GlyphOutlineCache, AFontChangeMakesANewEntry) {
    if (!have_dejavu()) GTEST_SKIP() << "DejaVu Sans is not installed";
    const TypeRun run = run_in(kDejaVu);
    const auto first = metrics::glyph_outline(run, 50);
    EXPECT_EQ(metrics::glyph_outline(run, 50), first);
    const auto salted = std::make_shared<const std::vector<std::uint8_t>>(tsr::testing::test_font_bytes(kDejaVu, 501));
    ASSERT_TRUE(text::register_project_font(text::project_font_key(*salted), "Salted", salted).has_value());
    const auto second = metrics::glyph_outline(run, 50);
    EXPECT_NE(second, first);
    EXPECT_EQ(*second, *first);
}

TEST(GlyphOutlineCache, FullTablesAreEmptiedWhole) {
    const TypeRun run = run_in("tsrtype:limits-of-the-tables");
    std::size_t previous = metrics::outline_table_size(), emptied = 0;
    for (std::uint32_t g = 0; g < 2 * metrics::kOutlineTableLimit + 10; ++g) {
        metrics::glyph_outline(run, static_cast<std::uint16_t>(g));
        const std::size_t now = metrics::outline_table_size();
        ASSERT_LE(now, metrics::kOutlineTableLimit);
        if (now < previous) {
            EXPECT_EQ(previous, metrics::kOutlineTableLimit);
            EXPECT_EQ(now, 1u);
            ++emptied;
        }
        previous = now;
    }
    EXPECT_GE(emptied, 1u);

    previous = metrics::silhouette_table_size();
    emptied = 0;
    for (std::uint32_t g = 0; g < 2 * metrics::kSilhouetteTableLimit + 10; ++g) {
        metrics::glyph_silhouette(run, static_cast<std::uint16_t>(20000 + g));
        const std::size_t now = metrics::silhouette_table_size();
        ASSERT_LE(now, metrics::kSilhouetteTableLimit + 1);
        if (now < previous) {
            EXPECT_EQ(previous, metrics::kSilhouetteTableLimit + 1);
            EXPECT_EQ(now, 1u);
            ++emptied;
        }
        previous = now;
    }
    EXPECT_GE(emptied, 1u);
}

TEST(GlyphOutlineCache, ThreadsShareTheTables) {
    if (!have_dejavu()) GTEST_SKIP() << "DejaVu Sans is not installed";
    const TypeRun run = run_in(kDejaVu, {{{'w', 'g', 'h', 't'}, 123.0f}});
    std::vector<std::vector<metrics::GlyphSilhouette>> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (std::uint16_t g = 30; g < 90; ++g) seen[t].push_back(*metrics::glyph_silhouette(run, g));
        });
    for (auto& th : threads) th.join();
    for (std::size_t t = 1; t < seen.size(); ++t) EXPECT_EQ(seen[t], seen[0]);
    EXPECT_TRUE(std::any_of(seen[0].begin(), seen[0].end(), [](const auto& s) { return s[10].hit == 1; }));
}
