#include "document/raw_list.h"

#include <string>

namespace tsr::document {

std::string too_many_artboards(std::uint64_t count) {
    return "Document stores " + std::to_string(count) + " artboards; at most " + std::to_string(kMaxBlankArtboards) +
           " are supported";
}

}  // namespace tsr::document
