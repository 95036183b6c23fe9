// Filling closed paths and rebuilding the selection from an edited shape.
#include "channels/selection_edit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "channels/fixtures.h"

namespace tsr::pixel_edit {
namespace {

using channels_test::expect_values;
using channels_test::grid_of;
using channels_test::rows_of;

std::vector<Anchor> polygon(std::initializer_list<Pt> points) {
    std::vector<Anchor> out;
    for (Pt p : points) out.push_back({p, {}, {}, 0});
    return out;
}

SelectionEditRequest request_for(SelectionShape shape, std::vector<float> initial, PixelGrid grid,
                                 std::optional<std::vector<Anchor>> saved = std::nullopt) {
    return {std::move(shape), std::move(saved), SelectionCoverage(std::move(initial)), grid, nullptr, nullptr};
}

TEST(RasterizeClosedPath, NodeLimitsAndSize) {
    EXPECT_FALSE(rasterize_closed_path(polygon({{0, 0}, {4, 0}}), 4, 4));
    EXPECT_FALSE(rasterize_closed_path(std::vector<Anchor>(4097, Anchor{{1, 1}, {}, {}, 0}), 4, 4));
    EXPECT_FALSE(rasterize_closed_path(polygon({{0, 0}, {4, 0}, {0, 4}}), 0, 4));
    EXPECT_FALSE(rasterize_closed_path(polygon({{0, 0}, {4, 0}, {0, std::numeric_limits<float>::infinity()}}), 4, 4));
    const auto triangle = rasterize_closed_path(polygon({{0, 0}, {4, 0}, {0, 4}}), 4, 4);
    ASSERT_TRUE(triangle);
    EXPECT_EQ((*triangle)[0], 255);
    EXPECT_EQ((*triangle)[15], 0);
}

TEST(RasterizeClosedPath, EvenOddLeavesADoubleWindingOut) {
    // Twice round the same square: every inside pixel is enclosed twice.
    const auto twice =
        rasterize_closed_path(polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}, {3, 1}, {3, 3}, {1, 3}}), 4, 4);
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice, std::vector<std::uint8_t>(16, 0));
    // A square inside a square: a ring.
    const auto ring = rasterize_closed_path(
        polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}}), 4, 4);
    ASSERT_TRUE(ring);
    EXPECT_EQ((*ring)[0], 255);
    EXPECT_EQ((*ring)[5], 0);
}

TEST(RebuildSelectionCoverage, PathForms) {
    const PixelGrid g = grid_of(4, 4);
    SelectionShape closed{SelectionShape::Path{polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}}), true}};
    const auto filled = rebuild_selection_coverage(request_for(closed, std::vector<float>(16, 0), g));
    ASSERT_TRUE(filled);
    expect_values(filled->get(), rows_of({"....", ".##.", ".##.", "...."}), "closed path");
    SelectionShape open{SelectionShape::Path{polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}}), false}};
    EXPECT_FALSE(rebuild_selection_coverage(request_for(open, std::vector<float>(16, 0), g)));
}

TEST(RebuildSelectionCoverage, DistortBackOnItsCornersReproducesTheSelection) {
    const PixelGrid g = grid_of(6, 4);
    const auto initial = rows_of({"......", ".###..", ".#+#..", "......"});
    const Envelope identity{{{0, 0}, {6, 0}, {6, 4}, {0, 4}}, {0, 0, 6, 4}, EnvelopeKind::Distort};
    const auto warped = rebuild_selection_coverage(request_for({identity}, initial, g));
    ASSERT_TRUE(warped);
    ASSERT_EQ(warped->get().size(), initial.size());
    for (std::size_t i = 0; i < initial.size(); ++i) EXPECT_NEAR(warped->get()[i], initial[i], 0.01f) << i;
}

TEST(RebuildSelectionCoverage, EnvelopeMovesTheSelection) {
    const PixelGrid g = grid_of(6, 4);
    const auto initial = rows_of({"......", ".##...", ".##...", "......"});
    // The frame around the selected square, moved two pixels to the right.
    const Envelope moved{{{3, 1}, {5, 1}, {5, 3}, {3, 3}}, {1, 1, 3, 3}, EnvelopeKind::Distort};
    const auto warped = rebuild_selection_coverage(request_for({moved}, initial, g));
    ASSERT_TRUE(warped);
    const auto want = rows_of({"......", "...##.", "...##.", "......"});
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(warped->get()[i], want[i], 0.01f) << i;
    // An unsolvable frame gives no result.
    const Envelope crossed{{{3, 1}, {5, 3}, {5, 1}, {3, 3}}, {1, 1, 3, 3}, EnvelopeKind::Distort};
    EXPECT_FALSE(rebuild_selection_coverage(request_for({crossed}, initial, g)));
}

TEST(RebuildSelectionCoverage, WarpMeshBendsTheSelection) {
    const PixelGrid g = grid_of(8, 8);
    const auto centre = rows_of({"........", "........", "........", "...##...",
                                 "...##...", "........", "........", "........"});
    Envelope mesh{{{0, 0}, {4, 0}, {8, 0}, {0, 4}, {4, 4}, {8, 4}, {0, 8}, {4, 8}, {8, 8}},
                  {0, 0, 8, 8},
                  EnvelopeKind::WarpMesh};
    const auto plain = rebuild_selection_coverage(request_for({mesh}, centre, g));
    ASSERT_TRUE(plain);
    EXPECT_NEAR(plain->get()[3 * 8 + 3], 1.0f, 0.01f);
    EXPECT_NEAR(plain->get()[4 * 8 + 4], 1.0f, 0.01f);
    // The middle point pulled to (2, 2) takes the selected centre with it.
    mesh.points[4] = {2, 2};
    const auto bent = rebuild_selection_coverage(request_for({mesh}, centre, g));
    ASSERT_TRUE(bent);
    EXPECT_GT(bent->get()[2 * 8 + 2], 0.9f);
    EXPECT_LT(bent->get()[3 * 8 + 3], 0.5f);
    EXPECT_NEAR(bent->get()[4 * 8 + 4], 0.0f, 0.01f);
}

TEST(RebuildSelectionCoverage, ASavedPathIsCarriedThroughTheEnvelope) {
    const PixelGrid g = grid_of(8, 4);
    // The selection came from the square path (1,1)-(3,3); the initial coverage is ignored.
    const auto saved = polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    const Envelope stretched{{{1, 1}, {7, 1}, {7, 3}, {1, 3}}, {1, 1, 3, 3}, EnvelopeKind::Distort};
    const auto rebuilt = rebuild_selection_coverage(request_for({stretched}, std::vector<float>(32, 0), g, saved));
    ASSERT_TRUE(rebuilt);
    expect_values(rebuilt->get(), rows_of({"........", ".######.", ".######.", "........"}), "stretched path");
}

TEST(RunSelectionEditJob, PostsIntoTheSlotAndAsksForARepaint) {
    auto slot = std::make_shared<SelectionEditSlot>();
    std::atomic<int> repaints = 0;
    SelectionShape open{SelectionShape::Path{polygon({{1, 1}, {3, 1}}), false}};
    SelectionEditRequest request = request_for(open, std::vector<float>(4, 0), grid_of(2, 2));
    request.result_slot = slot;
    request.repaint = [&] { ++repaints; };
    std::thread worker(run_selection_edit_job, std::move(request));
    worker.join();
    std::lock_guard lock(slot->mutex);
    ASSERT_TRUE(slot->result);
    EXPECT_FALSE(*slot->result);  // an open path cannot become a selection
    EXPECT_EQ(repaints.load(), 1);
}

}  // namespace
}  // namespace tsr::pixel_edit
