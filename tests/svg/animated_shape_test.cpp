// Animated shapes in SVG: group structure, fill and stroke reveals and gradient angle animation,
// as exact written text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/document.h"
#include "svg/animated_shape.h"
#include "svg/scene.h"
#include "support.h"

namespace tsr::svg {
namespace {

using test::rect;

Shape shape(std::uint64_t id, Geom g, Fill fill = Fill{Rgba{255, 0, 0, 255}}) {
    return test::make_shape(id, std::move(g), std::move(fill));
}

Key key(float t, float value) {
    Key k;
    k.t = t;
    k.value = value;
    return k;
}

Stroke stroke(float width, std::optional<Gradient> gradient = std::nullopt) {
    Stroke s;
    s.color = {0, 0, 255, 255};
    s.width = width;
    s.gradient = std::move(gradient);
    return s;
}

// A one-second looping clip that animates shape 5 with the given tracks.
Document animated(std::vector<Track> tracks) {
    Document d;
    d.width = 40;
    d.height = 40;
    d.motion.duration = 1;
    d.motion.tracks = std::move(tracks);
    return d;
}

struct Written {
    std::string out, defs;
    std::uint64_t counter = 0;
};

Written write(const Shape& s, const Document& d) {
    Written w;
    write_animated_shape(w.out, w.defs, w.counter, s, d);
    return w;
}

std::string animate(std::string_view attribute, std::string_view key_times, std::string_view values,
                    std::string_view element = "animate", std::string_view extra = "") {
    return "<" + std::string(element) + " attributeName=\"" + std::string(attribute) + "\"" + std::string(extra) +
           " dur=\"1.0000s\" repeatCount=\"indefinite\" fill=\"freeze\" calcMode=\"linear\" keyTimes=\"" +
           std::string(key_times) + "\" values=\"" + std::string(values) + "\"/>\n";
}

constexpr std::string_view kPose =
    "<g class=\"tsr-a\" style=\"animation-name: tsr-5; transform-origin: 5.0000px 5.0000px\">\n";
constexpr std::string_view kOpacity = "<g class=\"tsr-a\" style=\"animation-name: tsr-5-opacity\">\n";

TEST(SvgAnimatedShape, PartsOfAFilledAndStrokedRectangle) {
    const Document d = animated({Track{5, Prop::X, {key(0, 0), key(1, 10)}}});
    Shape both = shape(5, rect(0, 0, 10, 10));
    both.opacity = 0.5f;
    both.style.stroke = stroke(2);
    const Written w = write(both, d);
    EXPECT_EQ(w.defs, "");
    EXPECT_EQ(w.out, std::string(kPose) + std::string(kOpacity) +
                         "  <rect id=\"tsr-5-fill\" x=\"0.000\" y=\"0.000\" width=\"10.000\" height=\"10.000\" "
                         "fill=\"#FF0000\" opacity=\"1.000\" inkscape:label=\"S\" style=\"mix-blend-mode:normal\"/>\n"
                         "</g>\n" +
                         std::string(kOpacity) +
                         "  <rect id=\"tsr-5-stroke\" x=\"0.000\" y=\"0.000\" width=\"10.000\" height=\"10.000\" "
                         "fill=\"none\" stroke=\"#0000FF\" stroke-width=\"2.00\" stroke-linecap=\"butt\" "
                         "stroke-linejoin=\"miter\" opacity=\"1.000\" inkscape:label=\"S\" "
                         "style=\"mix-blend-mode:normal\"/>\n"
                         "</g>\n</g>\n");

    // No fill and no stroke, a fill on an open path, or a stroke of width 0: only the pose group.
    Shape bare = shape(5, rect(0, 0, 10, 10), Fill{});
    Shape open = shape(5, Geom{geom::Path{{{{0, 0}, {}, {}, 0}, {{10, 10}, {}, {}, 0}}, false}});
    Shape zero = shape(5, rect(0, 0, 10, 10), Fill{});
    zero.style.stroke = stroke(0);
    for (const Shape& s : {bare, open, zero})
        EXPECT_EQ(write(s, d).out, std::string(kPose) + "</g>\n") << s.geom.kind.index();
}

TEST(SvgAnimatedShape, RotationAttributeOnEachPart) {
    const Document d = animated({Track{5, Prop::X, {key(0, 0)}}});
    Shape turned = shape(5, rect(0, 0, 10, 10));
    turned.rotation = 0.5f;
    const std::string out = write(turned, d).out;
    EXPECT_NE(out.find(" transform=\"rotate(28.6479 5.000 5.000)\""), std::string::npos) << out;
    turned.rotation = 0.000005f;
    EXPECT_EQ(write(turned, d).out.find("rotate("), std::string::npos);
}

TEST(SvgAnimatedShape, FillRevealClipsFromTheBottom) {
    Shape tall = shape(5, rect(0, 0, 10, 10));
    const Document d = animated({Track{5, Prop::FillReveal, {key(0, 0), key(1, 1)}}});
    const Written w = write(tall, d);
    EXPECT_EQ(w.defs, "<clipPath id=\"tsr-fill-reveal-5\" clipPathUnits=\"userSpaceOnUse\"><rect x=\"0.0000\" "
                      "y=\"10.0000\" width=\"10.0000\" height=\"0.0000\">\n" +
                          animate("y", "0.0000000;1.0000000", "10.000000;0.000000") +
                          animate("height", "0.0000000;1.0000000", "0.000000;10.000000") + "</rect></clipPath>\n");
    EXPECT_EQ(w.out, std::string(kPose) + std::string(kOpacity) + "<g clip-path=\"url(#tsr-fill-reveal-5)\">\n" +
                         "  <rect id=\"tsr-5-fill\" x=\"0.000\" y=\"0.000\" width=\"10.000\" height=\"10.000\" "
                         "fill=\"#FF0000\" opacity=\"1.000\" inkscape:label=\"S\" style=\"mix-blend-mode:normal\"/>\n"
                         "</g>\n</g>\n</g>\n");
}

TEST(SvgAnimatedShape, StrokeRevealWalksTheContoursInOrder) {
    // Two open contours of lengths 30 and 10; the reveal goes from half to all.
    geom::Paths paths;
    paths.paths = {PathContour{{{{0, 0}, {}, {}, 0}, {{30, 0}, {}, {}, 0}}, false},
                   PathContour{{{{0, 10}, {}, {}, 0}, {{10, 10}, {}, {}, 0}}, false}};
    Shape lines = shape(5, Geom{paths}, Fill{});
    lines.style.stroke = stroke(1);
    const Document d = animated({Track{5, Prop::StrokeReveal, {key(0, 0.5f), key(1, 1)}}});
    const Written w = write(lines, d);
    const std::string steps = "0.0000000;0.0001000;1.0000000";
    EXPECT_EQ(w.defs,
              "<mask id=\"tsr-stroke-reveal-5\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" "
              "mask-type=\"alpha\" x=\"-4.0000\" y=\"-4.0000\" width=\"38.0000\" height=\"18.0000\">\n"
              "<path d=\"M 0.000 0.000 L 30.000 0.000\" fill=\"none\" stroke=\"white\" stroke-width=\"1.5000\" "
              "stroke-linecap=\"butt\" stroke-linejoin=\"miter\" stroke-dasharray=\"30.00000 30.00000\" "
              "stroke-dashoffset=\"10.00000\">\n" +
                  animate("stroke-dashoffset", "0.0000000;1.0000000", "10.000000;0.000000") +
                  animate("opacity", steps, "1.000000;1.000000;1.000000") +
                  "</path>\n"
                  "<path d=\"M 0.000 10.000 L 10.000 10.000\" fill=\"none\" stroke=\"white\" stroke-width=\"1.5000\" "
                  "stroke-linecap=\"butt\" stroke-linejoin=\"miter\" stroke-dasharray=\"10.00000 10.00000\" "
                  "stroke-dashoffset=\"10.00000\">\n" +
                  animate("stroke-dashoffset", "0.0000000;1.0000000", "10.000000;0.000000") +
                  // Hidden until the reveal passes 0.75.
                  animate("opacity", steps, "0.000000;0.000000;1.000000") + "</path>\n</mask>\n");
    EXPECT_NE(w.out.find(std::string(kOpacity) + "<g mask=\"url(#tsr-stroke-reveal-5)\">\n  <path id=\"tsr-5-stroke\""),
              std::string::npos)
        << w.out;

    // A stroke whose outline has no length gets an empty mask.
    Shape dot = shape(5, Geom{geom::Line{{3, 3}, {3, 3}}}, Fill{});
    dot.style.stroke = stroke(1);
    EXPECT_EQ(write(dot, d).defs,
              "<mask id=\"tsr-stroke-reveal-5\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" "
              "mask-type=\"alpha\" x=\"-1.0000\" y=\"-1.0000\" width=\"8.0000\" height=\"8.0000\">\n</mask>\n");
}

TEST(SvgAnimatedShape, GradientAngleGoesIntoTheFillGradient) {
    Shape lit = shape(5, rect(0, 0, 10, 10), Fill{Fill::Linear{{0, 0.5f}, {1, 0.5f}, {0, 0, 0, 255}, {255, 255, 255, 255}}});
    const Document d = animated({Track{5, Prop::GradientAngle, {key(0, 0), key(1, 90)}}});
    const Written w = write(lit, d);
    EXPECT_EQ(w.defs, "<linearGradient id=\"g1\" gradientUnits=\"userSpaceOnUse\" x1=\"0.00\" y1=\"5.00\" x2=\"10.00\" "
                      "y2=\"5.00\"><stop offset=\"0\" stop-color=\"#000000\"/><stop offset=\"1\" "
                      "stop-color=\"#FFFFFF\"/>" +
                          animate("gradientTransform", "0.0000000;1.0000000",
                                  "0.00000000 5.00000000 5.00000000;90.00000000 5.00000000 5.00000000",
                                  "animateTransform", " type=\"rotate\"") +
                          "</linearGradient>\n");
    // An angle within 0.001 at every sample time, without keys or expressions, writes nothing.
    Document still = animated({Track{5, Prop::X, {key(0, 0)}}});
    EXPECT_EQ(gradient_angle_animation(still, lit, std::vector<float>{0, 1}, false), "");
    // Solid paints have no gradient to turn.
    EXPECT_EQ(gradient_angle_animation(d, shape(5, rect(0, 0, 10, 10)), std::vector<float>{0, 1}, false), "");
}

TEST(SvgAnimatedShape, RadialFieldsKeepTheirOwnTransform) {
    Gradient g;
    g.kind = GradientKind::Radial;
    g.from = {0.5f, 0.5f};
    g.to = {1, 0.5f};
    g.stops = {{0, {0, 0, 0, 255}}, {1, {255, 255, 255, 255}}};
    g.inner_radius = 0.2f;
    Shape ring = shape(5, rect(0, 0, 10, 10), Fill{g});
    const Document d = animated({Track{5, Prop::GradientAngle, {key(0, 0), key(1, 90)}}});
    const std::string text = gradient_angle_animation(d, ring, std::vector<float>{0, 1}, false);
    const std::string still = "0.0000000;1.0000000";
    EXPECT_EQ(text, animate("gradientTransform", still,
                            "0.00000000 5.00000000 5.00000000;90.00000000 5.00000000 5.00000000", "animateTransform",
                            " type=\"rotate\"") +
                        animate("gradientTransform", still, "5 5;5 5", "animateTransform",
                                " type=\"translate\" additive=\"sum\"") +
                        animate("gradientTransform", still, "0;0", "animateTransform", " type=\"rotate\" additive=\"sum\"") +
                        animate("gradientTransform", still, "5 5;5 5", "animateTransform",
                                " type=\"scale\" additive=\"sum\"") +
                        animate("gradientTransform", still, "0;0", "animateTransform", " type=\"skewX\" additive=\"sum\""));
}

TEST(SvgAnimatedShape, GradientAngleRefusals) {
    auto radial = [](std::array<float, 2> from, std::array<float, 2> to) {
        Gradient g;
        g.kind = GradientKind::Radial;
        g.from = from;
        g.to = to;
        return g;
    };
    Gradient conic = radial({0.5f, 0.5f}, {1, 0.5f});
    conic.kind = GradientKind::Conic;
    Gradient parallel_axis = radial({0.5f, 0.5f}, {1, 0.5f});
    parallel_axis.radial_axis = std::array<float, 2>{0.25f, 0};
    Gradient point = radial({0.5f, 0.5f}, {0.5f, 0.5f});
    Gradient small = radial({0.5f, 0.5f}, {0.55f, 0.5f});  // radius 0.5 on a 10-wide box
    Gradient small_ring = small;
    small_ring.inner_radius = 0.2f;
    struct Case {
        const char* what;
        Gradient gradient;
        const char* refusal;
    };
    const Case cases[] = {
        {"conic", conic, "this gradient kind cannot preserve angle animation"},
        {"axis along the radius", parallel_axis, "singular affine radial field cannot preserve angle animation"},
        {"zero radius", point, "singular affine radial field cannot preserve angle animation"},
        {"small circle", small, nullptr},
        {"small ring", small_ring, "sub-unit affine radial field changes native radius during angle animation"},
    };
    for (const Case& c : cases) {
        const Shape filled = shape(5, rect(0, 0, 10, 10), Fill{c.gradient});
        Shape stroked = shape(5, rect(0, 0, 10, 10), Fill{});
        stroked.style.stroke = stroke(1, c.gradient);
        for (const auto& [s, on_stroke] : {std::pair{filled, false}, std::pair{stroked, true}}) {
            const auto checked = check_gradient_angle_animation(s, on_stroke);
            if (c.refusal) {
                ASSERT_FALSE(checked) << c.what;
                EXPECT_EQ(checked.error(), c.refusal) << c.what;
            } else {
                EXPECT_TRUE(checked) << c.what;
            }
        }
    }
    // A refused gradient keeps its static markup and gets no animation.
    const Document d = animated({Track{5, Prop::GradientAngle, {key(0, 0), key(1, 90)}}});
    EXPECT_EQ(gradient_angle_animation(d, shape(5, rect(0, 0, 10, 10), Fill{conic}), std::vector<float>{0, 1}, false), "");
}

TEST(SvgAnimatedShape, SceneWritesAnimatedShapesAndFramePaints) {
    Document d = animated({Track{5, Prop::X, {key(0, 0), key(1, 10)}}, Track{6, Prop::GradientAngle, {key(0, 0), key(1, 45)}}});
    Shape moving = shape(5, rect(0, 0, 10, 10));
    Shape frame = shape(6, rect(20, 20, 10, 10), Fill{Fill::Linear{{0, 0}, {1, 0}, {0, 0, 0, 255}, {255, 255, 255, 255}}});
    frame.layout.frame = true;
    d.layers = {test::vector_layer(1, {moving, frame})};
    auto animated_svg = write_scene_svg(d, {true, false, false});
    ASSERT_TRUE(animated_svg) << animated_svg.error();
    const std::string& svg = animated_svg->svg;
    EXPECT_NE(svg.find("@keyframes tsr-5 {"), std::string::npos);
    EXPECT_NE(svg.find("<g>\n" + std::string(kPose) + std::string(kOpacity) + "  <rect id=\"tsr-5-fill\""),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<animateTransform attributeName=\"gradientTransform\" type=\"rotate\""), std::string::npos)
        << "the frame's gradient turns";
    // Without animation the shapes are written as they are.
    auto still = write_scene_svg(d, {false, false, false});
    ASSERT_TRUE(still);
    EXPECT_EQ(still->svg.find("tsr-5-fill"), std::string::npos);
    EXPECT_EQ(still->svg.find("animateTransform"), std::string::npos);
}

}  // namespace
}  // namespace tsr::svg
