#include "channels/placement.h"

namespace tsr::channels {

bool validate_placement_transform(const Placement& transform) {
    return to_raster_transform(transform).invert().has_value();
}

}  // namespace tsr::channels
