#pragma once
// Effects and the ordered effect stack of a layer or shape.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/blend_mode.h"
#include "document/schema_decl.h"
#include "document/style.h"

namespace tsr::json {
struct Content;
class Emitter;
}  // namespace tsr::json

namespace tsr {

enum class GlowSource : std::uint8_t { Edge, Center };

// The glass effect's settings.
struct DarivUzodu {
    float ior = 2.0f;
    float chromatic = 0.13f;
    float edge_width = 200.0f;
    float spec_power = 55.61f;
    float spec_intensity = 0.96f;
    float fresnel_intensity = 1.2f;
    float blur = 1.2f;
    float split = 0.45f;
    float split_angle = 130.0f;
    float falloff = 168.0f;

    // From one value of the plug-in host's generic value tree.
    static std::expected<DarivUzodu, std::string> deserialize_value_tree(const json::Content& value);
    friend bool operator==(const DarivUzodu&, const DarivUzodu&) = default;
};

// The effect kinds, named through Fx. They sit outside it so that its variant sees them complete.
namespace fx {

struct Blur {
    using struct_variant_tag = void;
    float std = 0;
    friend bool operator==(const Blur&, const Blur&) = default;
};
struct Shadow {
    using struct_variant_tag = void;
    BlendMode blend = BlendMode::Normal;
    float opacity = 1;
    bool knockout = true;
    float spread = 0;
    float dx = 0;
    float dy = 0;
    float blur = 0;
    Rgba color;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};
struct InnerShadow {
    using struct_variant_tag = void;
    BlendMode blend = BlendMode::Normal;
    float opacity = 1;
    float choke = 0;
    float dx = 0;
    float dy = 0;
    float blur = 0;
    Rgba color;

    // The position of the field a key names, or none: keys match byte for byte, and an
    // integer key (effect tables of plug-ins) is a position below 7.
    static std::optional<std::size_t> field_index(std::string_view key);
    static std::optional<std::size_t> field_index(std::uint64_t key);
    friend bool operator==(const InnerShadow&, const InnerShadow&) = default;
};
struct OuterGlow {
    using struct_variant_tag = void;
    float blur = 0;
    float spread = 0;
    Rgba color;
    BlendMode blend = BlendMode::Normal;
    float opacity = 1;
    friend bool operator==(const OuterGlow&, const OuterGlow&) = default;
};
struct InnerGlow {
    using struct_variant_tag = void;
    float blur = 0;
    float choke = 0;
    Rgba color;
    BlendMode blend = BlendMode::Normal;
    float opacity = 1;
    GlowSource source = GlowSource::Edge;
    friend bool operator==(const InnerGlow&, const InnerGlow&) = default;
};
struct ColorOverlay {
    using struct_variant_tag = void;
    Rgba color;
    BlendMode blend = BlendMode::Normal;
    float opacity = 1;
    friend bool operator==(const ColorOverlay&, const ColorOverlay&) = default;
};
struct Offset {
    using struct_variant_tag = void;
    float dx = 0;
    float dy = 0;
    friend bool operator==(const Offset&, const Offset&) = default;
};
struct Morphology {
    using struct_variant_tag = void;
    bool erode = false;
    float radius = 0;
    friend bool operator==(const Morphology&, const Morphology&) = default;
};
struct Saturate {
    using struct_variant_tag = void;
    float amount = 0;
    friend bool operator==(const Saturate&, const Saturate&) = default;
};
struct HueRotate {
    using struct_variant_tag = void;
    float degrees = 0;
    friend bool operator==(const HueRotate&, const HueRotate&) = default;
};
struct Brightness {
    using struct_variant_tag = void;
    float amount = 0;
    friend bool operator==(const Brightness&, const Brightness&) = default;
};
struct Contrast {
    using struct_variant_tag = void;
    float amount = 0;
    friend bool operator==(const Contrast&, const Contrast&) = default;
};
struct Invert {
    using struct_variant_tag = void;
    float amount = 0;
    friend bool operator==(const Invert&, const Invert&) = default;
};
struct ColorMatrix {
    using struct_variant_tag = void;
    std::array<float, 20> values{};
    friend bool operator==(const ColorMatrix&, const ColorMatrix&) = default;
};
struct Turbulence {
    using struct_variant_tag = void;
    bool fractal = false;
    float base = 0;
    std::uint32_t octaves = 0;
    std::uint32_t seed = 0;
    friend bool operator==(const Turbulence&, const Turbulence&) = default;
};
struct Displacement {
    using struct_variant_tag = void;
    float scale = 0;
    std::uint8_t x_ch = 0;  // 0 red, 1 green, 2 blue, 3 alpha
    std::uint8_t y_ch = 0;
    friend bool operator==(const Displacement&, const Displacement&) = default;
};

}  // namespace fx

struct Fx {
    using Blur = fx::Blur;
    using Shadow = fx::Shadow;
    using InnerShadow = fx::InnerShadow;
    using OuterGlow = fx::OuterGlow;
    using InnerGlow = fx::InnerGlow;
    using ColorOverlay = fx::ColorOverlay;
    using Offset = fx::Offset;
    using Morphology = fx::Morphology;
    using Saturate = fx::Saturate;
    using HueRotate = fx::HueRotate;
    using Brightness = fx::Brightness;
    using Contrast = fx::Contrast;
    using Invert = fx::Invert;
    using ColorMatrix = fx::ColorMatrix;
    using Turbulence = fx::Turbulence;
    using Displacement = fx::Displacement;
    using Variant = std::variant<Blur, Shadow, InnerShadow, OuterGlow, InnerGlow, ColorOverlay, Offset, Morphology,
                                 Saturate, HueRotate, Brightness, Contrast, Invert, ColorMatrix, Turbulence,
                                 Displacement, DarivUzodu>;

    Variant v;

    // Field-name readers of each kind for keys of the generic value tree: the field's
    // position, none for a key that names no field (its value is skipped), or the error for
    // a key of a kind that names no field at all.
    using FieldKey = std::expected<std::optional<std::size_t>, std::string>;
    static FieldKey deserialize_field(std::size_t kind, const json::Content& key);
    static FieldKey deserialize_blur_field(const json::Content& key);
    static FieldKey deserialize_shadow_field(const json::Content& key);
    static FieldKey deserialize_inner_shadow_field(const json::Content& key);
    static FieldKey deserialize_outer_glow_field(const json::Content& key);
    static FieldKey deserialize_inner_glow_field(const json::Content& key);
    static FieldKey deserialize_color_overlay_field(const json::Content& key);
    static FieldKey deserialize_offset_field(const json::Content& key);
    static FieldKey deserialize_morphology_field(const json::Content& key);
    static FieldKey deserialize_saturate_field(const json::Content& key);
    static FieldKey deserialize_hue_rotate_field(const json::Content& key);
    static FieldKey deserialize_brightness_field(const json::Content& key);
    static FieldKey deserialize_contrast_field(const json::Content& key);
    static FieldKey deserialize_invert_field(const json::Content& key);
    static FieldKey deserialize_color_matrix_field(const json::Content& key);
    static FieldKey deserialize_turbulence_field(const json::Content& key);
    static FieldKey deserialize_displacement_field(const json::Content& key);
    static FieldKey deserialize_dariv_uzodu_field(const json::Content& key);

    // Field names of the document roads, as text or as bytes.
    static std::optional<std::size_t> visit_outer_glow_field(std::string_view name);
    static std::optional<std::size_t> visit_inner_glow_field(std::string_view name);
    static std::optional<std::size_t> visit_outer_glow_field_bytes(std::span<const std::uint8_t> name);
    static std::optional<std::size_t> visit_inner_glow_field_bytes(std::span<const std::uint8_t> name);
    static std::optional<std::size_t> visit_turbulence_field_bytes(std::span<const std::uint8_t> name);
    static std::optional<std::size_t> visit_outer_glow_field_value_tree(std::string_view name);
    static std::optional<std::size_t> visit_inner_glow_field_value_tree(std::string_view name);

    // The colour matrix from the generic value tree: at least 20 numbers, any beyond dropped.
    static std::expected<std::array<float, 20>, std::string> deserialize_color_matrix_values(
        const json::Content& value);

    // The effect list of a stack, for the sized-buffer pass of the native save.
    static bool serialize_items_sized(json::Emitter& e, const std::vector<Fx>& items);

    friend bool operator==(const Fx&, const Fx&) = default;
};

struct FilterStack {
    bool legacy_composite = false;
    bool enabled = true;
    std::vector<Fx> items;

    // The `filters` member of a layer, shape or appearance: counted by the measuring pass,
    // written by the sized-buffer pass, byte for byte alike.
    static bool serialize_counting(json::Emitter& e, const FilterStack& stack);
    static bool serialize_sized(json::Emitter& e, const FilterStack& stack);
    friend bool operator==(const FilterStack&, const FilterStack&) = default;
};

const schema::EnumDesc& describe(schema::tag<GlowSource>);
const schema::RecordDesc& describe(schema::tag<DarivUzodu>);
namespace fx {
const schema::RecordDesc& describe(schema::tag<Fx::Blur>);
const schema::RecordDesc& describe(schema::tag<Fx::Shadow>);
const schema::RecordDesc& describe(schema::tag<Fx::InnerShadow>);
const schema::RecordDesc& describe(schema::tag<Fx::OuterGlow>);
const schema::RecordDesc& describe(schema::tag<Fx::InnerGlow>);
const schema::RecordDesc& describe(schema::tag<Fx::ColorOverlay>);
const schema::RecordDesc& describe(schema::tag<Fx::Offset>);
const schema::RecordDesc& describe(schema::tag<Fx::Morphology>);
const schema::RecordDesc& describe(schema::tag<Fx::Saturate>);
const schema::RecordDesc& describe(schema::tag<Fx::HueRotate>);
const schema::RecordDesc& describe(schema::tag<Fx::Brightness>);
const schema::RecordDesc& describe(schema::tag<Fx::Contrast>);
const schema::RecordDesc& describe(schema::tag<Fx::Invert>);
const schema::RecordDesc& describe(schema::tag<Fx::ColorMatrix>);
const schema::RecordDesc& describe(schema::tag<Fx::Turbulence>);
const schema::RecordDesc& describe(schema::tag<Fx::Displacement>);
}  // namespace fx
const schema::RecordDesc& describe(schema::tag<FilterStack>);

}  // namespace tsr
