#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "compositor/artwork_masks.h"
#include "compositor/groups.h"
#include "compositor/scene_pixels.h"
#include "deep_color/document/float_document.h"
#include "document/document.h"
#include "document/object_id.h"
#include "formats/psd/channels.h"
#include "formats/psd/psd.h"
#include "formats/psd/records.h"
#include "formats/psd/smart.h"
#include "project/revision.h"
#include "svg/scene.h"

namespace tsr::psd {
namespace {

using Failure = std::unexpected<std::string>;
Failure fail(std::string text) { return Failure(std::move(text)); }

constexpr std::size_t kMaxLayers = 8192;
constexpr std::size_t kMaxRecords = 8192;
constexpr std::uint64_t kPixelLimit = std::uint64_t{1} << 59;
constexpr const char* kMaskNote =
    "Live artwork masks were rendered into their affected layers or groups. Save .tsr or export SVG to retain "
    "editable mask sources.";
constexpr const char* kEffectBlendNote =
    "Per-effect blend modes were flattened into each Photoshop pixel layer against transparency. The compatibility "
    "composite preserves the complete document backdrop; edit native effects in the .tsr project.";
constexpr const char* kPaperNote = "Document paper was exported as a separate background pixel layer.";

bool is_text(const Shape& shape) { return std::holds_alternative<geom::Text>(shape.geom.kind); }

std::uint32_t rounded_u32(double v) {
    const double r = std::round(v);
    if (!(r >= 0)) return 0;
    if (r >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

bool needs_text_split(const Document& doc) {
    return std::any_of(doc.layers.begin(), doc.layers.end(), [](const Layer& l) {
        const auto* v = l.kind.vector();
        return v != nullptr && v->shapes.size() >= 2 && std::any_of(v->shapes.begin(), v->shapes.end(), is_text);
    });
}

// Every text shape alone in a layer, so that it can stay a type layer: layers mixing text with
// other shapes become groups of one layer per shape.
Document split_text_layers(const Document& doc) {
    Document copy = doc.clone();
    copy.layers.clear();
    for (const Layer& layer : doc.layers) {
        const auto* v = layer.kind.vector();
        if (v == nullptr || v->shapes.size() < 2 || !std::any_of(v->shapes.begin(), v->shapes.end(), is_text)) {
            copy.layers.push_back(layer);
            continue;
        }
        for (const Shape& shape : v->shapes) {
            Layer child = Layer::with_name(shape.name);
            child.parent = layer.id;
            child.opacity = 1;
            child.fill_opacity = 1;
            child.visible = true;
            child.locked = false;
            child.blend = BlendMode::Normal;
            child.filters = FilterStack{};
            child.kind.v = LayerKind::Vector{{shape.clone()}};
            copy.layers.push_back(std::move(child));
        }
        Layer group = layer;
        group.kind.v = LayerKind::Vector{};
        group.is_group = true;
        copy.layers.push_back(std::move(group));
    }
    return copy;
}

bool effect_with_blend(const FilterStack& filters) {
    if (!filters.enabled || filters.legacy_composite) return false;
    return std::any_of(filters.items.begin(), filters.items.end(), [](const Fx& fx) {
        return std::holds_alternative<Fx::Shadow>(fx.v) || std::holds_alternative<Fx::InnerShadow>(fx.v) ||
               std::holds_alternative<Fx::OuterGlow>(fx.v) || std::holds_alternative<Fx::InnerGlow>(fx.v) ||
               std::holds_alternative<Fx::ColorOverlay>(fx.v);
    });
}

std::uint32_t sample_depth_bits(const Document& doc) {
    SampleDepth widest = doc.color.depth;
    for (const Layer& layer : doc.layers) {
        const auto* raster = layer.kind.raster();
        if (raster != nullptr && raster->pixels.native && raster->pixels.native->depth > widest) {
            widest = raster->pixels.native->depth;
        }
    }
    switch (widest) {
        case SampleDepth::U8: return 8;
        case SampleDepth::U16: return 16;
        case SampleDepth::F32: return 32;
    }
    return 8;
}

// Appends bytes to the output; the first failure is kept and later appends do nothing.
struct Output {
    resources::LeasedOutput& out;
    std::optional<std::string> error;
    void append(std::span<const std::uint8_t> bytes) {
        if (error) return;
        if (auto ok = out.extend_from_slice(bytes); !ok) error = std::move(ok.error());
    }
};

std::expected<PsdExport, std::string> export_document(const Document& doc, bool psb, bool masks_baked) {
    if (auto ok = doc.validate_source_attachments(); !ok) return fail(std::move(ok.error()));
    auto compositions = project::collect_compositions(doc);
    if (!compositions) return fail(std::move(compositions.error()));
    for (std::size_t i = 0; i < compositions->size(); ++i) {
        const Document* d = (*compositions)[i];
        if (d->quick_mask) {
            return fail(
                "QuickMaskUnsupported: Photoshop Quick Mask export is not implemented yet; save .tsr to retain it");
        }
        if (i > 0 && !d->saved_channels.empty()) {
            return fail(
                "SavedChannelsUnsupported: Photoshop export keeps saved channels only on the root document, not "
                "inside compositions. Save .tsr to retain them.");
        }
    }
    if (needs_text_split(doc)) return export_document(split_text_layers(doc), psb, masks_baked);
    if (!masks_baked && !compositor::mask_source_ids(doc).empty()) {
        const auto eight_bit = [](const Pixels& p) { return !p.native || p.native->depth == SampleDepth::U8; };
        for (const Layer& layer : doc.layers) {
            const auto* raster = layer.kind.raster();
            if ((raster != nullptr && !eight_bit(raster->pixels)) || (layer.mask && !eight_bit(*layer.mask))) {
                return fail(
                    "High-depth artwork masks cannot be flattened by the 8-bit compatibility renderer. Export .tsr to "
                    "retain original samples and editable artwork masks.");
            }
        }
        auto baked = compositor::artwork_masks::bake_for_export(doc);
        if (!baked) return fail(std::move(baked.error()));
        auto written = export_document(*baked, psb, true);
        if (written) push_note(written->notes, kMaskNote);
        return written;
    }

    if (!std::isfinite(doc.width) || !std::isfinite(doc.height) || doc.width < 1 || doc.height < 1) {
        return fail("Photoshop export needs a finite, nonempty canvas");
    }
    const std::uint32_t width = rounded_u32(doc.width), height = rounded_u32(doc.height);
    const std::uint32_t edge_limit = psb ? 300'000 : 30'000;
    if (width > edge_limit || height > edge_limit) {
        return fail(std::string(psb ? "PSB" : "PSD") + " supports canvas edges up to " + std::to_string(edge_limit) +
                    " pixels");
    }
    if (std::uint64_t{width} * height >= kPixelLimit) return fail(kDimensionsOverflow);
    if (doc.layers.size() > kMaxLayers) return fail("Photoshop export exceeds the 8192 layer limit");
    const std::uint32_t depth_bits = sample_depth_bits(doc);
    const auto layer_has_blend_effect = [](const Layer& l) {
        if (effect_with_blend(l.filters)) return true;
        const auto* v = l.kind.vector();
        return v != nullptr &&
               std::any_of(v->shapes.begin(), v->shapes.end(), [](const Shape& s) { return effect_with_blend(s.filters); });
    };
    std::vector<std::string> notes;
    if (std::any_of(doc.layers.begin(), doc.layers.end(), layer_has_blend_effect)) push_note(notes, kEffectBlendNote);

    std::vector<PsdExportRecord> records;
    std::set<std::uint64_t> visited;
    std::uint64_t pixel_total = 0;
    RecordBuilder builder{doc, records, visited, pixel_total, notes, depth_bits, psb};

    if (!doc.transparent) {
        Document paper = Document::create("Paper", false, 1, false, doc.width, doc.height, doc.dpi, false);
        paper.width = doc.width;
        paper.height = doc.height;
        paper.dpi = doc.dpi;
        paper.artboards = doc.artboards;
        paper.layers.clear();
        auto image = compositor::render_scene_pixels(paper, {1.0f, width, height});
        if (!image) return fail("Could not create Photoshop paper layer: " + image.error());
        if (image->width() != width || image->height() != height) return fail("Invalid paper");
        auto pixels = Pixels::from_pixmap(width, height, image->data());
        if (!pixels) return fail("Could not create Photoshop paper layer: " + pixels.error());
        auto file = file_image(*pixels, doc);
        if (!file) return fail(std::move(file.error()));
        PsdExportRecord record;
        record.name = "Document paper";
        record.rect = {0, 0, static_cast<std::int32_t>(height), static_cast<std::int32_t>(width)};
        record.flags = 9;
        if (auto ok = encode_layer_channels(record, *file, depth_bits); !ok) return fail(std::move(ok.error()));
        records.push_back(std::move(record));
        pixel_total = 8 * std::uint64_t{width} * height;
        push_note(notes, kPaperNote);
    }

    if (auto ok = build_layer_records(builder, std::nullopt, 0); !ok) return fail(std::move(ok.error()));
    if (visited.size() != doc.layers.size()) {
        return fail("Cannot export Photoshop: layer groups contain duplicate IDs, missing parents, or cycles");
    }
    if (records.size() > kMaxRecords) return fail("Photoshop groups and layers exceed the 8192 record export limit");
    if (records.empty()) {
        PsdExportRecord empty;
        empty.name = "Layer 1";
        records.push_back(std::move(empty));
    }

    // The layer information section, whole, since its length comes first.
    auto section = resources::LeasedOutput::with_capacity(4096);
    if (!section) return fail(std::move(section.error()));
    {
        ByteList count;
        put_i16(count, static_cast<std::int16_t>(-static_cast<std::int32_t>(records.size())));
        if (auto ok = section->extend_from_slice(count); !ok) return fail(std::move(ok.error()));
    }
    for (const PsdExportRecord& record : records) {
        if (auto ok = write_layer_record(*section, record, psb); !ok) return fail(std::move(ok.error()));
    }
    for (PsdExportRecord& record : records) {
        for (ExportChannel& channel : record.channels) {
            if (auto ok = section->extend_from_slice(channel.data.bytes()); !ok) return fail(std::move(ok.error()));
        }
    }
    if (section->size() % 2 != 0) {
        const std::uint8_t zero = 0;
        if (auto ok = section->extend_from_slice(std::span(&zero, 1)); !ok) return fail(std::move(ok.error()));
    }
    records.clear();

    const std::uint64_t field = psb ? 8 : 4;
    const std::uint64_t layer_length = section->size();
    if (layer_length > std::numeric_limits<std::uint64_t>::max() - field - 4) {
        return fail("Photoshop layer section size overflows");
    }
    std::uint64_t mask_section_length = field + layer_length + 4;

    // Linked source files follow the global layer mask information as their own blocks.
    auto linked = write_linked_sources(doc);
    if (!linked) return fail(std::move(linked.error()));
    struct LinkedBlock {
        const char* key;
        const resources::LeasedOutput* data;
        bool wide;  // an 8-byte length
    };
    const LinkedBlock linked_blocks[2] = {{"lnk2", &linked->embedded, psb}, {"lnkE", &linked->external, false}};
    for (const LinkedBlock& block : linked_blocks) {
        const std::uint64_t size = block.data->size();
        if (size == 0) continue;
        const std::uint64_t padded = size + (4 - size % 4) % 4;
        if (!block.wide && padded > 0xFFFFFFFFu) return fail(kSectionLimit);
        const std::uint64_t total = 8 + (block.wide ? 8 : 4) + padded;
        if (padded < size || total < padded || mask_section_length > std::numeric_limits<std::uint64_t>::max() - total) {
            return fail("Photoshop linked source section size overflows");
        }
        mask_section_length += total;
    }
    if (!psb && mask_section_length > 0xFFFFFFFFu) return fail(kSectionLimit);

    // Saved channels become planes first: their number is part of the header.
    const std::uint32_t colour_channels = doc.color.model == ColorModel::Cmyk ? 5 : 4;
    if (doc.saved_channels.size() + colour_channels > 65535) return fail("Too many saved channels for Photoshop");
    auto saved = channels::encode_channel_planes(doc.saved_channels, width, height, depth_bits);
    if (!saved) return fail(std::move(saved.error()));

    // Image resources.
    ByteList resources_section;
    {
        ByteList resolution;
        const double dpi = doc.dpi;
        const std::uint32_t fixed =
            std::isfinite(dpi) ? rounded_u32(std::min(std::max(dpi, 1.0), 65535.0) * 65536.0) : 72u * 65536u;
        for (int axis = 0; axis < 2; ++axis) {
            put_u32(resolution, fixed);
            put_u16(resolution, 1);
            put_u16(resolution, 1);
        }
        write_image_resource(resources_section, 1005, resolution);
    }
    if (!doc.color.icc_profile.empty()) {
        if (auto ok = doc.color.validate(); !ok) return fail(std::move(ok.error()));
        if (doc.color.icc_profile.size() >= 0xFFFFFFFFu) return fail(kSectionLimit);
        write_image_resource(resources_section, 1039, doc.color.icc_profile);
    }
    if (!doc.saved_channels.empty()) {
        write_image_resource(resources_section, 1045, channel_names_resource(doc.saved_channels));
        write_image_resource(resources_section, 1077, channel_display_resource(doc.saved_channels));
    }
    if (resources_section.size() > 0xFFFFFFFFu) return fail(kSectionLimit);

    // The merged image.
    const bool eight_bit_render = !svg::has_native_samples(doc);
    FileImage merged;
    if (eight_bit_render) {
        auto image = compositor::render_scene_pixels(doc, {1.0f, width, height});
        if (!image) return fail(std::move(image.error()));
        if (image->width() != width || image->height() != height) return fail("Invalid merged image");
        auto pixels = Pixels::from_pixmap(width, height, image->data());
        if (!pixels) return fail(std::move(pixels.error()));
        auto file = file_image(*pixels, doc);
        if (!file) return fail(std::move(file.error()));
        merged = std::move(*file);
    } else {
        auto rendered =
            deep_color::render_native_float(doc, 1, [] { return std::expected<void, std::string>(); });
        if (!rendered) return fail(std::move(rendered.error()));
        if (rendered->w != width || rendered->h != height) return fail("Invalid merged image");
        auto file = file_image(std::move(*rendered), doc);
        if (!file) return fail(std::move(file.error()));
        merged = std::move(*file);
    }

    const std::uint64_t plane_bytes = std::uint64_t{width} * height * (depth_bits / 8);
    auto output = resources::LeasedOutput::with_capacity(static_cast<std::size_t>(
        std::min<std::uint64_t>(26 + 4 + resources_section.size() + 4 + mask_section_length + 2 +
                                    plane_bytes * (colour_channels + saved->size()),
                                std::uint64_t{1} << 32)));
    if (!output) return fail(std::move(output.error()));
    Output out{*output, std::nullopt};
    ByteList head;
    put_text(head, "8BPS");
    put_u16(head, psb ? 2 : 1);
    for (int i = 0; i < 6; ++i) put_u8(head, 0);
    put_u16(head, static_cast<std::uint16_t>(colour_channels + saved->size()));
    put_u32(head, height);
    put_u32(head, width);
    put_u16(head, static_cast<std::uint16_t>(depth_bits));
    put_u16(head, doc.color.model == ColorModel::Cmyk ? 4 : 3);
    put_u32(head, 0);  // colour mode data
    put_u32(head, static_cast<std::uint32_t>(resources_section.size()));
    out.append(head);
    out.append(resources_section);
    head.clear();
    if (psb) {
        put_u64(head, mask_section_length);
        put_u64(head, layer_length);
    } else {
        put_u32(head, static_cast<std::uint32_t>(mask_section_length));
        put_u32(head, static_cast<std::uint32_t>(layer_length));
    }
    out.append(head);
    out.append(section->samples());
    head.clear();
    put_u32(head, 0);  // global layer mask information
    out.append(head);
    for (const LinkedBlock& block : linked_blocks) {
        const std::uint64_t size = block.data->size();
        if (size == 0) continue;
        const std::uint64_t padded = size + (4 - size % 4) % 4;
        head.clear();
        put_text(head, "8BIM");
        put_text(head, block.key);
        if (block.wide) {
            put_u64(head, padded);
        } else {
            put_u32(head, static_cast<std::uint32_t>(padded));
        }
        out.append(head);
        out.append(block.data->samples());
        const std::uint8_t zeros[4] = {0, 0, 0, 0};
        out.append(std::span(zeros, padded - size));
    }
    head.clear();
    put_u16(head, 0);  // merged image: raw
    out.append(head);
    if (out.error) return fail(std::move(*out.error));
    section = resources::LeasedOutput::with_capacity(0);

    const bool cmyk = doc.color.model == ColorModel::Cmyk;
    for (std::uint32_t c = 0; c < colour_channels; ++c) {
        const bool alpha = c + 1 == colour_channels;
        auto plane = merged_plane(merged, c, depth_bits, cmyk && !alpha, !cmyk && !alpha);
        if (!plane) return fail(std::move(plane.error()));
        out.append(plane->samples());
    }
    for (const auto& plane : *saved) out.append(plane.samples());
    if (out.error) return fail(std::move(*out.error));

    auto [list, lease] = std::move(*output).into_shared();
    auto bytes = resources::LeasedBuffer<std::uint8_t>::from_vec_with_lease(std::move(list), std::move(lease));
    if (!bytes) return fail(std::move(bytes.error()));
    return PsdExport{std::move(notes), std::move(*bytes)};
}

}  // namespace

void push_note(std::vector<std::string>& notes, std::string_view text) {
    if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.emplace_back(text);
}

std::expected<PsdExport, std::string> export_psd(const Document& document, bool psb) {
    return export_document(document, psb, false);
}

}  // namespace tsr::psd
