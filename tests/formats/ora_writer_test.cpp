#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/document.h"
#include "formats/decode_fixtures.h"
#include "formats/decode_image.h"
#include "formats/ora/checks.h"
#include "formats/ora/reader.h"
#include "formats/ora/writer.h"
#include "formats/ora_fixtures.h"

namespace tsr::openraster {
namespace {

using testing::Bytes;
using testing::entries_of;
using testing::find_entry;

const std::string kExclusionNote =
    "Exclusion blending uses an OpenRaster extension and may differ in applications limited to baseline compositing.";
const std::string kRasterNote =
    "Transformed pixels, masks and live effects are rendered into their OpenRaster layer and clipped to the canvas.";
const std::string kVectorNote =
    "OpenRaster stores pixel layers. Vector artwork and text are rendered separately for each layer and clipped to "
    "the canvas; save .tsr to retain vector editing.";
const std::string kGroupNote =
    "Groups with masks or live effects are rendered as a single pixel layer in OpenRaster. Save .tsr to retain their "
    "editable children and effects.";
const std::string kPassThroughNote =
    "OpenRaster applies pass-through group opacity to each child before blending. Overlapping layers in a translucent "
    "pass-through group can look different from Tessarine; use an isolated group for consistent interchange.";

Bytes pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    Bytes out(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + i * 13);
    return out;
}

Layer raster(std::string name, std::uint32_t w, std::uint32_t h, std::uint8_t seed, float x = 0, float y = 0) {
    Layer layer = Layer::with_name(std::move(name));
    auto pixels = Pixels::from_rgba_vec(w, h, pattern(w, h, seed));
    layer.kind.v = LayerKind::Raster{std::move(*pixels), Pt{x, y}, Pt{static_cast<float>(w), static_cast<float>(h)}, 0, 0};
    return layer;
}

Layer group(std::string name, bool pass_through = false) {
    Layer layer = Layer::with_name(std::move(name));
    layer.is_group = true;
    layer.pass_through = pass_through;
    return layer;
}

Layer red_box(std::string name, float w, float h) {
    Layer layer = Layer::with_name(std::move(name));
    Style red;
    red.fill.v = Rgba{255, 0, 0, 255};
    layer.kind.v = LayerKind::Vector{{Shape::create(Geom{geom::Rect{{0, 0}, {w, h}, 0}}, std::move(red))}};
    return layer;
}

Document canvas(float w, float h, bool transparent = true, float dpi = 72) {
    Document doc = Document::create("Doc", transparent, 1, false, w, h, dpi, false);
    doc.layers.clear();
    return doc;
}

std::string stack_of(const OpenRasterExport& written) {
    const auto entries = entries_of(written.bytes);
    const auto* stack = find_entry(entries, "stack.xml");
    return stack ? stack->content : std::string();
}

Pixels decode(const std::string& png) {
    auto decoded = formats::decode_image({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
    EXPECT_TRUE(decoded) << decoded.error();
    return decoded ? std::move(decoded->pixels) : Pixels();
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class OraWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::test_budget_configured()); }
};

TEST_F(OraWriter, WritesTheGoldenStackAndEntries) {
    Document doc = canvas(4, 3);
    Layer set = group("Set");
    set.opacity = 0.75f;
    set.blend = BlendMode::Overlay;
    Layer a = raster("A & \"B\"\x01<c>'\xC2\x85", 1, 1, 5);
    a.parent = set.id;
    a.visible = false;
    a.locked = true;
    a.opacity = 0.5f;
    a.blend = BlendMode::Multiply;
    Layer shape = Layer::with_name("Shape");
    shape.parent = set.id;
    Layer top = raster("Top", 2, 2, 9, 10.5f, 0);
    top.blend = BlendMode::Exclusion;
    doc.layers = {raster("Base", 2, 2, 1, 1, -1), a, shape, set, top};
    const Document before = doc;

    auto written = write_openraster(doc);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(doc, before);
    EXPECT_EQ(stack_of(*written),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<image version=\"0.0.6\" w=\"4\" h=\"3\" xres=\"72\" yres=\"72\" "
              "xmlns:tsr=\"https://tessarine.invalid/ns/openraster\"><stack>"
              "<layer name=\"Top\" opacity=\"1\" visibility=\"visible\" composite-op=\"svg:exclusion\" "
              "tsr:locked=\"false\" src=\"data/layer0.png\" x=\"0\" y=\"0\"/>"
              "<stack name=\"Set\" opacity=\"0.75\" visibility=\"visible\" composite-op=\"svg:overlay\" "
              "tsr:locked=\"false\" isolation=\"isolate\">"
              "<layer name=\"Shape\" opacity=\"1\" visibility=\"visible\" composite-op=\"svg:src-over\" "
              "tsr:locked=\"false\" src=\"data/layer1.png\" x=\"0\" y=\"0\"/>"
              "<layer name=\"A &amp; &quot;B&quot;&lt;c&gt;'\" opacity=\"0.5\" visibility=\"hidden\" "
              "composite-op=\"svg:multiply\" tsr:locked=\"true\" src=\"data/layer2.png\" x=\"0\" y=\"0\"/>"
              "</stack>"
              "<layer name=\"Base\" opacity=\"1\" visibility=\"visible\" composite-op=\"svg:src-over\" "
              "tsr:locked=\"false\" src=\"data/layer3.png\" x=\"1\" y=\"-1\"/>"
              "</stack></image>\n");
    EXPECT_EQ(written->notes, (std::vector<std::string>{kExclusionNote, kRasterNote, kVectorNote}));

    const auto entries = entries_of(written->bytes);
    std::vector<std::string> names;
    for (const auto& e : entries) {
        names.push_back(e.name);
        EXPECT_EQ(e.method, 0) << e.name;  // stored
        // 1980-01-01 00:00:00 in DOS form.
        EXPECT_EQ(testing::dos_stamp(written->bytes, e.name), (std::pair<std::uint16_t, std::uint16_t>{0, 0x21}))
            << e.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "data/layer0.png", "data/layer1.png", "data/layer2.png",
                                               "data/layer3.png", "stack.xml", "mergedimage.png",
                                               "Thumbnails/thumbnail.png"}));
    EXPECT_EQ(entries[0].content, "image/openraster");
    // Directly written layers keep their pixels; rendered ones cover the canvas.
    const Pixels a_pixels = decode(find_entry(entries, "data/layer2.png")->content);
    EXPECT_TRUE(std::ranges::equal(a_pixels.rgba.bytes(), pattern(1, 1, 5)));
    const Pixels base = decode(find_entry(entries, "data/layer3.png")->content);
    EXPECT_TRUE(std::ranges::equal(base.rgba.bytes(), pattern(2, 2, 1)));
    const Pixels rendered = decode(find_entry(entries, "data/layer1.png")->content);
    EXPECT_EQ(rendered.width, 4u);
    EXPECT_EQ(rendered.height, 3u);
    const Pixels merged = decode(find_entry(entries, "mergedimage.png")->content);
    EXPECT_EQ(merged.width, 4u);
    const Pixels thumb = decode(find_entry(entries, "Thumbnails/thumbnail.png")->content);
    EXPECT_EQ(thumb.width, 256u);
    EXPECT_EQ(thumb.height, 192u);
}

TEST_F(OraWriter, RoundTripKeepsTheTreeAttributesAndPixels) {
    Document doc = canvas(6, 5, false);
    std::vector<Layer> layers;
    for (int mode = 0; mode < 16; ++mode) {
        Layer l = raster("Mode " + std::to_string(mode), 1 + mode % 3, 1 + mode % 2, static_cast<std::uint8_t>(mode),
                         static_cast<float>(mode - 8), static_cast<float>(3 - mode));
        l.blend = static_cast<BlendMode>(mode);
        l.opacity = mode == 3 ? 0.1f : 1.0f;
        l.visible = mode % 4 != 1;
        l.locked = mode % 5 == 2;
        layers.push_back(std::move(l));
    }
    Layer iso = group("Isolated");
    iso.opacity = 0.3f;
    iso.blend = BlendMode::Darken;
    Layer pass = group("Through", true);
    pass.parent = iso.id;
    layers[3].parent = iso.id;
    layers[4].parent = pass.id;
    layers[5].parent = pass.id;
    layers.push_back(pass);
    layers.push_back(iso);
    doc.layers = layers;

    auto written = write_openraster(doc);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->notes, (std::vector<std::string>{kExclusionNote}));
    auto read = read_openraster(written->bytes, "Back");
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->notes.empty());
    const Document& back = read->document;
    EXPECT_EQ(back.width, 6);
    EXPECT_EQ(back.height, 5);
    ASSERT_EQ(back.layers.size(), doc.layers.size() + 1);
    // The background layer comes first, white over the whole canvas.
    const Layer& background = back.layers[0];
    EXPECT_EQ(background.name, "Canvas background");
    const auto white = background.kind.raster()->pixels.rgba.bytes();
    EXPECT_EQ(white.size(), 6u * 5 * 4);
    EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](std::uint8_t v) { return v == 255; }));

    // Same tree, in the same order within each stack.
    const auto parent_name = [](const Document& d, const Layer& l) -> std::string {
        if (!l.parent) return "<root>";
        for (const Layer& p : d.layers)
            if (p.id == *l.parent) return p.name;
        return "<missing>";
    };
    const auto siblings = [](const Document& d, const Layer& l) {
        std::vector<std::string> out;
        for (const Layer& o : d.layers)
            if (o.parent == l.parent && o.name != "Canvas background") out.push_back(o.name);
        return out;
    };
    for (const Layer& original : doc.layers) {
        SCOPED_TRACE(original.name);
        const auto found = std::find_if(back.layers.begin(), back.layers.end(),
                                        [&](const Layer& l) { return l.name == original.name; });
        ASSERT_NE(found, back.layers.end());
        EXPECT_EQ(parent_name(back, *found), parent_name(doc, original));
        EXPECT_EQ(siblings(back, *found), siblings(doc, original));
        EXPECT_EQ(found->is_group, original.is_group);
        EXPECT_EQ(found->pass_through, original.pass_through);
        EXPECT_EQ(found->opacity, original.opacity);
        EXPECT_EQ(found->visible, original.visible);
        EXPECT_EQ(found->locked, original.locked);
        EXPECT_EQ(found->blend, original.blend);
        if (const auto* r = original.kind.raster()) {
            const auto* got = found->kind.raster();
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->origin, r->origin);
            EXPECT_EQ(got->size, r->size);
            EXPECT_EQ(got->pixels.rgba, r->pixels.rgba);
        }
    }
}

TEST_F(OraWriter, CanvasResolutionAndThumbnailSizes) {
    struct Case {
        float w, h, dpi;
        std::string header;
        std::uint32_t thumb_w, thumb_h;
    };
    const std::vector<Case> cases = {
        {100.4f, 50.6f, 299.6f, "w=\"100\" h=\"51\" xres=\"300\" yres=\"300\"", 256, 131},
        {100, 50, 0.2f, "w=\"100\" h=\"50\" xres=\"1\" yres=\"1\"", 256, 128},
        {1000, 10, 72, "w=\"1000\" h=\"10\" xres=\"72\" yres=\"72\"", 256, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        auto written = write_openraster(canvas(c.w, c.h, true, c.dpi));
        ASSERT_TRUE(written) << written.error();
        EXPECT_NE(stack_of(*written).find(c.header), std::string::npos) << stack_of(*written);
        const auto entries = entries_of(written->bytes);
        const Pixels thumb = decode(find_entry(entries, "Thumbnails/thumbnail.png")->content);
        EXPECT_EQ(thumb.width, c.thumb_w);
        EXPECT_EQ(thumb.height, c.thumb_h);
        EXPECT_EQ(find_entry(entries, "data/background.png"), nullptr);
    }
}

TEST_F(OraWriter, OnlyPlainPixelLayersAreWrittenFromTheirOwnPixels) {
    struct Case {
        const char* name;
        Layer layer;
        std::string position;
        std::string note;  // empty: none
    };
    Layer plain = raster("L", 2, 2, 3, 10, -20);
    Layer unset = raster("L", 2, 2, 3, 1, 1);
    unset.kind.raster()->size = Pt{0, 0};
    Layer fractional = raster("L", 2, 2, 3, 10.5f, 0);
    Layer rotated = raster("L", 2, 2, 3, 1, 1);
    rotated.kind.raster()->rotation = 0.5f;
    Layer sheared = raster("L", 2, 2, 3, 1, 1);
    sheared.kind.raster()->shear = 0.25f;
    Layer scaled = raster("L", 2, 2, 3, 1, 1);
    scaled.kind.raster()->size = Pt{4, 4};
    Layer masked = raster("L", 2, 2, 3, 1, 1);
    masked.mask = *Pixels::from_rgba_vec(2, 2, Bytes(16, 255));
    Layer hidden_vector = red_box("L", 3, 3);
    hidden_vector.visible = false;
    const std::vector<Case> cases = {
        {"plain", plain, "x=\"10\" y=\"-20\"", ""},
        {"unset size", unset, "x=\"1\" y=\"1\"", ""},
        {"fractional origin", fractional, "x=\"0\" y=\"0\"", kRasterNote},
        {"rotated", rotated, "x=\"0\" y=\"0\"", kRasterNote},
        {"sheared", sheared, "x=\"0\" y=\"0\"", kRasterNote},
        {"scaled", scaled, "x=\"0\" y=\"0\"", kRasterNote},
        {"masked", masked, "x=\"0\" y=\"0\"", kRasterNote},
        {"hidden vector", hidden_vector, "x=\"0\" y=\"0\"", kVectorNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = canvas(8, 6);
        doc.layers = {c.layer};
        auto written = write_openraster(doc);
        ASSERT_TRUE(written) << written.error();
        EXPECT_NE(stack_of(*written).find("src=\"data/layer0.png\" " + c.position + "/>"), std::string::npos)
            << stack_of(*written);
        EXPECT_EQ(written->notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
        const Pixels png = decode(find_entry(entries_of(written->bytes), "data/layer0.png")->content);
        if (c.note.empty()) {
            EXPECT_EQ(png.rgba, c.layer.kind.raster()->pixels.rgba);
        } else {
            EXPECT_EQ(png.width, 8u);
            EXPECT_EQ(png.height, 6u);
        }
    }
    // A hidden layer is written hidden, with its pixels drawn as if visible.
    Document doc = canvas(8, 6);
    doc.layers = {hidden_vector};
    auto written = write_openraster(doc);
    ASSERT_TRUE(written);
    EXPECT_NE(stack_of(*written).find("visibility=\"hidden\""), std::string::npos);
    const Pixels png = decode(find_entry(entries_of(written->bytes), "data/layer0.png")->content);
    EXPECT_TRUE(std::ranges::equal(png.rgba.bytes().first(4), Bytes{255, 0, 0, 255}));
}

TEST_F(OraWriter, GroupsBecomeStacksUnlessTheyCarryAMask) {
    const auto with_group = [](Layer g) {
        Document doc = canvas(4, 4);
        Layer a = raster("A", 1, 1, 1);
        Layer b = raster("B", 1, 1, 2);
        a.parent = g.id;
        b.parent = g.id;
        doc.layers = {b, a, g};
        return doc;
    };
    Layer through = group("G", true);
    auto opaque = write_openraster(with_group(through));
    ASSERT_TRUE(opaque) << opaque.error();
    EXPECT_NE(stack_of(*opaque).find("isolation=\"auto\""), std::string::npos);
    EXPECT_TRUE(opaque->notes.empty());
    // Topmost first: A before B in the file numbering.
    EXPECT_NE(stack_of(*opaque).find("name=\"A\" opacity=\"1\" visibility=\"visible\" composite-op=\"svg:src-over\" "
                                     "tsr:locked=\"false\" src=\"data/layer0.png\""),
              std::string::npos);

    through.opacity = 0.5f;
    auto translucent = write_openraster(with_group(through));
    ASSERT_TRUE(translucent);
    EXPECT_EQ(translucent->notes, (std::vector<std::string>{kPassThroughNote}));

    Layer masked = group("G");
    masked.mask = *Pixels::from_rgba_vec(4, 4, Bytes(64, 255));
    auto flat = write_openraster(with_group(masked));
    ASSERT_TRUE(flat) << flat.error();
    const std::string stack = stack_of(*flat);
    EXPECT_EQ(count_of(stack, "<layer "), 1u);
    EXPECT_EQ(count_of(stack, "<stack "), 0u);
    EXPECT_NE(stack.find("<layer name=\"G\""), std::string::npos);
    EXPECT_EQ(flat->notes, (std::vector<std::string>{kGroupNote}));
}

TEST_F(OraWriter, LiveArtworkMasksAreBakedWithTheNoteLast) {
    Document doc = canvas(4, 4);
    Layer source = red_box("Source", 2, 2);
    Layer masked = red_box("Masked", 4, 4);
    masked.artwork_masks.push_back(ArtworkMask{MaskSource{source.id, std::nullopt}});
    doc.layers = {masked, source};
    const Document before = doc;
    auto written = write_openraster(doc);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(doc, before);
    ASSERT_FALSE(written->notes.empty());
    EXPECT_EQ(written->notes.back(),
              "Live artwork masks were rendered into their affected layers or groups. Save .tsr or export SVG to "
              "retain editable mask sources.");
    EXPECT_EQ(std::count(written->notes.begin(), written->notes.end(), written->notes.back()), 1);
}

TEST_F(OraWriter, RefusalsEndTheExportWithOneText) {
    const std::string kCanvas = "OpenRaster canvas exceeds 32,768 pixels per side or 64 megapixels.";
    Document clipped = canvas(4, 4);
    clipped.layers = {raster("Base", 1, 1, 1), raster("Clipped", 1, 1, 2)};
    clipped.layers[1].clipped = true;
    Document native = canvas(4, 4);
    native.layers = {raster("Deep", 1, 1, 1)};
    native.layers[0].kind.raster()->pixels.native = NativePixels{};
    native.layers[0].kind.raster()->pixels.native->depth = SampleDepth::U16;
    Document deep_nest = canvas(4, 4);
    std::optional<std::uint64_t> parent;
    for (int i = 0; i < 65; ++i) {
        Layer g = group("G" + std::to_string(i));
        g.parent = parent;
        parent = g.id;
        deep_nest.layers.push_back(std::move(g));
    }
    Document crowded = canvas(4, 4);
    for (int i = 0; i < 10'001; ++i) crowded.layers.push_back(Layer::with_name("L"));
    Document big_layer = canvas(4, 4);
    big_layer.layers = {raster("Wide", 1, 1, 1)};
    big_layer.layers[0].kind.raster()->pixels = *Pixels::create(32769, 1);
    big_layer.layers[0].kind.raster()->size = Pt{0, 0};

    struct Case {
        const char* name;
        Document doc;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"clipped", clipped,
         "LayerClippingUnsupported: OpenRaster cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG or "
         "TIFF."},
        {"native", native,
         "This exchange writer cannot preserve native pixel or mask samples. Export PSD, PSB, TIFF or an explicit "
         "8-bit document copy."},
        {"NaN width", canvas(NAN, 4), "OpenRaster needs a finite, positive canvas size."},
        {"too wide", canvas(32768.6f, 1), kCanvas},
        {"too many pixels", canvas(32768, 2049), kCanvas},
        // The document check refuses groups nested this deep before the stack is written.
        {"nesting", deep_nest, "Invalid or overly deep layer group hierarchy"},
        {"layers", crowded, "OpenRaster export exceeds 10,000 layers."},
        {"wide layer pixels", big_layer, kCanvas},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "NaN width") c.doc.width = NAN;
        const auto written = write_openraster(c.doc);
        EXPECT_EQ(written ? "<succeeded>" : written.error(), c.error);
    }
    Document flat = canvas(4, 4);
    flat.height = 0.5f;
    EXPECT_EQ(write_openraster(flat).error(), "OpenRaster needs a finite, positive canvas size.");
}

TEST(OraGroupSubtree, CopiesTheGroupAndEverythingInside) {
    Document doc = canvas(4, 4);
    Layer outer = group("Outer");
    Layer inner = group("Inner");
    inner.parent = outer.id;
    Layer deep = Layer::with_name("Deep");
    deep.parent = inner.id;
    Layer beside = Layer::with_name("Beside");
    doc.layers = {deep, beside, inner, outer};
    std::vector<std::string> names;
    for (const Layer& l : group_subtree(doc, 3)) names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Deep", "Inner", "Outer"}));
    EXPECT_EQ(group_subtree(doc, 1).size(), 1u);
}

}  // namespace
}  // namespace tsr::openraster
