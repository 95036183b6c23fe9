#include <gtest/gtest.h>

#include <cmath>

#include "document/document.h"
#include "document/object_id.h"
#include "document/schema/schema.h"
#include "document_testing.h"
#include "json/text_reader.h"
#include "random_documents.h"

namespace tsr {
namespace {

using testing::same_document;

TEST(DocumentCreate, PageAndArtboards) {
    const struct {
        std::uint32_t artboards;
        float width, height;
        float page_width, page_height;
        std::size_t count;
        float last_x;
    } cases[] = {
        {0, 100, 50, 100, 50, 1, 0},
        {1, 100, 50, 100, 50, 1, 0},
        {3, 100, 50, 396, 50, 3, 296},
        {1, 0, -5, 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        const Document doc = Document::create("Doc", false, c.artboards, false, c.width, c.height, 144, false);
        EXPECT_EQ(doc.width, c.page_width);
        EXPECT_EQ(doc.height, c.page_height);
        ASSERT_EQ(doc.artboards.size(), c.count);
        EXPECT_EQ(doc.artboards.back().origin.x, c.last_x);
        EXPECT_EQ(doc.artboards.back().name, "Artboard " + std::to_string(c.count));
        EXPECT_EQ(doc.artboards.back().size, (Pt{std::max(c.width, 1.0f), std::max(c.height, 1.0f)}));
        EXPECT_EQ(doc.dpi, 144);
    }
}

TEST(DocumentCreate, LayersAndDefaults) {
    const Document white = Document::create("Doc", false, 1, true, 200, 100, 72, true);
    ASSERT_EQ(white.layers.size(), 2u);
    EXPECT_EQ(white.layers[0].name, "Background");
    EXPECT_EQ(white.layers[1].name, "Layer 1");
    EXPECT_NE(white.layers[0].id, white.layers[1].id);
    const auto& shapes = white.layers[0].kind.vector()->shapes;
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].name, "Rectangle");
    EXPECT_EQ(shapes[0].geom, (Geom{geom::Rect{{0, 0}, {200, 100}, 0}}));
    EXPECT_EQ(shapes[0].style, (Style{Fill{Rgba{255, 255, 255, 255}}, std::nullopt}));
    EXPECT_TRUE(white.layers[1].kind.vector()->shapes.empty());
    EXPECT_EQ(white.guides, (std::vector<Guide>{{true, -36}, {true, 236}, {false, -36}, {false, 136}}));
    EXPECT_EQ(white.bleed, 36);
    EXPECT_EQ(white.grid, (Grid{false, true, 8, 1}));
    EXPECT_EQ(white.ruler, RulerSettings{});
    EXPECT_EQ(white.motion, (Motion{2.0f, 30.0f, true}));
    EXPECT_EQ(white.screen_export.rows.size(), 1u);
    EXPECT_TRUE(white.show_bleed && white.show_safe && !white.transparent);

    const Document clear = Document::create("Doc", true, 1, false, 200, 100, 72, false);
    EXPECT_TRUE(clear.layers[0].kind.vector()->shapes.empty());
    EXPECT_TRUE(clear.guides.empty());
}

TEST(ShapeCreate, NamesFollowTheGeometry) {
    TypeRun run;
    const std::pair<Geom, const char*> cases[] = {
        {Geom{geom::Rect{}}, "Rectangle"},          {Geom{geom::Ellipse{}}, "Ellipse"},
        {Geom{geom::Polygon{}}, "Polygon"},         {Geom{geom::Star{}}, "Star"},
        {Geom{geom::Line{}}, "Line"},               {Geom{geom::Path{{}, true}}, "Path"},
        {Geom{geom::Path{{}, false}}, "Curve"},     {Geom{geom::Text{run}}, "Text"},
        {Geom{geom::Paths{}}, "Compound path"},     {Geom{geom::Poly{}}, "Shape"},
    };
    for (const auto& [g, name] : cases) {
        const Shape s = Shape::create(g, Style{});
        EXPECT_EQ(s.name, name);
        EXPECT_NE(s.id, 0u);
        EXPECT_EQ(s.opacity, 1);
        EXPECT_EQ(s.fill_opacity, 1);
        EXPECT_TRUE(s.visible && s.filters.enabled && !s.mask);
        EXPECT_EQ(s.text_wrap.mode, TextWrapMode::None);
    }
}

TEST(LayerCreate, BlankRaster) {
    EXPECT_EQ(Layer::new_blank_raster("R", 0, 3).error(), "Pixel dimensions must be positive");
    const auto layer = Layer::new_blank_raster("R", 3, 2);
    ASSERT_TRUE(layer);
    const auto* r = layer->kind.raster();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pixels.rgba.size(), 24u);
    EXPECT_TRUE(r->pixels.is_fully_transparent());
    EXPECT_EQ(layer->name, "R");
    EXPECT_EQ(layer->opacity, 1);
}

TEST(Document, VectorStructureCopy) {
    Document doc = Document::create("Doc", false, 2, false, 300, 200, 96, false);
    Layer group = Layer::with_name("Group");
    group.is_group = true;
    Layer raster = *Layer::new_blank_raster("Photo", 2, 2);
    raster.parent = group.id;
    raster.filters.items.push_back(Fx{Fx::Blur{2}});
    doc.layers.insert(doc.layers.begin() + 1, raster);
    doc.layers.push_back(group);
    doc.layers[0].clipped = true;
    doc.motion.tracks.push_back(Track{doc.layers[0].id, AnimatedProperty::X, {}});

    const Document copy = doc.vector_structure_copy();
    ASSERT_EQ(copy.layers.size(), doc.layers.size());
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
        EXPECT_EQ(copy.layers[i].id, doc.layers[i].id);
        EXPECT_EQ(copy.layers[i].parent, doc.layers[i].parent);
        EXPECT_TRUE(copy.layers[i].is_vector());
    }
    EXPECT_TRUE(copy.layers[1].kind.vector()->shapes.empty());
    EXPECT_TRUE(copy.layers[1].filters.items.empty());
    EXPECT_FALSE(copy.layers[0].clipped);
    EXPECT_EQ(copy.layers[0].kind, doc.layers[0].kind);
    EXPECT_EQ(copy.artboards, doc.artboards);
    EXPECT_EQ(copy.width, 300 * 2 + 48);
    EXPECT_TRUE(copy.motion.tracks.empty());
    EXPECT_EQ(copy.dpi, 96);
}

TEST(Document, CopiesSharePixelsUntilWritten) {
    Document doc;
    doc.layers.push_back(*Layer::new_blank_raster("R", 2, 2));
    Document copy = doc.clone();
    Pixels& a = doc.layers[0].kind.raster()->pixels;
    Pixels& b = copy.layers[0].kind.raster()->pixels;
    EXPECT_TRUE(a.rgba.shares_with(b.rgba));
    auto bytes = b.rgba_samples_mut();
    ASSERT_TRUE(bytes);
    (*bytes)[3] = 255;
    b.invalidate_cache();
    EXPECT_FALSE(a.rgba.shares_with(b.rgba));
    EXPECT_TRUE(a.is_fully_transparent());
    EXPECT_FALSE(b.is_fully_transparent());
}

TEST(Document, RegisterObjectIds) {
    const std::uint64_t seed = 1000;
    document::detail::reset_object_id_generator(seed);
    const std::uint64_t next = (seed + 0x1379B97F4A7C15) % (std::uint64_t{1} << 53);
    Document doc;
    doc.layers.push_back(Layer{});
    doc.layers[0].id = next;
    doc.layers.push_back(Layer{});
    doc.layers[1].id = next;  // duplicates are the validation's business
    ASSERT_TRUE(doc.register_object_ids());
    EXPECT_NE(document::next_object_id(), next);

    const struct {
        std::uint64_t id;
        bool ok;
    } limits[] = {{~std::uint64_t{0}, false}, {~std::uint64_t{0} - 200'000, false}, {~std::uint64_t{0} - 200'001, true}};
    for (const auto& c : limits) {
        Document d;
        d.comments.push_back(CommentPin{c.id});
        const auto result = d.register_object_ids();
        EXPECT_EQ(result.has_value(), c.ok) << c.id;
        if (!c.ok) {
            EXPECT_EQ(result.error(), "The document contains invalid object IDs");
        }
    }
}

TEST(Document, NormalizeArtboards) {
    Document doc;
    doc.width = 1000;
    doc.height = 500;
    doc.artboards = {Artboard{5, "A"}, Artboard{6, "B"}};
    doc.normalize_artboards();
    ASSERT_EQ(doc.artboards.size(), 2u);
    EXPECT_EQ(doc.artboards[0].name, "Artboard 1");
    EXPECT_EQ(doc.artboards[1].name, "Artboard 2");
    EXPECT_EQ(doc.artboards[0].size, (Pt{476, 500}));
    EXPECT_EQ(doc.artboards[0].origin.x, 0);
    EXPECT_EQ(doc.artboards[1].origin.x, 524);
    EXPECT_NE(doc.artboards[0].id, 5u);

    doc.artboards = {Artboard{7, "Keep", {}, {0.5f, 1}}, Artboard{0, "  ", {}, {10, 10}}};
    doc.normalize_artboards();
    EXPECT_EQ(doc.artboards[0].id, 7u);
    EXPECT_EQ(doc.artboards[0].name, "Keep");
    EXPECT_NE(doc.artboards[1].id, 0u);
    EXPECT_EQ(doc.artboards[1].name, "Artboard 2");

    doc.artboards.clear();
    doc.artboardless = true;
    doc.normalize_artboards();
    EXPECT_TRUE(doc.artboards.empty());
    doc.artboardless = false;
    doc.normalize_artboards();
    ASSERT_EQ(doc.artboards.size(), 1u);
    EXPECT_EQ(doc.artboards[0].size, (Pt{1000, 500}));
}

// Every record of a document survives its written form, read back as text and as a tree.
TEST(DocumentRecords, RoundTripThroughTheWrittenForm) {
    testing::RandomDocs gen(77);
    for (int i = 0; i < 30; ++i) {
        const Document doc = gen.document();
        const std::string text = schema::to_text(doc);
        const auto back = schema::from_text<Document>(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_TRUE(same_document(*back, doc));
        const auto tree = schema::from_value<Document>(schema::to_value(doc));
        ASSERT_TRUE(tree) << tree.error();
        EXPECT_TRUE(same_document(*tree, doc));
    }
}

TEST(DocumentRecords, KeyOrder) {
    Pixels p = *Pixels::create(1, 1);
    EXPECT_EQ(schema::to_text(p), R"({"w":1,"h":1,"data":[0,0,0,0]})");
    p.native = NativePixels{.depth = SampleDepth::U16, .samples = std::vector<float>{0, 0, 0, 1}};
    EXPECT_EQ(schema::to_text(p).substr(0, 10), R"({"native":)");

    Layer imported;
    imported.psd_type = TypeData{};
    const std::string layer = schema::to_text(imported);
    EXPECT_LT(layer.find("\"psd_type\""), layer.find("\"id\""));
    EXPECT_LT(layer.find("\"blend_interior\""), layer.find("\"blend\":"));
    EXPECT_EQ(layer.rfind("\"filters\""), layer.find("\"filters\""));
    EXPECT_GT(layer.find("\"filters\""), layer.find("\"pass_through\""));

    const auto missing = schema::from_text<Document>(R"({"name":"x","width":1,"height":1,"dpi":72,"layers":[],"guides":[]})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing field `grid`"), std::string::npos);
}

}  // namespace
}  // namespace tsr
