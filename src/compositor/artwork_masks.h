#pragma once
// Artwork masks: other layers or shapes of the document, rendered and turned into coverage,
// limited to a region and multiplied together; and their baking into raster layers for export
// formats that cannot keep them.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "compositor/compositor.h"
#include "raster/mask.h"

namespace tsr {
struct ArtworkMask;
}

namespace tsr::compositor::artwork_masks {

// None for an empty list. A source that cannot be rendered is an error: the masked object must
// not be drawn unmasked. Nested 64 deep on one thread, the mask hides everything.
std::expected<std::optional<raster::Mask>, std::string> combined_mask(std::span<const ArtworkMask> masks,
                                                                      const Document& document,
                                                                      const raster::Transform& transform,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      bool animated, float time,
                                                                      const DisplayStateMap& states);

// The layer at `index`, drawn even when it is itself a mask source.
std::expected<void, std::string> render_source_layer(raster::Pixmap& target, const Document& document,
                                                     std::size_t index, const raster::Transform& transform,
                                                     bool animated, float time, const DisplayStateMap& states);
// One shape of a vector layer with the shapes nested under it.
std::expected<void, std::string> render_source_shape(raster::Pixmap& target, const Document& document,
                                                     std::size_t layer_index, std::uint64_t shape_id,
                                                     const raster::Transform& transform, bool animated, float time,
                                                     const DisplayStateMap& states);
// Limits a rendered source of a clipped layer to the coverage of its clipping base.
std::expected<void, std::string> clip_source_to_base(raster::Pixmap& source, const Document& document,
                                                     std::size_t index, const raster::Transform& transform,
                                                     bool animated, float time, const DisplayStateMap& states);

// A copy of the document in which every artwork-masked layer is a rendered raster layer and no
// artwork masks remain.
std::expected<Document, std::string> bake_for_export(const Document& document);

// Whether the layer or one of its ancestor groups serves as an artwork-mask source.
bool is_mask_source(const Document& document, std::size_t index);

}  // namespace tsr::compositor::artwork_masks
