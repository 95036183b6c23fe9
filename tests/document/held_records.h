#pragma once
// The text of a document as an earlier version stored it, carrying the layout, scene and
// component records that were then kept as stored values.
#include <gtest/gtest.h>

#include <string>

#include "document/document.h"
#include "document/schema/schema.h"

namespace tsr::testing::held {


inline void replace_once(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from;
    text.replace(at, from.size(), to);
}

inline Shape rect(std::uint64_t id) {
    Shape s = Shape::create(Geom{geom::Rect{{1, 2}, {30, 40}, 0}}, Style{});
    s.id = id;
    s.name = "Box " + std::to_string(id);
    s.layout.frame = true;
    return s;
}

inline const std::string kFrameDefaults =
    R"("constraint_x":"Start","constraint_y":"Start","placeholder":false,"width":"Fixed","height":"Fixed",)"
    R"("absolute":false,"clip":false)";

// A frame arranging its children as a grid, with a breakpoint, an instance binding whose node
// carries a whole baseline shape, and two interactions.
inline std::string instance_layout(const std::string& baseline) {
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

inline const std::string kMainLayout =
    R"({"frame":true,)" + kFrameDefaults +
    R"(,"component":{"Main":{"family":5,"variant":"Primary","slots":{"12":3,"13":13},)"
    R"("properties":[{"id":1,"name":"Label","slot":3,"kind":"Text"},{"id":2,"name":"Shown","slot":13,"kind":"Visibility"}]}}})";

inline const std::string kScene =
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
inline std::string stored_document() {
    Document doc;
    doc.name = "held";
    doc.width = 200;
    doc.height = 100;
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

}  // namespace tsr::testing::held
