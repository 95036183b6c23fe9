#include <gtest/gtest.h>

#include "filter/svg_text.h"

namespace tsr::filter {
namespace {

FilterStack stack(std::vector<Fx> items, bool enabled = true, bool legacy = false) {
    FilterStack s;
    s.items = std::move(items);
    s.enabled = enabled;
    s.legacy_composite = legacy;
    return s;
}

// The primitives between the filter's start tag and its end tag.
std::string primitives(std::vector<Fx> items) {
    auto e = svg_filter_element("f", stack(std::move(items)), {0, 0, 10, 10});
    EXPECT_TRUE(e);
    if (!e) return {};
    const auto open = e->find(">\n") + 2;
    return e->substr(open, e->size() - open - std::string_view("</filter>\n").size());
}

TEST(SvgFilterElement, WholeElementForOneBlur) {
    auto e = svg_filter_element("tsr-fx-7", stack({Fx{Fx::Blur{2}}}), {-8.25f, 3, 40.04f, 0.5f});
    ASSERT_TRUE(e);
    EXPECT_EQ(*e,
              "<filter id=\"tsr-fx-7\" filterUnits=\"userSpaceOnUse\" primitiveUnits=\"userSpaceOnUse\" x=\"-8.2\" "
              "y=\"3.0\" width=\"40.0\" height=\"0.5\" color-interpolation-filters=\"sRGB\">\n<feGaussianBlur "
              "in=\"SourceGraphic\" stdDeviation=\"2.000\" result=\"a1\"/>\n</filter>\n");
    EXPECT_FALSE(svg_filter_element("f", stack({Fx{Fx::Blur{2}}}, false), {}));
    EXPECT_FALSE(svg_filter_element("f", stack({}), {}));
}

TEST(SvgFilterElement, ShadowNamesItsIntermediatesBeforeTheNextEffect) {
    Fx::Shadow sh;
    sh.dx = 4, sh.dy = -3.125f, sh.blur = -1, sh.color = {255, 0, 16, 128};
    EXPECT_EQ(primitives({Fx{sh}, Fx{Fx::Blur{1.5f}}}),
              "<feGaussianBlur in=\"SourceGraphic\" stdDeviation=\"0.000\" result=\"a2\"/>\n"
              "<feOffset in=\"a2\" dx=\"4.00\" dy=\"-3.12\" result=\"a3\"/>\n"
              "<feFlood flood-color=\"#FF0010\" flood-opacity=\"0.502\" result=\"a4\"/>\n"
              "<feComposite in=\"a4\" in2=\"a3\" operator=\"in\" result=\"a5\"/>\n"
              "<feComposite in=\"SourceGraphic\" in2=\"a5\" operator=\"over\" result=\"a1\"/>\n"
              "<feGaussianBlur in=\"a1\" stdDeviation=\"1.500\" result=\"a6\"/>\n");
}

TEST(SvgFilterElement, InnerShadowThenOffset) {
    Fx::InnerShadow is;
    is.dx = 3, is.dy = 2, is.blur = 2.5f, is.color = {16, 32, 48, 204};
    EXPECT_EQ(primitives({Fx{Fx::Offset{1, 0}}, Fx{is}, Fx{Fx::Offset{-0.5f, 0.25f}}}),
              "<feOffset in=\"SourceGraphic\" dx=\"1.00\" dy=\"0.00\" result=\"a1\"/>\n"
              "<feOffset in=\"a1\" dx=\"3.00\" dy=\"2.00\" result=\"a3\"/>\n"
              "<feGaussianBlur in=\"a3\" stdDeviation=\"2.500\" result=\"a4\"/>\n"
              "<feComposite in=\"a4\" in2=\"a1\" operator=\"arithmetic\" k2=\"-1\" k3=\"1\" result=\"a5\"/>\n"
              "<feFlood flood-color=\"#102030\" flood-opacity=\"0.800\"/>\n"
              "<feComposite in2=\"a5\" operator=\"in\" result=\"a2\"/>\n"
              "<feComposite in=\"a2\" in2=\"a1\" operator=\"over\" result=\"a2\"/>\n"
              "<feOffset in=\"a2\" dx=\"-0.50\" dy=\"0.25\" result=\"a6\"/>\n");
}

TEST(SvgFilterElement, ChainedKindsAreWrittenAsStored) {
    Fx::ColorMatrix zero;
    Fx::Turbulence noise{true, 0.0004f, 3, 17};
    struct Case {
        const char* name;
        Fx fx;
        std::string text;
    };
    const Case cases[] = {
        {"morphology erode", Fx{Fx::Morphology{true, 2.5f}},
         "<feMorphology in=\"SourceGraphic\" operator=\"erode\" radius=\"2.50\" result=\"a1\"/>\n"},
        {"morphology negative", Fx{Fx::Morphology{false, -1}},
         "<feMorphology in=\"SourceGraphic\" operator=\"dilate\" radius=\"0.00\" result=\"a1\"/>\n"},
        {"saturate below 0", Fx{Fx::Saturate{-0.5f}},
         "<feColorMatrix in=\"SourceGraphic\" type=\"saturate\" values=\"-0.500\" result=\"a1\"/>\n"},
        {"hue", Fx{Fx::HueRotate{90}},
         "<feColorMatrix in=\"SourceGraphic\" type=\"hueRotate\" values=\"90.00\" result=\"a1\"/>\n"},
        {"brightness", Fx{Fx::Brightness{1.25f}},
         "<feComponentTransfer in=\"SourceGraphic\" result=\"a1\"><feFuncR type=\"linear\" slope=\"1.250\"/><feFuncG "
         "type=\"linear\" slope=\"1.250\"/><feFuncB type=\"linear\" slope=\"1.250\"/></feComponentTransfer>\n"},
        {"contrast", Fx{Fx::Contrast{1.4f}},
         "<feComponentTransfer in=\"SourceGraphic\" result=\"a1\"><feFuncR type=\"linear\" slope=\"1.400\" "
         "intercept=\"-0.200\"/><feFuncG type=\"linear\" slope=\"1.400\" intercept=\"-0.200\"/><feFuncB type=\"linear\" "
         "slope=\"1.400\" intercept=\"-0.200\"/></feComponentTransfer>\n"},
        {"invert above 1", Fx{Fx::Invert{1.5f}},
         "<feComponentTransfer in=\"SourceGraphic\" result=\"a1\"><feFuncR type=\"linear\" slope=\"-2.000\" "
         "intercept=\"1.500\"/><feFuncG type=\"linear\" slope=\"-2.000\" intercept=\"1.500\"/><feFuncB type=\"linear\" "
         "slope=\"-2.000\" intercept=\"1.500\"/></feComponentTransfer>\n"},
        {"matrix of zeros", Fx{zero},
         "<feColorMatrix in=\"SourceGraphic\" type=\"matrix\" values=\"0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 "
         "0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 \" result=\"a1\"/>\n"},
        {"turbulence keeps a tiny base", Fx{noise},
         "<feTurbulence type=\"fractalNoise\" baseFrequency=\"0.0004\" numOctaves=\"3\" seed=\"17\" result=\"a1\"/>\n"},
        {"displacement", Fx{Fx::Displacement{12.5f, 2, 3}},
         "<feDisplacementMap in=\"SourceGraphic\" in2=\"SourceGraphic\" scale=\"12.50\" xChannelSelector=\"B\" "
         "yChannelSelector=\"A\" result=\"a1\"/>\n"},
        {"glass is a mild blur", Fx{DarivUzodu{}},
         "<feGaussianBlur in=\"SourceGraphic\" stdDeviation=\"1.200\" result=\"a1\"/>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(primitives({c.fx}), c.text);
    }
}

TEST(SvgStyleBlock, KindsTable) {
    Fx::Shadow shadow;
    shadow.dx = 2, shadow.dy = 3.5f, shadow.blur = 4, shadow.spread = 1, shadow.color = {255, 0, 16, 128};
    Fx::Shadow plain_shadow = shadow;
    plain_shadow.knockout = false;
    Fx::InnerShadow inner;
    inner.choke = -2, inner.dx = -1, inner.blur = 0.5f, inner.color = {0, 0, 0, 255};
    Fx::OuterGlow glow;
    glow.blur = 3, glow.spread = 2, glow.color = {255, 204, 0, 179};
    Fx::InnerGlow edge;
    edge.blur = 2, edge.choke = 1, edge.color = {1, 2, 3, 255};
    Fx::InnerGlow center = edge;
    center.source = GlowSource::Center;
    Fx::ColorOverlay overlay;
    overlay.color = {51, 102, 204, 255};
    auto block = [](const char* alpha, const char* op, const char* rest) {
        return std::string("<feColorMatrix in=\"IN\" type=\"matrix\" values=\"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ") +
               alpha + "\" result=\"OUT-alpha\"/><feMorphology in=\"OUT-alpha\" operator=\"" + op + "\" radius=\"" + rest;
    };
    struct Case {
        const char* name;
        Fx fx;
        std::string text;
    };
    const Case cases[] = {
        {"shadow knockout", Fx{shadow},
         block("1 0", "dilate",
               "1\"/><feOffset dx=\"2\" dy=\"3.5\"/><feGaussianBlur stdDeviation=\"4\" result=\"OUT-blur\"/><feFlood "
               "flood-color=\"#ff0010\" flood-opacity=\"0.5019608\"/><feComposite in2=\"OUT-blur\" operator=\"in\" "
               "result=\"OUT\"/><feComposite in=\"OUT\" in2=\"IN\" operator=\"out\" result=\"OUT\"/>")},
        {"shadow kept", Fx{plain_shadow},
         block("1 0", "dilate",
               "1\"/><feOffset dx=\"2\" dy=\"3.5\"/><feGaussianBlur stdDeviation=\"4\" result=\"OUT-blur\"/><feFlood "
               "flood-color=\"#ff0010\" flood-opacity=\"0.5019608\"/><feComposite in2=\"OUT-blur\" operator=\"in\" "
               "result=\"OUT\"/>")},
        {"inner shadow", Fx{inner},
         block("-1 1", "dilate",
               "0\"/><feOffset dx=\"-1\" dy=\"0\"/><feGaussianBlur stdDeviation=\"0.5\" result=\"OUT-blur\"/><feFlood "
               "flood-color=\"#000000\" flood-opacity=\"1\"/><feComposite in2=\"OUT-blur\" operator=\"in\" "
               "result=\"OUT\"/><feComposite in=\"OUT\" in2=\"IN\" operator=\"in\" result=\"OUT\"/>")},
        {"outer glow", Fx{glow},
         block("1 0", "dilate",
               "2\"/><feOffset dx=\"0\" dy=\"0\"/><feGaussianBlur stdDeviation=\"3\" result=\"OUT-blur\"/><feFlood "
               "flood-color=\"#ffcc00\" flood-opacity=\"0.7019608\"/><feComposite in2=\"OUT-blur\" operator=\"in\" "
               "result=\"OUT\"/><feComposite in=\"OUT\" in2=\"IN\" operator=\"out\" result=\"OUT\"/>")},
        {"inner glow edge", Fx{edge},
         block("-1 1", "dilate",
               "1\"/><feOffset dx=\"0\" dy=\"0\"/><feGaussianBlur stdDeviation=\"2\" result=\"OUT-blur\"/><feFlood "
               "flood-color=\"#010203\" flood-opacity=\"1\"/><feComposite in2=\"OUT-blur\" operator=\"in\" "
               "result=\"OUT\"/><feComposite in=\"OUT\" in2=\"IN\" operator=\"in\" result=\"OUT\"/>")},
        {"inner glow centre", Fx{center},
         block("1 0", "erode",
               "1\"/><feOffset dx=\"0\" dy=\"0\"/><feGaussianBlur stdDeviation=\"2\" result=\"OUT-blur\"/><feFlood "
               "flood-color=\"#010203\" flood-opacity=\"1\"/><feComposite in2=\"OUT-blur\" operator=\"in\" "
               "result=\"OUT\"/><feComposite in=\"OUT\" in2=\"IN\" operator=\"in\" result=\"OUT\"/>")},
        {"colour overlay", Fx{overlay},
         block("1 0", "dilate",
               "0\"/><feOffset dx=\"0\" dy=\"0\"/><feGaussianBlur stdDeviation=\"0\" result=\"OUT-blur\"/><feFlood "
               "flood-color=\"#3366cc\" flood-opacity=\"1\"/><feComposite in2=\"OUT-blur\" operator=\"in\" "
               "result=\"OUT\"/>")},
        {"chained kind", Fx{Fx::Blur{3}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appearance::svg_style_block(c.fx, "IN", "OUT"), c.text);
    }
}

TEST(SvgFilterElement, GlowsContinueFromTheirPlaneWithoutALineFeed) {
    Fx::ColorOverlay overlay;
    overlay.color = {255, 255, 255, 255};
    const std::string text = primitives({Fx{overlay}, Fx{Fx::Blur{1}}});
    EXPECT_EQ(text, appearance::svg_style_block(Fx{overlay}, "SourceGraphic", "a1") +
                        "<feGaussianBlur in=\"a1\" stdDeviation=\"1.000\" result=\"a2\"/>\n");
}

TEST(SvgExportNotes, GlassAndBlendModeNotes) {
    const std::string glass = "Vezed glass is a lens on the canvas and in PNG. SVG uses a mild blur instead.";
    const std::string blend =
        "SVG preserves separate effect blend modes. Its Gaussian blur can differ slightly from the native blur; partial "
        "object opacity is approximated by SVG group opacity, which isolates blending in some viewers.";
    using Notes = std::vector<std::string>;
    EXPECT_EQ(svg_export_notes(stack({Fx{DarivUzodu{}}, Fx{DarivUzodu{}}})), Notes{glass});
    EXPECT_EQ(svg_export_notes(stack({Fx{Fx::Shadow{}}, Fx{DarivUzodu{}}})), (Notes{glass, blend}));
    EXPECT_EQ(svg_export_notes(stack({Fx{Fx::Shadow{}}}, true, true)), Notes{});
    EXPECT_EQ(svg_export_notes(stack({Fx{Fx::Shadow{}}}, false)), Notes{});
    EXPECT_EQ(svg_export_notes(stack({Fx{DarivUzodu{}}}, false)), Notes{glass});
    EXPECT_EQ(svg_export_notes(stack({Fx{Fx::Blur{1}}})), Notes{});
}

}  // namespace
}  // namespace tsr::filter
