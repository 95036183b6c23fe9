// Documents holding the layout, scene and photo records: stored texts read back and write the
// same bytes on every input path, and bad values fail with the records' own messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/document.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "json/content.h"
#include "json/text_reader.h"

using namespace tsr;

namespace {

void replace_once(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from;
    text.replace(at, from.size(), to);
}

Shape rect(std::uint64_t id) {
    Shape s = Shape::create(Geom{geom::Rect{{1, 2}, {30, 40}, 0}}, Style{});
    s.id = id;
    s.name = "Box " + std::to_string(id);
    s.layout.frame = true;
    return s;
}

const std::string kFrameDefaults =
    R"("constraint_x":"Start","constraint_y":"Start","placeholder":false,"width":"Fixed","height":"Fixed",)"
    R"("absolute":false,"clip":false)";

// A frame arranging its children as a grid, with a breakpoint, an instance binding whose node
// carries a whole baseline shape, and two interactions.
std::string instance_layout(const std::string& baseline) {
    return R"({"frame":true,"stack":{"direction":"Horizontal","gap":8.0,"padding":[1.0,2.0,3.0,4.0],)"
           R"("align":"Baseline","flow":"Grid","justify":"SpaceBetween","cross_gap":12.5,"columns":2,)"
           R"("column_tracks":[{"size":"Hug"},{"size":{"Fixed":120.0},"max":480.0}],)"
           R"("row_tracks":[{"size":{"Fraction":2.0},"min":64.0}]},)" +
           kFrameDefaults +
           R"(,"breakpoints":[{"max_width":600.0,"direction":"Vertical","padding":[0.0,0.5,0.0,0.5]},)"
           R"({"max_width":320.0,"text_size":14.0,"flow":"Stack","columns":1,"gap":4.0,"cross_gap":6.0,"align":"End",)"
           R"("justify":"Center"}],)"
           R"("component":{"Instance":{"main":11,"nodes":[{"source":12,"instance":10,"slot":3,"nested_main":5,)"
           R"("baseline":)" +
           baseline +
           R"(}]}},"interactions":[{"trigger":"Hover","action":{"Navigate":{"target":11}},"transition":"Dissolve",)"
           R"("duration_ms":300},{"trigger":"Click","action":"Back","transition":"Instant","duration_ms":240},)"
           R"({"trigger":"Press","action":{"SetVariant":{"component":12}},"transition":"SlideLeft","duration_ms":0}]})";
}

const std::string kMainLayout =
    R"({"frame":true,)" + kFrameDefaults +
    R"(,"component":{"Main":{"family":5,"variant":"Primary","slots":{"12":3,"13":13},)"
    R"("properties":[{"id":1,"name":"Label","slot":3,"kind":"Text"},{"id":2,"name":"Shown","slot":13,"kind":"Visibility"}]}}})";

const std::string kScene =
    R"({"objects":[{"id":42,"name":"Teapot","model":{"meshes":[{"name":"Body","primitives":[{"positions":)"
    R"([[0.0,0.0,0.0],[1.0,0.0,0.0],[0.0,1.0,0.0]],"normals":[[0.0,0.0,1.0],[0.0,0.0,1.0],[0.0,0.0,1.0]],)"
    R"("uvs":[[0.0,0.0],[1.0,0.0],[0.0,1.0]],"tangents":[],"joints":[[0,1,0,0]],"weights":[[0.75,0.25,0.0,0.0]],)"
    R"("indices":[0,1,2],"material":0}]}],"nodes":[{"name":"root","translation":[0.0,1.0,0.0],)"
    R"("rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0],"matrix":null,"mesh":0,"skin":0,"camera":0,"light":0,)"
    R"("children":[]}],"roots":[0],"materials":[{"name":"Glaze","base_color":[1.0,0.5,0.25,1.0],)"
    R"("base_color_tex":{"texture":0,"uv_set":0},"metallic":0.0,"roughness":0.5,"metallic_roughness_tex":null,)"
    R"("normal_tex":null,"normal_scale":1.0,"occlusion_tex":null,"occlusion_strength":1.0,)"
    R"("emissive":[0.0,0.0,0.0],"emissive_tex":null,"alpha_mode":"Mask","alpha_cutoff":0.5,"double_sided":true,)"
    R"("unlit":false}],"textures":[{"width":1,"height":1,"data":[[1.0,0.5,0.25,1.0]],"wrap":["Repeat","Mirror"]}],)"
    R"("skins":[{"joints":[0],"inverse_bind":[[[1.0,0.0,0.0,0.0],[0.0,1.0,0.0,0.0],[0.0,0.0,1.0,0.0],)"
    R"([0.0,0.0,0.0,1.0]]]}],"animations":[{"name":"Spin","channels":[{"node":0,"path":"Rotation",)"
    R"("interp":"Linear","times":[0.0,1.0],"values":[0.0,0.0,0.0,1.0,0.0,1.0,0.0,0.0]}]}],)"
    R"("cameras":[{"name":"Lens","projection":{"Perspective":{"yfov":0.75,"aspect":null,"znear":0.125,)"
    R"("zfar":null}}},{"name":"Flat","projection":{"Orthographic":{"xmag":2.0,"ymag":1.0,"znear":0.0,"zfar":1000.0}}}],)"
    R"("lights":[{"name":"Sun","kind":{"Spot":{"inner":0.25,"outer":0.5}},"color":[1.0,1.0,1.0],"intensity":3.0,)"
    R"("range":null}]},"translation":[1.0,2.0,3.0],"rotation":[0.0,90.0,0.0],"scale":[2.0,2.0,2.0],)"
    R"("animation":0,"time_offset":0.5,"time_scale":2.0,"looped":false,"opacity":0.5,"visible":true}],)"
    R"("camera":{"position":[0.0,0.0,5.0],"target":[0.0,0.0,0.0],"up":[0.0,1.0,0.0],)"
    R"("projection":{"Orthographic":{"height":4.0}},"near":0.01,"far":10000.0},"imported_camera":[42,0],)"
    R"("lights":[{"kind":"Point","position":[1.0,1.0,1.0],"direction":[0.0,0.0,-1.0],"color":[1.0,0.5,0.5],)"
    R"("intensity":1.5,"range":20.0}],"ambient":[0.25,0.25,0.25],"imported_lights":false})";

// The text of a document as an earlier version stored it: two frames of one vector layer,
// and a 3D scene in its motion.
std::string stored_document() {
    Document doc;
    doc.name = "held";
    Layer layer = Layer::with_name("Frames");
    LayerKind::Vector vec;
    vec.shapes = {rect(10), rect(11)};
    layer.kind.v = std::move(vec);
    doc.layers.push_back(std::move(layer));
    doc.motion.scene3d = Scene{};
    std::string text = schema::to_text(doc);

    Shape baseline = rect(12);
    baseline.layout.frame = false;
    baseline.layout.parent = 11;
    const std::string frame = schema::to_text(rect(10).layout);
    const auto at = text.find(frame);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, frame.size(), instance_layout(schema::to_text(baseline)));
    replace_once(text, R"("name":"Box 11")", R"("name":"Main 11")");
    const auto main_at = text.find(frame, text.find(R"("name":"Main 11")"));
    EXPECT_NE(main_at, std::string::npos);
    text.replace(main_at, frame.size(), kMainLayout);
    replace_once(text, R"("scene3d":)" + schema::to_text(Scene{}), R"("scene3d":)" + kScene);
    return text;
}

std::string without_position(const std::string& error) { return error.substr(0, error.find(" at line ")); }

}  // namespace

TEST(HeldRecords, StoredDocumentWritesTheSameBytesOnEveryPath) {
    const std::string stored = stored_document();
    ASSERT_NE(stored.find(R"("component":{"Instance")"), std::string::npos) << stored;

    auto from_text = schema::from_text<Document>(stored);
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(schema::to_text(*from_text), stored);
    auto measured = schema::count_project_size(*from_text);
    ASSERT_TRUE(measured);
    EXPECT_EQ(*measured, stored.size());

    auto tree = json::parse(stored);
    ASSERT_TRUE(tree);
    auto from_tree = schema::from_value<Document>(*tree);
    ASSERT_TRUE(from_tree) << from_tree.error();
    EXPECT_EQ(schema::to_text(*from_tree), stored);
    EXPECT_TRUE(schema::to_value(*from_tree) == *tree);
    EXPECT_EQ(*from_tree, *from_text);

    auto content = json::parse_content(stored);
    ASSERT_TRUE(content);
    auto from_content = schema::from_content<Document>(*content);
    ASSERT_TRUE(from_content) << from_content.error();
    EXPECT_EQ(schema::to_text(*from_content), stored);

    // The records are typed now: what was stored is there to read.
    const Document& doc = *from_text;
    const auto& shapes = doc.layers[0].kind.vector()->shapes;
    const FrameLayout& frame = shapes[0].layout;
    ASSERT_TRUE(frame.stack);
    EXPECT_EQ(frame.stack->align, StackAlign::Baseline);
    EXPECT_EQ(frame.stack->row_tracks.size(), 1u);
    ASSERT_EQ(frame.breakpoints.size(), 2u);
    EXPECT_EQ(frame.breakpoints[1].justify, StackJustify::Center);
    const auto& inst = std::get<component_binding::Instance>(frame.component->v);
    ASSERT_EQ(inst.nodes.size(), 1u);
    EXPECT_EQ(inst.nodes[0].baseline->id, 12u);
    EXPECT_EQ(inst.nodes[0].baseline->layout.parent, 11u);
    EXPECT_EQ(frame.interactions[2].transition, InteractionTransition::SlideLeft);
    const auto& main = std::get<component_binding::Main>(shapes[1].layout.component->v);
    EXPECT_EQ(main.slots.at(12), 3u);
    ASSERT_TRUE(doc.motion.scene3d);
    const Scene& scene = *doc.motion.scene3d;
    ASSERT_EQ(scene.objects.size(), 1u);
    EXPECT_EQ(scene.objects[0].model->materials[0].alpha_mode, AlphaMode::Mask);
    EXPECT_EQ(scene.imported_camera, (ImportedCamera{42, 0}));

    // Copies of a document share a placed model rather than copying its meshes.
    const Document copy = doc;
    EXPECT_TRUE(copy.motion.scene3d->objects[0].model.shares_with(scene.objects[0].model));
}

TEST(HeldRecords, BadValuesFailWithTheRecordsMessages) {
    const std::string stored = stored_document();
    struct Case {
        std::string from, to, error;
    } cases[] = {
        {R"("stack":{"direction":"Horizontal",)", R"("stack":{)", "missing field `direction`"},
        {R"("align":"Baseline")", R"("align":"Top")",
         "unknown variant `Top`, expected one of `Start`, `Center`, `End`, `Stretch`, `Baseline`"},
        {R"({"size":"Hug"})", R"({"size":"Fixed"})", "invalid type: unit variant, expected newtype variant"},
        {R"("breakpoints":[{"max_width":600.0,)", R"("breakpoints":[{)", "missing field `max_width`"},
        {R"("component":{"Instance":{"main":11,)", R"("component":{"Instance":{)", "missing field `main`"},
        {R"("component":{"Main":{"family":5,"variant":"Primary",)", R"("component":{"Main":{"variant":"Primary",)",
         "missing field `family`"},
        {R"("kind":"Visibility")", R"("kind":"Size")",
         "unknown variant `Size`, expected one of `Text`, `Visibility`, `Fill`, `Opacity`, `Variant`"},
        {R"("trigger":"Hover")", R"("trigger":"Tap")", "unknown variant `Tap`, expected one of `Click`, `Hover`, `Press`"},
        {R"("action":"Back")", R"("action":"Forward")",
         "unknown variant `Forward`, expected one of `Navigate`, `Back`, `OpenOverlay`, `CloseOverlay`, `SetVariant`"},
        {R"("imported_lights":false)", R"("imported_lights":1)", "invalid type: integer `1`, expected a boolean"},
        {R"("imported_camera":[42,0])", R"("imported_camera":[42])", "invalid length 1, expected a tuple of size 2"},
        {R"("alpha_mode":"Mask")", R"("alpha_mode":"Clip")",
         "unknown variant `Clip`, expected one of `Opaque`, `Mask`, `Blend`"},
        {R"("scene3d":{"objects")", R"("scene3d":3,"x":{"objects")", "invalid type: integer `3`, expected struct Scene"},
    };
    for (const Case& c : cases) {
        std::string bad = stored;
        const auto at = bad.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        bad.replace(at, c.from.size(), c.to);
        auto text = schema::from_text<Document>(bad);
        ASSERT_FALSE(text) << c.to;
        EXPECT_EQ(without_position(text.error()), c.error) << c.to;
        auto tree = schema::from_value<Document>(*json::parse(bad));
        ASSERT_FALSE(tree) << c.to;
        EXPECT_EQ(tree.error(), c.error) << c.to;
        auto content = schema::from_content<Document>(*json::parse_content(bad));
        ASSERT_FALSE(content) << c.to;
        EXPECT_EQ(content.error(), c.error) << c.to;
    }

    // Unknown keys of the records that skip them are dropped, not kept.
    std::string extra = stored;
    replace_once(extra, R"("imported_lights":false})", R"("imported_lights":false,"later":[1]})");
    auto read = schema::from_text<Document>(extra);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(schema::to_text(*read), stored);
}

TEST(HeldRecords, CatalogueEntriesHoldTypedDevelopSettings) {
    CatalogEntry entry;
    entry.id = "e";
    entry.develop.rotate = 90;
    entry.develop.local_adjustments.push_back(LocalAdjustment{});
    const std::string text = schema::to_text(entry);
    auto back = schema::from_text<CatalogEntry>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, entry);

    std::string no_exposure = text;
    replace_once(no_exposure, R"("develop":{"exposure":0.0,)", R"("develop":{)");
    auto missing = schema::from_text<CatalogEntry>(no_exposure);
    ASSERT_FALSE(missing);
    EXPECT_EQ(without_position(missing.error()), "missing field `exposure`");

    std::string unknown = text;
    replace_once(unknown, R"("name":"Local adjustment",)", R"("name":"Local adjustment","feather":1,)");
    auto refused = schema::from_text<CatalogEntry>(unknown);
    ASSERT_FALSE(refused);
    EXPECT_EQ(without_position(refused.error()),
              "unknown field `feather`, expected one of `name`, `enabled`, `mask`, `invert`, `opacity`, `exposure`, "
              "`temperature`, `tint`, `contrast`, `saturation`, `highlights`, `shadows`");
}
