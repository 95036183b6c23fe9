#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "document/document.h"
#include "document/object_id.h"

namespace tsr {
namespace {

Layer group_layer(const char* name) {
    Layer g = Layer::with_name(name);
    g.is_group = true;
    return g;
}

// A chain of `n` groups above one layer: the layer at 0, its nearest group at 1, ...
Document chain(int n) {
    Document doc;
    doc.layers.push_back(Layer::with_name("leaf"));
    for (int i = 0; i < n; ++i) {
        doc.layers.push_back(group_layer("g"));
        doc.layers[doc.layers.size() - 2].parent = doc.layers.back().id;
    }
    return doc;
}

TEST(LayerTree, AncestorIndices) {
    EXPECT_EQ(chain(3).ancestor_indices(0), (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(chain(70).ancestor_indices(0).size(), 64u);
    EXPECT_TRUE(chain(3).ancestor_indices(9).empty());

    // A parent that is not a group ends the chain.
    Document plain;
    plain.layers = {Layer::with_name("a"), Layer::with_name("b")};
    plain.layers[0].parent = plain.layers[1].id;
    EXPECT_TRUE(plain.ancestor_indices(0).empty());
    EXPECT_TRUE(plain.layer_is_visible(0));

    // Two groups naming each other: each is listed once.
    Document cycle;
    cycle.layers = {Layer::with_name("m"), group_layer("g1"), group_layer("g2")};
    cycle.layers[0].parent = cycle.layers[1].id;
    cycle.layers[1].parent = cycle.layers[2].id;
    cycle.layers[2].parent = cycle.layers[1].id;
    EXPECT_EQ(cycle.ancestor_indices(0), (std::vector<std::size_t>{1, 2}));
}

TEST(LayerTree, VisibleAndEditable) {
    // 0 base, 1 clipped to base, 2 a group member, 3 the group, 4 clipped at top level over 3?
    struct Case {
        const char* what;
        std::function<void(Document&)> setup;
        std::size_t index;
        bool visible, editable;
    };
    const auto make = [] {
        Document doc;
        doc.layers = {Layer::with_name("base"), Layer::with_name("clipped"), Layer::with_name("member"),
                      group_layer("group")};
        doc.layers[1].clipped = true;
        doc.layers[2].parent = doc.layers[3].id;
        return doc;
    };
    const std::vector<Case> cases = {
        {"plain layer", [](Document&) {}, 0, true, true},
        {"hidden layer", [](Document& d) { d.layers[0].visible = false; }, 0, false, false},
        {"locked layer", [](Document& d) { d.layers[0].locked = true; }, 0, true, false},
        {"clipped to a hidden base", [](Document& d) { d.layers[0].visible = false; }, 1, false, false},
        {"clipped at index 0", [](Document& d) { d.layers[0].clipped = true; }, 0, true, true},
        {"member of a hidden group", [](Document& d) { d.layers[3].visible = false; }, 2, false, false},
        {"member of a locked group", [](Document& d) { d.layers[3].locked = true; }, 2, true, false},
        {"a group itself", [](Document&) {}, 3, true, false},
        {"base found past other groups' layers",
         [](Document& d) {
             d.layers[3].clipped = true;
             d.layers[1].clipped = false;
             d.layers[1].visible = false;  // the top-level layer below the group is its base
         },
         2, false, false},
        {"past the end", [](Document&) {}, 9, false, false},
    };
    for (const Case& c : cases) {
        Document doc = make();
        c.setup(doc);
        EXPECT_EQ(doc.layer_is_visible(c.index), c.visible) << c.what;
        EXPECT_EQ(doc.layer_is_editable(c.index), c.editable) << c.what;
    }
}

Shape rect_shape() { return Shape::create(Geom{geom::Rect{{0, 0}, {1, 1}, 0}}, Style{}); }

Plane plane() {
    Plane p;
    p.width = 1;
    p.height = 1;
    p.samples = std::vector<float>{1};
    return p;
}

TEST(DocumentValidate, FirstProblemIsReported) {
    struct Case {
        const char* what;
        std::function<void(Document&)> setup;
        std::optional<std::string> error;
    };
    // Layers: 0 "Shapes" holding one rectangle, 1 "Other" (vector), 2 a group.
    const auto make = [] {
        Document doc;
        doc.layers = {Layer::with_name("Shapes"), Layer::with_name("Other"), group_layer("Group")};
        doc.layers[0].kind.v = LayerKind::Vector{{rect_shape()}};
        return doc;
    };
    const auto shape = [](Document& d) -> Shape& { return d.layers[0].kind.vector()->shapes[0]; };
    const auto mask_of = [](std::uint64_t layer, std::optional<std::uint64_t> shape) {
        return ArtworkMask{MaskSource{layer, shape}};
    };
    const std::vector<Case> cases = {
        {"valid", [](Document&) {}, std::nullopt},
        {"duplicate ids", [](Document& d) { d.layers[1].id = d.layers[0].id; }, "Duplicate layer identifiers"},
        {"parent is not a group", [](Document& d) { d.layers[0].parent = d.layers[1].id; }, "Missing layer group"},
        {"parent missing", [](Document& d) { d.layers[0].parent = 12345; }, "Missing layer group"},
        {"groups parent each other",
         [](Document& d) {
             d.layers[1].is_group = true;
             d.layers[1].parent = d.layers[2].id;
             d.layers[2].parent = d.layers[1].id;
         },
         "Invalid or overly deep layer group hierarchy"},
        {"mask names its own layer",
         [&](Document& d) { d.layers[1].artwork_masks.push_back(mask_of(d.layers[1].id, std::nullopt)); },
         "Artwork masks cannot contain themselves or form a cycle"},
        {"layer masked by its group",
         [&](Document& d) {
             d.layers[1].parent = d.layers[2].id;
             d.layers[1].artwork_masks.push_back(mask_of(d.layers[2].id, std::nullopt));
         },
         "Artwork masks cannot contain themselves or form a cycle"},
        {"two layers mask each other",
         [&](Document& d) {
             d.layers[0].artwork_masks.push_back(mask_of(d.layers[1].id, std::nullopt));
             d.layers[1].artwork_masks.push_back(mask_of(d.layers[0].id, std::nullopt));
         },
         "Artwork masks cannot contain themselves or form a cycle"},
        {"a chain of masks",
         [&](Document& d) {
             d.layers[0].artwork_masks.push_back(mask_of(d.layers[1].id, std::nullopt));
             d.layers[1].artwork_masks.push_back(mask_of(d.layers[1].id + 1, std::nullopt));
         },
         std::nullopt},
        {"shape masked by a shape on another layer, through a stale layer id",
         [&](Document& d) {
             d.layers[1].kind.v = LayerKind::Vector{{rect_shape()}};
             d.layers[1].kind.vector()->shapes[0].artwork_masks.push_back(mask_of(777, shape(d).id));
         },
         std::nullopt},
        {"placement with NaN beats a cycle",
         [&](Document& d) {
             ArtworkMask m = mask_of(d.layers[1].id, std::nullopt);
             m.region = Bounds{{0, 0}, {NAN, 1}};
             d.layers[1].artwork_masks.push_back(m);
         },
         "Invalid artwork mask placement"},
        {"grid column past the tracks", [&](Document& d) { shape(d).layout.grid.column = 1024; },
         "Grid anchors must be 0–1023 and spans must fit within 1024 tracks"},
        {"grid span past the tracks",
         [&](Document& d) {
             shape(d).layout.grid.row = 1000;
             shape(d).layout.grid.row_span = 25;
         },
         "Grid anchors must be 0–1023 and spans must fit within 1024 tracks"},
        {"grid at the last track", [&](Document& d) { shape(d).layout.grid.column = 1023; }, std::nullopt},
        {"token missing", [&](Document& d) { shape(d).layout.tokens.fill = 99; },
         "Rectangle references a missing design variable"},
        {"token of the wrong kind",
         [&](Document& d) {
             d.layout_tokens.push_back(DesignToken{5, "Accent", TokenValue{Rgba{}}});
             shape(d).layout.tokens.gap = 5;
         },
         "Rectangle cannot use Accent for Gap"},
        {"saved channel with a bad name",
         [](Document& d) { d.saved_channels.push_back(Channel{1, "   ", plane()}); },
         "Channel names need 1–64 printable characters"},
        {"saved channels sharing an id",
         [](Document& d) { d.saved_channels = {Channel{1, "A", plane()}, Channel{1, "B", plane()}}; },
         "Saved channel IDs must be unique and nonzero"},
        {"saved channel that does not fit its samples",
         [](Document& d) {
             Plane p = plane();
             p.width = 2;
             d.saved_channels.push_back(Channel{1, "A", p});
         },
         "Channel dimensions do not match its samples"},
        {"quick mask sharing a saved channel's id",
         [](Document& d) {
             d.saved_channels.push_back(Channel{1, "A", plane()});
             d.quick_mask = QuickMask{Channel{1, "Quick", plane()}, false, {{}, 0.5f}};
         },
         "Quick Mask and saved channel IDs must be distinct"},
        {"quick mask opacity", [](Document& d) { d.quick_mask = QuickMask{Channel{2, "Quick", plane()}, false, {{}, 1.5f}}; },
         "Quick Mask opacity must be between zero and one"},
    };
    for (const Case& c : cases) {
        Document doc = make();
        c.setup(doc);
        const auto result = doc.validate();
        if (c.error) {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), *c.error) << c.what;
        } else {
            EXPECT_TRUE(result) << c.what << ": " << (result ? "" : result.error());
        }
    }
}

TEST(DocumentValidate, GroupDepthLimit) {
    EXPECT_TRUE(chain(63).validate());
    EXPECT_EQ(chain(64).validate().error(), "Invalid or overly deep layer group hierarchy");
}

TEST(DocumentValidate, ChannelNames) {
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {"\xC3", false},  // a stray lead byte
        {[] { std::string s; for (int i = 0; i < 64; ++i) s += "é"; return s; }(), true},
        {[] { std::string s; for (int i = 0; i < 65; ++i) s += "é"; return s; }(), false},
        {"  Spot  ", true},
        {"a\tb", false},
        {"a\xC2\x85" "b", false},
        {"", false},
    };
    for (const auto& c : cases) {
        Document doc;
        doc.saved_channels.push_back(Channel{1, c.name, plane()});
        EXPECT_EQ(doc.validate().has_value(), c.ok) << c.name;
    }
}

SourceAttachment source(std::vector<std::uint8_t> bytes, std::string name = "art.ai") {
    SourceAttachment s;
    s.sha256 = source_attachment::sha256_hex(bytes);
    s.id = source_attachment::id_from_digest(s.sha256);
    s.name = std::move(name);
    s.format = "illustrator";
    s.data = std::move(bytes);
    return s;
}

TEST(DocumentValidate, SourceAttachments) {
    EXPECT_EQ(source_attachment::id_from_digest("xyz"), "00000000-0000-8000-8000-000000000000");
    EXPECT_EQ(source(std::vector<std::uint8_t>{}).sha256,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    struct Case {
        const char* what;
        std::function<void(Document&)> setup;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"sound", [](Document& d) { d.sources = {source({1, 2}), source({3})}; }, std::nullopt},
        {"tampered bytes",
         [](Document& d) {
             SourceAttachment s = source({1, 2}, "Logo.ai");
             s.data = std::vector<std::uint8_t>{1, 3};
             d.sources = {s};
         },
         "Retained source Logo.ai failed its SHA-256 integrity check"},
        {"upper-case digest",
         [](Document& d) {
             SourceAttachment s = source({1});
             for (char& c : s.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             d.sources = {s};
         },
         "Retained source art.ai failed its SHA-256 integrity check"},
        {"duplicate id", [](Document& d) { d.sources = {source({1}), source({1})}; }, "Duplicate retained source UUID"},
        {"layer names a missing source",
         [](Document& d) {
             d.layers.push_back(Layer::with_name("Photo"));
             d.layers[0].source_attachment = "gone";
         },
         "Layer Photo references a missing original source"},
    };
    for (const Case& c : cases) {
        Document doc;
        c.setup(doc);
        const auto result = doc.validate_source_attachments();
        if (c.error) {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), *c.error) << c.what;
        } else {
            EXPECT_TRUE(result) << c.what;
        }
    }

    Document doc;
    const SourceAttachment s = source({9});
    EXPECT_EQ(doc.add_source_attachment(s), s.id);
    SourceAttachment again = source({9}, "other name");
    EXPECT_EQ(doc.add_source_attachment(again), s.id);
    ASSERT_EQ(doc.sources.size(), 1u);
    EXPECT_EQ(doc.sources[0].name, "art.ai");
}

}  // namespace
}  // namespace tsr
