#pragma once
// Documents with compositions nested past what the project format can store.
#include "document/document.h"

namespace tsr::test_support {

// `each` with `depth` compositions, each inside the one before; every level is a copy of
// `each`, and each composition is otherwise valid, so only the depth can be refused.
inline Document with_nested_compositions(const Document& each, int depth) {
    Document doc = each;
    Document* at = &doc;
    for (int i = 0; i < depth; ++i) {
        Composition& comp = at->motion.compositions.emplace_back();
        comp.id = 50 + static_cast<std::uint64_t>(i);
        comp.end = 1;
        at = &*comp.document;
        *at = each;
    }
    return doc;
}

}  // namespace tsr::test_support
