// Photoshop files written from documents, read back by psd-tools and by a byte walker.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "document/document.h"
#include "document/object_id.h"
#include "formats/psd/psd.h"
#include "formats/psd/psd_reading.h"
#include "support/temp_dir.h"

#include <lcms2.h>

namespace tsr::psd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::read_psd;
using test::ReadPsd;

Document blank(float w, float h, bool transparent = true) {
    Document doc = Document::create("Test", transparent, 1, false, w, h, 72, false);
    doc.layers.clear();
    return doc;
}

Layer raster(std::string name, std::uint32_t w, std::uint32_t h, Rgba color, float x = 0, float y = 0) {
    auto layer = Layer::new_blank_raster(std::move(name), w, h);
    EXPECT_TRUE(layer) << layer.error();
    auto& pixels = layer->kind.raster()->pixels;
    auto bytes = pixels.rgba_samples_mut();
    EXPECT_TRUE(bytes);
    for (std::size_t i = 0; i < bytes->size(); i += 4) {
        (*bytes)[i] = color.r;
        (*bytes)[i + 1] = color.g;
        (*bytes)[i + 2] = color.b;
        (*bytes)[i + 3] = color.a;
    }
    pixels.invalidate_cache();
    layer->kind.raster()->origin = {x, y};
    return std::move(*layer);
}

Layer group(std::string name) {
    Layer layer = Layer::with_name(std::move(name));
    layer.is_group = true;
    return layer;
}

Shape rect_shape(float x, float y, float w, float h, Rgba color) {
    Shape s = Shape::create(Geom{geom::Rect{{x, y}, {w, h}, 0}}, Style{});
    s.style.fill = Fill{color};
    return s;
}

Layer vector(std::string name, std::vector<Shape> shapes) {
    Layer layer = Layer::with_name(std::move(name));
    layer.kind.v = LayerKind::Vector{std::move(shapes)};
    return layer;
}

std::vector<std::uint8_t> srgb_profile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

PsdExport exported(const Document& doc, bool psb = false) {
    auto result = export_psd(doc, psb);
    // gtest reports the exception as the test's failure.
    if (!result) throw std::runtime_error("export failed: " + result.error());
    return std::move(*result);
}

ReadPsd walked(const PsdExport& file) { return read_psd(file.bytes.bytes()); }

// What psd-tools reads from the file, one line per fact, with the pixels of the probes
// ("layer:x:y" in canvas pixels, or "*merged*:x:y").
std::string independent_reading(const PsdExport& file, const std::vector<std::string>& probes = {}) {
    const test_support::TempDir dir("tsr-psd");
    const auto path = dir / "file.psd";
    test_support::write_file(path, file.bytes.bytes());
    std::string command = "/usr/bin/python3 '" TSR_PSD_READER "' '" + path.string() + "'";
    for (const auto& p : probes) command += " '" + p + "'";
    command += " 2>&1";
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << out;
    } else {
        ADD_FAILURE() << "cannot run the reader";
    }
    return out;
}

TEST(PsdWriter, LayerTreeReadsBackWithNamesBlendsOpacityAndPixels) {
    Document doc = blank(64, 48);
    doc.layers.push_back(raster("Base", 64, 48, {255, 0, 0, 255}));
    Layer folder = group("Folder");
    folder.pass_through = true;
    folder.opacity = 0.5f;
    folder.fill_opacity = 0.5f;
    Layer inner = raster("Inner", 10, 10, {0, 255, 0, 255}, 10, 20);
    inner.parent = folder.id;
    inner.blend = BlendMode::Multiply;
    inner.opacity = 0.5f;
    Layer clipped = raster("Clipped", 4, 4, {0, 0, 255, 255}, 12, 22);
    clipped.parent = folder.id;
    clipped.clipped = true;
    clipped.visible = false;
    clipped.locked = true;
    doc.layers.push_back(inner);
    doc.layers.push_back(clipped);
    doc.layers.push_back(folder);
    Layer shape = vector("Shape", {rect_shape(30, 5, 20, 10, {0, 0, 255, 255})});
    shape.blend = BlendMode::Screen;
    doc.layers.push_back(shape);

    const PsdExport file = exported(doc);
    EXPECT_THAT(file.notes, ::testing::ElementsAre("Vector artwork and text are rasterized individually in Photoshop "
                                                   "export; save .tsr to retain native editing."));
    const ReadPsd psd = walked(file);
    EXPECT_EQ(psd.version, 1);
    EXPECT_EQ(psd.channels, 4);
    EXPECT_EQ(psd.width, 64u);
    EXPECT_EQ(psd.height, 48u);
    EXPECT_EQ(psd.depth, 8);
    EXPECT_EQ(psd.mode, 3);
    EXPECT_EQ(psd.layer_count, -6);
    ASSERT_EQ(psd.records.size(), 6u);
    std::vector<std::string> names;
    for (const auto& r : psd.records) names.push_back(r.name);
    EXPECT_THAT(names, ::testing::ElementsAre("Base", "</Layer group>", "Inner", "Clipped", "Folder", "Shape"));

    const auto& end = psd.records[1];
    EXPECT_TRUE(end.channels.empty());
    EXPECT_EQ(end.flags, 8);
    ASSERT_NE(end.block("lsct"), nullptr);
    EXPECT_EQ(test::be32(*end.block("lsct"), 0), 3u);
    const auto& folder_record = psd.records[4];
    EXPECT_EQ(folder_record.blend, "pass");
    EXPECT_EQ(folder_record.opacity, 64);  // opacity times fill opacity
    ASSERT_NE(folder_record.block("lsct"), nullptr);
    EXPECT_EQ(test::be32(*folder_record.block("lsct"), 0), 1u);
    EXPECT_EQ(std::string(folder_record.block("lsct")->begin() + 8, folder_record.block("lsct")->begin() + 12), "pass");
    const auto& inner_record = psd.records[2];
    EXPECT_EQ(inner_record.blend, "mul ");
    EXPECT_EQ(inner_record.opacity, 128);
    EXPECT_EQ(inner_record.top, 20);
    EXPECT_EQ(inner_record.left, 10);
    EXPECT_EQ(inner_record.bottom, 30);
    EXPECT_EQ(inner_record.right, 20);
    ASSERT_EQ(inner_record.channels.size(), 4u);
    EXPECT_EQ(inner_record.channels[0].first, -1);
    EXPECT_EQ(inner_record.block("lspf"), nullptr);
    const auto& clipped_record = psd.records[3];
    EXPECT_EQ(clipped_record.flags, 11);
    EXPECT_EQ(clipped_record.clipping, 1);
    ASSERT_NE(clipped_record.block("lspf"), nullptr);
    EXPECT_EQ(test::be32(*clipped_record.block("lspf"), 0), 7u);
    EXPECT_EQ(psd.records[5].blend, "scrn");
    EXPECT_EQ(psd.records[5].bottom, 48);  // rendered on the whole canvas

    const std::string read =
        independent_reading(file, {"Inner:10:20", "Base:63:47", "Shape:35:8", "Shape:5:40", "*merged*:0:0"});
    EXPECT_THAT(read, HasSubstr("header version=1 channels=4 width=64 height=48 depth=8 mode=3"));
    EXPECT_THAT(read, HasSubstr("layer name=Base kind=pixel blend=normal opacity=255 visible=1 clip=0 "
                                "bbox=0,0,64,48 parent=-"));
    EXPECT_THAT(read, HasSubstr("layer name=Folder kind=group blend=pass_through opacity=64 visible=1"));
    EXPECT_THAT(read, HasSubstr("layer name=Inner kind=pixel blend=multiply opacity=128 visible=1 clip=0 "
                                "bbox=10,20,20,30 parent=Folder"));
    EXPECT_THAT(read, HasSubstr("layer name=Clipped kind=pixel blend=normal opacity=255 visible=0 clip=1"));
    EXPECT_THAT(read, HasSubstr("layer name=Shape kind=pixel blend=screen"));
    EXPECT_THAT(read, HasSubstr("pixel Inner:10:20 = 0,255,0,255"));
    EXPECT_THAT(read, HasSubstr("pixel Base:63:47 = 255,0,0,255"));
    EXPECT_THAT(read, HasSubstr("pixel Shape:35:8 = 0,0,255,255"));
    EXPECT_THAT(read, HasSubstr("pixel Shape:5:40 = 0,0,0,0"));
    EXPECT_THAT(read, HasSubstr("pixel *merged*:0:0 = 255,0,0"));
}

TEST(PsdWriter, PaperBecomesTheBottomLayerOfAnOpaqueDocument) {
    Document doc = blank(8, 6, false);
    doc.layers.push_back(raster("Dot", 2, 2, {0, 0, 0, 128}, 1, 1));
    const PsdExport file = exported(doc);
    EXPECT_THAT(file.notes, ::testing::Contains("Document paper was exported as a separate background pixel layer."));
    const ReadPsd psd = walked(file);
    ASSERT_EQ(psd.records.size(), 2u);
    EXPECT_EQ(psd.records[0].name, "Document paper");
    EXPECT_EQ(psd.records[0].flags, 9);
    EXPECT_NE(psd.records[0].block("lspf"), nullptr);
    EXPECT_EQ(psd.records[0].right, 8);
    EXPECT_EQ(psd.records[0].bottom, 6);
    const std::string read = independent_reading(file, {"Document paper:3:3", "*merged*:1:1", "*merged*:5:5"});
    EXPECT_THAT(read, HasSubstr("pixel Document paper:3:3 = 255,255,255,255"));
    // Half-transparent black over the white paper.
    EXPECT_THAT(read, ::testing::ContainsRegex("pixel \\*merged\\*:1:1 = 12[78],12[78],12[78]"));
    EXPECT_THAT(read, HasSubstr("pixel *merged*:5:5 = 255,255,255"));
}

TEST(PsdWriter, TransparentDocumentWithoutLayersGetsOneEmptyRecord) {
    const PsdExport file = exported(blank(3, 2));
    EXPECT_TRUE(file.notes.empty());
    const ReadPsd psd = walked(file);
    EXPECT_EQ(psd.layer_count, -1);
    ASSERT_EQ(psd.records.size(), 1u);
    EXPECT_EQ(psd.records[0].name, "Layer 1");
    EXPECT_TRUE(psd.records[0].channels.empty());
    EXPECT_EQ(psd.records[0].flags, 8);
    EXPECT_EQ(psd.records[0].bottom, 0);
    // Raw merged planes follow: compression 0 and four planes of six samples.
    EXPECT_EQ(file.bytes.size(), psd.merged + 2 + 4 * 6);
}

TEST(PsdWriter, ResolutionResource) {
    struct Case {
        float dpi;
        std::uint32_t fixed;
    };
    const Case cases[] = {{300.5f, static_cast<std::uint32_t>(300.5 * 65536)},
                          {0, 65536},
                          {std::numeric_limits<float>::quiet_NaN(), 72 * 65536},
                          {1e9f, 65535u * 65536u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        Document doc = blank(2, 2);
        doc.dpi = c.dpi;
        const ReadPsd psd = walked(exported(doc));
        const auto& res = psd.resource.at(1005);
        ASSERT_EQ(res.size(), 16u);
        EXPECT_EQ(test::be32(res, 0), c.fixed);
        EXPECT_EQ(test::be32(res, 8), c.fixed);
        EXPECT_EQ(res[4] * 256 + res[5], 1);
    }
}

TEST(PsdWriter, CanvasEdgeLimitsDifferBetweenPsdAndPsb) {
    Document wide = blank(30000, 1);
    EXPECT_TRUE(export_psd(wide, false));
    wide.width = 30001;
    const auto refused = export_psd(wide, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "PSD supports canvas edges up to 30000 pixels");
    const auto large = export_psd(wide, true);
    ASSERT_TRUE(large) << large.error();
    const ReadPsd psd = walked(*large);
    EXPECT_EQ(psd.version, 2);
    EXPECT_EQ(psd.width, 30001u);

    for (float bad : {0.5f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        Document doc = blank(4, 4);
        doc.height = bad;
        const auto r = export_psd(doc, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Photoshop export needs a finite, nonempty canvas");
    }
}

TEST(PsdWriter, PsbReadsBackIndependently) {
    Document doc = blank(16, 16);
    doc.layers.push_back(raster("Square", 4, 4, {10, 20, 30, 255}, 2, 3));
    const PsdExport file = exported(doc, true);
    const ReadPsd psd = walked(file);
    EXPECT_EQ(psd.version, 2);
    const std::string read = independent_reading(file, {"Square:2:3"});
    EXPECT_THAT(read, HasSubstr("header version=2"));
    EXPECT_THAT(read, HasSubstr("bbox=2,3,6,7"));
    EXPECT_THAT(read, HasSubstr("pixel Square:2:3 = 10,20,30,255"));
}

TEST(PsdWriter, StructuralRefusals) {
    {
        Document doc = blank(4, 4);
        Layer orphan = raster("Orphan", 1, 1, {0, 0, 0, 255});
        orphan.parent = 987654321;
        doc.layers.push_back(orphan);
        const auto r = export_psd(doc, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Cannot export Photoshop: layer groups contain duplicate IDs, missing parents, or cycles");
    }
    {
        Document doc = blank(4, 4);
        doc.quick_mask = QuickMask{};
        const auto r = export_psd(doc, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(),
                  "QuickMaskUnsupported: Photoshop Quick Mask export is not implemented yet; save .tsr to retain it");
    }
    {
        Document doc = blank(4, 4);
        doc.layers.push_back(raster("A", 1, 1, {0, 0, 0, 255}));
        doc.layers.push_back(doc.layers.back());  // the same id twice
        const auto r = export_psd(doc, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Duplicate Photoshop layer ID or group cycle");
    }
    for (int depth : {64, 65}) {
        SCOPED_TRACE(depth);
        Document doc = blank(4, 4);
        std::optional<std::uint64_t> parent;
        for (int i = 0; i < depth; ++i) {
            Layer g = group("G" + std::to_string(i));
            g.parent = parent;
            parent = g.id;
            doc.layers.push_back(g);
        }
        const auto r = export_psd(doc, false);
        if (depth == 64) {
            EXPECT_TRUE(r) << r.error();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "Photoshop export exceeds the 64 level group nesting limit");
        }
    }
    {
        Document doc = blank(4, 4);
        for (int i = 0; i < 8193; ++i) doc.layers.push_back(Layer::with_name("L"));
        const auto r = export_psd(doc, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Photoshop export exceeds the 8192 layer limit");
    }
    {
        Document doc = blank(4, 4);
        for (int i = 0; i < 4097; ++i) doc.layers.push_back(group("G"));
        const auto r = export_psd(doc, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Photoshop groups and layers exceed the 8192 record export limit");
    }
}

TEST(PsdWriter, NamesArePascalTextAndUnicodeBlocks) {
    Document doc = blank(4, 4);
    doc.layers.push_back(Layer::with_name(std::string(300, 'n')));
    doc.layers.push_back(Layer::with_name("Caf\xC3\xA9"));
    const PsdExport file = exported(doc);
    const ReadPsd psd = walked(file);
    ASSERT_EQ(psd.records.size(), 2u);
    EXPECT_EQ(psd.records[0].name, std::string(255, 'n'));
    ASSERT_NE(psd.records[0].block("luni"), nullptr);
    EXPECT_EQ(test::be32(*psd.records[0].block("luni"), 0), 300u);
    EXPECT_EQ(psd.records[1].name, "Caf?");
    const auto& luni = *psd.records[1].block("luni");
    EXPECT_EQ(test::be32(luni, 0), 4u);
    EXPECT_EQ(luni[10] * 256 + luni[11], 0xE9);
    // Empty vector layers carry no channels.
    EXPECT_TRUE(psd.records[1].channels.empty());
    EXPECT_THAT(independent_reading(file), HasSubstr("layer name=Caf\xC3\xA9 "));
}

Pixels deep_pixels(std::uint32_t w, std::uint32_t h, SampleDepth depth, std::array<float, 4> value) {
    auto p = Pixels::create(w, h);
    EXPECT_TRUE(p);
    std::vector<float> samples;
    for (std::uint32_t i = 0; i < w * h; ++i) samples.insert(samples.end(), value.begin(), value.end());
    p->native = NativePixels{.depth = depth, .samples = std::move(samples)};
    return std::move(*p);
}

TEST(PsdWriter, SixteenBitSamplesStayExact) {
    Document doc = blank(8, 8);
    doc.color.depth = SampleDepth::U16;
    Layer layer = raster("Deep", 4, 4, {0, 0, 0, 255}, 1, 2);
    layer.kind.raster()->pixels = deep_pixels(4, 4, SampleDepth::U16, {1000.0f / 65535, 0.5f, 1, 1});
    doc.layers.push_back(layer);
    const PsdExport file = exported(doc);
    const ReadPsd psd = walked(file);
    EXPECT_EQ(psd.depth, 16);
    ASSERT_EQ(psd.records.size(), 1u);
    const std::string read = independent_reading(file, {"Deep:1:2", "*merged*:2:3", "*merged*:0:0"});
    EXPECT_THAT(read, HasSubstr("depth=16"));
    EXPECT_THAT(read, HasSubstr("pixel Deep:1:2 = 1000,32768,65535,65535"));
    EXPECT_THAT(read, HasSubstr("pixel *merged*:2:3 = 1000,32768,65535,65535"));
    // Transparent canvas flattened against white in the merged colour planes.
    EXPECT_THAT(read, HasSubstr("pixel *merged*:0:0 = 65535,65535,65535,0"));
}

TEST(PsdWriter, FloatSamplesAreWrittenAsFloats) {
    Document doc = blank(4, 4);
    doc.color.depth = SampleDepth::F32;
    Layer layer = raster("Float", 2, 2, {0, 0, 0, 255});
    layer.kind.raster()->pixels = deep_pixels(2, 2, SampleDepth::F32, {0.25f, 0.5f, 0.75f, 1});
    doc.layers.push_back(layer);
    const PsdExport file = exported(doc, true);
    const ReadPsd psd = walked(file);
    EXPECT_EQ(psd.depth, 32);
    const std::string read = independent_reading(file, {"Float:0:0"});
    EXPECT_THAT(read, HasSubstr("depth=32"));
    EXPECT_THAT(read, HasSubstr("pixel Float:0:0 = 0.25,0.5,0.75,1.0"));
}

TEST(PsdWriter, OverlayFromATintingColourMatrix) {
    std::array<float, 20> tint{};
    tint[0] = tint[6] = tint[12] = 0.5f;
    tint[4] = 0.5f;
    tint[18] = 1;
    Document doc = blank(4, 4);
    Layer tinted = raster("Tinted", 2, 2, {0, 0, 255, 255});
    tinted.filters.items.push_back(Fx{Fx::ColorMatrix{tint}});
    Layer off = raster("Off", 2, 2, {0, 0, 255, 255});
    off.filters.items.push_back(Fx{Fx::ColorMatrix{tint}});
    off.filters.enabled = false;
    std::array<float, 20> identity{};
    identity[0] = identity[6] = identity[12] = identity[18] = 1;
    Layer plain = raster("Identity", 2, 2, {0, 0, 255, 255});
    plain.filters.items.push_back(Fx{Fx::ColorMatrix{identity}});
    doc.layers = {tinted, off, plain};
    const PsdExport file = exported(doc);
    const ReadPsd psd = walked(file);
    ASSERT_EQ(psd.records.size(), 3u);
    const auto* legacy = psd.records[0].block("lrFX");
    ASSERT_NE(legacy, nullptr);
    ASSERT_EQ(legacy->size(), 70u);  // 69 bytes and a pad byte
    EXPECT_EQ((*legacy)[4 + 12 + 4], 1);  // common state: visible
    const std::size_t sofi = 4 + 19 + 12;
    EXPECT_EQ((*legacy)[sofi + 4 + 8 + 2] * 256 + (*legacy)[sofi + 4 + 8 + 3], 65535);
    EXPECT_EQ((*legacy)[sofi + 4 + 8 + 4], 0);
    EXPECT_EQ((*legacy)[sofi + 4 + 8 + 10], 128);  // opacity
    ASSERT_NE(psd.records[0].block("lfx2"), nullptr);
    // Stored pixels stay as they are; the overlay carries the tint.
    EXPECT_EQ(psd.records[0].bottom, 2);
    EXPECT_EQ((*psd.records[1].block("lrFX"))[4 + 12 + 4], 0);
    EXPECT_EQ(psd.records[2].block("lrFX"), nullptr);
    EXPECT_EQ(psd.records[2].bottom, 4);  // rendered with its filter instead
    EXPECT_THAT(file.notes, ::testing::Contains("Transformed pixels, mismatched masks, and native filters are rendered "
                                                "into their Photoshop layer pixels."));
    const std::string read = independent_reading(file);
    EXPECT_THAT(read, HasSubstr("effect layer=Tinted kind=ColorOverlay opacity=50.0 enabled=1"));
}

TEST(PsdWriter, LayerAndGroupMasks) {
    Document doc = blank(200, 100);
    Layer masked = raster("Masked", 4, 4, {255, 255, 255, 255}, 5, 6);
    masked.mask = raster("m", 4, 4, {255, 255, 255, 255}).kind.raster()->pixels;
    Layer folder = group("Folder");
    folder.mask = raster("m", 10, 10, {128, 128, 128, 255}).kind.raster()->pixels;
    folder.mask_origin = {3, 4};
    folder.mask_size = {100.5f, 50};
    Layer child = raster("Child", 2, 2, {0, 0, 0, 255});
    child.parent = folder.id;
    Layer other = group("Other");
    other.mask = folder.mask;
    other.mask_size = {20.5f, 10};
    doc.layers = {masked, child, folder, other};
    const PsdExport file = exported(doc);
    const ReadPsd psd = walked(file);
    ASSERT_EQ(psd.records.size(), 6u);
    const auto& m = psd.records[0];
    ASSERT_EQ(m.channels.size(), 5u);
    EXPECT_EQ(m.channels[4].first, -2);
    EXPECT_EQ(m.mask_length, 20u);
    const auto& g = psd.records[3];
    EXPECT_EQ(g.name, "Folder");
    ASSERT_EQ(g.channels.size(), 1u);
    EXPECT_EQ(g.channels[0].first, -2);
    EXPECT_EQ(std::count(file.notes.begin(), file.notes.end(),
                         "Fractional group mask bounds were rounded to Photoshop pixel coordinates."),
              1);
    const std::string read = independent_reading(file);
    EXPECT_THAT(read, HasSubstr("mask layer=Masked bbox=5,6,9,10"));
    EXPECT_THAT(read, HasSubstr("mask layer=Folder bbox=3,4,104,54"));
}

TEST(PsdWriter, SavedChannelsFollowTheMergedImage) {
    Document doc = blank(2, 2);
    Channel alpha;
    alpha.id = document::next_object_id();
    alpha.plane.width = 2;
    alpha.plane.height = 2;
    alpha.plane.samples = std::vector<float>{1, 0, 0.5f, 1};
    Channel spot = alpha;
    spot.id = document::next_object_id();
    spot.name = "Gold";
    spot.spot = Spot{{1, 0.5f, 0}, 0.25f};
    spot.plane.transform = {0, 0, 0, 0, 0, 0};  // singular: nothing placed
    doc.saved_channels = {alpha, spot};
    const PsdExport file = exported(doc);
    const ReadPsd psd = walked(file);
    EXPECT_EQ(psd.channels, 6);
    const auto& names = psd.resource.at(1045);
    EXPECT_EQ(test::be32(names, 0), 1u);  // an empty name is one zero unit
    EXPECT_EQ(names[4] * 256 + names[5], 0);
    EXPECT_EQ(test::be32(names, 6), 5u);
    const auto& display = psd.resource.at(1077);
    ASSERT_EQ(display.size(), 4u + 26u);
    EXPECT_EQ(display[4 + 2] * 256 + display[4 + 3], 65535);  // alpha channels show red
    EXPECT_EQ(display[4 + 12], 0);
    EXPECT_EQ(display[17 + 2] * 256 + display[17 + 3], 65535);
    EXPECT_EQ(display[17 + 4] * 256 + display[17 + 5], 32768);
    EXPECT_EQ(display[17 + 10] * 256 + display[17 + 11], 25);
    EXPECT_EQ(display[17 + 12], 2);
    const auto bytes = file.bytes.bytes();
    ASSERT_EQ(bytes.size(), psd.merged + 2 + 6 * 4);
    const std::size_t planes = psd.merged + 2 + 4 * 4;
    EXPECT_THAT(std::vector<int>(bytes.begin() + planes, bytes.end()),
                ::testing::ElementsAre(255, 0, 128, 255, 255, 255, 255, 255));
}

TEST(PsdWriter, TextSharingALayerWithOtherShapesIsSplitIntoAGroup) {
    Document doc = blank(40, 40);
    Shape text = Shape::create(Geom{geom::Text{}}, Style{});
    text.name = "Words";
    text.visible = false;  // text does not render here yet; a hidden shape is skipped
    Shape box = rect_shape(0, 0, 10, 10, {255, 0, 0, 255});
    box.name = "Box";
    doc.layers.push_back(vector("Mixed", {box, text}));
    doc.layers.push_back(vector("Alone", {text}));
    const PsdExport file = exported(doc);
    const ReadPsd psd = walked(file);
    std::vector<std::string> names;
    for (const auto& r : psd.records) names.push_back(r.name);
    EXPECT_THAT(names, ::testing::ElementsAre("</Layer group>", "Box", "Words", "Mixed", "Alone"));
    EXPECT_EQ(test::be32(*psd.records[3].block("lsct"), 0), 1u);
}

}  // namespace
}  // namespace tsr::psd

namespace tsr::psd {
namespace {

SourceAttachment source(std::string name, std::string format, std::vector<std::uint8_t> bytes) {
    SourceAttachment s;
    s.name = std::move(name);
    s.format = std::move(format);
    s.sha256 = source_attachment::sha256_hex(bytes);
    s.id = source_attachment::id_from_digest(s.sha256);
    s.data = std::move(bytes);
    return s;
}

Layer smart_layer(std::string name, std::string id, std::optional<std::string> source_id) {
    Layer layer = raster(std::move(name), 4, 4, {9, 8, 7, 255}, 2, 2);
    SmartObject smart;
    smart.descriptor.class_id = "null";
    smart.descriptor.fields.emplace_back("Idnt", Value{std::move(id)});
    smart.descriptor.fields.emplace_back("Type", Value{std::int32_t{3}});
    smart.quad = {0, 0, 4, 0, 4, 4, 0, 4};
    smart.size = {4, 4};
    smart.retained_blocks.push_back(RetainedBlock{{'t', 's', 'r', 'X'}, {1, 2, 3}});
    layer.psd_smart = std::move(smart);
    layer.source_attachment = std::move(source_id);
    return layer;
}

TEST(PsdWriter, SmartObjectsArePlacedLayersWithTheirSources) {
    Document doc = blank(8, 8);
    const SourceAttachment png = source("logo.png", "png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    doc.sources.push_back(png);
    doc.layers.push_back(smart_layer("Logo", "abc", png.id));
    doc.layers.push_back(smart_layer("Logo copy", "abc", png.id));  // one entry for both
    Layer external = smart_layer("Linked", "ext", std::nullopt);
    external.psd_smart->external_link = psd::Descriptor{"", "ExtL", {{"fullPath", Value{std::string("file:///linked.png")}}}};
    doc.layers.push_back(external);
    const PsdExport file = exported(doc);
    const ReadPsd psd = walked(file);
    ASSERT_EQ(psd.records.size(), 3u);
    const auto* placed = psd.records[0].block("SoLd");
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(std::string(placed->begin(), placed->begin() + 4), "soLD");
    EXPECT_EQ(test::be32(*placed, 4), 4u);
    EXPECT_EQ(test::be32(*placed, 8), 16u);
    const std::string text(placed->begin(), placed->end());
    EXPECT_NE(text.find("nonAffineTransform"), std::string::npos);
    EXPECT_NE(text.find("warpNone"), std::string::npos);
    ASSERT_NE(psd.records[0].block("tsrX"), nullptr);
    ASSERT_EQ(psd.global_blocks.size(), 2u);
    EXPECT_EQ(psd.global_blocks[0].first, "lnk2");
    EXPECT_EQ(psd.global_blocks[1].first, "lnkE");
    const auto& embedded = psd.global_blocks[0].second;
    EXPECT_EQ(embedded.size() % 4, 0u);
    EXPECT_EQ(std::string(embedded.begin() + 8, embedded.begin() + 12), "liFD");
    const std::string stream(embedded.begin(), embedded.end());
    EXPECT_EQ(stream.find("liFD", 12), std::string::npos);  // the shared id is written once
    EXPECT_NE(stream.find("PNGf8BIM"), std::string::npos);
    const std::string linked(psd.global_blocks[1].second.begin(), psd.global_blocks[1].second.end());
    EXPECT_NE(linked.find("liFE"), std::string::npos);
    EXPECT_NE(linked.find("    8BIM"), std::string::npos);

    const std::string read = independent_reading(file);
    EXPECT_THAT(read, HasSubstr("layer name=Logo kind=smartobject"));
    EXPECT_THAT(read, HasSubstr("smart layer=Linked id=ext kind=external"));
    EXPECT_THAT(read, HasSubstr("smart layer=Logo id=abc kind=data file=logo.png type=pngf size=7"));
}

TEST(PsdWriter, SmartObjectSourceRefusals) {
    const SourceAttachment a = source("a.png", "png", {1, 2, 3});
    const SourceAttachment b = source("b.png", "png", {4, 5, 6});
    {
        Document doc = blank(8, 8);
        doc.sources = {a, b};
        doc.layers.push_back(smart_layer("A", "same", a.id));
        doc.layers.push_back(smart_layer("B", "same", b.id));
        const auto r = export_psd(doc, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Two smart objects share a Photoshop ID but contain different sources");
    }
    {
        Document doc = blank(8, 8);
        doc.layers.push_back(smart_layer("A", std::string(256, 'x'), std::nullopt));
        const auto r = export_psd(doc, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Photoshop source ID is too long");
    }
    {
        Document doc = blank(8, 8);
        Layer layer = smart_layer("A", "id", std::nullopt);
        layer.psd_smart->preview_transform = {1e-7f, 0, 0, 1e-7f, 0, 0};
        doc.layers.push_back(layer);
        const auto r = export_psd(doc, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Smart-object placement is singular");
    }
}

}  // namespace
}  // namespace tsr::psd

namespace tsr::psd {
namespace {

constexpr const char* kRenderedNote =
    "Transformed pixels, mismatched masks, and native filters are rendered into their Photoshop layer pixels.";

TEST(PsdWriter, StoredPixelsOnlyWhenPlacedOnWholePixels) {
    struct Case {
        const char* name;
        float x;
        float fill_opacity;
        float shear;
        bool stored;
        std::uint8_t opacity;
    };
    const Case cases[] = {
        {"near-whole origin", 10.0004f, 1, 0, true, 128},
        {"fractional origin", 10.4f, 1, 0, false, 128},
        {"fill opacity", 10, 0.5f, 0, false, 128},
        {"sheared", 10, 1, 0.5f, false, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = blank(40, 30);
        Layer layer = raster("P", 4, 4, {1, 2, 3, 255}, c.x, 20);
        layer.opacity = 0.5f;
        layer.fill_opacity = c.fill_opacity;
        layer.kind.raster()->shear = c.shear;
        doc.layers.push_back(layer);
        const PsdExport file = exported(doc);
        const ReadPsd psd = walked(file);
        ASSERT_EQ(psd.records.size(), 1u);
        EXPECT_EQ(psd.records[0].opacity, c.opacity);
        if (c.stored) {
            EXPECT_EQ(psd.records[0].top, 20);
            EXPECT_EQ(psd.records[0].left, 10);
            EXPECT_TRUE(file.notes.empty());
        } else {
            EXPECT_EQ(psd.records[0].top, 0);
            EXPECT_EQ(psd.records[0].right, 40);
            EXPECT_THAT(file.notes, ::testing::ElementsAre(kRenderedNote));
        }
    }
}

TEST(PsdWriter, GroupFiltersAndEffectBlendsAreNoted) {
    Document doc = blank(8, 8);
    Layer folder = group("Folder");
    folder.filters.items.push_back(Fx{Fx::Blur{}});
    folder.opacity = 0.5f;
    folder.fill_opacity = 0.5f;
    Layer shadowed = raster("Shadowed", 2, 2, {0, 0, 0, 255});
    shadowed.parent = folder.id;
    shadowed.filters.items.push_back(Fx{Fx::Shadow{}});
    doc.layers = {shadowed, folder};
    const PsdExport file = exported(doc);
    EXPECT_THAT(file.notes,
                ::testing::ElementsAre(
                    "Per-effect blend modes were flattened into each Photoshop pixel layer against transparency. The "
                    "compatibility composite preserves the complete document backdrop; edit native effects in the .tsr "
                    "project.",
                    kRenderedNote,
                    "Filters on groups are not encoded as Photoshop effects; the compatibility composite retains their "
                    "appearance."));
    const ReadPsd psd = walked(file);
    ASSERT_EQ(psd.records.size(), 3u);
    EXPECT_EQ(psd.records[2].opacity, 128);  // active filters: the fill opacity is not folded in
}

TEST(PsdWriter, CmykDocumentsWriteInvertedInks) {
    Document doc = blank(4, 4);
    doc.color.model = ColorModel::Cmyk;
    doc.layers.push_back(raster("White", 4, 4, {255, 255, 255, 255}));
    const auto file = export_psd(doc, false);
    ASSERT_TRUE(file) << file.error();
    const ReadPsd psd = walked(*file);
    EXPECT_EQ(psd.mode, 4);
    EXPECT_EQ(psd.channels, 5);
    ASSERT_EQ(psd.records.size(), 1u);
    ASSERT_EQ(psd.records[0].channels.size(), 5u);
    EXPECT_EQ(psd.records[0].channels[4].first, 3);
    // Stored as 1 − ink: white paper needs no ink, so every ink plane holds 255, like the alpha plane.
    const auto bytes = file->bytes.bytes();
    ASSERT_EQ(bytes.size(), psd.merged + 2 + 5 * 16);
    for (std::size_t i = psd.merged + 2; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 255) << i;
}

}  // namespace
}  // namespace tsr::psd

namespace tsr::psd {
namespace {

TEST(PsdWriter, ArtworkMasksAreBakedIntoTheirLayers) {
    Document doc = blank(8, 8);
    Layer source_layer = vector("Mask source", {rect_shape(0, 0, 4, 8, {255, 255, 255, 255})});
    Layer masked = raster("Masked", 8, 8, {0, 0, 255, 255});
    masked.artwork_masks.push_back(ArtworkMask{MaskSource{source_layer.id, std::nullopt}});
    doc.layers = {source_layer, masked};
    const PsdExport file = exported(doc);
    EXPECT_THAT(file.notes, ::testing::Contains("Live artwork masks were rendered into their affected layers or groups. "
                                                "Save .tsr or export SVG to retain editable mask sources."));
    const std::string read = independent_reading(file, {"Masked:1:1", "Masked:6:6"});
    EXPECT_THAT(read, HasSubstr("pixel Masked:1:1 = 0,0,255,255"));
    EXPECT_THAT(read, ::testing::ContainsRegex("pixel Masked:6:6 = [0-9]+,[0-9]+,[0-9]+,0\n"));

    Document deep = doc;
    deep.layers[1].kind.raster()->pixels.native = NativePixels{.depth = SampleDepth::U16,
                                                               .samples = std::vector<float>(8 * 8 * 4, 1.0f)};
    const auto refused = export_psd(deep, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "High-depth artwork masks cannot be flattened by the 8-bit compatibility renderer. Export .tsr to retain "
              "original samples and editable artwork masks.");
}

TEST(PsdWriter, EmbeddedProfileIsWrittenAsItsResource) {
    Document doc = blank(4, 4);
    doc.color.icc_profile = srgb_profile();
    doc.layers.push_back(raster("Grey", 4, 4, {128, 128, 128, 255}));
    const PsdExport file = exported(doc);
    const ReadPsd psd = walked(file);
    EXPECT_EQ(psd.resource.at(1039), doc.color.icc_profile);
    const std::string read = independent_reading(file, {"Grey:0:0"});
    EXPECT_THAT(read, HasSubstr("resource 1039"));
    EXPECT_THAT(read, ::testing::ContainsRegex("pixel Grey:0:0 = 12[789],12[789],12[789],255"));
}

}  // namespace
}  // namespace tsr::psd
