#include "formats/ora/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "document/object_id.h"
#include "formats/decode_image.h"
#include "formats/ora/archive.h"
#include "formats/ora/checks.h"
#include "json/text_reader.h"
#include "xml/xml.h"

namespace tsr::openraster {
namespace {

constexpr std::uint64_t kMaxEntries = 10'000;
constexpr std::uint64_t kMaxMimetypeBytes = 64;
constexpr std::uint64_t kMaxStackBytes = 4'194'304;
constexpr std::uint64_t kMaxLayerFileBytes = 268'435'456;
constexpr std::uint64_t kMaxPixelBytes = 536'870'912;
constexpr std::uint64_t kMaxElements = 10'000;
constexpr std::uint32_t kMaxDepth = 64;
// A stack.xml of 4 MiB holds far fewer nodes of any use; this bounds the tree's memory.
constexpr std::size_t kMaxStackNodes = 1'000'000;
constexpr std::string_view kMimetype = "image/openraster";
constexpr std::uint8_t kPngSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};

constexpr const char* kCanvasLimit = "OpenRaster canvas exceeds 32,768 pixels per side or 64 megapixels.";
constexpr const char* kPixelLimit = "OpenRaster layer pixels exceed 512 MiB.";

using Failure = std::unexpected<std::string>;
Failure fail(std::string text) { return Failure(std::move(text)); }

struct BlendName {
    std::string_view name;
    BlendMode mode;
};
constexpr BlendName kBlendNames[] = {
    {"src-over", BlendMode::Normal},        {"normal", BlendMode::Normal},
    {"multiply", BlendMode::Multiply},      {"screen", BlendMode::Screen},
    {"overlay", BlendMode::Overlay},        {"darken", BlendMode::Darken},
    {"lighten", BlendMode::Lighten},        {"color-dodge", BlendMode::ColorDodge},
    {"color-burn", BlendMode::ColorBurn},   {"hard-light", BlendMode::HardLight},
    {"soft-light", BlendMode::SoftLight},   {"difference", BlendMode::Difference},
    {"exclusion", BlendMode::Exclusion},    {"hue", BlendMode::Hue},
    {"saturation", BlendMode::Saturation},  {"color", BlendMode::Color},
    {"luminosity", BlendMode::Luminosity},
};

std::optional<BlendMode> blend_for(std::string_view op) {
    if (!op.starts_with("svg:")) return std::nullopt;
    op.remove_prefix(4);
    for (const BlendName& b : kBlendNames) {
        if (b.name == op) return b.mode;
    }
    return std::nullopt;
}

// A decimal number as a 32-bit float; "NaN" and "inf" read as numbers, so that they meet the
// range test. A leading "+" is allowed.
std::optional<float> parse_number(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<float>::infinity();
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::uint32_t big_endian_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           std::uint32_t{bytes[at + 3]};
}

std::vector<xml::Node> child_elements(const xml::Node& node) {
    std::vector<xml::Node> out;
    for (const xml::Node child : node.children()) {
        if (child.is_element()) out.push_back(child);
    }
    return out;
}

}  // namespace

// The state of one import.
struct OpenRasterReader {
    Document document;
    std::vector<std::string> notes;
    const ZipReader& archive;
    std::uint64_t element_count = 0;
    std::uint64_t pixel_bytes = 0;

    void add_note(std::string_view text) {
        if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.emplace_back(text);
    }
};

namespace {

std::expected<void, std::string> read_stack(OpenRasterReader& reader, const xml::Node& stack,
                                            std::optional<std::uint64_t> parent, std::uint32_t depth);

std::expected<Layer, std::string> read_pixel_layer(OpenRasterReader& reader, const xml::Node& element) {
    if (!child_elements(element).empty()) {
        return fail("OpenRaster layers with filters or other nested extensions are not supported.");
    }
    const auto src = attribute_by_local_name(element, "src");
    if (!src) return fail("OpenRaster layer has no image source");
    if (auto ok = check_archive_path(*src); !ok) return fail(std::move(ok.error()));
    auto file = read_entry(reader.archive, *src, kMaxLayerFileBytes);
    if (!file) return fail(std::move(file.error()));
    const std::span<const std::uint8_t> png = file->bytes;
    if (png.size() <= 24 || !std::equal(std::begin(kPngSignature), std::end(kPngSignature), png.begin())) {
        return fail("OpenRaster layer '" + std::string(*src) +
                    "' is not a PNG. Vector and other extended layer sources are not supported.");
    }
    const std::uint32_t width = big_endian_u32(png, 16);
    const std::uint32_t height = big_endian_u32(png, 20);
    if (!check_canvas_size(width, height)) return fail(kCanvasLimit);
    // Both below 2^29 after the size check: no overflow.
    if (std::uint64_t{width} * height * 4 + reader.pixel_bytes > kMaxPixelBytes) return fail(kPixelLimit);
    if (png[24] == 16) reader.add_note("OpenRaster 16-bit pixel channels are converted to 8-bit RGBA in Tessarine.");

    auto decoded = formats::decode_image(png);
    if (!decoded) return fail(std::move(decoded.error()));
    Pixels pixels = std::move(decoded->pixels);
    // The 8-bit samples are the layer; deeper source samples are not kept.
    pixels.native.reset();
    const std::uint64_t length = pixels.rgba.size();
    if (length > std::numeric_limits<std::uint64_t>::max() - reader.pixel_bytes) {
        return fail("OpenRaster pixels exceed memory limit");
    }
    reader.pixel_bytes += length;
    if (reader.pixel_bytes > kMaxPixelBytes) return fail(kPixelLimit);

    const std::string name(attribute_by_local_name(element, "name").value_or("Layer"));
    const auto x = read_offset_attribute(element, "x");
    if (!x) return fail(std::move(x.error()));
    const auto y = read_offset_attribute(element, "y");
    if (!y) return fail(std::move(y.error()));
    const float w = static_cast<float>(pixels.width);
    const float h = static_cast<float>(pixels.height);
    Layer layer = Layer::with_name(name);
    layer.kind.v = LayerKind::Raster{std::move(pixels), Pt{static_cast<float>(*x), static_cast<float>(*y)}, Pt{w, h},
                                     0, 0};
    return layer;
}

std::expected<Layer, std::string> read_group(OpenRasterReader& reader, const xml::Node& element,
                                             std::uint32_t depth) {
    Layer group = Layer::with_name(std::string(attribute_by_local_name(element, "name").value_or("Group")));
    group.is_group = true;
    const std::string_view isolation = attribute_by_local_name(element, "isolation").value_or("isolate");
    if (isolation == "auto") {
        group.pass_through = true;
    } else if (isolation != "isolate") {
        return fail("Unsupported OpenRaster group isolation: " + std::string(isolation));
    }
    if (auto ok = read_stack(reader, element, group.id, depth + 1); !ok) return fail(std::move(ok.error()));
    return group;
}

std::expected<void, std::string> read_common_attributes(const xml::Node& element, Layer& layer,
                                                        std::optional<std::uint64_t> parent) {
    layer.parent = parent;
    if (const auto text = attribute_by_local_name(element, "opacity")) {
        const auto value = parse_number(*text);
        if (!value) return fail("Invalid OpenRaster opacity");
        if (!std::isfinite(*value) || *value < 0 || *value > 1) {
            return fail("OpenRaster opacity must be between 0 and 1.");
        }
        layer.opacity = *value;
    }
    const std::string_view visibility = attribute_by_local_name(element, "visibility").value_or("visible");
    if (visibility == "hidden") {
        layer.visible = false;
    } else if (visibility == "visible") {
        layer.visible = true;
    } else {
        return fail("Invalid OpenRaster visibility: " + std::string(visibility));
    }
    layer.locked = element.attribute(kExtensionNamespace, "locked") == std::optional<std::string_view>("true");
    if (layer.is_group && layer.pass_through) {
        layer.blend = BlendMode::Normal;
        return {};
    }
    const std::string_view op = attribute_by_local_name(element, "composite-op").value_or("svg:src-over");
    const auto blend = blend_for(op);
    if (!blend) {
        return fail("OpenRaster composite operation '" + std::string(op) +
                    "' is not supported. Its appearance cannot be preserved as editable layers.");
    }
    layer.blend = *blend;
    return {};
}

// Pass-through groups hand their opacity to what they hold, through nested pass-through groups.
void multiply_child_opacity(std::vector<Layer>& layers, std::uint64_t group, float factor, std::uint32_t depth) {
    if (depth > kMaxDepth) return;
    for (Layer& layer : layers) {
        if (layer.parent != group) continue;
        if (layer.is_group && layer.pass_through) {
            multiply_child_opacity(layers, layer.id, factor, depth + 1);
        } else {
            layer.opacity *= factor;
        }
    }
}

std::expected<void, std::string> read_stack(OpenRasterReader& reader, const xml::Node& stack,
                                            std::optional<std::uint64_t> parent, std::uint32_t depth) {
    if (depth > kMaxDepth) return fail("OpenRaster group nesting exceeds 64 levels.");
    const std::vector<xml::Node> children = child_elements(stack);
    // The file lists the topmost first; the layer list runs from the bottom up.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const xml::Node& element = *it;
        if (++reader.element_count > kMaxElements) return fail("OpenRaster document exceeds 10,000 layers.");
        const std::string_view kind = element.local_name();
        std::expected<Layer, std::string> layer = fail("");
        if (kind == "stack") {
            layer = read_group(reader, element, depth);
        } else if (kind == "layer") {
            layer = read_pixel_layer(reader, element);
        } else {
            return fail("OpenRaster element '" + std::string(kind) + "' cannot be imported without losing its content.");
        }
        if (!layer) return fail(std::move(layer.error()));
        if (auto ok = read_common_attributes(element, *layer, parent); !ok) return ok;
        if (layer->is_group && layer->pass_through && layer->opacity < 1) {
            multiply_child_opacity(reader.document.layers, layer->id, layer->opacity, 0);
            layer->opacity = 1;
            reader.add_note("OpenRaster pass-through group opacity was applied to its child layers to preserve compositing.");
        }
        reader.document.layers.push_back(std::move(*layer));
    }
    return {};
}

std::expected<void, std::string> check_directory(const ZipReader& archive) {
    const std::uint64_t count = archive.entry_count();
    if (count < 1 || count > kMaxEntries) return fail("OpenRaster archive must contain 1–10,000 entries.");
    std::unordered_set<std::string> seen;
    std::uint64_t declared = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto entry = archive.entry(i);
        if (!entry) return fail("Invalid OpenRaster archive: " + entry.error());
        if (auto ok = check_archive_path(entry->name); !ok) return ok;
        if (!seen.insert(entry->name).second) return fail("OpenRaster archive contains duplicate entry names.");
        if (entry->size > std::numeric_limits<std::uint64_t>::max() - declared) {
            return fail("OpenRaster archive is too large");
        }
        declared += entry->size;
        if (declared > kMaxPackageBytes) return fail("OpenRaster expanded data exceeds 512 MiB.");
        constexpr std::int32_t kStored = 0, kDeflated = 8;
        if (entry->compression != kStored && entry->compression != kDeflated) {
            return fail("OpenRaster entries must use stored or deflated ZIP compression.");
        }
        if (i == 0 && (entry->name != "mimetype" || entry->compression != kStored)) {
            return fail("OpenRaster must start with an uncompressed mimetype entry.");
        }
    }
    return {};
}

}  // namespace

std::expected<OpenRasterImport, std::string> read_openraster(std::span<const std::uint8_t> bytes,
                                                             std::string_view name) {
    if (bytes.size() > kMaxPackageBytes) return fail("OpenRaster archive exceeds 512 MiB.");
    auto archive = ZipReader::open(bytes);
    if (!archive) return fail("Invalid OpenRaster archive: " + archive.error());
    if (auto ok = check_directory(*archive); !ok) return fail(std::move(ok.error()));

    auto mimetype = read_entry(*archive, "mimetype", kMaxMimetypeBytes);
    if (!mimetype) return fail(std::move(mimetype.error()));
    if (!std::equal(mimetype->bytes.begin(), mimetype->bytes.end(), kMimetype.begin(), kMimetype.end())) {
        return fail("Archive is not an OpenRaster document.");
    }

    auto stack_file = read_entry(*archive, "stack.xml", kMaxStackBytes);
    if (!stack_file) return fail(std::move(stack_file.error()));
    const std::string_view text(reinterpret_cast<const char*>(stack_file->bytes.data()), stack_file->bytes.size());
    if (!json::valid_utf8(text)) return fail("OpenRaster stack.xml is not UTF-8");
    xml::Options options;
    options.nodes_limit = kMaxStackNodes;
    options.allow_dtd = false;
    auto tree = xml::Document::parse(text, options);
    if (!tree) return fail(stack_parse_error(tree.error()));
    const xml::Node image = tree->root_element();
    if (!image || image.local_name() != "image") return fail("OpenRaster stack.xml has no image root.");

    const auto width = read_positive_attribute(image, "w", false);
    if (!width) return fail(std::move(width.error()));
    const auto height = read_positive_attribute(image, "h", false);
    if (!height) return fail(std::move(height.error()));
    if (auto ok = check_canvas_size(*width, *height); !ok) return fail(std::move(ok.error()));
    const auto xres = read_positive_attribute(image, "xres", true);
    if (!xres) return fail(std::move(xres.error()));
    const auto yres = read_positive_attribute(image, "yres", true);
    if (!yres) return fail(std::move(yres.error()));

    const float w = static_cast<float>(*width);
    const float h = static_cast<float>(*height);
    OpenRasterReader reader{Document::create(std::string(name), false, 1, false, w, h, static_cast<float>(*xres), false),
                            {}, *archive};
    reader.document.width = w;
    reader.document.height = h;
    reader.document.artboards = {Artboard{document::next_object_id(), "Artboard 1", Pt{0, 0}, Pt{w, h}, 0}};
    reader.document.layers.clear();
    if (*xres != *yres) {
        reader.add_note(
            "OpenRaster uses different horizontal and vertical resolutions; Tessarine uses the horizontal resolution "
            "for both.");
    }

    const std::vector<xml::Node> roots = child_elements(image);
    if (roots.size() != 1 || roots.front().local_name() != "stack") {
        return fail("OpenRaster must contain one root layer stack.");
    }
    if (auto ok = read_stack(reader, roots.front(), std::nullopt, 0); !ok) return fail(std::move(ok.error()));
    if (reader.document.layers.empty()) reader.document.layers.push_back(Layer::with_name("Layer 1"));
    if (auto ok = reader.document.validate(); !ok) return fail(std::move(ok.error()));
    return OpenRasterImport{std::move(reader.document), std::move(reader.notes)};
}

}  // namespace tsr::openraster
