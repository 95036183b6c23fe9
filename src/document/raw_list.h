#pragma once
// Older documents stored a count of blank artboards where a list now stands. The reader
// takes either form (a count first, then a list) and always yields the list.
#include <cstdint>
#include <string>
#include <vector>

#include "document/schema/schema.h"
#include "json/content.h"

namespace tsr::document {

// No real document comes near this many artboards; a larger stored count is refused.
inline constexpr std::uint32_t kMaxBlankArtboards = 10'000;

std::string too_many_artboards(std::uint64_t count);

template <class T>
struct RawList {
    static bool read(schema::De& de, std::vector<T>& out) {
        json::Content captured;
        if (!de.capture(captured)) return false;
        if (auto count = schema::from_content<std::uint32_t>(captured)) {
            std::uint64_t n = *count == 0 ? 1 : *count;
            if (n > kMaxBlankArtboards) return de.fail(too_many_artboards(n));
            out.assign(static_cast<std::size_t>(n), T{});
            return true;
        }
        if (auto list = schema::from_content<std::vector<T>>(captured)) {
            out = std::move(*list);
            return true;
        }
        return de.fail("data did not match any variant of untagged enum Raw");
    }
    static bool write(json::Emitter& e, const std::vector<T>& v) { return schema::Codec<std::vector<T>>::write(e, v); }
};

}  // namespace tsr::document
