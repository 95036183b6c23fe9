#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "text/composer/compose.h"
#include "text/metrics/composed_size.h"
#include "typography/font_registry.h"

using namespace tsr;

namespace {

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TypeRun text_in(std::string content, float px) {
    TypeRun t;
    t.font = kSans;
    t.content = std::move(content);
    t.px = px;
    return t;
}

class ComposedSize : public ::testing::Test {
protected:
    void SetUp() override {
        if (!text::cached_font_file(kSans)) GTEST_SKIP() << "DejaVu fonts are not installed";
    }
};

TEST_F(ComposedSize, WidthAndHeightByKind) {
    // An empty wrapping text: the wrap width across, one default line high.
    TypeRun empty = text_in("", 10);
    empty.wrap_width = 200;
    EXPECT_EQ(text::composed_text_size(empty), (text::ComposedSize{200, 12}));

    // The widest line counts, not the one with the most characters.
    const TypeRun lines = text_in("iiiiii\nWWW", 20);
    const auto layout = composer::compose_text(lines);
    ASSERT_GT((*layout)[1].width, (*layout)[0].width);
    const auto size = text::composed_text_size(lines);
    EXPECT_EQ(size.width, (*layout)[1].width);
    EXPECT_FLOAT_EQ(size.height, 48);

    // Vertical text: one text size per column, the longest column high.
    TypeRun columns = text_in("ab\ncd\nef", 12);
    columns.vertical = true;
    const auto vertical = composer::compose_text(columns);
    ASSERT_EQ(vertical->size(), 3u);
    EXPECT_FLOAT_EQ(text::composed_text_size(columns).width, 36);
    EXPECT_FLOAT_EQ(text::composed_text_size(columns).height, (*vertical)[0].height);
    columns.px = 0.5f;
    EXPECT_FLOAT_EQ(text::composed_text_size(columns).width, 3);
}

TEST_F(ComposedSize, FontMetricsScaleWithTheTextSizeAndFirstVerticalScale) {
    FT_Library lib;
    FT_Face face;
    FT_Init_FreeType(&lib);
    ASSERT_EQ(FT_New_Face(lib, kSans.c_str(), 0, &face), 0);
    const float upem = face->units_per_EM, asc = face->ascender, desc = face->descender, height = face->height;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    TypeRun t = text_in("Hello", 20);
    const auto m = text::text_font_metrics(t);
    ASSERT_TRUE(m.has_value());
    const float k = 20 / upem;
    EXPECT_FLOAT_EQ(m->ascent, asc * k);
    EXPECT_FLOAT_EQ(m->descent, -desc * k);
    EXPECT_FLOAT_EQ(m->line_gap, (height - asc + desc) * k);

    CharSpan tall;
    tall.start = 0;
    tall.end = 2;
    tall.vscale = 200;
    tall.px = 30;  // the span's size plays no part
    t.spans = {tall};
    const auto doubled = text::text_font_metrics(t);
    ASSERT_TRUE(doubled.has_value());
    EXPECT_FLOAT_EQ(doubled->ascent, 2 * m->ascent);
    EXPECT_FLOAT_EQ(doubled->descent, 2 * m->descent);

    t.font = "tsrtype:00000000000000000000000000000000";
    EXPECT_FALSE(text::text_font_metrics(t).has_value());
}

}  // namespace
