#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/demo.h"
#include "formats/decode_image.h"
#include "support/temp_dir.h"

using namespace tsr;
namespace fsys = std::filesystem;
using test_support::TempDir;
using test_support::read_bytes;

namespace {

Rgba solid(const Shape& s) { return std::get<Rgba>(s.style.fill.v); }

}  // namespace

TEST(DemoDocument, PageAndShapesInOrder) {
    const Document doc = app::build_demo_document();
    EXPECT_EQ(doc.name, "tessarine");
    EXPECT_EQ(doc.width, 1440);
    EXPECT_EQ(doc.height, 900);
    EXPECT_EQ(doc.dpi, 72);
    EXPECT_EQ(doc.artboards.size(), 1u);
    ASSERT_EQ(doc.layers.size(), 2u);
    ASSERT_TRUE(doc.layers[0].is_vector());
    const auto& shapes = doc.layers[1].kind.vector()->shapes;
    ASSERT_EQ(shapes.size(), 5u);

    EXPECT_EQ(std::get<geom::Rect>(shapes[0].geom.kind), (geom::Rect{{0, 0}, {1440, 900}, 0}));
    EXPECT_EQ(solid(shapes[0]), (Rgba{0x07, 0x3B, 0x4C, 255}));
    EXPECT_EQ(std::get<geom::Star>(shapes[1].geom.kind), (geom::Star{{440, 500}, {80, 80}, 0.42f, 5}));
    const auto& gradient = std::get<Fill::Linear>(shapes[1].style.fill.v);
    EXPECT_EQ(gradient.c0, (Rgba{0xF4, 0x7C, 0x2E, 255}));
    EXPECT_EQ(gradient.c1, (Rgba{0xE5, 0x48, 0x4D, 255}));
    EXPECT_EQ(gradient.to, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(std::get<geom::Ellipse>(shapes[2].geom.kind), (geom::Ellipse{{389, 449}, {29, 29}}));
    const auto& title = *std::get<geom::Text>(shapes[3].geom.kind).run;
    EXPECT_EQ(title.content, "tessarine");
    EXPECT_EQ(title.origin, (Pt{560, 460}));
    EXPECT_EQ(title.px, 96);
    const auto& line = *std::get<geom::Text>(shapes[4].geom.kind).run;
    EXPECT_EQ(line.content, "design  \u00b7  paint  \u00b7  photograph");
    EXPECT_EQ(line.origin, (Pt{564, 520}));
    EXPECT_EQ(line.px, 28);
    EXPECT_EQ(solid(shapes[4]), (Rgba{0x2E, 0xC4, 0xB6, 255}));
    for (const Shape& s : shapes) EXPECT_FALSE(s.style.stroke.has_value());

    // The same artwork on every run, apart from fresh ids.
    const Document again = app::build_demo_document();
    const auto& other = again.layers[1].kind.vector()->shapes;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(other[i].geom, shapes[i].geom);
        EXPECT_EQ(other[i].style, shapes[i].style);
        EXPECT_NE(other[i].id, shapes[i].id);
    }
}

TEST(DemoDocument, ExportWritesAPngOfThePageOrNothing) {
    TempDir dir("tsr-demo");
    // The shapes without the two text lines render with the vector renderer alone.
    Document doc = app::build_demo_document();
    doc.layers[1].kind.vector()->shapes.resize(3);
    const fsys::path out = dir.path / "demo.png";
    std::ofstream(out) << "old";
    ASSERT_TRUE(app::export_demo_image(doc, out).has_value());
    const auto bytes = read_bytes(out);
    auto image = formats::decode_image(bytes);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->pixels.width, 1440u);
    EXPECT_EQ(image->pixels.height, 900u);
    const auto px = image->pixels.rgba.bytes();
    EXPECT_EQ((std::vector<std::uint8_t>(px.begin(), px.begin() + 4)), (std::vector<std::uint8_t>{0x07, 0x3B, 0x4C, 255}));
    const std::size_t centre = (std::size_t{449} * 1440 + 389) * 4;  // the dot
    EXPECT_EQ((std::vector<std::uint8_t>(px.begin() + centre, px.begin() + centre + 4)),
              (std::vector<std::uint8_t>{0xF4, 0xED, 0xE4, 255}));

    auto missing = app::export_demo_image(doc, dir.path / "no" / "demo.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_EQ(std::distance(fsys::directory_iterator(dir.path), fsys::directory_iterator{}), 1);
}
