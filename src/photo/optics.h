#pragma once
// Lens corrections: radial distortion, chromatic aberration, lens vignette, straightening,
// perspective and scale, as a map from corrected positions to source positions.
#include <cstddef>

#include "document/photo_records.h"
#include "photo/photo_entry.h"

namespace tsr::optics {

struct SourcePoint {
    float x = -1;  // fractions of the source's width and height; (-1, -1) when unusable
    float y = -1;
    float gain = 0;  // lens vignette gain
};

// Whether the corrections change anything; a NaN counts as a change.
bool is_active(const OpticalSettings& optics);

// `x`, `y`: a point of the corrected image as fractions; channel 0 red, 1 green, 2 blue;
// `aspect` width / height.
SourcePoint map_to_source(const OpticalSettings& optics, float x, float y, int channel, float aspect);

// Linear red, green, blue and alpha of the corrected image at the centre of source pixel `index`.
DevelopSource::Pixel sample_corrected(const OpticalSettings& optics, const DevelopSource& source, std::size_t index);

}  // namespace tsr::optics
