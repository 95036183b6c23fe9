#pragma once
// The paragraph composer: a text object into shared, memoised composed lines, aligned and
// justified, with caret stops. Any thread may compose; layouts are immutable.
#include <cstddef>

#include "text/composer/composed.h"

namespace tsr::composer {

// The composed lines of the text (columns for vertical text outside frames and paths); at
// least one line. Never fails: text without a usable font is set in box glyphs.
ComposedLayout compose_text(const TypeRun& text);

// Entries in the process-wide memo; it is emptied whole when an insertion finds the limit.
std::size_t compose_memo_size();
inline constexpr std::size_t kComposeMemoLimit = 256;

}  // namespace tsr::composer
