// Graphic frames: raster layers embedded as PNG, linked graphics written back as links.
#include "encoding/base64.h"
#include "formats/idml/export_state.h"
#include "formats/png_encoder.h"
#include "resources/leased_output.h"

namespace tsr::idml {
namespace {

constexpr std::uint64_t kMaxImageBytes = 268'435'456;

std::string bounds_text(const Bounds& r) {
    return number(r.min.y) + " " + number(r.min.x) + " " + number(r.max.y) + " " + number(r.max.x);
}

std::string graphic_bounds(const Bounds& r) {
    return empty_element("GraphicBounds", Attrs{}
                                              .add("Left", number(r.min.x))
                                              .add("Top", number(r.min.y))
                                              .add("Right", number(r.max.x))
                                              .add("Bottom", number(r.max.y)));
}

std::expected<std::string, std::string> embedded_contents(const Pixels& pixels) {
    if (pixels.rgba.size() > kMaxImageBytes) return std::unexpected(std::string("IDML image exceeds pixel budget"));
    auto png = resources::LeasedOutput::with_capacity(0);
    if (!png) return std::unexpected(std::move(png.error()));
    if (auto ok = formats::encode_png_image(pixels.rgba.bytes(), pixels.width, pixels.height, *png); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    std::string out = "<Contents><![CDATA[";
    base64::encode_append(png->samples(), out);
    out += "]]></Contents>";
    return out;
}

}  // namespace

Bounds raster_frame(const LayerKind::Raster& raster) {
    const bool sized = raster.size.x > 0 && raster.size.y > 0;
    const float w = sized ? raster.size.x : static_cast<float>(raster.pixels.width);
    const float h = sized ? raster.size.y : static_cast<float>(raster.pixels.height);
    return {raster.origin, {raster.origin.x + w, raster.origin.y + h}};
}

std::expected<std::string, std::string> write_placed_graphic(IdmlExport& state, const Layer& layer,
                                                             const Bounds& rect, float tx, float ty) {
    const std::string id = std::to_string(layer.id);
    const auto link = state.document.publishing.links.find(layer.id);
    const std::string uri = link != state.document.publishing.links.end() ? link->second : "Links/image" + id + ".png";

    std::string properties;
    std::string_view stored_state = "Normal";
    if (const auto* raster = layer.kind.raster()) {
        auto contents = embedded_contents(raster->pixels);
        if (!contents) return std::unexpected(std::move(contents.error()));
        properties = std::move(*contents);
        stored_state = "Embedded";
        if (raster->rotation != 0 || raster->shear != 0) {
            state.add_note("IDML rotated or sheared raster placement exports into its rectangular frame.");
        }
    }
    properties += graphic_bounds(rect);

    const std::string bounds = bounds_text(rect);
    const std::string image = element(
        "Image", Attrs{}.add("Self", "image" + id).add("ItemTransform", "1 0 0 1 0 0").add("GeometricBounds", bounds),
        element("Properties", {}, properties) + empty_element("Link", Attrs{}
                                                                          .add("Self", "link" + id)
                                                                          .add("LinkResourceURI", escape(uri))
                                                                          .add("LinkResourceFormat", "PNG")
                                                                          .add("StoredState", stored_state)
                                                                          .add("LinkClassID", "35906")
                                                                          .add("LinkClientID", "257")));
    Attrs attrs;
    attrs.add("Self", "graphic" + id)
        .add("Name", escape(layer.name))
        .add("ItemLayer", layer_self(state.document, layer.id))
        .add("Visible", flag(layer.visible))
        .add("Locked", flag(layer.locked))
        .add("ItemTransform", "1 0 0 1 " + number(tx) + " " + number(ty))
        .add("FillColor", "Swatch/None")
        .add("StrokeColor", "Swatch/None")
        .add("StrokeWeight", "0")
        .add("GeometricBounds", bounds);
    return element("Rectangle", attrs, rect_path_geometry(rect) + image + transparency(layer.opacity * 100.0f));
}

}  // namespace tsr::idml
