#include <gtest/gtest.h>

#include "layout_export/fixture.h"
#include "svg/scene.h"

namespace tsr::svg {
namespace {

using layout_export::test::rect;
using layout_export::test::shape;
using layout_export::test::vector_layer;

Document card_document() {
    Shape frame = shape(70, rect(100, 50, 200, 80));
    frame.name = "Card";
    frame.layout.frame = true;
    frame.layout.clip = true;
    Shape badge = shape(71, rect(110, 60, 20, 10), 70);
    badge.style.fill.v = Rgba{255, 0, 0, 255};
    Shape elsewhere = shape(72, rect(400, 400, 10, 10));
    Document d;
    d.name = "Cards";
    d.width = 800;
    d.height = 600;
    d.dpi = 72;
    d.layers.push_back(vector_layer(7, "Layer", {frame, badge, elsewhere}));
    return d;
}

// The frame at the origin, its child inside its clip, the shape outside it gone.
constexpr std::string_view kGolden = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" width="200" height="80" viewBox="0 0 200 80" text-rendering="geometricPrecision">
<defs>
<clipPath id="tsr-frame-clip-70" clipPathUnits="userSpaceOnUse"><path d="M 0.000 0.000 L 200.000 0.000 L 200.000 80.000 L 0.000 80.000 Z"/></clipPath>
</defs>
<g id="tsr-layer-7" inkscape:label="Layer" opacity="1.000" style="mix-blend-mode:normal;isolation:isolate">
<g id="tsr-frame-70" style="mix-blend-mode:normal;isolation:isolate" opacity="1.000">
  <rect id="tsr-70" x="0.000" y="0.000" width="200.000" height="80.000" fill="#285078" opacity="1.000" inkscape:label="Card" style="mix-blend-mode:normal"/>
<g clip-path="url(#tsr-frame-clip-70)">
  <rect id="tsr-71" x="10.000" y="10.000" width="20.000" height="10.000" fill="#FF0000" opacity="1.000" inkscape:label="S71" style="mix-blend-mode:normal"/>
</g>
</g>
</g>
</svg>
)svg";

TEST(FrameSvgMarkup, WritesTheFrameAloneAtTheOrigin) {
    auto svg = frame_svg_markup(card_document(), 0, 70);
    ASSERT_TRUE(svg) << svg.error();
    EXPECT_EQ(*svg, kGolden);
}

TEST(FrameSvgMarkup, ReturnsTheIsolationErrorUnchanged) {
    Document d = card_document();
    auto svg = frame_svg_markup(d, 0, 71);
    ASSERT_FALSE(svg);
    EXPECT_EQ(svg.error(), "Select a frame to export");
    std::get<geom::Rect>(d.layers[0].find_shape(70)->geom.kind).size.x = 0;
    svg = frame_svg_markup(d, 0, 70);
    ASSERT_FALSE(svg);
    EXPECT_EQ(svg.error(), "Frame dimensions must be finite and positive");
}

}  // namespace
}  // namespace tsr::svg
