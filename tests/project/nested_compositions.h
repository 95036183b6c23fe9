#pragma once
// Documents with compositions nested past what the project format can store.
#include <utility>

#include "document/document.h"

namespace tsr::test_support {

// `doc` with `depth` compositions, each inside the one before.
inline Document with_nested_compositions(Document doc, int depth) {
    Document* at = &doc;
    for (int i = 0; i < depth; ++i) {
        at->motion.compositions.emplace_back();
        at = &*at->motion.compositions.back().document;
    }
    return doc;
}

}  // namespace tsr::test_support
