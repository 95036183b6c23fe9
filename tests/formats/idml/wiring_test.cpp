// The writer behind the export pipeline and the command-line conversion.
#include <gtest/gtest.h>

#include <atomic>

#include "export/export.h"
#include "formats/cli/job_progress.h"
#include "formats/idml/support.h"
#include "project/native_file.h"
#include "support/run_main.h"
#include "support/temp_dir.h"

namespace tsr::idml {
namespace {

using namespace test;

// One rectangle with half-transparent red, which raises the alpha note.
Document noted_document() {
    Document doc = page_document();
    doc.name = "Poster";
    shapes_of(doc.layers[0]).push_back(rect_shape(10, 10, 100, 100, Fill{Rgba{255, 0, 0, 128}}));
    return doc;
}

const std::string kAlphaNote = "IDML per-paint alpha is not retained; object opacity is retained.";

TEST(IdmlWiring, TheExportPipelineReturnsTheWritersPackageAndNotes) {
    const Document doc = noted_document();
    JobProgress progress;
    std::atomic<bool> cancel{false};
    export_::ExportJob job{[&] { return progress.check_cancelled(); },
                           [&](const std::string& text, std::uint64_t done, std::uint64_t total) {
                               progress.set_status(text, done, total);
                           },
                           &cancel};
    const auto got = export_::render_and_encode(doc, {ExportFormat::Idml, 1, {}}, export_::sizing::RenderScale{}, job);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->notes, (std::vector<std::string>{kAlphaNote}));
    const auto bytes = got->bytes.samples();
    const auto entries = read_package(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_NE(part(entries, "Spreads/Spread_0.xml").find("Color/tsrff0000"), std::string::npos);

    Document clipped = doc;
    clipped.layers.push_back(Layer::with_name("Clipped"));
    clipped.layers.back().clipped = true;
    const auto refused =
        export_::render_and_encode(clipped, {ExportFormat::Idml, 1, {}}, export_::sizing::RenderScale{}, job);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "LayerClippingUnsupported: IDML cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG or "
              "TIFF.");
}

TEST(IdmlWiring, ConvertWritesThePackageAndPrintsItsNotes) {
    const test_support::TempDir dir("tsr-idml-convert");
    const std::string source = (dir / "poster.tsr").string();
    const std::string target = (dir / "poster.IDML").string();
    ASSERT_TRUE(project::save_project_file(noted_document(), source));
    const auto r = test_support::run_main({"--convert", source, "--output", target});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Converted 1 layers to " + target + "\n");
    EXPECT_EQ(r.err, kAlphaNote + "\n");
    const auto entries = read_package(test_support::read_bytes(target));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].name, "mimetype");
    EXPECT_NE(part(entries, "Spreads/Spread_0.xml").find("Color/tsrff0000"), std::string::npos);

    // A refused export writes nothing.
    Document clipped = noted_document();
    clipped.layers.push_back(Layer::with_name("Clipped"));
    clipped.layers.back().clipped = true;
    const std::string clipped_source = (dir / "clipped.tsr").string();
    ASSERT_TRUE(project::save_project_file(clipped, clipped_source));
    const std::string never = (dir / "never.idml").string();
    const auto refused = test_support::run_main({"--convert", clipped_source, "--output", never});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "LayerClippingUnsupported: IDML cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG or "
              "TIFF.\n");
    EXPECT_FALSE(std::filesystem::exists(never));
}

}  // namespace
}  // namespace tsr::idml
