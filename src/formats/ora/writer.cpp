#include "formats/ora/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>

#include "compositor/artwork_masks.h"
#include "compositor/groups.h"
#include "deep_color/image/document_image.h"
#include "formats/cli/layer_clipping.h"
#include "formats/decode_image.h"
#include "formats/ora/archive.h"
#include "formats/ora/checks.h"
#include "formats/png_encoder.h"
#include "raster/draw.h"
#include "raster/pixmap.h"
#include "resources/leased_output.h"
#include "svg/scene.h"

namespace tsr::openraster {
namespace {

constexpr std::uint64_t kMaxPixelBytes = 536'870'912;
constexpr std::size_t kMaxLayers = 10'000;
constexpr std::uint32_t kMaxDepth = 64;
constexpr double kThumbnailSide = 256;

constexpr const char* kPixelLimit = "OpenRaster layer pixels exceed 512 MiB.";
constexpr const char* kPackageLimit = "OpenRaster export exceeds 512 MiB.";
constexpr const char* kMaskNote =
    "Live artwork masks were rendered into their affected layers or groups. Save .tsr or export SVG to retain "
    "editable mask sources.";

using Failure = std::unexpected<std::string>;
Failure fail(std::string text) { return Failure(std::move(text)); }

struct LayerPng {
    resources::LeasedOutput png;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

bool effects_active(const Layer& layer) { return layer.filters.enabled && !layer.filters.items.empty(); }

// Rounded half away from zero, saturating; NaN gives 0.
std::uint32_t rounded_u32(double v) {
    const double r = std::round(v);
    if (!(r >= 0)) return 0;
    if (r >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

std::string_view composite_op(BlendMode mode) {
    switch (mode) {
        case BlendMode::Normal: return "svg:src-over";
        case BlendMode::Multiply: return "svg:multiply";
        case BlendMode::Screen: return "svg:screen";
        case BlendMode::Overlay: return "svg:overlay";
        case BlendMode::Darken: return "svg:darken";
        case BlendMode::Lighten: return "svg:lighten";
        case BlendMode::ColorDodge: return "svg:color-dodge";
        case BlendMode::ColorBurn: return "svg:color-burn";
        case BlendMode::HardLight: return "svg:hard-light";
        case BlendMode::SoftLight: return "svg:soft-light";
        case BlendMode::Difference: return "svg:difference";
        case BlendMode::Exclusion: return "svg:exclusion";
        case BlendMode::Hue: return "svg:hue";
        case BlendMode::Saturation: return "svg:saturation";
        case BlendMode::Color: return "svg:color";
        case BlendMode::Luminosity: return "svg:luminosity";
    }
    return "svg:src-over";
}

// Control characters go (tab and line ends stay), then the four markup characters are escaped.
std::string escape_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) continue;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += static_cast<char>(c); break;
        }
    }
    return out;
}

// The shortest text that reads back as the same 32-bit float.
std::string opacity_text(float opacity) {
    // A NaN opacity draws nothing, so it is written as 0 rather than as text no reader takes.
    const float v = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::expected<resources::LeasedOutput, std::string> leased_copy(std::span<const std::uint8_t> bytes) {
    auto out = resources::LeasedOutput::with_capacity(bytes.size());
    if (!out) return fail(std::move(out.error()));
    if (auto ok = out->extend_from_slice(bytes); !ok) return fail(std::move(ok.error()));
    return std::move(*out);
}

std::expected<resources::LeasedOutput, std::string> leased_text(std::string_view text) {
    return leased_copy({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::expected<resources::LeasedOutput, std::string> rendered_png(const Document& document) {
    auto png = deep_color::render_document_image(document, 1);
    if (!png) return fail(std::move(png.error()));
    return leased_copy(*png);
}

}  // namespace

// The state of one export.
struct OpenRasterWriter {
    ZipWriter zip;
    const Document& document;
    std::vector<std::string> notes;
    std::uint64_t entry_bytes = 0;
    std::uint64_t pixel_bytes = 0;
    std::uint64_t layer_files = 0;
    std::uint32_t width = 0;  // the canvas in whole pixels
    std::uint32_t height = 0;
    // Entry contents stay here until the archive is finished.
    std::deque<resources::LeasedOutput> contents;

    void add_note(std::string_view text) {
        if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.emplace_back(text);
    }
};

namespace {

// PNG bytes of 8-bit RGBA pixels, fast compression, adaptive row filters.
std::expected<resources::LeasedOutput, std::string> encode_png(const Pixels& pixels) {
    auto out = resources::LeasedOutput::with_capacity(0);
    if (!out) return fail(std::move(out.error()));
    if (auto ok = formats::encode_png_image(pixels.rgba.bytes(), pixels.width, pixels.height, *out); !ok) {
        return fail(std::move(ok.error()));
    }
    return std::move(*out);
}

std::expected<void, std::string> add_entry(OpenRasterWriter& writer, std::string_view name,
                                           resources::LeasedOutput bytes) {
    const std::uint64_t length = bytes.size();
    if (length > std::numeric_limits<std::uint64_t>::max() - writer.entry_bytes) return fail("OpenRaster export too large");
    writer.entry_bytes += length;
    if (writer.entry_bytes > kMaxPackageBytes) return fail(kPackageLimit);
    writer.contents.push_back(std::move(bytes));
    return writer.zip.add_stored(name, writer.contents.back().samples());
}

std::expected<void, std::string> charge_pixels(OpenRasterWriter& writer, std::uint64_t bytes) {
    if (bytes > kMaxPixelBytes || writer.pixel_bytes + bytes > kMaxPixelBytes) return fail(kPixelLimit);
    writer.pixel_bytes += bytes;
    return {};
}

bool is_whole_i32(float v) {
    return std::isfinite(v) && std::trunc(v) == v && v >= -2147483648.0f && v < 2147483648.0f;
}

std::expected<LayerPng, std::string> render_layer_png(OpenRasterWriter& writer, std::size_t index) {
    const Document& doc = writer.document;
    const Layer& layer = doc.layers[index];
    const auto* raster = layer.kind.raster();
    if (raster != nullptr && !layer.mask && layer.artwork_masks.empty() && !effects_active(layer) &&
        raster->rotation == 0 && raster->shear == 0 && is_whole_i32(raster->origin.x) &&
        is_whole_i32(raster->origin.y)) {
        const Pixels& pixels = raster->pixels;
        const float pw = static_cast<float>(pixels.width), ph = static_cast<float>(pixels.height);
        const bool unset = raster->size.x == 0 && raster->size.y == 0;
        if (unset || (raster->size.x == pw && raster->size.y == ph)) {
            if (auto ok = check_canvas_size(pixels.width, pixels.height); !ok) return fail(std::move(ok.error()));
            if (auto ok = charge_pixels(writer, pixels.rgba.size()); !ok) return fail(std::move(ok.error()));
            auto png = encode_png(pixels);
            if (!png) return fail(std::move(png.error()));
            return LayerPng{std::move(*png), static_cast<std::int32_t>(raster->origin.x),
                            static_cast<std::int32_t>(raster->origin.y)};
        }
    }

    if (auto ok = charge_pixels(writer, std::uint64_t{writer.width} * writer.height * 4); !ok) {
        return fail(std::move(ok.error()));
    }
    if (layer.is_group) {
        writer.add_note(
            "Groups with masks or live effects are rendered as a single pixel layer in OpenRaster. Save .tsr to "
            "retain their editable children and effects.");
    } else if (raster == nullptr) {
        writer.add_note(
            "OpenRaster stores pixel layers. Vector artwork and text are rendered separately for each layer and "
            "clipped to the canvas; save .tsr to retain vector editing.");
    } else {
        writer.add_note(
            "Transformed pixels, masks and live effects are rendered into their OpenRaster layer and clipped to the "
            "canvas.");
    }
    Document single = Document::create("OpenRaster layer", true, 1, false, doc.width, doc.height, doc.dpi, false);
    single.width = doc.width;
    single.height = doc.height;
    single.artboards = doc.artboards;
    single.layers = group_subtree(doc, index);
    // The element's attributes carry these instead.
    const auto self = std::find_if(single.layers.begin(), single.layers.end(),
                                   [&](const Layer& l) { return l.id == layer.id; });
    if (self == single.layers.end()) return fail("Missing OpenRaster export layer");
    self->parent.reset();
    self->visible = true;
    self->opacity = 1;
    self->blend = BlendMode::Normal;
    auto png = rendered_png(single);
    if (!png) return fail(std::move(png.error()));
    return LayerPng{std::move(*png), 0, 0};
}

std::expected<void, std::string> write_stack(OpenRasterWriter& writer, std::optional<std::uint64_t> parent,
                                             std::string& out, std::uint32_t depth) {
    if (depth > kMaxDepth) return fail("OpenRaster group nesting exceeds 64 levels.");
    const std::vector<Layer>& layers = writer.document.layers;
    // Topmost first: the layer list runs from the bottom up.
    for (std::size_t i = layers.size(); i-- > 0;) {
        const Layer& layer = layers[i];
        if (layer.parent != parent) continue;
        if (layer.blend == BlendMode::Exclusion) {
            writer.add_note(
                "Exclusion blending uses an OpenRaster extension and may differ in applications limited to baseline "
                "compositing.");
        }
        std::string common;
        common += " name=\"" + escape_name(layer.name) + "\"";
        common += " opacity=\"" + opacity_text(layer.opacity) + "\"";
        common += layer.visible ? " visibility=\"visible\"" : " visibility=\"hidden\"";
        common += " composite-op=\"" + std::string(composite_op(layer.blend)) + "\"";
        common += layer.locked ? " tsr:locked=\"true\"" : " tsr:locked=\"false\"";
        if (layer.is_group && !layer.mask && layer.artwork_masks.empty() && !effects_active(layer)) {
            if (layer.pass_through && layer.opacity < 1) {
                writer.add_note(
                    "OpenRaster applies pass-through group opacity to each child before blending. Overlapping layers "
                    "in a translucent pass-through group can look different from Tessarine; use an isolated group for "
                    "consistent interchange.");
            }
            out += "<stack" + common + (layer.pass_through ? " isolation=\"auto\">" : " isolation=\"isolate\">");
            if (auto ok = write_stack(writer, layer.id, out, depth + 1); !ok) return ok;
            out += "</stack>";
            continue;
        }
        auto png = render_layer_png(writer, i);
        if (!png) return fail(std::move(png.error()));
        const std::string entry = "data/layer" + std::to_string(writer.layer_files) + ".png";
        ++writer.layer_files;
        if (auto ok = add_entry(writer, entry, std::move(png->png)); !ok) return ok;
        out += "<layer" + common + " src=\"" + entry + "\" x=\"" + std::to_string(png->x) + "\" y=\"" +
               std::to_string(png->y) + "\"/>";
    }
    return {};
}

// The merged image scaled to fit 256 × 256, small canvases scaled up.
std::expected<resources::LeasedOutput, std::string> thumbnail_png(std::span<const std::uint8_t> merged) {
    auto decoded = formats::decode_image(merged);
    if (!decoded) return fail(std::move(decoded.error()));
    const Pixels& image = decoded->pixels;
    const double factor = std::min(kThumbnailSide / image.width, kThumbnailSide / image.height);
    const std::uint32_t tw = std::max<std::uint32_t>(1, rounded_u32(image.width * factor));
    const std::uint32_t th = std::max<std::uint32_t>(1, rounded_u32(image.height * factor));
    auto source = raster::Pixmap::create(image.width, image.height);
    if (!source) return fail(std::move(source.error()));
    auto premultiplied = document::premultiplied_pixmap(image.width, image.height, image.rgba.bytes());
    if (!premultiplied) return fail(std::move(premultiplied.error()));
    const auto from = premultiplied->pixels.bytes();
    std::copy(from.begin(), from.end(), source->data_mut().begin());
    auto target = raster::Pixmap::create(tw, th);
    if (!target) return fail(std::move(target.error()));
    raster::PixmapPaint paint;
    paint.quality = raster::FilterQuality::Bilinear;
    raster::draw_pixmap(*target, 0, 0, *source, paint,
                        raster::Transform::scale(static_cast<float>(tw) / static_cast<float>(image.width),
                                                 static_cast<float>(th) / static_cast<float>(image.height)));
    auto thumb = Pixels::from_pixmap(tw, th, target->data());
    if (!thumb) return fail(std::move(thumb.error()));
    return encode_png(*thumb);
}

std::expected<OpenRasterExport, std::string> write_document(const Document& doc, bool masks_baked) {
    if (svg::has_native_samples(doc)) {
        return fail(
            "This exchange writer cannot preserve native pixel or mask samples. Export PSD, PSB, TIFF or an explicit "
            "8-bit document copy.");
    }
    if (auto ok = export_::reject_layer_clipping(doc, "OpenRaster"); !ok) return fail(std::move(ok.error()));
    if (!masks_baked && !compositor::mask_source_ids(doc).empty()) {
        auto baked = compositor::artwork_masks::bake_for_export(doc);
        if (!baked) return fail(std::move(baked.error()));
        auto written = write_document(*baked, true);
        if (!written) return written;
        if (std::find(written->notes.begin(), written->notes.end(), kMaskNote) == written->notes.end()) {
            written->notes.emplace_back(kMaskNote);
        }
        return written;
    }
    if (!std::isfinite(doc.width) || !std::isfinite(doc.height) || doc.width < 1 || doc.height < 1) {
        return fail("OpenRaster needs a finite, positive canvas size.");
    }
    const std::uint32_t w = rounded_u32(doc.width);
    const std::uint32_t h = rounded_u32(doc.height);
    if (auto ok = check_canvas_size(w, h); !ok) return fail(std::move(ok.error()));
    if (auto ok = doc.validate(); !ok) return fail(std::move(ok.error()));
    if (doc.layers.size() > kMaxLayers) return fail("OpenRaster export exceeds 10,000 layers.");

    auto zip = ZipWriter::create();
    if (!zip) return fail(std::move(zip.error()));
    OpenRasterWriter writer{std::move(*zip), doc, {}, 0, 0, 0, w, h, {}};
    auto mimetype = leased_text("image/openraster");
    if (!mimetype) return fail(std::move(mimetype.error()));
    if (auto ok = add_entry(writer, "mimetype", std::move(*mimetype)); !ok) return fail(std::move(ok.error()));

    const std::string resolution = std::to_string(std::max<std::uint32_t>(1, rounded_u32(doc.dpi)));
    std::string stack = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<image version=\"0.0.6\" w=\"" +
                        std::to_string(w) + "\" h=\"" + std::to_string(h) + "\" xres=\"" + resolution +
                        "\" yres=\"" + resolution + "\" xmlns:tsr=\"" + std::string(kExtensionNamespace) +
                        "\"><stack>";
    if (auto ok = write_stack(writer, std::nullopt, stack, 0); !ok) return fail(std::move(ok.error()));
    if (!doc.transparent) {
        Document background = Document::create("Canvas background", false, 1, false, doc.width, doc.height, doc.dpi,
                                               false);
        background.width = doc.width;
        background.height = doc.height;
        background.artboards = doc.artboards;
        background.layers.clear();
        auto png = rendered_png(background);
        if (!png) return fail(std::move(png.error()));
        if (auto ok = add_entry(writer, "data/background.png", std::move(*png)); !ok) return fail(std::move(ok.error()));
        stack += "<layer name=\"Canvas background\" src=\"data/background.png\"/>";
    }
    stack += "</stack></image>\n";
    auto stack_bytes = leased_text(stack);
    if (!stack_bytes) return fail(std::move(stack_bytes.error()));
    if (auto ok = add_entry(writer, "stack.xml", std::move(*stack_bytes)); !ok) return fail(std::move(ok.error()));

    auto merged = rendered_png(doc);
    if (!merged) return fail(std::move(merged.error()));
    auto thumbnail = thumbnail_png(merged->samples());
    if (!thumbnail) return fail(std::move(thumbnail.error()));
    if (auto ok = add_entry(writer, "mergedimage.png", std::move(*merged)); !ok) return fail(std::move(ok.error()));
    if (auto ok = add_entry(writer, "Thumbnails/thumbnail.png", std::move(*thumbnail)); !ok) {
        return fail(std::move(ok.error()));
    }

    auto bytes = writer.zip.finish();
    if (!bytes) return fail(std::move(bytes.error()));
    if (bytes->size() > kMaxPackageBytes) return fail(kPackageLimit);
    return OpenRasterExport{std::move(*bytes), std::move(writer.notes)};
}

}  // namespace

std::vector<Layer> group_subtree(const Document& document, std::size_t index) {
    std::vector<Layer> out;
    for (std::size_t i = 0; i < document.layers.size(); ++i) {
        const auto ancestors = document.ancestor_indices(i);
        if (i == index || std::find(ancestors.begin(), ancestors.end(), index) != ancestors.end()) {
            out.push_back(document.layers[i]);
        }
    }
    return out;
}

std::expected<OpenRasterExport, std::string> write_openraster(const Document& document) {
    return write_document(document, false);
}

}  // namespace tsr::openraster
