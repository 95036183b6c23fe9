#pragma once
// Grey documents preview as the luminance of their composite.
#include "raster/pixmap.h"

namespace tsr::compositor {

void gray_preview(raster::Pixmap& target);

}  // namespace tsr::compositor
