#include "text/hyphenation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsr {
namespace {

HyphenSettings settings(std::uint64_t min_word_len = 6, std::uint64_t before = 3, std::uint64_t after = 3,
                        bool capitalized = false) {
    HyphenSettings h;
    h.language = "en-US";
    h.min_word_len = min_word_len;
    h.min_before = before;
    h.min_after = after;
    h.capitalized = capitalized;
    return h;
}

using Points = std::vector<std::size_t>;

TEST(HyphenateWord, UsEnglishPatternsWithLimits) {
    const struct {
        const char* word;
        HyphenSettings s;
        Points want;
    } cases[] = {
        // rep-re-sen-ta-tion
        {"representation", settings(), {3, 5, 8, 10}},
        {"representation", settings(6, 4, 5), {5, 8}},
        {"representation", settings(6, 1, 1), {3, 5, 8, 10}},
        {"representation", settings(15), {}},
        // hy-phen-ation: "hy" leaves fewer than three before
        {"hyphenation", settings(), {6}},
        {"hyphenation", settings(6, 2, 3), {2, 6}},
        {"table", settings(), {}},  // five letters
        {"table", settings(5, 1, 1), {2}},
        // Capitalised words only when asked; digits and lower case are not affected.
        {"Hyphenation", settings(), {}},
        {"Hyphenation", settings(6, 3, 3, true), {6}},
        {"HYPHENATION", settings(6, 3, 3, true), {6}},
        {"Éducation", settings(), {}},
        {"hyphenation", settings(6, 3, 3, true), {6}},
        // Characters, not bytes: ré-sumé-ment is 10 characters in 12 bytes.
        {"r\xC3\xA9sum\xC3\xA9ment", settings(), {6}},
        {"r\xC3\xA9sum\xC3\xA9ment", settings(10, 2, 3), {2, 6}},
        {"r\xC3\xA9sum\xC3\xA9ment", settings(11), {}},
        {"r\xC3\xA9sum\xC3\xA9ment", settings(6, 3, 5), {}},
        {"", settings(0, 0, 0), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(hyphenation::hyphenate_word(c.word, c.s), c.want) << c.word;
}

TEST(HyphenateWord, MalformedFirstByteIsNotAnUppercaseLetter) {
    // 0xC3 alone is no letter; read as U+00C3 it would count as a capital and stop hyphenation.
    const std::string word = "\xC3representation";
    EXPECT_EQ(hyphenation::hyphenate_word(word, settings()), hyphenation::hyphenate_word(word, settings(6, 3, 3, true)));
    EXPECT_FALSE(hyphenation::hyphenate_word(word, settings()).empty());
}

TEST(HyphenateWord, LanguageDoesNotSelectPatterns) {
    HyphenSettings h = settings();
    h.language = "de-DE";
    EXPECT_EQ(hyphenation::hyphenate_word("representation", h), (Points{3, 5, 8, 10}));
}

TEST(HyphenateWord, DefaultSettingsKeepThreeOnEachSide) {
    const HyphenSettings h = settings();
    for (const char* word : {"computer", "international", "responsibility", "encyclopedia", "characteristic"}) {
        const std::string w = word;
        for (const std::size_t p : hyphenation::hyphenate_word(w, h)) {
            EXPECT_GE(p, 3u) << w;
            EXPECT_GE(w.size() - p, 3u) << w;
        }
    }
    EXPECT_FALSE(hyphenation::hyphenate_word("international", h).empty());
}

}  // namespace
}  // namespace tsr
