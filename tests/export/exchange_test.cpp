// The exchange formats of an export request: the OpenRaster writer behind the pipeline, the
// refusals ahead of and in place of writers, and a refused export leaving no file.
#include <gtest/gtest.h>

#include <filesystem>

#include "document/document.h"
#include "export/export.h"
#include "formats/cli/job_progress.h"
#include "formats/cli/save_atomically.h"
#include "formats/ora/writer.h"
#include "formats/pdf/pdf.h"
#include "support/temp_dir.h"

namespace tsr::export_ {
namespace {

// Two 2 × 2 pixel layers on a 2 × 2 page, the upper one blended with Exclusion (which adds a note).
Document two_layer_document() {
    Document doc;
    doc.width = 2;
    doc.height = 2;
    doc.dpi = 72;
    for (int i = 0; i < 2; ++i) {
        Layer layer = Layer::with_name(i == 0 ? "base" : "top");
        const std::uint8_t v = i == 0 ? 200 : 40;
        layer.kind.v = LayerKind::Raster{.pixels = *Pixels::from_rgba_vec(
                                             2, 2, {v, 0, 0, 255, 0, v, 0, 255, 0, 0, v, 255, v, v, v, 128})};
        if (i == 1) layer.blend = BlendMode::Exclusion;
        doc.layers.push_back(std::move(layer));
    }
    return doc;
}

struct Job {
    JobProgress progress;
    std::atomic<bool> cancel{false};
    std::vector<std::string> statuses;
    std::string cancel_on_status;  // the user cancels when this status shows

    ExportJob job() {
        return {[this] { return progress.check_cancelled(); },
                [this](const std::string& text, std::uint64_t done, std::uint64_t total) {
                    statuses.push_back(text);
                    if (text == cancel_on_status) cancel = true;
                    progress.set_status(text, done, total);
                },
                &cancel};
    }
};

// What the export job does with a request: the pipeline, then the atomic save of its bytes.
std::expected<std::vector<std::string>, std::string> export_to(const Document& doc, const ExportOptions& options,
                                                                const std::filesystem::path& target) {
    Job job;
    auto encoded = render_and_encode(doc, options, sizing::RenderScale{}, job.job());
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    if (auto saved = save_atomically(target, encoded->bytes.samples(), job.progress); !saved) {
        return std::unexpected(std::move(saved.error()));
    }
    return std::move(encoded->notes);
}

TEST(ExchangeExport, OpenRasterIsTheWritersPackageAndNotes) {
    const Document doc = two_layer_document();
    const auto direct = openraster::write_openraster(doc);
    ASSERT_TRUE(direct) << direct.error();
    ASSERT_FALSE(direct->notes.empty());
    Job job;
    // The render scale means nothing to exchange formats.
    auto got = render_and_encode(doc, {ExportFormat::Ora, 0, {}}, sizing::RenderScale{}, job.job());
    ASSERT_TRUE(got) << got.error();
    const auto bytes = got->bytes.samples();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), direct->bytes);
    EXPECT_EQ(got->notes, direct->notes);
    EXPECT_EQ(job.statuses, (std::vector<std::string>{"Rendering export"}));

    // Cancelled once rendering began: the writer runs to its end, the check after it ends the request.
    Job cancelled;
    cancelled.cancel_on_status = "Rendering export";
    auto late = render_and_encode(doc, {ExportFormat::Ora, 1, {}}, sizing::RenderScale{}, cancelled.job());
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "Photo opening cancelled.");
}

TEST(ExchangeExport, PhotoshopFormatsAreTheWritersFileAndKeepNativeDepth) {
    Document doc = two_layer_document();
    doc.transparent = true;
    Document wide = doc;
    wide.color.depth = SampleDepth::U16;
    struct Case {
        const Document* doc;
        ExportFormat format;
        std::uint8_t version;
        std::uint8_t depth;
    };
    const Case cases[] = {{&doc, ExportFormat::Psd, 1, 8}, {&doc, ExportFormat::Psb, 2, 8}, {&wide, ExportFormat::Psd, 1, 16}};
    for (const auto& c : cases) {
        Job job;
        const auto got = render_and_encode(*c.doc, {c.format, 1, {}}, sizing::RenderScale{}, job.job());
        ASSERT_TRUE(got) << got.error();
        const auto bytes = got->bytes.samples();
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "8BPS");
        EXPECT_EQ(bytes[5], c.version);
        EXPECT_EQ(bytes[23], c.depth);
    }
}

TEST(ExchangeExport, PdfIsTheWritersFileAndNotes) {
    const Document doc = two_layer_document();
    const auto direct = pdf::export_pdf(doc);
    ASSERT_TRUE(direct) << direct.error();
    Job job;
    auto got = render_and_encode(doc, {ExportFormat::Pdf, 1, {}}, sizing::RenderScale{}, job.job());
    ASSERT_TRUE(got) << got.error();
    const auto bytes = got->bytes.samples();
    const std::string head(bytes.begin(), bytes.begin() + 8);
    EXPECT_EQ(head, "%PDF-1.7");
    EXPECT_EQ(bytes.size(), direct->bytes.size());
    EXPECT_EQ(got->notes, direct->notes);
}

TEST(ExchangeExport, RefusesBeforeOrInPlaceOfTheWriter) {
    const Document plain = two_layer_document();
    Document wide = plain;
    wide.color.depth = SampleDepth::U16;
    const UpscaleRequest twice{2.0, 0};
    const char* kPrecision =
        "This exchange route cannot preserve native sample precision yet. Export .tsr, PSD, PSB, TIFF or 16-bit RGB "
        "PNG, or convert an explicit document copy to 8-bit.";
    struct Case {
        const char* name;
        const Document* doc;
        ExportOptions options;
        bool svg_variant;
        const char* message;
    };
    const Case cases[] = {
        {"alternate SVG", &plain, {ExportFormat::Svg, 1, {}}, true, "The alternate SVG export is not available yet"},
        // Native documents reach the PSD writer (below) but no other exchange writer.
        {"native OpenRaster", &wide, {ExportFormat::Ora, 1, {}}, false, kPrecision},
        {"native PDF", &wide, {ExportFormat::Pdf, 1, {}}, false, kPrecision},
        {"native IDML", &wide, {ExportFormat::Idml, 1, {}}, false, kPrecision},
        {"upscaled OpenRaster", &plain, {ExportFormat::Ora, 1, twice}, false,
         "AI upscaling is available for PNG, TIFF and JPEG"},
        {"upscaled IDML", &plain, {ExportFormat::Idml, 1, twice}, false,
         "AI upscaling is available for PNG, TIFF and JPEG"},
        {"upscaled PDF", &plain, {ExportFormat::Pdf, 1, twice}, false,
         "AI upscaling is available for PNG, TIFF and JPEG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        const auto got = render_and_encode(*c.doc, c.options, sizing::RenderScale{}, job.job(), c.svg_variant);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.message);
    }
}

TEST(ExchangeExport, AClippedLayerIsRefusedAndNoFileIsLeft) {
    Document doc = two_layer_document();
    doc.layers[1].clipped = true;
    const test_support::TempDir dir("tsr-export-exchange");
    const auto target = dir / "clipped.ora";
    const auto refused = export_to(doc, {ExportFormat::Ora, 1, {}}, target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "LayerClippingUnsupported: OpenRaster cannot retain layer clipping yet. Save .tsr or export PSD/PSB, "
              "PNG or TIFF.");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));

    doc.layers[1].clipped = false;
    const auto saved = export_to(doc, {ExportFormat::Ora, 1, {}}, target);
    ASSERT_TRUE(saved) << saved.error();
    const auto direct = openraster::write_openraster(doc);
    ASSERT_TRUE(direct);
    EXPECT_EQ(test_support::read_bytes(target), direct->bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

}  // namespace
}  // namespace tsr::export_
