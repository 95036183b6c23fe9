// The render entry: surround, page and artboards, the layer stack's skips, sampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "compositor/compositor.h"
#include "parallel/pool.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

Rgba8 at(const raster::Pixmap& p, std::uint32_t x, std::uint32_t y) { return p.pixel(x, y); }

TEST(RenderToPixmap, SurroundPageAndZeroSize) {
    Document doc = test::empty_document(10, 10);
    auto out = render_to_pixmap(doc, {5, 5, 1}, 20, 20, {}, 0, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(at(*out, 0, 0), (Rgba8{0x22, 0x26, 0x2C, 255}));
    EXPECT_EQ(at(*out, 10, 10), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(at(*out, 16, 10), (Rgba8{0x22, 0x26, 0x2C, 255}));
    EXPECT_FALSE(last_render_error());

    // A failing stack leaves its text; a zero size keeps it.
    test::nest_in_groups(doc, test::solid_raster_layer("deep", 1, 1, {1, 2, 3, 255}), 65);
    EXPECT_FALSE(render_to_pixmap(doc, {}, 4, 4, {}, 0, false));
    const auto error = last_render_error();
    ASSERT_TRUE(error);
    EXPECT_FALSE(render_to_pixmap(doc, {}, 0, 4, {}, 0, false));
    EXPECT_EQ(last_render_error(), error);
}

TEST(RenderToPixmap, SurroundColourIsProcessWide) {
    const auto before = surround_color();
    set_surround_color(0x102030);
    Document doc = test::empty_document(1, 1);
    doc.artboardless = true;
    auto out = render_to_pixmap(doc, {}, 2, 2, {}, 0, false);
    set_surround_color(before);
    ASSERT_TRUE(out);
    EXPECT_EQ(at(*out, 1, 1), (Rgba8{0x10, 0x20, 0x30, 255}));
}

TEST(PageBackgrounds, CheckerboardKeepsParityFromThePageCorner) {
    Document doc = test::empty_document(100, 100);
    doc.transparent = true;
    auto target = test::transparent_pixmap(40, 40);
    draw_page_backgrounds(target, doc, {-5, -5, 1});
    // Cell (0, 0) spans device -5..11: light; cell (1, 0) starts at 11: dark.
    const Rgba8 light{0xE9, 0xE9, 0xE9, 255}, dark{0xCF, 0xCF, 0xCF, 255};
    EXPECT_EQ(at(target, 0, 0), light);
    EXPECT_EQ(at(target, 10, 0), light);
    EXPECT_EQ(at(target, 11, 0), dark);
    EXPECT_EQ(at(target, 0, 11), dark);
    EXPECT_EQ(at(target, 11, 11), light);
    EXPECT_EQ(at(target, 27, 0), light);
}

TEST(PageBackgrounds, PageCutAtItsEdgeAndArtboards) {
    Document page = test::empty_document(20, 20);
    page.transparent = true;
    auto target = test::transparent_pixmap(30, 30);
    draw_page_backgrounds(target, page, {});
    EXPECT_EQ(at(target, 17, 0), (Rgba8{0xCF, 0xCF, 0xCF, 255}));
    EXPECT_EQ(at(target, 19, 19), (Rgba8{0xE9, 0xE9, 0xE9, 255}));
    EXPECT_EQ(at(target, 20, 0), (Rgba8{0, 0, 0, 0}));

    Document boards = test::empty_document(100, 100);
    boards.transparent = true;
    boards.artboards.push_back(Artboard{.origin = {2, 2}, .size = {10, 10}});
    auto t2 = test::transparent_pixmap(40, 40);
    draw_page_backgrounds(t2, boards, {0, 0, 2});
    EXPECT_EQ(at(t2, 5, 5), (Rgba8{0xE9, 0xE9, 0xE9, 255}));
    EXPECT_EQ(at(t2, 20, 5), (Rgba8{0xE9, 0xE9, 0xE9, 255}));  // no checkerboard
    EXPECT_EQ(at(t2, 25, 5), (Rgba8{0, 0, 0, 0}));
    EXPECT_EQ(at(t2, 2, 2), (Rgba8{0, 0, 0, 0}));

    Document none = test::empty_document(100, 100);
    none.artboardless = true;
    auto t3 = test::transparent_pixmap(4, 4);
    draw_page_backgrounds(t3, none, {});
    EXPECT_EQ(at(t3, 1, 1), (Rgba8{0, 0, 0, 0}));
}

struct SkipCase {
    const char* what;
    std::function<void(Layer&)> change;
    bool drawn;
};

TEST(LayerStack, SkipsOnlyThePlainWhiteBackground) {
    const std::vector<SkipCase> cases = {
        {"plain white background", [](Layer&) {}, false},
        {"one channel at 250", [](Layer& l) { l.kind.raster()->pixels.rgba_samples_mut().value()[4] = 250; }, true},
        {"another name", [](Layer& l) { l.name = "Backgrounds"; }, true},
        {"a display size", [](Layer& l) { l.kind.raster()->size = {4, 4}; }, true},
        {"hidden", [](Layer& l) { l.visible = false; }, false},
    };
    for (const auto& c : cases) {
        Document doc = test::empty_document(4, 4);
        doc.transparent = true;
        Layer bg = test::solid_raster_layer("Background", 4, 4, {255, 252, 251, 255});
        c.change(bg);
        doc.layers.push_back(bg);
        auto target = test::transparent_pixmap(4, 4);
        (void)render_layer_stack(target, doc, {}, {}, false, 0, {});
        EXPECT_EQ(target.pixel(0, 0).a == 255, c.drawn) << c.what;
    }
}

TEST(LayerStack, ArtworkMaskSourcesAreNotDrawnByThemselves) {
    Document doc = test::empty_document(2, 2);
    Layer source = test::solid_raster_layer("source", 2, 2, {255, 0, 0, 255});
    Layer masked = test::solid_raster_layer("masked", 1, 1, {0, 0, 0, 0});
    masked.visible = false;
    masked.artwork_masks.push_back(ArtworkMask{.source = {source.id, std::nullopt}});
    doc.layers = {source, masked};
    auto target = test::transparent_pixmap(2, 2);
    ASSERT_TRUE(render_layer_stack(target, doc, {}, {}, false, 0, {}));
    EXPECT_EQ(target.pixel(0, 0).a, 0);
}

TEST(SampleCompositeColor, UnpremultipliesAndAnswersNoneOverNothing) {
    Document doc = test::empty_document(10, 10);
    doc.artboardless = true;
    doc.layers.push_back(test::solid_raster_layer("half", 10, 10, {200, 100, 50, 128}));
    const auto c = sample_composite_color(doc, 3.5f, 4.5f);
    ASSERT_TRUE(c);
    // Stored premultiplied, then divided back with rounding.
    const auto pm = [](int v) { return (v * 128 + 127) / 255; };
    auto un = [](int p) { return static_cast<int>(std::trunc(std::clamp(p / (128 / 255.0) + 0.5, 0.0, 255.0))); };
    EXPECT_NEAR(c->r, un(pm(200)), 1);
    EXPECT_NEAR(c->g, un(pm(100)), 1);
    EXPECT_EQ(c->a, 128);
    EXPECT_FALSE(sample_composite_color(doc, 30, 30));

    Document boards = test::empty_document(100, 100);
    boards.transparent = true;
    boards.artboards.push_back(Artboard{.origin = {0, 0}, .size = {10, 10}});
    EXPECT_EQ(sample_composite_color(boards, 5, 5), (Rgba8{0xE9, 0xE9, 0xE9, 255}));
    EXPECT_FALSE(sample_composite_color(boards, 50, 50));
}

TEST(RenderToPixmap, GrayDocumentsPreviewAsLuminance) {
    Document doc = test::empty_document(2, 2);
    doc.color_tag = ColorTag::Gray;
    doc.layers.push_back(test::solid_raster_layer("red", 2, 2, {255, 0, 0, 255}));
    auto out = render_to_pixmap(doc, {}, 2, 2, {}, 0, false);
    ASSERT_TRUE(out);
    // Y = 0.2126729 → sRGB 1.055·Y^(1/2.4) − 0.055 = 0.4985 → 127.
    EXPECT_EQ(out->pixel(0, 0), (Rgba8{127, 127, 127, 255}));
}

TEST(RenderToPixmap, ResultDoesNotDependOnThreadCount) {
    Document doc = test::empty_document(300, 200);
    std::vector<std::uint8_t> bytes(300 * 200 * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    for (int k = 0; k < 4; ++k) {
        Layer l = test::raster_layer("l", 300, 200, bytes);
        l.opacity = 0.3f + 0.2f * k;
        l.blend = static_cast<BlendMode>(k * 3);
        l.kind.raster()->origin = {k * 1.5f, k * 0.75f};
        doc.layers.push_back(l);
    }
    std::optional<raster::Pixmap> one, eight;
    {
        parallel::ThreadCap cap(1);
        one = render_to_pixmap(doc, {3, 4, 1.3f}, 400, 300, {}, 0, false);
    }
    {
        parallel::ThreadCap cap(8);
        eight = render_to_pixmap(doc, {3, 4, 1.3f}, 400, 300, {}, 0, false);
    }
    ASSERT_TRUE(one && eight);
    EXPECT_TRUE(std::equal(one->data().begin(), one->data().end(), eight->data().begin()));
}

}  // namespace
}  // namespace tsr::compositor
