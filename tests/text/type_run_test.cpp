#include "text/type_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/style.h"
#include "support/scoped_env.h"

namespace tsr {
namespace {

TypeRun with_caches() {
    TypeRun t;
    t.content = "ab\xEF\xBF\xBC";
    t.px = 16;
    t.outline_cache = {{{0, 0}, {1, 0}, {1, 1}}};
    InlineBox box;
    box.artwork = {InlineArtworkItem{HeldFill(Fill{Rgba{1, 2, 3, 4}}), {{{0, 0}, {1, 1}}}}};
    box.anchor = 2;
    box.width = 10;
    t.inline_sizes = {box};
    PlacedGlyphLayout placed;
    placed.polylines = {{{5, 5}, {6, 6}}};
    placed.paints = {PlacedGlyphPaint{HeldFill(Fill{Rgba{9, 9, 9, 9}}), 0, 1}};
    placed.caret_heights = {{0, 12}};
    placed.caret_stops = {{0, {5, 5}, {1, 0}}};
    t.placed_glyphs = placed;
    return t;
}

TEST(TypeRunClone, DeepCopyOfTheUnstoredMembers) {
    const TypeRun a = with_caches();
    TypeRun b = a.clone();
    EXPECT_TRUE(TypeRun::eq(a, b));

    b.inline_sizes[0].artwork[0].fill.get() = Fill{Rgba{0, 0, 0, 0}};
    EXPECT_FALSE(TypeRun::eq(a, b));
    EXPECT_EQ(a.inline_sizes[0].artwork[0].fill.get(), (Fill{Rgba{1, 2, 3, 4}}));

    TypeRun c = a.clone();
    c.placed_glyphs->paints[0].fill->get() = Fill{};
    EXPECT_FALSE(TypeRun::eq(a, c));
    EXPECT_EQ(a.placed_glyphs->paints[0].fill->get(), (Fill{Rgba{9, 9, 9, 9}}));

    TypeRun d = a.clone();
    d.placed_glyphs->caret_stops[0].tangent = {0, 1};
    EXPECT_FALSE(TypeRun::eq(a, d));
    d.placed_glyphs.reset();
    EXPECT_FALSE(TypeRun::eq(a, d));
}

TEST(TypeRunTransform, DropsPlacedGlyphsAndKeepsInlineSizes) {
    TypeRun t = with_caches();
    t.apply_transform(AffineTransform{1, 0, 0, 1, 2, 3});
    EXPECT_FALSE(t.placed_glyphs);
    EXPECT_EQ(t.outline_cache, (std::vector<std::vector<Pt>>{{{2, 3}, {3, 3}, {3, 4}}}));
    EXPECT_EQ(t.inline_sizes.size(), 1u);
}


TEST(DefaultHyphenSettings, LanguageFromTheLocale) {
    const struct {
        const char* all;
        const char* ctype;
        const char* lang;
        const char* want;
    } cases[] = {
        {"", "fr_FR.UTF-8", nullptr, "fr-FR"},    {nullptr, nullptr, "C", "en-US"},
        {nullptr, nullptr, "C.UTF-8", "en-US"},   {nullptr, nullptr, "POSIX", "en-US"},
        {nullptr, nullptr, "posix", "posix"},     {nullptr, nullptr, "de_DE@euro", "de-DE@euro"},
        {nullptr, nullptr, "sr_RS@latin", "sr-RS@latin"}, {nullptr, nullptr, ".UTF-8", ""},
        {nullptr, nullptr, nullptr, "en-US"},     {"pt_BR", "fr_FR", "de_DE", "pt-BR"},
        {"\xC3", nullptr, "nl_NL", "nl-NL"},  // not UTF-8: skipped
    };
    for (const auto& c : cases) {
        tsr::test_support::ScopedEnv env{{"LC_ALL", c.all}, {"LC_CTYPE", c.ctype}, {"LANG", c.lang}};
        const HyphenSettings h = text::detect_system_language();
        EXPECT_EQ(h.language, c.want) << (c.lang ? c.lang : "(unset)");
        EXPECT_EQ(h.min_word_len, 6u);
        EXPECT_EQ(h.min_before, 3u);
        EXPECT_EQ(h.min_after, 3u);
        EXPECT_EQ(h.max_consecutive, 2u);
        EXPECT_EQ(h.zone, 0.0f);
        EXPECT_FALSE(h.capitalized);
        EXPECT_FALSE(h.last_word);
        EXPECT_EQ(HyphenSettings{}, h);  // a record without members takes the same defaults
    }
}

}  // namespace
}  // namespace tsr
