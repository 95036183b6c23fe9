#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/document.h"
#include "import/dispatcher.h"
#include "project/native_file.h"
#include "support/run_main.h"
#include "support/temp_dir.h"

namespace tsr::openraster {
namespace {

namespace fs = std::filesystem;
using test_support::run_main;

const std::string kVectorNote =
    "OpenRaster stores pixel layers. Vector artwork and text are rendered separately for each layer and clipped to "
    "the canvas; save .tsr to retain vector editing.";

// The standard page (white "Background" rectangle, empty "Layer 1") with a photo on top.
Document poster() {
    Document doc = Document::create("Poster", false, 1, false, 8, 6, 72, false);
    Layer photo = Layer::with_name("Photo");
    std::vector<std::uint8_t> rgba(2 * 2 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 17);
    photo.kind.v = LayerKind::Raster{*Pixels::from_rgba_vec(2, 2, rgba), Pt{2, 1}, Pt{2, 2}, 0, 0};
    doc.layers.push_back(std::move(photo));
    return doc;
}

class OraConvert : public ::testing::Test {
protected:
    std::string path(std::string_view name) const { return (tmp_.path / name).string(); }
    test_support::TempDir tmp_{"tsr-ora-convert"};
};

TEST_F(OraConvert, WritesThePackageAndReportsItsNotes) {
    const Document doc = poster();
    ASSERT_TRUE(project::save_project_file(doc, path("x.tsr")));
    const auto r = run_main({"--convert", path("x.tsr"), "--output", path("y.ora")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Converted 3 layers to " + path("y.ora") + "\n");
    EXPECT_EQ(r.err, kVectorNote + "\n");
    EXPECT_EQ(test_support::names_in(tmp_.path), (std::vector<std::string>{"x.tsr", "y.ora"}));

    // The package opens through the import dispatcher.
    auto opened = import::import_path(path("y.ora"));
    ASSERT_TRUE(std::holds_alternative<Document>(opened)) << std::get<import::ImportError>(opened).text;
    const Document& back = std::get<Document>(opened);
    EXPECT_EQ(back.name, "y.ora");
    std::vector<std::string> names;
    for (const Layer& l : back.layers) names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Canvas background", "Background", "Layer 1", "Photo"}));
    const auto* photo = back.layers[3].kind.raster();
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->origin, (Pt{2, 1}));
    EXPECT_EQ(photo->pixels.rgba, doc.layers[2].kind.raster()->pixels.rgba);
    EXPECT_TRUE(back.import_notes.empty());
}

TEST_F(OraConvert, AWriterRefusalExitsOneAndWritesNothing) {
    Document doc = poster();
    doc.layers[2].clipped = true;
    ASSERT_TRUE(project::save_project_file(doc, path("x.tsr")));
    const auto r = run_main({"--convert", path("x.tsr"), "--output", path("y.ora")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "LayerClippingUnsupported: OpenRaster cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG "
              "or TIFF.\n");
    EXPECT_FALSE(fs::exists(path("y.ora")));
}

TEST_F(OraConvert, ABrokenPackageFailsToOpenWithTheReadersText) {
    test_support::write_file(path("bad.ora"), std::string_view("PK\x05\x06 not really"));
    const auto r = run_main({"--inspect", path("bad.ora")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Invalid OpenRaster archive: ")) << r.err;
}

}  // namespace
}  // namespace tsr::openraster
