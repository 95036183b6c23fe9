#pragma once
// Word hyphenation with the built-in US-English patterns.
#include <cstddef>
#include <string_view>
#include <vector>

#include "text/text_records.h"

namespace tsr::hyphenation {

// The character counts after which a line may end inside `word` with a hyphen, ascending;
// none for a word shorter than `min_word_len` or, unless `capitalized`, one that starts with
// an uppercase letter. Every point leaves `min_before` and `min_after` characters.
std::vector<std::size_t> hyphenate_word(std::string_view word, const HyphenSettings& settings);

// Loads the patterns once per process; later calls return at once. Throws when the bundled
// patterns cannot be read ("bundled en-US dictionary").
void load_builtin_dictionary();

}  // namespace tsr::hyphenation
