#include "formats/psd/smart.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "document/document.h"
#include "formats/psd/descriptor.h"

namespace tsr::smart {

std::expected<std::array<double, 8>, std::string> current_quad(const SmartObject& smart, const Layer& layer) {
    const auto& p = smart.preview_transform;
    const double a = p[0], b = p[1], c = p[2], d = p[3], e = p[4], f = p[5];
    const double det = a * d - b * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
        return std::unexpected(std::string("Smart-object placement is singular"));
    }
    const AffineTransform t = layer.content_transform();
    std::array<double, 8> out{};
    for (int i = 0; i < 4; ++i) {
        const double qx = smart.quad[2 * i] - e, qy = smart.quad[2 * i + 1] - f;
        const double x = (d * qx - c * qy) / det;
        const double y = (-b * qx + a * qy) / det;
        out[2 * i] = double{t.a} * x + double{t.c} * y + double{t.e};
        out[2 * i + 1] = double{t.b} * x + double{t.d} * y + double{t.f};
    }
    return out;
}

}  // namespace tsr::smart

namespace tsr::psd {
namespace {

using Failure = std::unexpected<std::string>;
Failure fail(std::string text) { return Failure(std::move(text)); }

const Value* field(const Descriptor& d, std::string_view key) {
    for (const auto& [k, v] : d.fields)
        if (k == key) return &v;
    return nullptr;
}

// Replaces the first field with the key, or appends one.
void insert(Descriptor& d, std::string_view key, Value value) {
    for (auto& [k, v] : d.fields) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    d.fields.emplace_back(std::string(key), std::move(value));
}

void insert_missing(Descriptor& d, std::string_view key, Value value) {
    if (field(d, key) == nullptr) d.fields.emplace_back(std::string(key), std::move(value));
}

Value object(std::string class_id, std::vector<std::pair<std::string, Value>> fields) {
    return Value{Descriptor{"", std::move(class_id), std::move(fields)}};
}

// The text of "Idnt", or the value of an enumeration there; empty otherwise.
std::string source_id(const Descriptor& d) {
    const Value* v = field(d, "Idnt");
    if (v == nullptr) return {};
    if (const auto* text = std::get_if<std::string>(&v->v)) return *text;
    if (const auto* e = std::get_if<value::Enum>(&v->v)) return e->value;
    return {};
}

std::string_view file_type(std::string_view format) {
    if (format == "psd" || format == "psb") return "8BPS";
    if (format == "png") return "PNGf";
    if (format == "jpg" || format == "jpeg") return "JPEG";
    if (format == "tif" || format == "tiff") return "TIFF";
    if (format == "svg") return "SVG ";
    if (format == "pdf" || format == "ai") return "PDF ";
    return "    ";
}

}  // namespace

std::expected<ByteList, std::string> write_placed_block(const Layer& layer) {
    if (!layer.psd_smart) return fail("Missing smart-object metadata");
    const SmartObject& smart = *layer.psd_smart;
    auto quad = smart::current_quad(smart, layer);
    if (!quad) return fail(std::move(quad.error()));
    Descriptor d = smart.descriptor;
    std::vector<Value> corners;
    for (double v : *quad) corners.push_back(Value{v});
    insert(d, "Trnf", Value{corners});
    insert(d, "nonAffineTransform", Value{corners});
    insert(d, "Sz  ", object("Pnt ", {{"Wdth", Value{smart.size[0]}}, {"Hght", Value{smart.size[1]}}}));
    insert_missing(d, "Type", Value{std::int32_t{2}});
    insert_missing(d, "PgNm", Value{std::int32_t{1}});
    insert_missing(d, "totalPages", Value{std::int32_t{1}});
    insert_missing(d, "Annt", Value{std::int32_t{16}});
    insert_missing(d, "frameCount", Value{std::int32_t{1}});
    insert_missing(d, "placed", Value{source_id(smart.descriptor)});
    const Value rational =
        object("Rtnl", {{"numerator", Value{std::int32_t{0}}}, {"denominator", Value{std::int32_t{600}}}});
    insert_missing(d, "frameStep", rational);
    insert_missing(d, "duration", rational);
    insert_missing(d, "Rslt", Value{value::Unit{{'#', 'R', 's', 'l'}, 72.0}});
    insert_missing(d, "warp", object("warp", {{"warpStyle", Value{value::Enum{"warpStyle", "warpNone"}}},
                                              {"warpValue", Value{0.0}},
                                              {"warpPerspective", Value{0.0}},
                                              {"warpPerspectiveOther", Value{0.0}},
                                              {"warpRotate", Value{value::Enum{"Ornt", "Hrzn"}}}}));
    ByteList out;
    put_text(out, "soLD");
    put_u32(out, 4);
    put_u32(out, 16);
    descriptor::write_descriptor_body(out, d);
    return out;
}

std::expected<LinkedSources, std::string> write_linked_sources(const Document& document) {
    auto embedded = resources::LeasedOutput::with_capacity(0);
    if (!embedded) return fail(std::move(embedded.error()));
    auto external = resources::LeasedOutput::with_capacity(0);
    if (!external) return fail(std::move(external.error()));
    // Source id per Photoshop id already written; none for a layer without a source.
    std::map<std::string, std::optional<std::string>> seen;
    for (const Layer& layer : document.layers) {
        if (!layer.psd_smart) continue;
        const SmartObject& smart = *layer.psd_smart;
        const std::string id = source_id(smart.descriptor);
        const SourceAttachment* source = nullptr;
        if (layer.source_attachment) {
            for (const SourceAttachment& s : document.sources)
                if (s.id == *layer.source_attachment) source = &s;
            if (source == nullptr) return fail("Smart-object original source is missing");
            if (auto ok = source->verify(); !ok) return fail(std::move(ok.error()));
        }
        const std::optional<std::string> source_key =
            source != nullptr ? std::optional<std::string>(source->id) : std::nullopt;
        if (const auto it = seen.find(id); it != seen.end()) {
            if (it->second == source_key) continue;
            return fail("Two smart objects share a Photoshop ID but contain different sources");
        }
        if (id.size() > 255) return fail("Photoshop source ID is too long");
        seen.emplace(id, source_key);

        const bool is_external = smart.external_link.has_value();
        ByteList head;
        put_text(head, is_external ? "liFE" : "liFD");
        put_u32(head, 2);
        put_u8(head, static_cast<std::uint8_t>(id.size()));
        put_text(head, id);
        const std::string name = source != nullptr ? source->name : "Missing linked source";
        const auto units = utf16_units(name);
        put_u32(head, static_cast<std::uint32_t>(units.size() + 1));
        for (std::uint16_t u : units) put_u16(head, u);
        put_u16(head, 0);
        put_text(head, file_type(source != nullptr ? std::string_view(source->format) : std::string_view()));
        put_text(head, "8BIM");
        const std::span<const std::uint8_t> data =
            source != nullptr ? std::span<const std::uint8_t>(source->data.get()) : std::span<const std::uint8_t>();
        put_u64(head, data.size());
        put_u8(head, 0);  // no open descriptor
        if (is_external) {
            put_u32(head, 16);
            descriptor::write_descriptor_body(head, *smart.external_link);
            put_u64(head, data.size());
        }
        if (data.size() > std::numeric_limits<std::uint64_t>::max() - head.size()) {
            return fail("Photoshop link length overflows");
        }
        ByteList length;
        put_u64(length, head.size() + data.size());
        resources::LeasedOutput& stream = is_external ? *external : *embedded;
        if (auto ok = stream.extend_from_slice(length); !ok) return fail(std::move(ok.error()));
        if (auto ok = stream.extend_from_slice(head); !ok) return fail(std::move(ok.error()));
        if (auto ok = stream.extend_from_slice(data); !ok) return fail(std::move(ok.error()));
        const std::uint8_t zeros[4] = {0, 0, 0, 0};
        if (auto ok = stream.extend_from_slice(std::span(zeros, (4 - stream.size() % 4) % 4)); !ok) {
            return fail(std::move(ok.error()));
        }
    }
    return LinkedSources{std::move(*embedded), std::move(*external)};
}

}  // namespace tsr::psd
