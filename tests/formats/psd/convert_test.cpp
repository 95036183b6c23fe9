// The command line's conversion writes PSD and PSB by the output's extension.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "document/document.h"
#include "formats/cli/file_command.h"
#include "formats/psd/psd_reading.h"
#include "support/temp_dir.h"

namespace tsr::psd {
namespace {

TEST(PsdConvert, OutputExtensionPicksPsdOrPsb) {
    Document doc = Document::create("Doc", false, 1, false, 6, 4, 72, false);
    auto layer = Layer::new_blank_raster("Deep", 2, 2);
    ASSERT_TRUE(layer);
    auto pixels = Pixels::create(2, 2);
    ASSERT_TRUE(pixels);
    pixels->native = NativePixels{.depth = SampleDepth::U16, .samples = std::vector<float>(16, 0.5f)};
    layer->kind.raster()->pixels = std::move(*pixels);
    doc.layers.push_back(std::move(*layer));
    const test_support::TempDir dir("tsr-psd-convert");
    struct Case {
        const char* file;
        std::uint16_t version;
    };
    for (const Case c : {Case{"out.psd", 1}, Case{"OUT.PSB", 2}}) {
        SCOPED_TRACE(c.file);
        const auto notes = cli::convert_document(doc, dir / c.file);
        ASSERT_TRUE(notes) << notes.error();
        EXPECT_THAT(*notes, ::testing::Contains("Document paper was exported as a separate background pixel layer."));
        const auto bytes = test_support::read_bytes(dir / c.file);
        const auto psd = test::read_psd(bytes);
        EXPECT_EQ(psd.version, c.version);
        EXPECT_EQ(psd.depth, 16);  // native samples are kept
        // Background, Layer 1 (empty) and the deep layer above the paper.
        EXPECT_EQ(psd.records.size(), 4u);
    }
}

}  // namespace
}  // namespace tsr::psd
