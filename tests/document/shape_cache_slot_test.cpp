// The interior cache a shape keeps for its renderers is no part of the shape's value.
#include <gtest/gtest.h>

#include "document/schema/schema.h"
#include "document/shape.h"

namespace tsr {
namespace {

Shape filled_shape() {
    Shape s = Shape::create(Geom{geom::Rect{{1, 2}, {3, 4}, 0}}, Style{});
    s.render_cache.set(std::make_shared<const int>(7));
    return s;
}

TEST(ShapeInteriorCache, CopiesDropItMovesCarryItAndValueIgnoresIt) {
    Shape a = filled_shape();
    ASSERT_TRUE(a.render_cache.get<int>());
    EXPECT_EQ(*a.render_cache.get<int>(), 7);
    EXPECT_FALSE(a.render_cache.get<long>()) << "another type reads as empty";

    const Shape copy = a;
    EXPECT_FALSE(copy.render_cache.get<int>());
    EXPECT_FALSE(a.clone().render_cache.get<int>());
    EXPECT_EQ(copy, a) << "equality ignores the cache";
    EXPECT_EQ(schema::to_text(copy), schema::to_text(a)) << "the stored form ignores it";

    Shape assigned = filled_shape();
    assigned = copy;
    EXPECT_FALSE(assigned.render_cache.get<int>()) << "an assigned value drops what the old one built";

    const auto held = a.render_cache.get<int>();
    Shape moved = std::move(a);
    EXPECT_EQ(moved.render_cache.get<int>(), held) << "a move keeps the same value, so the same cache";
    Shape target;
    target = std::move(moved);
    EXPECT_EQ(target.render_cache.get<int>(), held);

    Shape shared = copy;
    shared.render_cache.share_from(target.render_cache);
    EXPECT_EQ(shared.render_cache.get<int>(), held);
    shared.render_cache.clear();
    EXPECT_FALSE(shared.render_cache.get<int>());
}

}  // namespace
}  // namespace tsr
