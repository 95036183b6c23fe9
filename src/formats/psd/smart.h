#pragma once
// Smart objects on the way out: the placed-layer block of each layer and the streams of linked
// source files.
#include <array>
#include <expected>
#include <string>
#include <utility>

#include "formats/psd/codec.h"
#include "resources/leased_output.h"

namespace tsr {
struct Document;
struct Layer;
struct SmartObject;
}  // namespace tsr

namespace tsr::smart {

// The placed content's four corners in document space now, in their stored order.
std::expected<std::array<double, 8>, std::string> current_quad(const SmartObject& smart, const Layer& layer);

}  // namespace tsr::smart

namespace tsr::psd {

// The "SoLd" data of a layer's smart object.
std::expected<ByteList, std::string> write_placed_block(const Layer& layer);

struct LinkedSources {
    resources::LeasedOutput embedded;  // "lnk2"
    resources::LeasedOutput external;  // "lnkE"
};

// One entry per Photoshop source id, in layer order.
std::expected<LinkedSources, std::string> write_linked_sources(const Document& document);

}  // namespace tsr::psd
