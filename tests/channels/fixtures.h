#pragma once
// Small documents and selections for the pixel selection tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "channels/coverage.h"
#include "document/document.h"

namespace tsr::channels_test {

// A raster layer of w × h transparent pixels placed at `origin`; a zero size keeps the pixel size.
inline Layer raster_layer(std::uint32_t w, std::uint32_t h, Pt origin = {}, Pt size = {}) {
    auto layer = Layer::new_blank_raster("Pixels", w, h);
    EXPECT_TRUE(layer) << layer.error();
    auto& r = *layer->kind.raster();
    r.origin = origin;
    r.size = size;
    return std::move(*layer);
}

inline Document document_of(float w, float h, std::vector<Layer> layers = {}) {
    Document doc;
    doc.width = w;
    doc.height = h;
    doc.layers = std::move(layers);
    return doc;
}

inline PixelGrid grid_of(std::uint32_t w, std::uint32_t h, channels::Placement t = {1, 0, 0, 1, 0, 0}) {
    return {t, w, h};
}

// Rows of '#' (1), '.' (0) and '+' (byte 128, that is 128 / 255).
inline std::vector<float> rows_of(std::initializer_list<const char*> rows) {
    std::vector<float> out;
    for (const char* r : rows)
        for (const char* c = r; *c != 0; ++c) out.push_back(*c == '#' ? 1.0f : *c == '+' ? 128.0f / 255.0f : 0.0f);
    return out;
}

inline void expect_values(std::span<const float> got, const std::vector<float>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << what << " at " << i;
}

}  // namespace tsr::channels_test
