#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document/document.h"
#include "export/export.h"

namespace tsr::export_ {
namespace {

Document document_of(float width, float height, SampleDepth depth = SampleDepth::U8) {
    Document doc;
    doc.width = width;
    doc.height = height;
    doc.dpi = 72;
    doc.color.depth = depth;
    return doc;
}

constexpr const char* kRenderScale = "Choose a render scale between 1× and 8×";
constexpr const char* kTooLarge =
    "Output exceeds 512 megapixels or 65,536 pixels on one side. Choose a smaller scale.";

struct StillCase {
    const char* name;
    float width;
    float height;
    SampleDepth depth;
    ExportFormat format;
    std::int32_t scale;
    std::optional<double> upscale;
    PixelSize size;           // when message is empty
    const char* message;
};

TEST(OutputPixelSize, StillRoute) {
    const StillCase cases[] = {
        {"sub-pixel width gives one pixel", 0.3f, 10, SampleDepth::U8, ExportFormat::Png, 1, {}, {1, 10}, ""},
        {"scale multiplies and rounds", 100.5f, 20.25f, SampleDepth::U8, ExportFormat::Png, 2, {}, {201, 41}, ""},
        {"scale 0 refused for PNG", 10, 10, SampleDepth::U8, ExportFormat::Png, 0, {}, {}, kRenderScale},
        {"scale 9 refused for JPEG", 10, 10, SampleDepth::U8, ExportFormat::Jpeg, 9, {}, {}, kRenderScale},
        {"SVG ignores the render scale", 10.4f, 0, SampleDepth::U8, ExportFormat::Svg, 0, {}, {10, 1}, ""},
        {"8-bit side above 65,536", 70000, 10, SampleDepth::U8, ExportFormat::Png, 1, {}, {}, kTooLarge},
        {"native 16-bit passes the 8-bit limit", 70000, 10, SampleDepth::U16, ExportFormat::Png, 1, {}, {70000, 10}, ""},
        {"native with upscaling takes the limit", 70000, 10, SampleDepth::U16, ExportFormat::Png, 1, 1.0, {}, kTooLarge},
        {"upscale multiplies", 10, 20, SampleDepth::U8, ExportFormat::Png, 2, 1.5, {30, 60}, ""},
        {"upscale factor out of range", 10, 20, SampleDepth::U8, ExportFormat::Png, 1, 33.0,
         {}, "Choose a scale between 1× and 32× for a nonempty image"},
        {"native overflow", 4e9f, 4e9f, SampleDepth::F32, ExportFormat::Tiff, 1, {}, {},
         "Pixel dimensions overflow addressable memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportOptions options{c.format, c.scale, std::nullopt};
        if (c.upscale) options.upscale = UpscaleRequest{*c.upscale, 0};
        const auto got = output_pixel_size(document_of(c.width, c.height, c.depth), options);
        if (*c.message == '\0') {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, c.size);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.message);
        }
    }
}

TEST(OutputPixelSize, SidesSaturateAtThe32BitMaximum) {
    const auto got = output_pixel_size(document_of(1e12f, 1, SampleDepth::U16), {ExportFormat::Svg, 1, {}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, std::numeric_limits<std::uint32_t>::max());
}

TEST(ScaledSize, SizesAndRefusals) {
    const auto ok = scaled_size(600, 301, 1.5);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->scale, 1.5f);
    EXPECT_EQ(ok->size, (PixelSize{900, 452}));  // 451.5 rounds away from zero

    const auto tiny_result = scaled_size(0.001f, 0.001f, 1.0);
    ASSERT_TRUE(tiny_result);
    EXPECT_EQ(tiny_result->size, (PixelSize{1, 1}));

    const char* scale_message = "Export scale must be a positive finite number";
    for (double bad : {1e-50, 0.0, -1.0, std::nan(""), double(INFINITY), 1e39, 7.006492321624085e-46}) {
        SCOPED_TRACE(bad);
        const auto got = scaled_size(10, 10, bad);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), scale_message);
    }
    const char* range_message = "Export dimensions exceed the addressable pixel range";
    for (auto [w, h, s] : {std::tuple{0.0f, 10.0f, 1.0}, std::tuple{10.0f, -1.0f, 1.0},
                           std::tuple{NAN, 10.0f, 1.0}, std::tuple{3e9f, 10.0f, 2.0}}) {
        const auto got = scaled_size(w, h, s);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), range_message);
    }
}

TEST(RowScale, DivisorsByKind) {
    const Document doc = document_of(600, 400);
    struct Case {
        ExportResolution::Kind kind;
        double value;
        bool records;
        double scale;
    };
    for (const auto& c : {Case{ExportResolution::Scale, 3, false, 3}, Case{ExportResolution::Width, 1200, false, 2},
                          Case{ExportResolution::Height, 200, false, 0.5}, Case{ExportResolution::Ppi, 144, true, 2}}) {
        const auto got = screen_export::row_scale(c.kind, c.value, doc);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->records_ppi, c.records);
        EXPECT_EQ(got->value, c.value);
        EXPECT_EQ(got->scale, c.scale);
    }
    Document no_dpi = doc;
    no_dpi.dpi = 0;
    const char* message = "Export size and document dimensions/PPI must be positive and finite";
    const auto ppi = screen_export::row_scale(ExportResolution::Ppi, 144, no_dpi);
    ASSERT_FALSE(ppi);
    EXPECT_EQ(ppi.error(), message);
    const auto negative = screen_export::row_scale(ExportResolution::Scale, -1, doc);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error(), message);
}

}  // namespace
}  // namespace tsr::export_
