// The named single-value operations on the document's enumerations and effect records, and
// the value rules of the screen-export catalog and the colour settings. The readers all go
// through the record engine, so they accept and refuse exactly what the field tables say.
#include "document/records_enums.h"
#include "json/text_reader.h"

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "document/document_color.h"
#include "document/library_files.h"
#include "document/records_schema.h"
#include "document/screen_export.h"
#include "document/shape.h"
#include "document/stored_forms.h"
#include "json/content.h"
#include "json/emitter.h"
#include "json/value.h"

namespace tsr {

using namespace schema;

namespace {

std::vector<std::string_view> variant_names(const EnumDesc& d) {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < d.count; ++i) names.push_back(d.variants[i].name);
    return names;
}

std::string unknown_variant(std::string_view name, const EnumDesc& d) {
    return "unknown variant `" + std::string(name) + "`, expected " + name_list(variant_names(d));
}

std::expected<std::size_t, std::string> variant_position(std::string_view name, const EnumDesc& d) {
    const int i = d.find(name);
    if (i < 0) return std::unexpected(unknown_variant(name, d));
    return static_cast<std::size_t>(i);
}

std::string utf8(char32_t cp) {
    std::string out;
    json::append_utf8(out, cp);
    return out;
}

std::optional<std::size_t> field_of(const RecordDesc& d, std::string_view name) {
    const int i = d.find(name);
    if (i < 0) return std::nullopt;
    return static_cast<std::size_t>(i);
}

std::string_view bytes_text(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

enum FxKind : std::size_t { kOuterGlow = 3, kInnerGlow = 4, kTurbulence = 14, kGlass = 16, kKinds = 17 };

const RecordDesc& kind_fields(std::size_t kind) {
    if (kind >= kKinds) throw std::out_of_range("effect kind");
    if (kind == kGlass) return describe(tag<DarivUzodu>{});
    return *describe_variant(tag<Fx>{}).variants[kind].record();
}

}  // namespace

const EnumDesc& describe(tag<ThreadPurpose>) {
    static const UnitEnum<ThreadPurpose, 2> e("ThreadPurpose", {"Learn", "Create"});
    return e.desc;
}

// ---------------------------------------------------------------------------------------
// Blend modes and the text enumerations

namespace blend_mode {
std::expected<BlendMode, std::string> from_name(std::string_view text) {
    auto i = variant_position(text, describe(tag<BlendMode>{}));
    if (!i) return std::unexpected(std::move(i.error()));
    return static_cast<BlendMode>(*i);
}
std::string_view name(BlendMode mode) {
    return describe(tag<BlendMode>{}).variants[static_cast<std::size_t>(mode)].name;
}
std::expected<BlendMode, std::string> read_generic_tree(const json::Content& value) {
    return from_generic<BlendMode>(value);
}
bool write_field(json::Emitter& e, BlendMode mode) { return e.key("blend") && e.string(name(mode)); }
}  // namespace blend_mode

namespace last_line_align {
std::expected<LastLineAlign, std::string> read_generic_tree(const json::Content& value) {
    return from_generic<LastLineAlign>(value);
}
}  // namespace last_line_align

namespace break_mode {
std::expected<BreakMode, std::string> read_generic_tree(const json::Content& value) {
    return from_generic<BreakMode>(value);
}
}  // namespace break_mode

namespace kerning {
std::expected<Kerning, std::string> read_generic_tree(const json::Content& value) {
    return from_generic<Kerning>(value);
}
std::expected<Kerning, std::string> read_content(const json::Content& value) { return from_content<Kerning>(value); }
}  // namespace kerning

namespace vertical_align {
std::expected<VerticalAlign, std::string> read_generic_tree(const json::Content& value) {
    return from_generic<VerticalAlign>(value);
}
}  // namespace vertical_align

std::expected<TextAlign, std::string> TextAlign::read_generic_tree(const json::Content& value) {
    return from_generic<TextAlign>(value);
}
std::expected<KeepTogether, std::string> KeepTogether::read_generic_tree(const json::Content& value) {
    return from_generic<KeepTogether>(value);
}
std::expected<std::size_t, std::string> KeepTogether::variant_from_string(std::string name) {
    return variant_position(name, describe_variant(tag<KeepTogether>{}));
}
std::expected<Leading, std::string> Leading::read_generic_tree(const json::Content& value) {
    return from_generic<Leading>(value);
}
std::expected<Leading, std::string> Leading::read_content(const json::Content& value) {
    return from_content<Leading>(value);
}

namespace light_kind {
std::expected<std::size_t, std::string> variant_from_string(std::string name) {
    return variant_position(name, describe_variant(tag<LightKind>{}));
}
}  // namespace light_kind

namespace stroke_cap {
std::expected<std::size_t, std::string> variant_from_string(std::string name) {
    return variant_position(name, describe(tag<StrokeCap>{}));
}
}  // namespace stroke_cap

namespace prop {
bool write_field(json::Emitter& e, Prop p) {
    return e.key("prop") && e.string(describe(tag<Prop>{}).variants[static_cast<std::size_t>(p)].name);
}
}  // namespace prop

namespace glow_source {
std::expected<std::optional<GlowSource>, std::string> next_seq_element(const json::Content& seq, std::size_t& next) {
    if (seq.kind != json::Content::Kind::Seq) throw std::invalid_argument("not a sequence");
    if (next >= seq.items.size()) return std::optional<GlowSource>();
    auto s = from_generic<GlowSource>(seq.items[next++]);
    if (!s) return std::unexpected(std::move(s.error()));
    return std::optional<GlowSource>(*s);
}
}  // namespace glow_source

std::expected<ExportResolution, std::string> ExportResolution::read_content(const json::Content& c) {
    return from_content<ExportResolution>(c);
}

// ---------------------------------------------------------------------------------------
// Effects

std::optional<std::size_t> fx::InnerShadow::field_index(std::string_view key) {
    return field_of(describe(tag<InnerShadow>{}), key);
}
std::optional<std::size_t> fx::InnerShadow::field_index(std::uint64_t key) {
    if (key < describe(tag<InnerShadow>{}).count) return static_cast<std::size_t>(key);
    return std::nullopt;
}

Fx::FieldKey Fx::deserialize_field(std::size_t kind, const json::Content& key) {
    using K = json::Content::Kind;
    const RecordDesc& d = kind_fields(kind);
    switch (key.kind) {
        case K::String:
        case K::Bytes: return field_of(d, key.str);
        case K::Char: return field_of(d, utf8(key.c));
        default: break;
    }
    if (key.is_unsigned()) return key.u < d.count ? std::optional<std::size_t>(key.u) : std::nullopt;
    return std::unexpected("Invalid type " + describe_content(key, true) + ". Expected field identifier");
}
Fx::FieldKey Fx::deserialize_blur_field(const json::Content& k) { return deserialize_field(0, k); }
Fx::FieldKey Fx::deserialize_shadow_field(const json::Content& k) { return deserialize_field(1, k); }
Fx::FieldKey Fx::deserialize_inner_shadow_field(const json::Content& k) { return deserialize_field(2, k); }
Fx::FieldKey Fx::deserialize_outer_glow_field(const json::Content& k) { return deserialize_field(3, k); }
Fx::FieldKey Fx::deserialize_inner_glow_field(const json::Content& k) { return deserialize_field(4, k); }
Fx::FieldKey Fx::deserialize_color_overlay_field(const json::Content& k) { return deserialize_field(5, k); }
Fx::FieldKey Fx::deserialize_offset_field(const json::Content& k) { return deserialize_field(6, k); }
Fx::FieldKey Fx::deserialize_morphology_field(const json::Content& k) { return deserialize_field(7, k); }
Fx::FieldKey Fx::deserialize_saturate_field(const json::Content& k) { return deserialize_field(8, k); }
Fx::FieldKey Fx::deserialize_hue_rotate_field(const json::Content& k) { return deserialize_field(9, k); }
Fx::FieldKey Fx::deserialize_brightness_field(const json::Content& k) { return deserialize_field(10, k); }
Fx::FieldKey Fx::deserialize_contrast_field(const json::Content& k) { return deserialize_field(11, k); }
Fx::FieldKey Fx::deserialize_invert_field(const json::Content& k) { return deserialize_field(12, k); }
Fx::FieldKey Fx::deserialize_color_matrix_field(const json::Content& k) { return deserialize_field(13, k); }
Fx::FieldKey Fx::deserialize_turbulence_field(const json::Content& k) { return deserialize_field(14, k); }
Fx::FieldKey Fx::deserialize_displacement_field(const json::Content& k) { return deserialize_field(15, k); }
Fx::FieldKey Fx::deserialize_dariv_uzodu_field(const json::Content& k) { return deserialize_field(16, k); }

std::optional<std::size_t> Fx::visit_outer_glow_field(std::string_view n) { return field_of(kind_fields(kOuterGlow), n); }
std::optional<std::size_t> Fx::visit_inner_glow_field(std::string_view n) { return field_of(kind_fields(kInnerGlow), n); }
std::optional<std::size_t> Fx::visit_outer_glow_field_bytes(std::span<const std::uint8_t> n) {
    return field_of(kind_fields(kOuterGlow), bytes_text(n));
}
std::optional<std::size_t> Fx::visit_inner_glow_field_bytes(std::span<const std::uint8_t> n) {
    return field_of(kind_fields(kInnerGlow), bytes_text(n));
}
std::optional<std::size_t> Fx::visit_turbulence_field_bytes(std::span<const std::uint8_t> n) {
    return field_of(kind_fields(kTurbulence), bytes_text(n));
}
std::optional<std::size_t> Fx::visit_outer_glow_field_value_tree(std::string_view n) {
    return field_of(kind_fields(kOuterGlow), n);
}
std::optional<std::size_t> Fx::visit_inner_glow_field_value_tree(std::string_view n) {
    return field_of(kind_fields(kInnerGlow), n);
}

std::expected<std::array<float, 20>, std::string> Fx::deserialize_color_matrix_values(const json::Content& value) {
    return from_generic<std::array<float, 20>>(value);
}

std::expected<DarivUzodu, std::string> DarivUzodu::deserialize_value_tree(const json::Content& value) {
    return from_generic<DarivUzodu>(value);
}

bool Fx::serialize_items_sized(json::Emitter& e, const std::vector<Fx>& items) {
    return Codec<std::vector<Fx>>::write(e, items);
}
bool FilterStack::serialize_counting(json::Emitter& e, const FilterStack& stack) {
    return e.key("filters") && Codec<FilterStack>::write(e, stack);
}
bool FilterStack::serialize_sized(json::Emitter& e, const FilterStack& stack) {
    return e.key("filters") && Codec<FilterStack>::write(e, stack);
}

namespace {
// Shadow, inner shadow, outer glow, inner glow and colour overlay: the effects that gained
// their own blend mode and opacity.
bool layer_style_kind(std::string_view name) {
    return name == "Shadow" || name == "InnerShadow" || name == "OuterGlow" || name == "InnerGlow" ||
           name == "ColorOverlay";
}
bool layer_style_kind(const Fx& f) {
    const std::size_t i = f.v.index();
    return i >= 1 && i <= 5;
}

// The stored `filters` map of one shape in either of its forms, if it is a map.
const json::Value* stored_filters(const json::Value& shape) {
    constexpr std::size_t kFiltersPosition = 12;
    const json::Value* f = nullptr;
    if (shape.kind() == json::Value::Kind::Object) f = shape.find("filters");
    else if (shape.kind() == json::Value::Kind::Array && shape.as_array().size() > kFiltersPosition)
        f = &shape.as_array()[kFiltersPosition];
    return f && f->kind() == json::Value::Kind::Object ? f : nullptr;
}

bool lacks_own_compositing(const json::Value& filters) {
    if (filters.find("legacy_composite")) return false;
    const json::Value* items = filters.find("items");
    if (!items || items->kind() != json::Value::Kind::Array) return false;
    for (const json::Value& item : items->as_array()) {
        if (item.kind() != json::Value::Kind::Object || item.as_object().size() != 1) continue;
        const auto& [kind, payload] = *item.as_object().begin();
        if (!layer_style_kind(kind) || payload.kind() != json::Value::Kind::Object) continue;
        if (!payload.find("blend") || !payload.find("opacity")) return true;
    }
    return false;
}
}  // namespace

void document::adopt_legacy_stacks(const json::Value& list, std::vector<Shape>& shapes) {
    if (list.kind() != json::Value::Kind::Array) return;
    const auto& stored = list.as_array();
    for (std::size_t i = 0; i < shapes.size() && i < stored.size(); ++i) {
        const json::Value* filters = stored_filters(stored[i]);
        if (!filters || !lacks_own_compositing(*filters)) continue;
        Shape& shape = shapes[i];
        bool any = false;
        for (const Fx& f : shape.filters.items) any = any || layer_style_kind(f);
        if (!any) continue;
        shape.filters.legacy_composite = true;
        for (Fx& f : shape.filters.items) {
            std::visit(
                [&](auto& e) {
                    if constexpr (requires { e.blend; }) e.blend = shape.blend;
                    if constexpr (std::is_same_v<std::decay_t<decltype(e)>, fx::Shadow>) e.knockout = false;
                },
                f.v);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Screen-export rules

std::string_view file_extension(ExportFormat f) {
    static constexpr std::string_view ext[] = {"png", "jpg", "tif", "svg", "psd", "psb", "pdf", "ora", "idml"};
    return ext[static_cast<std::size_t>(f)];
}
std::string_view file_extension(ExportVariant v) {
    static constexpr std::string_view ext[] = {"png", "webp", "gif"};
    return ext[static_cast<std::size_t>(v)];
}

namespace {

// Decodes well-formed UTF-8; false on a malformed sequence.
bool decode_utf8(std::string_view s, std::vector<char32_t>& out) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += len;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The lower-case letter of the Latin, Greek and Cyrillic capitals; other characters stay.
char32_t lower(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    if (c == 0x130) return U'i';
    if (c == 0x178) return 0xFF;
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c % 2 == 0 ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

// Asset names must differ regardless of letter case.
std::string lower_case(std::string_view s) {
    std::vector<char32_t> cps;
    if (!decode_utf8(s, cps)) return std::string(s);
    std::string out;
    for (const char32_t c : cps) out += utf8(lower(c));
    return out;
}

constexpr std::uint64_t kMaxRecordId = std::numeric_limits<std::uint64_t>::max() - 200001;

bool layered_or_vector(ExportFormat f) {
    return f != ExportFormat::Png && f != ExportFormat::Jpeg && f != ExportFormat::Tiff;
}

using Check = std::expected<void, std::string>;
Check fail(const char* text) { return std::unexpected(std::string(text)); }

Check check_rows(const std::vector<ExportRow>& rows) {
    std::unordered_set<std::uint64_t> ids;
    for (const ExportRow& r : rows) {
        if (r.id < 1 || r.id > kMaxRecordId || !ids.insert(r.id).second || r.scale < 1 || r.scale > 8 ||
            !export_::is_valid_file_stem(r.suffix, true) || !export_::is_valid_file_stem(r.export_folder, true))
            return fail("Use unique export rows, a scale from 1× to 8× and a portable suffix");
        if (layered_or_vector(r.format) && r.scale != 1)
            return fail("Layered and vector export rows use 1×; PNG, JPEG and TIFF support 1×–8×");
        if (!std::isfinite(r.export_bleed) || r.export_bleed < 0 || r.export_bleed > 1000)
            return fail("Export bleed must be between 0 and 1000");
        if (r.export_quality && (r.format != ExportFormat::Jpeg || *r.export_quality < 1 || *r.export_quality > 100))
            return fail("Export quality is 1–100 and applies to JPEG rows");
        if (r.export_variant && r.format != ExportFormat::Png)
            return fail("PNG-8, WebP and GIF variants apply to PNG rows");
        if (r.export_resolution) {
            const double n = std::visit([](double x) { return x; }, r.export_resolution->v);
            if (!(std::isfinite(n) && n > 0)) return fail("Export size must be positive and finite");
            if (layered_or_vector(r.format)) return fail("Custom export sizes apply to PNG, JPEG and TIFF");
        }
    }
    return {};
}

}  // namespace

namespace export_ {
bool is_valid_file_stem(std::string_view text, bool allow_empty) {
    if (text.empty()) return allow_empty;
    if (text.size() > 80) return false;
    std::vector<char32_t> cps;
    if (!decode_utf8(text, cps)) return false;
    if (is_white_space(cps.front()) || is_white_space(cps.back()) || cps.back() == U'.') return false;
    for (const char32_t c : cps) {
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
        switch (c) {
            case U'/': case U'\\': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
                return false;
            default: break;
        }
    }
    return true;
}
}  // namespace export_

std::expected<void, std::string> ScreenExportSettings::validate() const {
    if (assets.size() > 256 || rows.empty() || rows.size() > 16)
        return fail("Export collections support 256 assets and 1–16 format rows");
    if (!export_::is_valid_file_stem(prefix, true)) return fail("Use a portable export prefix of at most 80 bytes");
    std::unordered_set<std::uint64_t> ids;
    std::unordered_set<std::string> names;
    std::size_t references = 0;
    for (const ExportAsset& a : assets) {
        if (a.id < 1 || a.id > kMaxRecordId || !ids.insert(a.id).second || !export_::is_valid_file_stem(a.name, false) ||
            !names.insert(lower_case(a.name)).second)
            return fail("Export asset names and identifiers must be unique and portable");
        // Sizes first, so that an oversized list is refused before it is compared.
        references += a.objects.size();
        bool fits = !a.objects.empty() && a.objects.size() <= 1024 && references <= 16384;
        std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
        for (const ExportObject& o : a.objects) {
            if (!fits) break;
            fits = o.layer != 0 && seen.emplace(o.layer, o.shape).second;
        }
        if (!fits)
            return fail("Export assets require 1–1024 distinct artwork references, at most 16384 total");
    }
    return check_rows(rows);
}

// ---------------------------------------------------------------------------------------
// Colour settings

std::expected<void, std::string> DocumentColor::validate() const {
    if (!icc_profile.empty()) {
        const auto& p = icc_profile;
        auto be32 = [&](std::size_t at) {
            return (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) | (std::uint32_t{p[at + 2]} << 8) |
                   std::uint32_t{p[at + 3]};
        };
        auto tag_at = [&](std::size_t at, std::string_view t) {
            return std::string_view(reinterpret_cast<const char*>(p.data()) + at, 4) == t;
        };
        const bool ok = p.size() >= 128 && p.size() <= 16'777'216 && tag_at(36, "acsp") && be32(0) == p.size() &&
                        tag_at(16, model == ColorModel::Cmyk ? "CMYK" : "RGB ");
        if (!ok) return fail("Embedded ICC profile is invalid or does not match the document color model");
    }
    if (intent > 3) return fail("Invalid document color rendering intent");
    return {};
}

}  // namespace tsr
