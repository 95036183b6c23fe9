#include "import/new_document.h"

#include <cmath>
#include <utility>

namespace tsr {
namespace {

// Unlike std::max, NaN does not survive.
float at_least_one(float v) { return std::isnan(v) || v < 1 ? 1.0f : v; }

}  // namespace

namespace document {

Document new_document(std::string name, float width, float height, float dpi) {
    // One artboard: the page keeps exactly the requested size.
    return Document::create(std::move(name), /*transparent=*/false, /*artboard_count=*/1, /*show_bleed=*/false,
                            at_least_one(width), at_least_one(height), dpi, /*show_safe=*/false);
}

}  // namespace document

namespace layer {

Layer new_raster(std::string name, Pixels pixels, float x, float y, float width, float height) {
    Layer layer = Layer::with_name(std::move(name));
    layer.kind.v = LayerKind::Raster{.pixels = std::move(pixels), .origin = {x, y}, .size = {width, height}};
    return layer;
}

Layer new_raster_borrowed_name(std::string_view name, Pixels pixels, float x, float y, float width, float height) {
    return new_raster(std::string(name), std::move(pixels), x, y, width, height);
}

}  // namespace layer

namespace layout {

Shape new_frame(float x, float y, float width, float height) {
    Style style;
    style.fill.v = Rgba{247, 245, 242, 255};
    style.stroke = Stroke{.alignment = StrokeAlignment::Center,
                          .color = Rgba{138, 144, 156, 255},
                          .width = 1,
                          .cap = LineCap::Round,
                          .join = LineJoin::Round,
                          .dash = std::array<float, 2>{6, 4},
                          .dash_offset = 0};
    Shape frame = Shape::create(Geom{geom::Rect{{x, y}, {at_least_one(width), at_least_one(height)}, 0}},
                                std::move(style));
    frame.name = "Frame";
    frame.layout.frame = true;
    frame.layout.clip = true;
    return frame;
}

}  // namespace layout
}  // namespace tsr
