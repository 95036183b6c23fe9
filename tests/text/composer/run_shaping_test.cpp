#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/composer/dejavu_reference.h"
#include "support/test_font.h"
#include "text/composer/shaping.h"
#include "typography/font_registry.h"

using namespace tsr;
using namespace tsr::test_shaping;

namespace {

std::optional<text::FontFace> face_of(const std::string& path) {
    return text::face_with_variations(text::cached_font_file(path), {});
}

CharSpan span(std::uint64_t start, std::uint64_t end) {
    CharSpan s;
    s.start = start;
    s.end = end;
    return s;
}

std::vector<ComposedGlyph> shape(const TypeRun& t, std::uint64_t first = 0, bool hyphen = false) {
    auto face = face_of(t.font);
    return composer::shape_run(t, face ? &*face : nullptr, t.content, first, hyphen);
}

// Pen positions from the hmtx advances (plus kern-table values where `kern` is set), in the
// run shaper's float arithmetic.
std::vector<float> expected_x(const Reference& ref, std::u32string chars, float px, bool kern, float tracking = 0) {
    const float s = px / ref.upem();
    std::vector<float> out;
    float pen = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        out.push_back(pen);
        float units = ref.advance(chars[i]);
        if (kern && i + 1 < chars.size()) units += ref.kern(chars[i], chars[i + 1]);
        pen += tracking + units * s * 1.0f;
    }
    return out;
}

class RunShaping : public DejaVuTest {};

TEST_F(RunShaping, AdvancesFollowTheFontsMetricsWithAndWithoutKerning) {
    Reference ref(kSans);
    for (bool kern : {false, true}) {
        SCOPED_TRACE(kern ? "kern on" : "kern off");
        TypeRun t = text_in(kSans, "AVATo", 20);
        t.kern = kern;
        ASSERT_NE(ref.kern(U'A', U'V'), 0.0f);  // the pairs the test relies on are kerned
        ASSERT_NE(ref.kern(U'T', U'o'), 0.0f);
        const auto glyphs = shape(t, 7);
        const auto want = expected_x(ref, U"AVATo", 20, kern);
        ASSERT_EQ(glyphs.size(), 5u);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            EXPECT_EQ(glyphs[i].char_index, 7 + i);
            EXPECT_EQ(glyphs[i].glyph_id, ref.glyph(U"AVATo"[i]));
            EXPECT_NEAR(glyphs[i].x, want[i], 1e-4f) << i;
            EXPECT_EQ(glyphs[i].y, 0.0f);
            EXPECT_EQ(glyphs[i].hscale, 1.0f);
            EXPECT_FALSE(glyphs[i].is_space);
        }
        const float last = ref.advance(U'o') * (20.0f / ref.upem());
        EXPECT_NEAR(glyphs[4].advance, last, 1e-5f);
    }
}

TEST_F(RunShaping, LigaturesFollowTheSwitchesAndStopAtStyleBoundaries) {
    Reference ref(kSans);
    const unsigned fi = ref.glyph(U'\uFB01');
    ASSERT_NE(fi, 0u);
    struct Case {
        const char* name;
        bool liga;
        std::vector<FeatureSetting> features;
        std::optional<CharSpan> span;
        bool ligature;
    };
    CharSpan tracked = span(1, 3);
    tracked.tracking = 50;
    CharSpan painted = span(1, 3);
    painted.fill = HeldFill{};
    painted.publishing_style = "x";  // a style change that does not touch spacing
    CharSpan liga_off = span(0, 2);
    liga_off.features = {{{'l', 'i', 'g', 'a'}, 0}};
    const std::vector<Case> cases = {
        {"liga on", true, {}, std::nullopt, true},
        {"liga off", false, {}, std::nullopt, false},
        {"feature list turns liga off", true, {{{'l', 'i', 'g', 'a'}, 0}}, std::nullopt, false},
        {"tracking changes between f and i", true, {}, tracked, false},
        {"only the paint changes", true, {}, painted, true},
        {"span switches liga off", true, {}, liga_off, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeRun t = text_in(kSans, "fit", 20);
        t.liga = c.liga;
        t.features = c.features;
        if (c.span) t.spans = {*c.span};
        const auto glyphs = shape(t);
        if (c.ligature) {
            ASSERT_EQ(glyphs.size(), 2u);
            EXPECT_EQ(glyphs[0].glyph_id, fi);
            EXPECT_EQ(glyphs[0].char_index, 0u);
            EXPECT_EQ(glyphs[1].char_index, 2u);
        } else {
            ASSERT_EQ(glyphs.size(), 3u);
            EXPECT_EQ(glyphs[0].glyph_id, ref.glyph(U'f'));
            EXPECT_EQ(glyphs[1].glyph_id, ref.glyph(U'i'));
        }
    }
}

TEST_F(RunShaping, SpanKerningAppliesOnlyToItsCharacters) {
    Reference ref(kSans);
    TypeRun t = text_in(kSans, "AVAV", 20);
    CharSpan off = span(2, 4);
    off.kerning = KerningMode::None;
    t.spans = {off};
    const auto glyphs = shape(t);
    ASSERT_EQ(glyphs.size(), 4u);
    const float s = 20.0f / ref.upem();
    // A-V kerned, V-A kerned (V sits outside the span, A inside: the kern lands on V's advance
    // and V is outside), A-V inside the span not kerned.
    EXPECT_NEAR(glyphs[1].x, (ref.advance(U'A') + ref.kern(U'A', U'V')) * s, 1e-4f);
    EXPECT_NEAR(glyphs[3].x - glyphs[2].x, ref.advance(U'A') * s, 1e-4f);
}

TEST_F(RunShaping, TrackingScalesAndBaselineShift) {
    Reference ref(kSans);
    TypeRun t = text_in(kSans, "Hxy", 20);
    t.kern = false;
    CharSpan styled = span(0, 3);
    styled.tracking = 100;
    styled.baseline_shift = 5;
    styled.vscale = 200;
    t.spans = {styled};
    auto glyphs = shape(t);
    ASSERT_EQ(glyphs.size(), 3u);
    const float s = 20.0f / ref.upem();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(glyphs[i].advance, ref.advance(U"Hxy"[i]) * s + 2.0f, 1e-4f);  // 100/1000 em at 20 px
        EXPECT_EQ(glyphs[i].y, -5.0f);
        EXPECT_EQ(glyphs[i].vscale, 2.0f);
    }
    EXPECT_NEAR(glyphs[2].x, (ref.advance(U'H') + ref.advance(U'x')) * s + 4.0f, 1e-4f);

    // The text's own tracking is in document units: 3 px at any size.
    TypeRun plain = text_in(kSans, "Hx", 30);
    plain.tracking = 3;
    glyphs = shape(plain);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_NEAR(glyphs[0].advance, ref.advance(U'H') * (30.0f / ref.upem()) + 3.0f, 1e-4f);

    for (auto [percent, h] : {std::pair{0.0f, 0.01f}, {5000.0f, 10.0f}, {50.0f, 0.5f}}) {
        TypeRun scaled = text_in(kSans, "Hx", 20);
        CharSpan wide = span(0, 2);
        wide.hscale = percent;
        scaled.spans = {wide};
        glyphs = shape(scaled);
        ASSERT_EQ(glyphs.size(), 2u);
        EXPECT_FLOAT_EQ(glyphs[0].hscale, h);
        EXPECT_NEAR(glyphs[1].x, ref.advance(U'H') * s * h, 1e-4f);
    }
}

TEST_F(RunShaping, BoxesWithoutAFont) {
    TypeRun t = text_in("", "a b", 20);
    const auto glyphs = composer::shape_run(t, nullptr, "a b", 4, false);
    ASSERT_EQ(glyphs.size(), 3u);
    const float xs[] = {0, 11, 22};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(glyphs[i].char_index, 4 + i);
        EXPECT_FLOAT_EQ(glyphs[i].x, xs[i]);
        EXPECT_FLOAT_EQ(glyphs[i].advance, 11.0f);
        EXPECT_EQ(glyphs[i].glyph_id, 0);
        EXPECT_EQ(glyphs[i].is_space, i == 1);
    }
    // A tab is no space for boxes; a hyphen gets a box of its own.
    const auto tabbed = composer::shape_run(t, nullptr, "a\t", 0, true);
    ASSERT_EQ(tabbed.size(), 3u);
    EXPECT_FALSE(tabbed[1].is_space);
    EXPECT_EQ(tabbed[2].char_index, 1u);
}

TEST_F(RunShaping, SoftHyphensLeaveTheTextAndAHyphenEndsIt) {
    Reference ref(kSans);
    // "ab", soft hyphen, "c", soft hyphen: offsets 10..14.
    TypeRun t = text_in(kSans, "0123456789ab\xC2\xAD" "c\xC2\xAD", 20);
    const std::string run = "ab\xC2\xAD" "c\xC2\xAD";
    auto face = face_of(kSans);
    auto glyphs = composer::shape_run(t, &*face, run, 10, true);
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[2].char_index, 13u);
    EXPECT_EQ(glyphs[3].glyph_id, ref.glyph(U'-'));
    EXPECT_EQ(glyphs[3].char_index, 14u);  // the run's last character
    glyphs = composer::shape_run(t, &*face, run, 10, false);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[2].glyph_id, ref.glyph(U'c'));
    // An empty run with the flag is just the hyphen, at the run's offset.
    glyphs = composer::shape_run(t, &*face, "", 3, true);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].char_index, 3u);
}

TEST_F(RunShaping, ManualKerningMovesLaterCharacters) {
    Reference ref(kSans);
    TypeRun t = text_in(kSans, "HxH", 20);
    t.manual_kern = {{0, 500.0f}, {1, 100.0f}};
    const float s = 20.0f / ref.upem();
    auto glyphs = shape(t);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].x, 0.0f);  // the run's first glyph takes no manual kern
    EXPECT_NEAR(glyphs[1].x, ref.advance(U'H') * s + 2.0f, 1e-4f);
    EXPECT_NEAR(glyphs[2].x, (ref.advance(U'H') + ref.advance(U'x')) * s + 2.0f, 1e-4f);
}

TEST_F(RunShaping, OpticalKerningIsMemoisedAndSkipsSpaces) {
    Reference ref(kMono);
    // A salted copy: a font source no other test has kerned.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(tsr::testing::test_font_bytes(kMono, 41));
    auto key = text::register_project_font(bytes);
    ASSERT_TRUE(key.has_value());
    TypeRun t = text_in(*key, "AVAV A", 20);
    CharSpan optical = span(0, 6);
    optical.kerning = KerningMode::Optical;
    t.spans = {optical};
    auto face = text::face_with_variations(bytes, {});
    const std::size_t before = composer::optical_kern_memo_size();
    const auto glyphs = composer::shape_run(t, &*face, t.content, 0, false);
    const std::size_t after = composer::optical_kern_memo_size();
    // A-V and V-A: two pairs, computed once each; the memo may have been emptied only if full.
    if (before + 2 < composer::kOpticalKernMemoLimit) {
        EXPECT_EQ(after, before + 2);
    }
    ASSERT_EQ(glyphs.size(), 6u);
    const float s = 20.0f / ref.upem();
    const float adv = ref.advance(U'A') * s;
    const float av = composer::optical_kern(t, glyphs[0].glyph_id, adv, 1, glyphs[1].glyph_id, 1);
    const float va = composer::optical_kern(t, glyphs[1].glyph_id, adv, 1, glyphs[2].glyph_id, 1);
    EXPECT_EQ(composer::optical_kern_memo_size(), after);
    EXPECT_NE(av, 0.0f);
    EXPECT_LE(std::abs(av), 0.15f * 20 + 1e-5f);
    EXPECT_FLOAT_EQ(glyphs[1].x, adv + av);
    EXPECT_FLOAT_EQ(glyphs[2].x, adv + av + adv + va);
    EXPECT_FLOAT_EQ(glyphs[3].x, glyphs[2].x + adv + av);
    // Nothing after the space, nor before it.
    EXPECT_FLOAT_EQ(glyphs[4].x, glyphs[3].x + adv);
    EXPECT_FLOAT_EQ(glyphs[5].x, glyphs[4].x + adv);
    // Shaping the same text again finds every pair in the memo.
    const auto again = composer::shape_run(t, &*face, t.content, 0, false);
    EXPECT_EQ(again, glyphs);
    EXPECT_EQ(composer::optical_kern_memo_size(), after);
}

TEST_F(RunShaping, SpacingStyleDefaultsComeFromTheText) {
    TypeRun t = text_in(kSans, "abc", 20);
    t.tracking = 2;
    t.kern = false;
    CharSpan s = span(1, 2);
    s.hscale = 80;
    s.kerning = KerningMode::Optical;
    t.spans = {s};
    const composer::SpacingStyle a = composer::spacing_style_at(t, 0);
    EXPECT_FLOAT_EQ(a.tracking, 100.0f);
    EXPECT_EQ(a.kerning, KerningMode::None);
    EXPECT_EQ(a.hscale, 100.0f);
    const composer::SpacingStyle b = composer::spacing_style_at(t, 1);
    EXPECT_EQ(b.kerning, KerningMode::Optical);
    EXPECT_EQ(b.hscale, 80.0f);
}

TEST_F(RunShaping, GlyphOutlineAtUsesTheSpansFontAndSize) {
    Reference sans(kSans), mono(kMono);
    TypeRun t = text_in(kSans, "m m", 10);
    CharSpan own = span(2, 3);
    own.font = kMono;
    own.px = 40;
    t.spans = {own};
    auto in_sans = composer::glyph_outline_at(t, 0, static_cast<std::uint16_t>(sans.glyph(U'm')));
    ASSERT_TRUE(in_sans.has_value());
    EXPECT_FLOAT_EQ(in_sans->scale, 10.0f / sans.upem());
    auto in_mono = composer::glyph_outline_at(t, 2, static_cast<std::uint16_t>(mono.glyph(U'm')));
    ASSERT_TRUE(in_mono.has_value());
    EXPECT_FLOAT_EQ(in_mono->scale, 40.0f / mono.upem());
    auto mono_direct = text::glyph_outline_in(kMono, {}, 40, static_cast<std::uint16_t>(mono.glyph(U'm')));
    ASSERT_TRUE(mono_direct.has_value());
    EXPECT_EQ(in_mono->segments, mono_direct->segments);
    EXPECT_FALSE(composer::glyph_outline_at(t, 1, static_cast<std::uint16_t>(sans.glyph(U' '))).has_value());
    TypeRun missing = text_in("No Such Font Anywhere", "m", 10);
    missing.font = "tsrtype:00000000000000000000000000000000";
    EXPECT_FALSE(composer::glyph_outline_at(missing, 0, 5).has_value());
}

}  // namespace
