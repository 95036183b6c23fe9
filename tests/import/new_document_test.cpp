#include "import/new_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "document/object_id.h"

namespace tsr {
namespace {

const Shape& only_shape(const Layer& layer) {
    const auto* vec = layer.kind.vector();
    EXPECT_NE(vec, nullptr);
    EXPECT_EQ(vec->shapes.size(), 1u);
    return vec->shapes.front();
}

TEST(NewDocument, SizesAreRaisedToOneAndEverythingElseIsTheDefault) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float w, h, dpi;
        float want_w, want_h;
    };
    for (const Case& c : {Case{0, 0, 72, 1, 1}, Case{nan, 5, 300, 1, 5}, Case{-3, 200.5f, 96, 1, 200.5f},
                          Case{640, 480, 0.5f, 640, 480}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const Document doc = document::new_document("Untitled", c.w, c.h, c.dpi);
        EXPECT_EQ(doc.name, "Untitled");
        EXPECT_EQ(doc.width, c.want_w);
        EXPECT_EQ(doc.height, c.want_h);
        EXPECT_EQ(doc.dpi, c.dpi);

        ASSERT_EQ(doc.artboards.size(), 1u);
        EXPECT_EQ(doc.artboards[0].name, "Artboard 1");
        EXPECT_EQ(doc.artboards[0].origin, (Pt{0, 0}));
        EXPECT_EQ(doc.artboards[0].size, (Pt{c.want_w, c.want_h}));
        EXPECT_EQ(doc.artboards[0].rotation, 0);

        ASSERT_EQ(doc.layers.size(), 2u);
        const Layer& bg = doc.layers[0];
        EXPECT_EQ(bg.name, "Background");
        const Shape& rect = only_shape(bg);
        EXPECT_EQ(rect.geom.kind, GeomKind(geom::Rect{{0, 0}, {c.want_w, c.want_h}, 0}));
        EXPECT_EQ(rect.style.fill.v, Fill::Variant(Rgba{255, 255, 255, 255}));
        EXPECT_FALSE(rect.style.stroke.has_value());
        const Layer& top = doc.layers[1];
        EXPECT_EQ(top.name, "Layer 1");
        ASSERT_NE(top.kind.vector(), nullptr);
        EXPECT_TRUE(top.kind.vector()->shapes.empty());
        for (const Layer& l : doc.layers) {
            EXPECT_TRUE(l.visible);
            EXPECT_FALSE(l.locked || l.clipped || l.is_group || l.parent.has_value());
            EXPECT_EQ(l.opacity, 1);
            EXPECT_EQ(l.fill_opacity, 1);
        }

        EXPECT_EQ(doc.grid, (Grid{.visible = false, .snap = true, .size = 8, .subdivisions = 1}));
        EXPECT_EQ(doc.ruler, (RulerSettings{.origin = {0, 0}, .unit = MeasureUnit::Pixels, .guides_visible = true,
                                            .guides_locked = true}));
        EXPECT_EQ(doc.bleed, 36);
        EXPECT_FALSE(doc.transparent || doc.artboardless || doc.show_bleed || doc.show_safe ||
                     doc.text_wrap_above_only);
        EXPECT_EQ(doc.motion, Motion{});
        EXPECT_EQ(doc.motion.duration, 2);
        EXPECT_EQ(doc.motion.fps, 30);
        EXPECT_TRUE(doc.motion.looped);
        EXPECT_EQ(doc.screen_export, ScreenExportSettings{});
        EXPECT_EQ(doc.screen_export.rows.size(), 1u);
        EXPECT_TRUE(doc.guides.empty() && doc.import_notes.empty() && doc.sources.empty());
        EXPECT_FALSE(doc.cloud.has_value() || doc.collaboration.has_value());
        EXPECT_TRUE(doc.color.icc_profile.empty());
        EXPECT_TRUE(doc.validate().has_value());
    }
}

TEST(NewDocument, IdentifiersFollowCreationOrder) {
    document::detail::reset_object_id_generator(0);
    const Document doc = document::new_document("Ids", 10, 10, 72);
    // The generator steps by a fixed odd number from its seed.
    constexpr std::uint64_t step = 0x1379B97F4A7C15;
    constexpr std::uint64_t mask = (std::uint64_t{1} << 53) - 1;
    EXPECT_EQ(doc.artboards[0].id, (1 * step) & mask);
    EXPECT_EQ(doc.layers[0].id, (2 * step) & mask);
    EXPECT_EQ(only_shape(doc.layers[0]).id, (3 * step) & mask);
    EXPECT_EQ(doc.layers[1].id, (4 * step) & mask);
}

TEST(DefaultArtboards, StandInOneRowWithGaps) {
    const auto boards = document::default_artboards(3, 100, 50);
    ASSERT_EQ(boards.size(), 3u);
    const float xs[] = {0, 148, 296};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(boards[i].name, "Artboard " + std::to_string(i + 1));
        EXPECT_EQ(boards[i].origin, (Pt{xs[i], 0}));
        EXPECT_EQ(boards[i].size, (Pt{100, 50}));
        EXPECT_EQ(boards[i].rotation, 0);
    }
    EXPECT_NE(boards[0].id, boards[1].id);
    EXPECT_NE(boards[1].id, boards[2].id);
}

TEST(NewRaster, PlacesThePixelsWithDefaultLayerSettings) {
    auto pixels = Pixels::create(3, 2);
    ASSERT_TRUE(pixels.has_value());
    const Pixels copy = *pixels;
    const std::string name = "photo.png";
    const Layer layer = layer::new_raster_borrowed_name(name, std::move(*pixels), 4, 5, 30, 20);
    EXPECT_NE(layer.id, 0u);
    EXPECT_EQ(layer.name, "photo.png");
    const auto* r = layer.kind.raster();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pixels, copy);
    EXPECT_TRUE(r->pixels.rgba.shares_with(copy.rgba));  // moved in, not copied
    EXPECT_EQ(r->origin, (Pt{4, 5}));
    EXPECT_EQ(r->size, (Pt{30, 20}));
    EXPECT_EQ(r->rotation, 0);
    EXPECT_EQ(r->shear, 0);
    EXPECT_TRUE(layer.visible);
    EXPECT_FALSE(layer.locked || layer.blend_interior || layer.clipped || layer.is_group || layer.pass_through);
    EXPECT_EQ(layer.opacity, 1);
    EXPECT_EQ(layer.fill_opacity, 1);
    EXPECT_FALSE(layer.parent.has_value() || layer.mask.has_value() || layer.source_attachment.has_value());
    EXPECT_EQ(layer.mask_origin, (Pt{0, 0}));
    EXPECT_EQ(layer.mask_size, (Pt{0, 0}));
    EXPECT_FALSE(layer.svg_filter || layer.psd_smart || layer.psd_type);

    const Layer other = layer::new_raster("b", copy, 0, 0, 3, 2);
    EXPECT_NE(other.id, layer.id);
}

TEST(NewFrame, SizeNameStyleAndLayout) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float w, h, want_w, want_h;
    };
    for (const Case& c : {Case{-5, 40, 1, 40}, Case{nan, 0.25f, 1, 1}, Case{120, 80, 120, 80}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const Shape f = layout::new_frame(10, 20, c.w, c.h);
        EXPECT_EQ(f.name, "Frame");
        EXPECT_NE(f.id, 0u);
        EXPECT_EQ(f.geom.kind, GeomKind(geom::Rect{{10, 20}, {c.want_w, c.want_h}, 0}));
        EXPECT_EQ(f.style.fill.v, Fill::Variant(Rgba{247, 245, 242, 255}));
        ASSERT_TRUE(f.style.stroke.has_value());
        const Stroke want{.alignment = StrokeAlignment::Center,
                          .gradient = std::nullopt,
                          .color = Rgba{138, 144, 156, 255},
                          .width = 1,
                          .cap = LineCap::Round,
                          .join = LineJoin::Round,
                          .dash = std::array<float, 2>{6, 4},
                          .dash_offset = 0};
        EXPECT_EQ(*f.style.stroke, want);
        FrameLayout layout;
        layout.frame = true;
        layout.clip = true;
        EXPECT_EQ(f.layout, layout);
        EXPECT_EQ(f.layout.grid.column_span, 1u);
        EXPECT_EQ(f.layout.constraint_x, FrameConstraint::Start);
        EXPECT_EQ(f.layout.width, FrameSizing::Fixed);
    }
}

}  // namespace
}  // namespace tsr
