#pragma once
// An application without font lookups, whose recovery files go to a private data folder,
// and a document with a few shapes to edit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "app/app.h"
#include "support/temp_dir.h"

namespace tsr::test_support {

inline Shape rect_shape(float x, float y, float w = 10, float h = 10) {
    Style style;
    style.fill.v = Rgba{200, 10, 10, 255};
    return Shape::create(Geom{geom::Rect{{x, y}, {w, h}, 0}}, std::move(style));
}

struct AppFixture : ::testing::Test {
    TempDir data{"tsr-app-data"};
    App app = make();

    App make() {
        ::setenv("XDG_DATA_HOME", data.path.c_str(), 1);
        return App::create(StartupFonts{});
    }

    // Three shapes on "Layer 1" (index 1); returns their ids.
    std::vector<std::uint64_t> add_shapes(App& a, std::size_t count = 3) {
        std::vector<std::uint64_t> ids;
        auto& shapes = a.live.document.layers[1].kind.vector()->shapes;
        for (std::size_t i = 0; i < count; ++i) {
            shapes.push_back(rect_shape(10.0f * static_cast<float>(i), 0));
            ids.push_back(shapes.back().id);
        }
        return ids;
    }
    std::vector<std::uint64_t> add_shapes(std::size_t count = 3) { return add_shapes(app, count); }

    const Shape& shape(std::uint64_t id, std::size_t layer = 1) const {
        const Shape* s = app.live.document.layers.at(layer).find_shape(id);
        if (s == nullptr) throw std::runtime_error("no such shape");
        return *s;
    }
};

}  // namespace tsr::test_support
