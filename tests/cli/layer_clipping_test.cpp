#include "formats/cli/layer_clipping.h"

#include <gtest/gtest.h>

#include "document/document.h"

namespace tsr::export_ {
namespace {

Layer layer(bool clipped) {
    Layer l = Layer::with_name("L");
    l.clipped = clipped;
    return l;
}

Composition nest(Document inner) {
    Composition c;
    *c.document = std::move(inner);
    return c;
}

const std::string kOra =
    "LayerClippingUnsupported: OpenRaster cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG or TIFF.";

TEST(RejectLayerClipping, RefusesAClippedLayerAnywhereInTheCompositionTree) {
    Document plain;
    plain.layers = {layer(false), layer(false)};
    EXPECT_TRUE(reject_layer_clipping(plain, "SVG").has_value());

    Document top;
    top.layers = {layer(false), layer(true)};
    EXPECT_EQ(reject_layer_clipping(top, "OpenRaster").error(), kOra);

    Document inner;
    inner.layers = {layer(true)};
    Document outer;
    outer.layers = {layer(false)};
    outer.motion.compositions.push_back(nest(inner));
    EXPECT_EQ(reject_layer_clipping(outer, "Lottie").error(),
              "LayerClippingUnsupported: Lottie cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG or "
              "TIFF.");
}

TEST(RejectLayerClipping, CompositionDepthIsCheckedBeforeAnyLayer) {
    // Nine levels below the top document, every level with a clipped layer.
    Document doc;
    doc.layers = {layer(true)};
    for (int i = 0; i < 9; ++i) {
        Document parent;
        parent.layers = {layer(true)};
        parent.motion.compositions.push_back(nest(std::move(doc)));
        doc = std::move(parent);
    }
    EXPECT_EQ(reject_layer_clipping(doc, "PDF").error(), "CompositionDepth: at most eight nested compositions");
}

TEST(RejectLayerClipping, CompositionCountIsLimited) {
    Document doc;
    for (int i = 0; i < 129; ++i) doc.motion.compositions.push_back(nest(Document{}));
    EXPECT_EQ(reject_layer_clipping(doc, "IDML").error(), "CompositionLimit: at most 128 compositions");
}

}  // namespace
}  // namespace tsr::export_
