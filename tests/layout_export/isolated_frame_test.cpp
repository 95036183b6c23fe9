#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document/mask_placement.h"
#include "layout_export/fixture.h"
#include "layout_export/isolated_frame.h"

namespace tsr::layout_export {
namespace {

using test::layer_ids;
using test::layout_document;
using test::rect;
using test::shape;
using test::shape_ids;
using test::vector_layer;

constexpr std::size_t kPage = 2;  // index of layer 30
constexpr const char* kClipping =
    "LayerClippingUnsupported: isolated frame export cannot retain its external clipping base yet. Export the "
    "complete PNG/TIFF canvas or save .tsr.";

const Layer& layer_by_id(const Document& d, std::uint64_t id) {
    for (const Layer& l : d.layers)
        if (l.id == id) return l;
    throw std::runtime_error("no layer " + std::to_string(id));
}

Pt rect_origin(const Layer& layer, std::uint64_t id) {
    return std::get<geom::Rect>(layer.find_shape(id)->geom.kind).origin;
}

ArtworkMask mask_of(MaskSource source, float tx, float ty) {
    ArtworkMask m;
    m.source = source;
    m.transform = {1, 0, 0, 1, tx, ty};
    return m;
}

TEST(IsolatedFrame, FrameBecomesADocumentOfItsOwnSize) {
    Document source = layout_document();
    source.layers[kPage].mask_origin = {100, 60};
    const Document before = source;
    auto out = export_isolated_frame(source, kPage, 32);
    ASSERT_TRUE(out) << out.error();
    const Document& d = *out;

    EXPECT_EQ(d.name, "Hero");
    EXPECT_EQ(d.width, 200);
    EXPECT_EQ(d.height, 80);
    EXPECT_EQ(d.dpi, 144);
    EXPECT_TRUE(d.transparent);
    ASSERT_EQ(d.artboards.size(), 1u);
    EXPECT_EQ(d.artboards[0].name, "Artboard 1");
    EXPECT_NE(d.artboards[0].id, 0u);
    EXPECT_EQ(d.artboards[0].origin, (Pt{0, 0}));
    EXPECT_EQ(d.artboards[0].size, (Pt{200, 80}));
    EXPECT_EQ(d.artboards[0].rotation, 0);

    // The group around the frame's layer stays, empty; unrelated layers and siblings do not.
    EXPECT_EQ(layer_ids(d), (std::vector<std::uint64_t>{20, 30}));
    EXPECT_TRUE(d.layers[0].is_group);
    EXPECT_TRUE(shape_ids(d.layers[0]).empty());
    const Layer& page = d.layers[1];
    EXPECT_EQ(page.parent, std::optional<std::uint64_t>(20));
    EXPECT_EQ(page.mask_origin, (Pt{0, 10}));
    EXPECT_EQ(shape_ids(page), (std::vector<std::uint64_t>{32, 33, 34}));

    // Moved to the origin; children keep their places relative to the frame.
    EXPECT_EQ(rect_origin(page, 32), (Pt{0, 0}));
    EXPECT_EQ(rect_origin(page, 33), (Pt{10, 10}));
    EXPECT_EQ(std::get<geom::Ellipse>(page.find_shape(34)->geom.kind).center, (Pt{30, 20}));
    EXPECT_FALSE(page.find_shape(32)->layout.parent);
    EXPECT_EQ(page.find_shape(33)->layout.parent, std::optional<std::uint64_t>(32));

    // Only the tokens the kept shapes bind, in source order.
    ASSERT_EQ(d.layout_tokens.size(), 2u);
    EXPECT_EQ(d.layout_tokens[0].id, 901u);
    EXPECT_EQ(d.layout_tokens[1].id, 902u);

    EXPECT_TRUE(source == before);
    EXPECT_TRUE(d.validate()) << d.validate().error();
}

TEST(IsolatedFrame, RefusesWhatIsNotAFrame) {
    Document source = layout_document();
    Layer raster;
    raster.id = 40;
    raster.kind.v = LayerKind::Raster{};
    source.layers.push_back(raster);
    const struct {
        std::size_t layer;
        std::uint64_t shape;
    } cases[] = {{9, 32}, {3, 32}, {kPage, 999}, {kPage, 34}, {0, 32}};
    for (const auto& c : cases) {
        auto out = export_isolated_frame(source, c.layer, c.shape);
        ASSERT_FALSE(out) << c.layer << " " << c.shape;
        EXPECT_EQ(out.error(), "Select a frame to export");
    }
}

TEST(IsolatedFrame, RefusesSizesThatAreNotFiniteAndPositive) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const Geom cases[] = {rect(100, 50, 0, 80), rect(100, 50, 200, 0), rect(nan, 50, 200, 80),
                          rect(100, 50, inf, 80), rect(-inf, 50, 200, 80), rect(100, 50, 200, nan)};
    for (const Geom& g : cases) {
        Document source = layout_document();
        source.layers[kPage].find_shape(32)->geom = g;
        auto out = export_isolated_frame(source, kPage, 32);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), "Frame dimensions must be finite and positive");
    }
}

TEST(IsolatedFrame, ClippingBelowTheFrameIsRefusedAboveItIsNot) {
    {
        // The group holding the frame's layer clips to layer 10 below it.
        Document source = layout_document();
        source.layers[1].clipped = true;
        auto out = export_isolated_frame(source, kPage, 32);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), kClipping);
    }
    {
        // The frame's own layer clips to a sibling inside the group.
        Document source = layout_document();
        source.layers.insert(source.layers.begin() + kPage, vector_layer(25, "Base", {}, 20));
        source.layers[kPage + 1].clipped = true;
        auto out = export_isolated_frame(source, kPage + 1, 32);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), kClipping);
    }
    {
        // A clipped layer above the frame's layer does not take part.
        Document source = layout_document();
        Layer above = vector_layer(40, "Above", {shape(41, rect(0, 0, 5, 5))}, 20);
        above.clipped = true;
        source.layers.push_back(above);
        auto out = export_isolated_frame(source, kPage, 32);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(layer_ids(*out), (std::vector<std::uint64_t>{20, 30}));
    }
}

TEST(IsolatedFrame, MaskSourcesOutsideTheFrameComeAlong) {
    Document source = layout_document();
    // The child is masked by shape 11 of layer 10 (which holds 12); 11 is masked by layer 60 in
    // turn, and the frame's layer by the raster layer 50.
    source.layers[kPage].find_shape(33)->artwork_masks.push_back(mask_of({10, 11}, 5, 5));
    source.layers[0].find_shape(11)->artwork_masks.push_back(mask_of({60, std::nullopt}, 0, 0));
    source.layers[0].find_shape(11)->layout.tokens.stroke = 903;
    source.layers[kPage].artwork_masks.push_back(mask_of({50, std::nullopt}, 0, 0));
    Layer pixels;
    pixels.id = 50;
    pixels.name = "Paper";
    pixels.kind.v = LayerKind::Raster{*Pixels::from_rgba_vec(1, 1, {1, 2, 3, 255}), {120, 70}, {0, 0}, 0, 0};
    pixels.mask_origin = {120, 70};
    source.layers.push_back(pixels);
    source.layers.push_back(vector_layer(60, "Stencil", {shape(61, rect(300, 150, 10, 10))}));
    const Document before = source;

    auto out = export_isolated_frame(source, kPage, 32);
    ASSERT_TRUE(out) << out.error();
    const Document& d = *out;
    EXPECT_TRUE(source == before);
    EXPECT_EQ(layer_ids(d), (std::vector<std::uint64_t>{20, 30, 10, 50, 60}));

    // Layer 10 is needed only for shape 11 and what lies inside it: a fresh layer under its id.
    const Layer& back = layer_by_id(d, 10);
    EXPECT_EQ(back.name, "Back");
    EXPECT_EQ(shape_ids(back), (std::vector<std::uint64_t>{11, 12}));
    EXPECT_EQ(rect_origin(back, 11), (Pt{50, 10}));
    EXPECT_EQ(rect_origin(back, 12), (Pt{60, 20}));

    const Layer& paper = layer_by_id(d, 50);
    ASSERT_TRUE(paper.kind.raster());
    EXPECT_EQ(paper.kind.raster()->origin, (Pt{20, 20}));
    EXPECT_EQ(paper.mask_origin, (Pt{20, 20}));
    EXPECT_EQ(paper.name, "Paper");

    const Layer& stencil = layer_by_id(d, 60);
    EXPECT_EQ(shape_ids(stencil), (std::vector<std::uint64_t>{61}));
    EXPECT_EQ(rect_origin(stencil, 61), (Pt{200, 100}));

    // Source and masked artwork moved together: the placement keeps its relation, the region moves.
    const ArtworkMask& m = layer_by_id(d, 30).find_shape(33)->artwork_masks.at(0);
    EXPECT_EQ(m.source, (MaskSource{10, 11}));
    EXPECT_EQ(m.transform, (std::array<float, 6>{1, 0, 0, 1, 5, 5}));
    EXPECT_EQ(m.region_transform, (std::array<float, 6>{1, 0, 0, 1, -100, -50}));
    EXPECT_TRUE(artwork_mask::validate(d));

    // A token bound by a brought source is kept too.
    ASSERT_EQ(d.layout_tokens.size(), 3u);
    EXPECT_EQ(d.layout_tokens[2].id, 903u);
}

TEST(IsolatedFrame, RemovedMaskSourceFails) {
    const MaskSource gone[] = {{10, 999}, {998, std::nullopt}};
    for (const MaskSource& src : gone) {
        Document source = layout_document();
        source.layers[kPage].find_shape(34)->artwork_masks.push_back(mask_of(src, 0, 0));
        auto out = export_isolated_frame(source, kPage, 32);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), "The frame's mask source was removed");
    }
    // A source reached only through another source counts as well.
    Document source = layout_document();
    source.layers[kPage].find_shape(33)->artwork_masks.push_back(mask_of({10, 11}, 0, 0));
    source.layers[0].find_shape(12)->artwork_masks.push_back(mask_of({10, 997}, 0, 0));
    auto out = export_isolated_frame(source, kPage, 32);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "The frame's mask source was removed");
}

TEST(IsolatedFrame, MaskSourceInsideAnUnkeptGroupStaysValid) {
    Document source = layout_document();
    source.layers.insert(source.layers.begin(), test::group_layer(70, "Outer"));
    source.layers[1].parent = 70;  // layer 10
    source.layers[kPage + 1].find_shape(33)->artwork_masks.push_back(mask_of({10, 11}, 0, 0));
    auto out = export_isolated_frame(source, kPage + 1, 32);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(layer_ids(*out), (std::vector<std::uint64_t>{20, 30, 10}));
    EXPECT_FALSE(layer_by_id(*out, 10).parent);
    EXPECT_TRUE(out->validate()) << out->validate().error();
}

TEST(IsolatedFrame, MaskCycleThroughBroughtSourcesFailsWithTheCheck) {
    Document source = layout_document();
    // The child is masked by layer 10, whose shape 11 is masked by the child's own layer.
    source.layers[kPage].find_shape(33)->artwork_masks.push_back(mask_of({10, std::nullopt}, 0, 0));
    source.layers[0].find_shape(11)->artwork_masks.push_back(mask_of({30, std::nullopt}, 0, 0));
    auto out = export_isolated_frame(source, kPage, 32);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Artwork masks cannot contain themselves or form a cycle");
}

TEST(MaskPlacement, RemapConjugatesThePlacement) {
    placement::IdMap layers{{1, 2}};
    placement::IdMap objects{{5, 6}};
    ArtworkMask m = mask_of({1, 5}, 5, 5);
    placement::remap_ids(m, layers, objects, {2, 0, 0, 2, 0, 0});
    EXPECT_EQ(m.source, (MaskSource{2, 6}));
    EXPECT_EQ(m.transform, (std::array<float, 6>{1, 0, 0, 1, 10, 10}));
    EXPECT_EQ(m.region_transform, (std::array<float, 6>{2, 0, 0, 2, 0, 0}));

    ArtworkMask untouched = mask_of({1, 7}, 5, 5);
    const ArtworkMask copy = untouched;
    placement::remap_ids(untouched, layers, objects, {2, 0, 0, 2, 0, 0});
    EXPECT_EQ(untouched, copy);

    ArtworkMask flat = mask_of({1, std::nullopt}, 5, 5);
    placement::remap_ids(flat, layers, objects, {0, 0, 0, 0, 3, 4});
    EXPECT_EQ(flat.source, (MaskSource{2, std::nullopt}));
    EXPECT_EQ(flat.transform, (std::array<float, 6>{0, 0, 0, 0, 3, 4}));
}

TEST(ShapeBounds, RotationWidensTheBox) {
    Shape s = shape(1, rect(0, 0, 20, 10));
    EXPECT_EQ(s.bounds(), (Bounds{{0, 0}, {20, 10}}));
    s.rotation = static_cast<float>(M_PI / 2);
    const Bounds b = s.bounds();
    EXPECT_NEAR(b.min.x, 5, 1e-4);
    EXPECT_NEAR(b.max.x, 15, 1e-4);
    EXPECT_NEAR(b.min.y, -5, 1e-4);
    EXPECT_NEAR(b.max.y, 15, 1e-4);
}

TEST(GeomTranslate, MovesPointsNotSizes) {
    Geom r = rect(1, 2, 3, 4);
    r.translate(10, -2);
    EXPECT_EQ(r, rect(11, 0, 3, 4));
    Geom path{geom::Path{{Anchor{{0, 0}, {-1, 0}, {1, 0}, 0}, Anchor{{5, 5}, {}, {}, 0}}, false}};
    path.translate(1, 1);
    const auto& anchors = std::get<geom::Path>(path.kind).anchors;
    EXPECT_EQ(anchors[0].pt, (Pt{1, 1}));
    EXPECT_EQ(anchors[0].h_in, (Pt{-1, 0}));
    EXPECT_EQ(anchors[1].pt, (Pt{6, 6}));
    Geom poly{geom::Poly{{{{0, 0}, {2, 0}, {2, 2}}}, false}};
    poly.translate(-1, 3);
    EXPECT_EQ(std::get<geom::Poly>(poly.kind).contours[0][2], (Pt{1, 5}));

    // A text moves its origin and cached outlines, or takes the move into its own matrix.
    TypeRun run;
    run.origin = {4, 4};
    run.outline_cache = {{{4, 0}, {8, 4}}};
    Geom text{geom::Text{run}};
    text.translate(2, 3);
    const TypeRun& plain = *std::get<geom::Text>(text.kind).run;
    EXPECT_EQ(plain.origin, (Pt{6, 7}));
    EXPECT_EQ(plain.outline_cache[0][1], (Pt{10, 7}));
    run.transform = AffineTransform{2, 0, 0, 2, 1, 1};
    Geom placed{geom::Text{run}};
    placed.translate(2, 3);
    const TypeRun& matrix = *std::get<geom::Text>(placed.kind).run;
    EXPECT_EQ(matrix.origin, (Pt{4, 4}));
    EXPECT_EQ(matrix.transform, (AffineTransform{2, 0, 0, 2, 3, 4}));
}

}  // namespace
}  // namespace tsr::layout_export
