#include <png.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "formats/decode_fixtures.h"
#include "formats/image_writers.h"
#include "formats/ora/archive.h"
#include "formats/ora/checks.h"
#include "formats/ora/reader.h"
#include "formats/ora_fixtures.h"
#include "xml/xml.h"

namespace tsr::openraster {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::make_package;
using testing::make_zip;
using testing::ZipEntry;

const std::string kNs = std::string(kExtensionNamespace);

// w × h RGBA pixels, each byte a function of its position.
Bytes pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    Bytes out(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
}

std::string png(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    const Bytes file = testing::write_png({.width = w, .height = h, .color_type = PNG_COLOR_TYPE_RGBA,
                                           .samples = pattern(w, h, seed)});
    return std::string(file.begin(), file.end());
}

std::string image(const std::string& stack_content, const std::string& attributes = "w=\"4\" h=\"3\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<image " + attributes + " xmlns:tsr=\"" + kNs +
           "\"><stack>" + stack_content + "</stack></image>";
}

// A package holding one 2 × 2 layer file "a.png".
Bytes with_layer(const std::string& stack_content, const std::string& attributes = "w=\"4\" h=\"3\"") {
    return make_package(image(stack_content, attributes), {{"a.png", png(2, 2, 1)}});
}

std::string error_of(const std::expected<OpenRasterImport, std::string>& r) {
    return r ? std::string("<succeeded>") : r.error();
}

std::vector<std::string> names(const Document& doc) {
    std::vector<std::string> out;
    for (const Layer& l : doc.layers) out.push_back(l.name);
    return out;
}

class OraReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::test_budget_configured()); }
};

TEST_F(OraReader, ReadsTheStackBottomFirstWithEveryAttribute) {
    const std::string stack = image(
        "<layer name=\"A\" src=\"data/a.png\" x=\"-3\" y=\"+5\" opacity=\"0.5\" visibility=\"hidden\" "
        "composite-op=\"svg:multiply\" tsr:locked=\"true\"/>"
        "<stack name=\"G\" opacity=\"0.25\" composite-op=\"svg:screen\">"
        "  <layer name=\"D\" src=\"data/d.png\"/>\n"
        "  <layer name=\"E\" src=\"data/e.png\" composite-op=\"svg:normal\" tsr:locked=\"yes\"/>"
        "</stack>"
        "<!-- a comment --><layer src=\"data/c.png\" composite-op=\"svg:exclusion\"/>",
        "w=\"40\" h=\"30\" xres=\"150\" yres=\"150\"");
    const Bytes file = make_package(stack, {{"data/a.png", png(3, 2, 10)},
                                            {"data/d.png", png(1, 1, 20), true},
                                            {"data/e.png", png(2, 1, 30)},
                                            {"data/c.png", png(4, 3, 40)},
                                            {"mergedimage.png", "never read"}});
    auto read = read_openraster(file, "Picture.ora");
    ASSERT_TRUE(read) << read.error();
    const Document& doc = read->document;
    EXPECT_TRUE(read->notes.empty());
    EXPECT_EQ(doc.name, "Picture.ora");
    EXPECT_EQ(doc.width, 40);
    EXPECT_EQ(doc.height, 30);
    EXPECT_EQ(doc.dpi, 150);
    EXPECT_FALSE(doc.transparent);
    ASSERT_EQ(doc.artboards.size(), 1u);
    EXPECT_EQ(doc.artboards[0].name, "Artboard 1");
    EXPECT_EQ(doc.artboards[0].origin, (Pt{0, 0}));
    EXPECT_EQ(doc.artboards[0].size, (Pt{40, 30}));

    // The bottom layer comes first; a group follows its children.
    ASSERT_EQ(names(doc), (std::vector<std::string>{"Layer", "E", "D", "G", "A"}));
    const Layer& c = doc.layers[0];
    const Layer& e = doc.layers[1];
    const Layer& d = doc.layers[2];
    const Layer& g = doc.layers[3];
    const Layer& a = doc.layers[4];
    EXPECT_TRUE(g.is_group);
    EXPECT_FALSE(g.pass_through);
    EXPECT_TRUE(g.is_vector());
    EXPECT_FALSE(g.parent);
    EXPECT_EQ(d.parent, g.id);
    EXPECT_EQ(e.parent, g.id);
    EXPECT_FALSE(a.parent);
    EXPECT_EQ(g.opacity, 0.25f);
    EXPECT_EQ(g.blend, BlendMode::Screen);
    EXPECT_EQ(c.blend, BlendMode::Exclusion);
    EXPECT_EQ(e.blend, BlendMode::Normal);
    EXPECT_FALSE(e.locked);  // only "true" locks
    EXPECT_TRUE(a.locked);
    EXPECT_FALSE(a.visible);
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(a.opacity, 0.5f);
    EXPECT_EQ(a.blend, BlendMode::Multiply);
    const auto* pixels = a.kind.raster();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->origin, (Pt{-3, 5}));
    EXPECT_EQ(pixels->size, (Pt{3, 2}));
    EXPECT_EQ(pixels->rotation, 0);
    EXPECT_EQ(pixels->shear, 0);
    const Bytes expected = pattern(3, 2, 10);
    EXPECT_TRUE(std::ranges::equal(pixels->pixels.rgba.bytes(), expected));
    EXPECT_FALSE(pixels->pixels.native);
    EXPECT_EQ(c.kind.raster()->origin, (Pt{0, 0}));
    // Every layer has its own fresh identifier.
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
        EXPECT_NE(doc.layers[i].id, 0u);
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(doc.layers[i].id, doc.layers[j].id);
    }
}

TEST_F(OraReader, PassThroughGroupsHandTheirOpacityDown) {
    const std::string stack = image(
        "<stack name=\"Outer\" isolation=\"auto\" opacity=\"0.5\" composite-op=\"svg:plus\">"
        "<layer name=\"P\" src=\"a.png\" opacity=\"0.8\"/>"
        "<stack name=\"Inner\" isolation=\"auto\"><layer name=\"Q\" src=\"a.png\"/></stack>"
        "</stack>"
        "<stack name=\"Second\" isolation=\"auto\" opacity=\"0.5\"><layer name=\"R\" src=\"a.png\"/></stack>");
    auto read = read_openraster(make_package(stack, {{"a.png", png(2, 2, 1)}}), "x");
    ASSERT_TRUE(read) << read.error();
    const Document& doc = read->document;
    ASSERT_EQ(names(doc), (std::vector<std::string>{"R", "Second", "Q", "Inner", "P", "Outer"}));
    EXPECT_FLOAT_EQ(doc.layers[4].opacity, 0.4f);  // P
    EXPECT_FLOAT_EQ(doc.layers[2].opacity, 0.5f);  // Q, through the inner pass-through group
    EXPECT_EQ(doc.layers[3].opacity, 1.0f);
    EXPECT_EQ(doc.layers[5].opacity, 1.0f);
    EXPECT_TRUE(doc.layers[5].pass_through);
    EXPECT_EQ(doc.layers[5].blend, BlendMode::Normal);  // the unknown operation is never read
    EXPECT_EQ(read->notes, (std::vector<std::string>{
                               "OpenRaster pass-through group opacity was applied to its child layers to preserve "
                               "compositing."}));
}

TEST_F(OraReader, ResolutionsDefaultsAndNotes) {
    auto different = read_openraster(with_layer("", "w=\"4\" h=\"3\" xres=\"300\" yres=\"150\""), "x");
    ASSERT_TRUE(different) << different.error();
    EXPECT_EQ(different->document.dpi, 300);
    EXPECT_EQ(different->notes,
              (std::vector<std::string>{"OpenRaster uses different horizontal and vertical resolutions; Tessarine "
                                        "uses the horizontal resolution for both."}));
    // An empty root stack, no resolution: one empty vector layer at 72 dpi.
    auto plain = read_openraster(with_layer(""), "x");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->document.dpi, 72);
    EXPECT_TRUE(plain->notes.empty());
    ASSERT_EQ(plain->document.layers.size(), 1u);
    EXPECT_EQ(plain->document.layers[0].name, "Layer 1");
    EXPECT_TRUE(plain->document.layers[0].is_vector());
    // The largest canvas shapes.
    EXPECT_TRUE(read_openraster(with_layer("", "w=\"32768\" h=\"2048\""), "x"));
    EXPECT_TRUE(read_openraster(with_layer("", "w=\"1\" h=\"32768\""), "x"));
}

TEST_F(OraReader, SixteenBitLayersBecomeEightBitWithOneNote) {
    const Bytes wide = testing::write_png({.width = 1, .height = 1, .color_type = PNG_COLOR_TYPE_RGBA, .bit_depth = 16,
                                           .samples = testing::u16_bytes({65535, 32896, 0, 65535})});
    const std::string stack = image("<layer src=\"w.png\"/><layer src=\"w.png\"/>");
    auto read = read_openraster(make_package(stack, {{"w.png", std::string(wide.begin(), wide.end())}}), "x");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->notes,
              (std::vector<std::string>{"OpenRaster 16-bit pixel channels are converted to 8-bit RGBA in Tessarine."}));
    const Pixels& p = read->document.layers[0].kind.raster()->pixels;
    EXPECT_FALSE(p.native);
    EXPECT_TRUE(std::ranges::equal(p.rgba.bytes(), Bytes{255, 128, 0, 255}));
}

TEST_F(OraReader, NestingAndElementLimits) {
    std::string nested;
    for (int i = 0; i < 64; ++i) nested += "<stack>";
    std::string closing;
    for (int i = 0; i < 64; ++i) closing += "</stack>";
    EXPECT_TRUE(read_openraster(with_layer(nested + closing), "x"));
    EXPECT_EQ(error_of(read_openraster(with_layer(nested + "<stack/>" + closing), "x")),
              "OpenRaster group nesting exceeds 64 levels.");

    std::string many;
    for (int i = 0; i < 10'000; ++i) many += "<stack/>";
    EXPECT_TRUE(read_openraster(with_layer(many), "x"));
    EXPECT_EQ(error_of(read_openraster(with_layer(many + "<stack/>"), "x")),
              "OpenRaster document exceeds 10,000 layers.");
}

TEST_F(OraReader, OpacityVisibilityAndCompositeValues) {
    struct Case {
        std::string attributes;
        std::string error;  // empty: read
    };
    const std::string kRange = "OpenRaster opacity must be between 0 and 1.";
    const std::string kOp = " is not supported. Its appearance cannot be preserved as editable layers.";
    const std::vector<Case> cases = {
        {"opacity=\"1.0\"", ""},
        {"opacity=\"0\"", ""},
        {"opacity=\"1e-1\"", ""},
        {"opacity=\"1.5\"", kRange},
        {"opacity=\"-0.1\"", kRange},
        {"opacity=\"NaN\"", kRange},
        {"opacity=\"inf\"", kRange},
        {"opacity=\"half\"", "Invalid OpenRaster opacity"},
        {"opacity=\"\"", "Invalid OpenRaster opacity"},
        {"opacity=\" 1\"", "Invalid OpenRaster opacity"},
        {"visibility=\"Hidden\"", "Invalid OpenRaster visibility: Hidden"},
        {"composite-op=\"svg:normal\"", ""},
        {"composite-op=\"svg:luminosity\"", ""},
        {"composite-op=\"svg:plus\"", "OpenRaster composite operation 'svg:plus'" + kOp},
        {"composite-op=\"svg:Multiply\"", "OpenRaster composite operation 'svg:Multiply'" + kOp},
        {"composite-op=\"krita:multiply\"", "OpenRaster composite operation 'krita:multiply'" + kOp},
        {"x=\"2147483647\" y=\"-2147483648\"", ""},
        {"x=\"2147483648\"", "Invalid OpenRaster x offset"},
        {"y=\"1.5\"", "Invalid OpenRaster y offset"},
        {"y=\"--1\"", "Invalid OpenRaster y offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto read = read_openraster(with_layer("<layer src=\"a.png\" " + c.attributes + "/>"), "x");
        EXPECT_EQ(read ? "" : read.error(), c.error);
    }
    EXPECT_EQ(error_of(read_openraster(with_layer("<stack isolation=\"none\"/>"), "x")),
              "Unsupported OpenRaster group isolation: none");
}

TEST_F(OraReader, RefusesPackagesWithOneErrorText) {
    const std::string ok_stack = image("");
    Bytes deflated_mimetype = make_zip({{"mimetype", "image/openraster", true}, {"stack.xml", ok_stack}});
    Bytes first_not_mimetype = make_zip({{"stack.xml", ok_stack}, {"mimetype", "image/openraster"}});
    Bytes duplicate = make_package(ok_stack, {{"a.png", "1"}, {"b.png", "2"}});
    testing::rename_entry(duplicate, "b.png", "a.png");
    Bytes bzip = make_package(ok_stack, {{"a.png", "1"}});
    testing::set_method(bzip, "a.png", 12);
    Bytes empty_zip = bytes_of(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    std::vector<ZipEntry> crowd = {{"mimetype", "image/openraster"}, {"stack.xml", ok_stack}};
    for (int i = 0; i < 9'999; ++i) crowd.push_back({"f" + std::to_string(i), ""});
    const Bytes too_many = make_zip(crowd);
    crowd.pop_back();
    const Bytes just_enough = make_zip(crowd);
    EXPECT_TRUE(read_openraster(just_enough, "x"));

    const std::string bad_xml = image("<layer>");
    const auto parse_error = xml::Document::parse(bad_xml);
    ASSERT_FALSE(parse_error);
    const std::string dtd = "<!DOCTYPE image [<!ENTITY e \"x\">]>" + ok_stack.substr(ok_stack.find('\n') + 1);
    const auto dtd_error = xml::Document::parse(dtd, {.nodes_limit = 1'000'000, .allow_dtd = false});
    ASSERT_FALSE(dtd_error);

    const std::string kUnsafe = "OpenRaster contains an unsafe archive path.";
    const std::string kCanvas = "OpenRaster canvas exceeds 32,768 pixels per side or 64 megapixels.";
    const std::string kOneStack = "OpenRaster must contain one root layer stack.";
    struct Case {
        const char* name;
        Bytes file;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no entries", empty_zip, "OpenRaster archive must contain 1–10,000 entries."},
        {"10,001 entries", too_many, "OpenRaster archive must contain 1–10,000 entries."},
        {"deflated mimetype", deflated_mimetype, "OpenRaster must start with an uncompressed mimetype entry."},
        {"mimetype second", first_not_mimetype, "OpenRaster must start with an uncompressed mimetype entry."},
        {"no mimetype", make_zip({{"stack.xml", ok_stack}}), "OpenRaster must start with an uncompressed mimetype entry."},
        {"duplicate", duplicate, "OpenRaster archive contains duplicate entry names."},
        {"bzip2", bzip, "OpenRaster entries must use stored or deflated ZIP compression."},
        {"unsafe unused entry", make_package(ok_stack, {{"../evil.png", "x"}}), kUnsafe},
        {"absolute entry", make_package(ok_stack, {{"/evil.png", "x"}}), kUnsafe},
        {"colon entry", make_package(ok_stack, {{"c:evil.png", "x"}}), kUnsafe},
        {"line feed in mimetype", make_zip({{"mimetype", "image/openraster\n"}, {"stack.xml", ok_stack}}),
         "Archive is not an OpenRaster document."},
        {"long mimetype", make_zip({{"mimetype", std::string(65, 'x')}, {"stack.xml", ok_stack}}),
         "OpenRaster entry 'mimetype' is too large."},
        {"no stack", make_zip({{"mimetype", "image/openraster"}}),
         "OpenRaster entry 'stack.xml' is unavailable: No such file"},
        {"stack too large", make_package(std::string(4'194'305, ' ')), "OpenRaster entry 'stack.xml' is too large."},
        {"not UTF-8", make_package(image("<layer name=\"\xFF\" src=\"a.png\"/>")), "OpenRaster stack.xml is not UTF-8"},
        {"bad XML", make_package(bad_xml), "Invalid OpenRaster layer stack: " + parse_error.error().message},
        {"DTD", make_package(dtd), "Invalid OpenRaster layer stack: " + dtd_error.error().message},
        {"other root", make_package("<stack/>"), "OpenRaster stack.xml has no image root."},
        {"no w", make_package("<image h=\"1\"><stack/></image>"), "Missing OpenRaster w"},
        {"bad h", make_package("<image w=\"1\" h=\"-3\"><stack/></image>"), "Invalid OpenRaster h"},
        {"wide", make_package("<image w=\"32769\" h=\"1\"><stack/></image>"), kCanvas},
        {"64 Mpx + 1 row", make_package("<image w=\"32768\" h=\"2049\"><stack/></image>"), kCanvas},
        {"xres 0", make_package("<image w=\"1\" h=\"1\" xres=\"0\"><stack/></image>"),
         "OpenRaster xres must be positive."},
        {"no stack element", make_package("<image w=\"1\" h=\"1\"/>"), kOneStack},
        {"two stacks", make_package("<image w=\"1\" h=\"1\"><stack/><stack/></image>"), kOneStack},
        {"layer at the root", make_package("<image w=\"1\" h=\"1\"><layer/></image>"), kOneStack},
        {"unknown element", with_layer("<layer src=\"a.png\"/><text name=\"t\"/>"),
         "OpenRaster element 'text' cannot be imported without losing its content."},
        {"filter inside a layer", with_layer("<layer src=\"a.png\"><filter/></layer>"),
         "OpenRaster layers with filters or other nested extensions are not supported."},
        {"no src", with_layer("<layer name=\"x\"/>"), "OpenRaster layer has no image source"},
        {"unsafe src", with_layer("<layer src=\"../a.png\"/>"), kUnsafe},
        {"missing layer file", with_layer("<layer src=\"data/gone.png\"/>"),
         "OpenRaster entry 'data/gone.png' is unavailable: No such file"},
        {"SVG source", make_package(image("<layer src=\"v.svg\"/>"), {{"v.svg", "<svg xmlns=\"x\"/><!-- padding -->"}}),
         "OpenRaster layer 'v.svg' is not a PNG. Vector and other extended layer sources are not supported."},
        {"PNG signature only", make_package(image("<layer src=\"s.png\"/>"), {{"s.png", png(1, 1, 0).substr(0, 24)}}),
         "OpenRaster layer 's.png' is not a PNG. Vector and other extended layer sources are not supported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(read_openraster(c.file, "x")), c.error);
    }
    const auto garbage = read_openraster(bytes_of("8BPS not a zip"), "x");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error(), "Invalid OpenRaster archive: Not a zip archive");
}

TEST_F(OraReader, LayerSizesAreCheckedBeforePixelMemoryIsTaken) {
    const auto layer_of = [](const Bytes& file_png) {
        return make_package(image("<layer src=\"big.png\"/>"),
                            {{"big.png", std::string(file_png.begin(), file_png.end())}});
    };
    const Bytes small = testing::write_png({.width = 1, .height = 1, .color_type = PNG_COLOR_TYPE_RGBA,
                                            .samples = {1, 2, 3, 4}});
    // The header alone decides: the file holds one pixel's data.
    EXPECT_EQ(error_of(read_openraster(layer_of(testing::with_png_size(small, 32769, 1)), "x")),
              "OpenRaster canvas exceeds 32,768 pixels per side or 64 megapixels.");
    EXPECT_EQ(error_of(read_openraster(layer_of(testing::with_png_size(small, 8193, 8192)), "x")),
              "OpenRaster canvas exceeds 32,768 pixels per side or 64 megapixels.");
    // Within the limits, 256 MiB of pixels: the budget of this test program refuses them before
    // the decoder allocates anything.
    const std::string refused = error_of(read_openraster(layer_of(testing::with_png_size(small, 32768, 2048)), "x"));
    EXPECT_TRUE(refused.starts_with("This operation needs an estimated ")) << refused;
}

TEST(OpenRasterChecks, ArchivePaths) {
    for (const char* safe : {"data/layer0.png", "a//b.png", "mimetype", "dir/.hidden", "x..y"}) {
        EXPECT_TRUE(check_archive_path(safe)) << safe;
    }
    for (const char* unsafe : {"", "/data/x.png", "../x.png", "data/./x.png", "data/..", "c:x.png", "data\\x.png",
                               "a\tb.png", "a\x7f.png", "a\xC2\x85z.png"}) {
        EXPECT_EQ(check_archive_path(unsafe).error(), "OpenRaster contains an unsafe archive path.") << unsafe;
    }
}

TEST(OpenRasterChecks, IntegerAttributes) {
    const auto element = [](const std::string& attributes) {
        static std::deque<std::string> texts;  // the trees refer to their texts
        texts.push_back("<image " + attributes + "/>");
        auto doc = xml::Document::parse(texts.back());
        EXPECT_TRUE(doc);
        return std::make_shared<xml::Document>(std::move(*doc));
    };
    struct Case {
        std::string attributes;
        std::string want;  // the value, or the error
    };
    const std::vector<Case> cases = {
        {"w=\"+640\"", "640"},
        {"w=\"4294967295\"", "4294967295"},
        {"w=\"640 \"", "Invalid OpenRaster w"},
        {"w=\"-640\"", "Invalid OpenRaster w"},
        {"w=\"\"", "Invalid OpenRaster w"},
        {"w=\"4294967296\"", "Invalid OpenRaster w"},
        {"w=\"0\"", "OpenRaster w must be positive."},
        {"h=\"1\"", "Missing OpenRaster w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto doc = element(c.attributes);
        const auto got = read_positive_attribute(doc->root_element(), "w", false);
        EXPECT_EQ(got ? std::to_string(*got) : got.error(), c.want);
    }
    const auto doc = element("w=\"1\"");
    EXPECT_EQ(read_positive_attribute(doc->root_element(), "xres", true).value(), 72u);
    EXPECT_EQ(read_offset_attribute(doc->root_element(), "x").value(), 0);
    const auto offsets = element("x=\"-20\" y=\"+7\"");
    EXPECT_EQ(read_offset_attribute(offsets->root_element(), "x").value(), -20);
    EXPECT_EQ(read_offset_attribute(offsets->root_element(), "y").value(), 7);
}

TEST(OpenRasterEntries, ByteLimitsHoldWhateverTheDirectorySays) {
    ASSERT_TRUE(testing::test_budget_configured());
    const std::string hundred(100, 'a');
    Bytes zip = make_zip({{"exact", std::string(64, 'b')}, {"lying", hundred, true}, {"truthful", hundred, true}});
    testing::set_declared_size(zip, "lying", 10);
    auto archive = ZipReader::open(zip);
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(read_entry(*archive, "exact", 64).value().bytes.size(), 64u);
    EXPECT_EQ(read_entry(*archive, "exact", 63).error(), "OpenRaster entry 'exact' is too large.");
    EXPECT_EQ(read_entry(*archive, "truthful", 100).value().bytes, bytes_of(hundred));
    EXPECT_EQ(read_entry(*archive, "lying", 50).error(), "OpenRaster entry 'lying' exceeded its size limit.");
    EXPECT_EQ(read_entry(*archive, "absent", 50).error(), "OpenRaster entry 'absent' is unavailable: No such file");
}

}  // namespace
}  // namespace tsr::openraster
