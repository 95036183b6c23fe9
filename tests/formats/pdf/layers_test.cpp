// The layer walk: inline objects, transparency groups, graphics states, images and their soft
// masks, optional content, nesting limits and the structure of the written file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "formats/pdf/pdf_support.h"
#include "formats/pdf/writer.h"

namespace tsr::pdf {
namespace {

using test::Op;
using test::Parsed;

// The page's layer draws: what follows the base transform.
std::vector<Op> body(Parsed& p) {
    auto ops = p.page_ops();
    EXPECT_FALSE(ops.empty());
    EXPECT_EQ(ops.front().op, "cm");
    EXPECT_EQ(ops.front().operands, "1 0 0 -1 0 30");
    ops.erase(ops.begin());
    return ops;
}

QPDFObjectHandle page_resource(Parsed& p, const std::string& category, const std::string& key) {
    return Parsed::resource(p.page().getKey("/Resources"), category, key);
}

TEST(PdfLayers, FileStructurePagesAndOptionalContent) {
    Document doc = test::page(40, 30);
    doc.artboards.push_back(doc.artboards.front());
    doc.artboards[1].origin = {100, 0};
    doc.artboards[1].size = {20, 10};
    Layer shown = test::vector_layer("Shown", {test::rect(0, 0, 10, 10, {255, 0, 0, 255})});
    Layer hidden = test::vector_layer("Hidden", {test::rect(0, 0, 10, 10, {0, 0, 255, 255})});
    hidden.visible = false;
    doc.layers = {shown, hidden};
    Parsed p = test::written(doc);
    ASSERT_EQ(p.pages().size(), 2u);
    EXPECT_EQ(p.page(0).getKey("/MediaBox").unparse(), "[ 0 0 40 30 ]");
    EXPECT_EQ(p.page(1).getKey("/MediaBox").unparse(), "[ 0 0 20 10 ]");
    EXPECT_EQ(p.page_ops(1).front().operands, "1 0 0 -1 -100 10");

    QPDFObjectHandle oc = p.pdf->getRoot().getKey("/OCProperties");
    ASSERT_TRUE(oc.isDictionary());
    ASSERT_EQ(oc.getKey("/OCGs").getArrayNItems(), 2);
    auto off = oc.getKey("/D").getKey("/OFF");
    ASSERT_EQ(off.getArrayNItems(), 1);
    EXPECT_EQ(off.getArrayItem(0).getKey("/Name").getUTF8Value(), "Hidden");

    // Both layers are written, each in its optional-content section.
    const auto ops = body(p);
    const std::vector<std::string> names = test::op_names(ops);
    EXPECT_EQ(std::count(names.begin(), names.end(), "BDC"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "EMC"), 2);
    const std::string hidden_key = "L" + std::to_string(hidden.id);
    EXPECT_TRUE(std::any_of(ops.begin(), ops.end(),
                            [&](const Op& o) { return o.op == "BDC" && o.operands == "/OC /" + hidden_key; }));
    QPDFObjectHandle ocg = page_resource(p, "Properties", hidden_key);
    EXPECT_EQ(ocg.getObjGen(), off.getArrayItem(0).getObjGen());
}

TEST(PdfLayers, PlainRasterIsInlineAndOpacityMakesAGroupWithSharedGraphicsState) {
    Document doc = test::page(40, 30);
    Layer a = test::raster_layer("a", 2, 2, test::solid_rgba(2, 2, {10, 20, 30, 255}), {4, 6});
    doc.layers = {a};
    {
        Parsed p = test::written(doc);
        const auto ops = body(p);
        EXPECT_EQ(test::op_names(ops), (std::vector<std::string>{"q", "BDC", "cm", "Do", "EMC", "Q"}));
        // The unit square onto the pixels, first row on top.
        EXPECT_EQ(ops[2].operands, "2 0 0 -2 4 8");
        QPDFObjectHandle image = page_resource(p, "XObject", ops[3].operands.substr(1));
        EXPECT_EQ(image.getDict().getKey("/Subtype").getName(), "/Image");
        EXPECT_FALSE(image.getDict().hasKey("/SMask"));
        // Resource names follow object numbers.
        EXPECT_EQ(ops[3].operands, "/R" + std::to_string(image.getObjectID()));
    }
    Layer b = test::raster_layer("b", 2, 2, test::solid_rgba(2, 2, {10, 20, 30, 255}));
    doc.layers[0].opacity = 0.5f;
    b.opacity = 0.5f;
    doc.layers.push_back(b);
    Parsed p = test::written(doc);
    const auto ops = body(p);
    EXPECT_EQ(test::op_names(ops), (std::vector<std::string>{"q", "gs", "Do", "Q", "q", "gs", "Do", "Q"}));
    EXPECT_EQ(ops[1].operands, ops[5].operands);  // one graphics state for both
    QPDFObjectHandle gs = page_resource(p, "ExtGState", ops[1].operands.substr(1));
    EXPECT_NEAR(test::real_of(gs.getKey("/ca")), 128.0 / 255, 1e-5);
    EXPECT_NEAR(test::real_of(gs.getKey("/CA")), 128.0 / 255, 1e-5);
    EXPECT_EQ(gs.getKey("/BM").getName(), "/Normal");
    QPDFObjectHandle form = page_resource(p, "XObject", ops[2].operands.substr(1));
    EXPECT_EQ(form.getDict().getKey("/Subtype").getName(), "/Form");
    EXPECT_EQ(form.getDict().getKey("/BBox").unparse(), "[ 0 0 40 30 ]");
    EXPECT_TRUE(form.getDict().getKey("/Group").getKey("/I").getBoolValue());
    EXPECT_EQ(test::op_names(test::operations(test::stream_text(form))),
              (std::vector<std::string>{"BDC", "cm", "Do", "EMC"}));
}

TEST(PdfLayers, TranslucentPixelsGetAGreySoftMaskImage) {
    Document doc = test::page(10, 10);
    auto rgba = test::solid_rgba(2, 1, {255, 0, 0, 255});
    rgba[7] = 0;
    doc.layers = {test::raster_layer("a", 2, 1, rgba)};
    Parsed p = test::written(doc);
    auto images = p.objects_of("/Subtype", "/Image");
    ASSERT_EQ(images.size(), 2u);
    QPDFObjectHandle colour = images[0].getDict().hasKey("/SMask") ? images[0] : images[1];
    QPDFObjectHandle mask = colour.getDict().getKey("/SMask");
    EXPECT_EQ(mask.getDict().getKey("/ColorSpace").getName(), "/DeviceGray");
    EXPECT_EQ(colour.getDict().getKey("/ColorSpace").getName(), "/DeviceRGB");
    EXPECT_EQ(test::stream_text(mask), std::string("\xff\x00", 2));
    EXPECT_EQ(test::stream_text(colour), std::string("\xff\x00\x00\xff\x00\x00", 6));
}

TEST(PdfLayers, GroupsAreIsolatedFormsUnlessPassThrough) {
    for (bool pass_through : {false, true}) {
        SCOPED_TRACE(pass_through);
        Document doc = test::page(40, 30);
        Layer group = Layer::with_name("group");
        group.is_group = true;
        group.pass_through = pass_through;
        Layer child = test::vector_layer("child", {test::rect(0, 0, 5, 5, {0, 0, 0, 255})});
        child.parent = group.id;
        doc.layers = {group, child};
        Parsed p = test::written(doc);
        const auto names = test::op_names(body(p));
        if (pass_through) {
            EXPECT_EQ(names, (std::vector<std::string>{"q", "BDC", "q", "BDC", "q", "q", "gs", "rg", "m", "c", "c", "c",
                                                       "c", "h", "f", "Q", "Q", "EMC", "Q", "EMC", "Q"}));
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"q", "gs", "Do", "Q"}));
        }
    }
}

TEST(PdfLayers, InvalidRasterBufferIsRefused) {
    Document doc = test::page(10, 10);
    Layer layer = test::raster_layer("a", 2, 2, test::solid_rgba(2, 2, {1, 2, 3, 255}));
    layer.kind.raster()->pixels.width = 3;  // the buffer is now short
    doc.layers = {layer};
    const auto got = export_pdf(doc);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Invalid raster buffer during PDF export");
}

TEST(PdfLayers, NestingLimits) {
    // Levels of groups: 32 export, 33 do not.
    for (int levels : {32, 33}) {
        Document doc = test::page(10, 10);
        std::optional<std::uint64_t> parent;
        for (int i = 0; i < levels; ++i) {
            Layer layer = Layer::with_name("g" + std::to_string(i));
            layer.is_group = i + 1 < levels;
            layer.parent = parent;
            parent = layer.id;
            doc.layers.push_back(layer);
        }
        const auto got = export_pdf(doc);
        if (levels == 32) {
            EXPECT_TRUE(got) << got.error();
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), "PDF layer or mask nesting exceeds 64");
        }
    }
    // Frames in a top-level layer: the shape list starts at depth 2, each frame adds one.
    for (int frames : {62, 63}) {
        Document doc = test::page(10, 10);
        std::vector<Shape> shapes;
        std::optional<std::uint64_t> parent;
        for (int i = 0; i < frames; ++i) {
            Shape s = test::rect(0, 0, 5, 5, {0, 0, 0, 255});
            s.layout.frame = true;
            s.layout.parent = parent;
            parent = s.id;
            shapes.push_back(s);
        }
        doc.layers = {test::vector_layer("frames", shapes)};
        const auto got = export_pdf(doc);
        if (frames == 62) {
            EXPECT_TRUE(got) << got.error();
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), "PDF frame nesting exceeds 64");
        }
    }
}

TEST(PdfLayers, FrameRotationClipAndChildren) {
    for (float rotation : {1e-8f, 0.5f}) {
        SCOPED_TRACE(rotation);
        Document doc = test::page(40, 30);
        Shape frame = test::rect(0, 0, 20, 20, {255, 255, 255, 255});
        frame.layout.frame = true;
        frame.layout.clip = true;
        frame.rotation = rotation;
        Shape child = test::rect(5, 5, 30, 30, {255, 0, 0, 255});
        child.layout.parent = frame.id;
        doc.layers = {test::vector_layer("l", {frame, child})};
        Parsed p = test::written(doc);
        const auto ops = body(p);
        QPDFObjectHandle form;
        for (const auto& o : ops)
            if (o.op == "Do") form = page_resource(p, "XObject", o.operands.substr(1));
        ASSERT_TRUE(form.isStream());
        const auto inner = test::operations(test::stream_text(form));
        const auto names = test::op_names(inner);
        // The frame's own paint, then the clip and the children.
        const auto w = std::find(names.begin(), names.end(), "W");
        ASSERT_NE(w, names.end());
        EXPECT_EQ(*(w + 1), "n");
        const bool turned = std::find(w, names.end(), "cm") != names.end();
        EXPECT_EQ(turned, rotation > 1e-8f);
        EXPECT_EQ(std::count(names.begin(), names.end(), "f"), 2);
    }
}

TEST(PdfLayers, ArtworkMaskSourcesAreNotPaintedOnTheirOwn) {
    Document doc = test::page(40, 30);
    Layer source = test::vector_layer("source", {test::rect(0, 0, 5, 5, {0, 255, 0, 255})});
    Layer masked = test::vector_layer("masked", {test::rect(0, 0, 20, 20, {255, 0, 0, 255})});
    ArtworkMask mask;
    mask.source.layer = source.id;
    masked.artwork_masks.push_back(mask);
    doc.layers = {source, masked};
    Parsed p = test::written(doc);
    const auto names = test::op_names(body(p));
    // Only the masked layer is drawn on the page, as a form.
    EXPECT_EQ(names, (std::vector<std::string>{"q", "gs", "Do", "Q"}));
    // The green source is drawn once, inside the mask.
    int green = 0;
    for (auto& o : p.pdf->getAllObjects())
        if (o.isStream() && test::stream_text(o).find("0 1 0 rg") != std::string::npos) ++green;
    EXPECT_EQ(green, 1);
}

TEST(PdfLayers, SpotInksBecomeAPixelLayerOnTop) {
    Document doc = test::page(4, 2);
    doc.layers = {test::vector_layer("art", {test::rect(0, 0, 4, 2, {255, 255, 255, 255})})};
    Channel spot;
    spot.id = 77;
    spot.name = "Varnish";
    spot.plane.width = 4;
    spot.plane.height = 2;
    spot.plane.samples = std::vector<float>(8, 1.0f);
    spot.spot = Spot{{1, 0, 0}, 1};
    doc.saved_channels = {spot};
    Parsed p = test::written(doc);
    auto groups = p.pdf->getRoot().getKey("/OCProperties").getKey("/OCGs");
    ASSERT_EQ(groups.getArrayNItems(), 2);
    EXPECT_EQ(groups.getArrayItem(1).getKey("/Name").getUTF8Value(), "Spot inks (flattened)");
    // The ink is an opaque red image drawn last.
    auto images = p.objects_of("/Subtype", "/Image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(test::stream_text(images[0]).substr(0, 3), std::string("\xff\x00\x00", 3));
    EXPECT_EQ(doc.layers.size(), 1u);  // the document itself is left alone
}

TEST(PdfLayers, WriterNumbersAndResourceNames) {
    export_::PdfWriter writer;
    const int first = writer.last_object();
    const int gs = export_::ext_gstate(writer, 128, 128, BlendMode::Multiply);
    EXPECT_EQ(gs, first + 1);
    EXPECT_EQ(export_::ext_gstate(writer, 128, 128, BlendMode::Multiply), gs);
    EXPECT_NE(export_::ext_gstate(writer, 128, 128, BlendMode::Screen), gs);
    export_::PdfContent a, b;
    a.resource_op("gs", "ExtGState", gs);
    b.resource_op("gs", "ExtGState", gs);
    EXPECT_EQ(a.encode(), "/R" + std::to_string(gs) + " gs");
    EXPECT_EQ(a.encode(), b.encode());
    EXPECT_EQ(writer.object(gs).getKey("/BM").getName(), "/Multiply");
    a.merge(b);
    EXPECT_EQ(a.resources["ExtGState"].size(), 1u);
    EXPECT_EQ(a.ops.size(), 2u);
}

}  // namespace
}  // namespace tsr::pdf
