// Masks as soft masks, and what one shape paints (fill, stroke, text outlines).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "formats/pdf/pdf_support.h"
#include "formats/pdf/writer.h"
#include "text/outline/measures.h"

namespace tsr::pdf {
namespace {

using export_::PdfContent;
using export_::PdfWriter;

const export_::PageBox kPage{0, 0, 100, 100};

// The soft mask a wrapper form draws its content through, and the content it draws.
struct Wrapper {
    QPDFObjectHandle smask;
    QPDFObjectHandle inner;
};

Wrapper unwrap(PdfWriter& writer, int form) {
    QPDFObjectHandle f = writer.object(form);
    const auto ops = test::operations(test::stream_text(f));
    EXPECT_EQ(test::op_names(ops), (std::vector<std::string>{"gs", "Do"}));
    QPDFObjectHandle res = f.getDict().getKey("/Resources");
    return {test::Parsed::resource(res, "ExtGState", ops[0].operands.substr(1)).getKey("/SMask"),
            test::Parsed::resource(res, "XObject", ops[1].operands.substr(1))};
}

int empty_form(PdfWriter& writer, bool isolated = true) {
    PdfContent c;
    c.push("n");
    return export_::form_xobject(writer, c, kPage, isolated);
}

TEST(PdfMasks, NothingToApplyKeepsTheForm) {
    PdfWriter writer;
    Document doc = test::page(10, 10);
    const int form = empty_form(writer);
    auto got = export_::apply_masks(writer, doc, form, {}, std::nullopt, kPage, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, form);
}

TEST(PdfMasks, RasterMaskIsAGreyLuminosityImage) {
    PdfWriter writer;
    Document doc = test::page(10, 10);
    const int form = empty_form(writer);
    // Opaque white, opaque black, transparent white.
    const std::vector<std::uint8_t> rgba = {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 0};
    export_::RasterMask mask{rgba, 3, 1, AffineTransform{2, 0, 0, 2, 5, 5}};
    auto got = export_::apply_masks(writer, doc, form, {}, mask, kPage, 1);
    ASSERT_TRUE(got) << got.error();
    Wrapper w = unwrap(writer, *got);
    EXPECT_EQ(w.inner.getObjectID(), form);
    EXPECT_EQ(w.smask.getKey("/S").getName(), "/Luminosity");
    QPDFObjectHandle g = w.smask.getKey("/G");
    const auto ops = test::operations(test::stream_text(g));
    ASSERT_EQ(test::op_names(ops), (std::vector<std::string>{"cm", "Do"}));
    EXPECT_EQ(ops[0].operands, "6 0 0 -2 5 7");
    QPDFObjectHandle image = test::Parsed::resource(g.getDict().getKey("/Resources"), "XObject", ops[1].operands.substr(1));
    EXPECT_EQ(image.getDict().getKey("/ColorSpace").getName(), "/DeviceGray");
    EXPECT_EQ(test::stream_text(image), std::string("\xff\x00\x00", 3));

    export_::RasterMask short_mask{std::span(rgba).first(11), 3, 1, {}};
    auto refused = export_::apply_masks(writer, doc, form, {}, short_mask, kPage, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid raster buffer during PDF export");
    auto deep = export_::apply_masks(writer, doc, form, {}, std::nullopt, kPage, 65);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "PDF mask nesting exceeds 64");
}

TEST(PdfMasks, ArtworkMasksNestInOrderWithTheirModes) {
    PdfWriter writer;
    Document doc = test::page(10, 10);
    Layer source = test::vector_layer("source", {test::rect(0, 0, 5, 5, {255, 255, 255, 255})});
    doc.layers = {source};
    ArtworkMask alpha;
    alpha.source.layer = source.id;
    alpha.mode = ArtworkMaskMode::Alpha;
    ArtworkMask gone;  // its source no longer exists
    gone.source.layer = 999999999;
    gone.mode = ArtworkMaskMode::Luminance;
    gone.region = Bounds{{1, 1}, {4, 4}};
    const int form = empty_form(writer);
    const std::vector<ArtworkMask> masks = {alpha, gone};
    auto got = export_::apply_masks(writer, doc, form, masks, std::nullopt, kPage, 1);
    ASSERT_TRUE(got) << got.error();
    Wrapper outer = unwrap(writer, *got);
    EXPECT_EQ(outer.smask.getKey("/S").getName(), "/Luminosity");
    // The missing source leaves its transform and region clip, and nothing drawn.
    EXPECT_EQ(test::op_names(test::operations(test::stream_text(outer.smask.getKey("/G")))),
              (std::vector<std::string>{"cm", "m", "l", "l", "l", "h", "W", "n"}));
    Wrapper inner = unwrap(writer, outer.inner.getObjectID());
    EXPECT_EQ(inner.smask.getKey("/S").getName(), "/Alpha");
    EXPECT_EQ(inner.inner.getObjectID(), form);
    // The layer source is drawn without optional-content marking.
    const std::string drawn = test::stream_text(inner.smask.getKey("/G"));
    EXPECT_EQ(drawn.find("BDC"), std::string::npos);
    EXPECT_NE(drawn.find("1 1 1 rg"), std::string::npos);
}

TEST(PdfMasks, MaskedPassThroughWrapperIsNoGroup) {
    PdfWriter writer;
    Document doc = test::page(10, 10);
    for (bool isolated : {true, false}) {
        const int masked = empty_form(writer, isolated);
        const int mask = empty_form(writer);
        const int out = export_::soft_mask_form(writer, masked, mask, false, kPage);
        EXPECT_EQ(writer.object(out).getDict().hasKey("/Group"), isolated);
    }
}

TEST(PdfShapes, FillStrokeAndFiniteness) {
    PdfWriter writer;
    Shape shape = test::rect(0, 0, 10, 10, {0, 0, 0, 255});
    Stroke stroke;
    stroke.width = 0;
    shape.style.stroke = stroke;
    PdfContent c;
    ASSERT_TRUE(export_::paint_shape(writer, shape, kPage, c));
    auto names = test::op_names(test::operations(c.encode()));
    EXPECT_EQ(names.front(), "q");
    EXPECT_EQ(names.back(), "Q");
    EXPECT_EQ(std::count(names.begin(), names.end(), "q"), 1);

    struct Case {
        const char* name;
        void (*spoil)(Shape&);
        const char* message;
    };
    const Case cases[] = {
        {"opacity", [](Shape& s) { s.opacity = NAN; }, "PDF object opacity and rotation must be finite"},
        {"rotation", [](Shape& s) { s.rotation = INFINITY; }, "PDF object opacity and rotation must be finite"},
        {"dash", [](Shape& s) { s.style.stroke->dash = std::array<float, 2>{INFINITY, 1}; },
         "PDF stroke geometry must be finite"},
        {"width", [](Shape& s) { s.style.stroke->width = NAN; }, "PDF stroke geometry must be finite"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Shape bad = shape;
        k.spoil(bad);
        PdfContent out;
        const auto got = export_::paint_shape(writer, bad, kPage, out);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), k.message);
        EXPECT_TRUE(out.ops.empty());
    }
    // Through the page walk too: a shape that is not plain paints before its group is made.
    Document doc = test::page(10, 10);
    Shape nan = shape;
    nan.opacity = NAN;
    doc.layers = {test::vector_layer("l", {nan})};
    const auto got = export_pdf(doc);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "PDF object opacity and rotation must be finite");
}

TEST(PdfShapes, DeclinedTextIsDrawnAsOutlinesWithOneNote) {
    Document doc = test::page(40, 30);
    TypeRun run;
    run.content = "Hi";
    run.px = 12;
    run.origin = {2, 20};
    run.outline_cache = {{{2, 10}, {8, 10}, {8, 20}, {2, 20}}, {{10, 10}, {14, 10}, {14, 20}}};
    Style style;
    style.fill.v = Rgba{0, 0, 255, 255};
    Shape text = Shape::create(Geom{geom::Text{Box<TypeRun>(run)}}, style);
    doc.layers = {test::vector_layer("text", {text})};
    std::vector<std::string> notes;
    test::Parsed p = test::written(doc, &notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "PDF text object " + std::to_string(text.id) +
                            " uses vector outlines because live text export is not available yet; its native text "
                            "remains in .tsr.");
    const auto names = test::op_names(p.page_ops());
    EXPECT_EQ(std::count(names.begin(), names.end(), "W"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "f"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "rg"), 1);

    // Text sizes must be usable.
    Shape bad = text;
    std::get<geom::Text>(bad.geom.kind).run->px = 0;
    doc.layers = {test::vector_layer("text", {bad})};
    const auto refused = export_pdf(doc);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "PDF text transforms and range sizes must be finite and positive");
}

// A document read from a file keeps no glyph outlines: the writer lays its text out again
// rather than leaving the text out.
TEST(PdfShapes, TextWithoutKeptOutlinesIsLaidOutAgain) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::is_regular_file(font)) GTEST_SKIP() << "DejaVu Sans is not installed";
    text::install_text_measures();
    Document doc = test::page(60, 30);
    TypeRun run;
    run.font = font;
    run.content = "Hi";
    run.px = 16;
    run.origin = {4, 20};
    Style style;
    style.fill.v = Rgba{0, 0, 255, 255};
    doc.layers = {test::vector_layer("text", {Shape::create(Geom{geom::Text{Box<TypeRun>(run)}}, style)})};
    test::Parsed p = test::written(doc, nullptr);
    const auto names = test::op_names(p.page_ops());
    EXPECT_EQ(std::count(names.begin(), names.end(), "f"), 1);
    // The three contours of "Hi" ("H", the stem and the dot of "i"), once to clip and once to fill.
    EXPECT_EQ(std::count(names.begin(), names.end(), "m"), 6);
    // The caller's document is left as it was.
    EXPECT_TRUE(std::get<geom::Text>(doc.layers[0].kind.vector()->shapes[0].geom.kind).run->outline_cache.empty());
}

}  // namespace
}  // namespace tsr::pdf
