#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/app.h"
#include "app_fixture.h"

using namespace tsr;
using test_support::AppFixture;

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::uint64_t>>;

struct Guides : AppFixture {
    std::vector<std::uint64_t> ids = add_shapes();
    std::size_t steps() const { return app.live.history.undo.size(); }
    Shape& mutable_shape(std::uint64_t id) { return *app.live.document.layers[1].find_shape(id); }
};

}  // namespace

TEST_F(Guides, RulerOriginTakesOnlyFiniteNewPoints) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto [x, y] : {std::pair{inf, 0.0f}, {0.0f, -inf}, {nan, 1.0f}}) {
        app.status = "kept";
        app.set_ruler_origin(x, y);
        EXPECT_EQ(app.status, "kept");
        EXPECT_EQ(steps(), 0u);
    }
    app.set_ruler_origin(0, 0);  // the current origin
    EXPECT_EQ(app.status, "Ruler origin set");
    EXPECT_EQ(steps(), 0u);

    app.set_ruler_origin(12.5f, -4);
    EXPECT_EQ(app.live.document.ruler.origin, (Pt{12.5f, -4}));
    EXPECT_EQ(steps(), 1u);
    EXPECT_TRUE(app.live.dirty);
    app.undo();
    EXPECT_EQ(app.live.document.ruler.origin, (Pt{0, 0}));

    // A NaN read from a file counts as different and is replaced.
    app.live.document.ruler.origin = {nan, 0};
    app.set_ruler_origin(0, 0);
    EXPECT_EQ(app.live.document.ruler.origin, (Pt{0, 0}));
}

TEST_F(Guides, LockingDeselectsObjectGuidesAndUnlockingDoesNotReselect) {
    app.live.document.ruler.guides_locked = false;
    mutable_shape(ids[1]).guide = true;
    app.live.selection.selection = {{1, ids[0]}, {1, ids[1]}, {1, ids[2]}};
    app.live.selected_guides = {0};
    app.set_guides_locked(true);
    EXPECT_EQ(app.status, "All guides locked");
    EXPECT_TRUE(app.live.document.ruler.guides_locked);
    EXPECT_EQ(app.live.selection.selection, (Pairs{{1, ids[0]}, {1, ids[2]}}));
    EXPECT_TRUE(app.live.selected_guides.empty());
    EXPECT_EQ(steps(), 1u);

    app.set_guides_locked(true);  // already locked: no step
    EXPECT_EQ(steps(), 1u);

    app.set_guides_locked(false);
    EXPECT_EQ(app.status, "All guides unlocked");
    EXPECT_FALSE(app.live.document.ruler.guides_locked);
    EXPECT_EQ(app.live.selection.selection, (Pairs{{1, ids[0]}, {1, ids[2]}}));
    EXPECT_EQ(steps(), 2u);
}

TEST_F(Guides, MakingGuidesFromShapes) {
    app.live.document.ruler.guides_locked = false;
    app.live.document.ruler.guides_visible = false;
    mutable_shape(ids[1]).guide = true;
    mutable_shape(ids[2]).locked = true;  // skipped
    app.live.selection.selection = {{1, ids[1]}, {1, ids[0]}, {1, ids[2]}};
    app.make_object_guides();
    EXPECT_EQ(app.status, "2 editable guides · original artwork preserved");
    EXPECT_TRUE(mutable_shape(ids[0]).guide);
    EXPECT_FALSE(mutable_shape(ids[2]).guide);
    EXPECT_TRUE(app.live.document.ruler.guides_visible);  // shown in the same step
    EXPECT_EQ(app.live.selection.selection, (Pairs{{1, ids[1]}, {1, ids[0]}}));
    EXPECT_EQ(app.live.selection.active_layer, std::optional<std::size_t>(1));
    ASSERT_EQ(steps(), 1u);
    app.undo();
    EXPECT_FALSE(mutable_shape(ids[0]).guide);
    EXPECT_FALSE(app.live.document.ruler.guides_visible);

    // Only an existing guide selected: nothing to do.
    app.live.selection.selection = {{1, ids[1]}};
    app.make_object_guides();
    EXPECT_EQ(app.status, "Select artwork to turn into guides");
    EXPECT_EQ(steps(), 0u);
}

TEST_F(Guides, LockedGuidesLeaveTheSelectionEmpty) {
    app.live.selection.selection = {{1, ids[0]}};
    app.make_object_guides();
    EXPECT_EQ(app.status, "1 editable guides · original artwork preserved");
    EXPECT_TRUE(app.live.selection.selection.empty());
}

TEST_F(Guides, APlacedPixelLayerGetsABoundsGuideInANewGuidesLayer) {
    Document& doc = app.live.document;
    for (Layer& l : doc.layers) l.locked = true;  // no vector layer to take the guide
    Layer photo = *Layer::new_blank_raster("Photo", 40, 30);
    photo.kind.raster()->origin = {100, 50};
    photo.kind.raster()->size = {-80, 60};  // flipped horizontally
    photo.kind.raster()->rotation = 0.25f;
    doc.layers.push_back(photo);
    doc.ruler.guides_locked = false;
    const Document before = doc;
    app.live.selection.selection = {{2, 0}};
    app.make_object_guides();
    EXPECT_EQ(app.status, "1 guides · image artwork kept");
    ASSERT_EQ(app.live.document.layers.size(), 4u);
    const Layer& guides = app.live.document.layers[3];
    EXPECT_EQ(guides.name, "Guides");
    ASSERT_TRUE(guides.is_vector());
    ASSERT_EQ(guides.kind.vector()->shapes.size(), 1u);
    const Shape& rect = guides.kind.vector()->shapes[0];
    EXPECT_EQ(rect.name, "Photo · bounds guide");
    EXPECT_EQ(rect.geom, (Geom{geom::Rect{{20, 50}, {80, 60}, 0}}));
    EXPECT_EQ(rect.rotation, 0.25f);
    EXPECT_TRUE(rect.guide);
    EXPECT_TRUE(std::holds_alternative<Fill::None>(rect.style.fill.v));
    ASSERT_TRUE(rect.style.stroke);
    EXPECT_EQ(rect.style.stroke->width, 2);
    EXPECT_EQ(rect.style.stroke->color, (Rgba{27, 36, 51, 255}));
    EXPECT_EQ(app.live.selection.selection, (Pairs{{3, rect.id}}));
    EXPECT_EQ(steps(), 1u);
    app.undo();
    EXPECT_EQ(app.live.document, before);
}

TEST_F(Guides, ABackgroundPixelLayerAtTheOriginGetsNoGuide) {
    app.live.document.layers.push_back(*Layer::new_blank_raster("Background pixels", 1280, 800));
    app.live.selection.selection = {{2, 0}};
    app.make_object_guides();
    EXPECT_EQ(app.status, "Select artwork to turn into guides");
    EXPECT_EQ(app.live.document.layers.size(), 3u);
    EXPECT_EQ(steps(), 0u);
}

TEST_F(Guides, ReleasingGuides) {
    mutable_shape(ids[0]).guide = true;
    mutable_shape(ids[1]).guide = true;
    app.live.selection.selection = {{1, ids[0]}, {1, ids[2]}};
    app.release_object_guides();
    EXPECT_EQ(app.status, "Guides released · artwork restored");
    EXPECT_FALSE(mutable_shape(ids[0]).guide);
    EXPECT_TRUE(mutable_shape(ids[1]).guide);  // not selected
    EXPECT_EQ(app.live.selection.selection, (Pairs{{1, ids[0]}, {1, ids[2]}}));

    app.live.document.layers[1].locked = true;
    app.live.selection.selection = {{1, ids[1]}};
    app.release_object_guides();
    EXPECT_EQ(app.status, "Select object guides to release");
    EXPECT_TRUE(mutable_shape(ids[1]).guide);
}
