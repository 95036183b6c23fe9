#pragma once
// One entry of a document's flat layer list. Groups are layers that others name as `parent`.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/artwork_mask.h"
#include "document/blend_mode.h"
#include "document/effects.h"
#include "document/optional_box.h"
#include "document/pixels.h"
#include "document/psd_data.h"
#include "document/schema_decl.h"
#include "document/shape.h"
#include "document/svg_filter_graph.h"
#include "document/text_wrap.h"
#include "geom/primitives.h"

namespace tsr {

// The two layer contents, named through LayerKind.
namespace layer_kind {

struct Vector {
    using struct_variant_tag = void;
    std::vector<Shape> shapes;  // drawing order, first drawn first
    friend bool operator==(const Vector&, const Vector&) = default;
};
struct Raster {
    using struct_variant_tag = void;
    Pixels pixels;
    Pt origin;  // top-left of the placed image
    Pt size;    // placed size; a component not above 0.5 in magnitude means the pixel size
    float rotation = 0;  // radians, about the centre of the placed rectangle
    float shear = 0;
    friend bool operator==(const Raster&, const Raster&) = default;
};

}  // namespace layer_kind

struct LayerKind {
    using Vector = layer_kind::Vector;
    using Raster = layer_kind::Raster;
    using Variant = std::variant<Vector, Raster>;

    Variant v;

    Vector* vector() { return std::get_if<Vector>(&v); }
    const Vector* vector() const { return std::get_if<Vector>(&v); }
    Raster* raster() { return std::get_if<Raster>(&v); }
    const Raster* raster() const { return std::get_if<Raster>(&v); }

    // Box of the placed image, rotation included; none for a vector kind.
    std::optional<Bounds> raster_bounds() const;
    // Whether the point (document px) lies over a pixel with alpha above 8.
    bool raster_hit(Pt point) const;

    friend bool operator==(const LayerKind&, const LayerKind&) = default;
};

struct Layer {
    // Kept from imports; held on the heap, as most layers have none.
    OptionalBox<SvgFilterGraph> svg_filter;
    OptionalBox<SmartObject> psd_smart;
    OptionalBox<TypeData> psd_type;
    std::uint64_t id = 0;
    std::optional<std::string> source_attachment;  // id of one of the document's `sources`
    std::string name;
    bool visible = true;
    bool locked = false;
    float opacity = 1;
    float fill_opacity = 1;
    bool blend_interior = false;
    BlendMode blend = BlendMode::Normal;
    bool clipped = false;  // clipped to its clipping base
    std::optional<Pixels> mask;
    std::vector<ArtworkMask> artwork_masks;
    Pt mask_origin;
    Pt mask_size;
    LayerKind kind;
    std::optional<std::uint64_t> parent;  // the group that holds this layer
    bool is_group = false;
    bool pass_through = false;
    std::optional<TextWrap> text_wrap;
    FilterStack filters;

    // An empty vector layer with a fresh id.
    static Layer with_name(std::string name);
    // A raster layer of transparent pixels with a fresh id.
    static std::expected<Layer, std::string> new_blank_raster(std::string name, std::uint32_t width,
                                                              std::uint32_t height);

    bool is_vector() const { return kind.vector() != nullptr; }
    bool is_raster() const { return kind.raster() != nullptr; }
    // The shape with that id, when this is a vector layer that holds one.
    Shape* find_shape(std::uint64_t id);
    const Shape* find_shape(std::uint64_t id) const;
    // Content pixels (raster pixels, or a vector layer's pixel mask) to document space:
    // scale to the displayed size, translation to the origin, rotation about the displayed
    // centre, then a horizontal lean by `shear` units over the displayed height.
    AffineTransform content_transform() const;

    // Defined once, out of line: copying and comparing the whole record is a lot of code.
    Layer();
    Layer(const Layer&);
    Layer(Layer&&) noexcept;
    Layer& operator=(const Layer&);
    Layer& operator=(Layer&&) noexcept;
    ~Layer();
    friend bool operator==(const Layer&, const Layer&);
};

namespace layer_kind {
const schema::RecordDesc& describe(schema::tag<LayerKind::Vector>);
const schema::RecordDesc& describe(schema::tag<LayerKind::Raster>);
}  // namespace layer_kind
const schema::RecordDesc& describe(schema::tag<Layer>);

}  // namespace tsr
