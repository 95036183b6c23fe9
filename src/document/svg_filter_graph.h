#pragma once
#include <array>
#include <string>
#include <vector>

#include "document/schema_decl.h"
#include "document/shared.h"

namespace tsr {

// An authored SVG filter kept from an import; the two definition texts are shared by copies.
struct SvgFilterGraph {
    Shared<std::string> definitions;
    Shared<std::string> original_definitions;
    std::vector<std::string> filters;
    std::array<float, 6> transform{1, 0, 0, 1, 0, 0};
    std::vector<std::string> reductions;
    friend bool operator==(const SvgFilterGraph&, const SvgFilterGraph&) = default;
};

const schema::RecordDesc& describe(schema::tag<SvgFilterGraph>);

}  // namespace tsr
