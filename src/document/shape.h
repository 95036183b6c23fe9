#pragma once
// One vector object of a vector layer.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/artwork_mask.h"
#include "document/blend_mode.h"
#include "document/effects.h"
#include "document/frame_layout.h"
#include "document/pixels.h"
#include "document/schema_decl.h"
#include "document/style.h"
#include "document/text_wrap.h"
#include "geom/geom.h"

namespace tsr {

namespace raster {
class Path;
class Mask;
struct Transform;
}  // namespace raster
namespace compositor {
struct LayerDisplayState;
}

// A value a record keeps for its readers (a built render path): not part of the record's value,
// so never compared or stored. Copies start empty; moves carry it, since the moved-to record
// holds the same value. One thread at a time: worker threads read copies of documents.
class InteriorCache {
public:
    InteriorCache() = default;
    InteriorCache(const InteriorCache&) noexcept {}
    InteriorCache(InteriorCache&&) noexcept = default;
    InteriorCache& operator=(const InteriorCache&) noexcept {
        clear();
        return *this;
    }
    InteriorCache& operator=(InteriorCache&&) noexcept = default;
    friend bool operator==(const InteriorCache&, const InteriorCache&) { return true; }

    // The held value when it is a T; none when empty or of another type.
    template <class T>
    std::shared_ptr<const T> get() const {
        if (type_ != &kTag<T>) return nullptr;
        return std::static_pointer_cast<const T>(value_);
    }
    template <class T>
    void set(std::shared_ptr<const T> value) const {
        value_ = std::move(value);
        type_ = value_ ? &kTag<T> : nullptr;
    }
    // Takes the other's value; only for a holder whose value is checked on every read.
    void share_from(const InteriorCache& other) const {
        value_ = other.value_;
        type_ = other.type_;
    }
    void clear() const {
        value_.reset();
        type_ = nullptr;
    }

private:
    template <class T>
    static constexpr char kTag = 0;

    mutable std::shared_ptr<const void> value_;
    mutable const void* type_ = nullptr;
};

struct Shape {
    std::uint64_t id = 0;
    std::string name;
    Geom geom;
    Style style;
    float rotation = 0;  // radians, about the centre of the geometry's bounds
    float opacity = 1;
    float fill_opacity = 1;
    bool blend_interior = false;
    BlendMode blend = BlendMode::Normal;
    bool visible = true;
    bool locked = false;
    bool guide = false;  // a construction guide, not artwork
    FilterStack filters;
    std::array<float, 4> corners{};
    std::optional<Pixels> mask;
    std::vector<ArtworkMask> artwork_masks;
    FrameLayout layout;
    TextWrap text_wrap;
    // The built render path with what it was built from (see render_path).
    InteriorCache render_cache;

    // A new object with a fresh id, named after its geometry kind (`Shape::new`).
    static Shape create(Geom geom, Style style);
    // Defined once, out of line: copying and comparing the whole record is a lot of code.
    Shape();
    Shape(const Shape&);
    Shape(Shape&&) noexcept;
    Shape& operator=(const Shape&);
    Shape& operator=(Shape&&) noexcept;
    ~Shape();
    friend bool operator==(const Shape&, const Shape&);

    Shape clone() const { return *this; }
    // The box as drawn, rotation included, stroke excluded.
    Bounds bounds() const;
    // The outline in document coordinates, rotated with the shape about the centre of its
    // unrotated bounds; a rectangle takes the per-corner radii when any exceeds 0.05. `n`
    // samples ellipses.
    std::vector<geom::Polyline> flattened_outline(std::uint32_t n) const;

    // The compositor builds these: it owns the rasteriser types, which the document model does
    // not depend on. Callers link tsr_compositor.

    // The path that rendering fills and strokes, in document units with the shape's rotation
    // applied, shared; built on first use and kept until the geometry, rotation, corner radii
    // or segment count change, so an unchanged shape returns the same object. None when the
    // geometry yields no path.
    std::shared_ptr<const raster::Path> render_path(std::uint64_t segments = 96) const;
    // None without a `mask`; else the mask image placed through the transform, the display
    // state about the shape's centre and the mask's own grid, as a luminance mask of
    // width x height (kept in a per-thread cache), times the caller's mask when one is given.
    // An error when the mask cannot be rendered.
    std::expected<std::shared_ptr<const raster::Mask>, std::string> device_mask(
        std::uint32_t width, std::uint32_t height, const raster::Transform& transform,
        const compositor::LayerDisplayState& state, const raster::Mask* caller) const;
};

const schema::RecordDesc& describe(schema::tag<Shape>);

}  // namespace tsr
