// Masks as soft masks: each wraps the masked form once, the raster mask innermost, then the
// artwork masks in list order.
#include <algorithm>

#include "document/document.h"
#include "formats/pdf/writer.h"

namespace tsr::pdf::export_ {
namespace {

Bounds united(const PageBox& page, const Document& document) {
    Bounds box{{page.left, page.top}, {page.right, page.bottom}};
    for (const Layer& layer : document.layers) {
        if (!layer.visible) continue;
        if (auto b = layer_bounds(layer)) {
            box.min.x = std::min(box.min.x, b->min.x), box.min.y = std::min(box.min.y, b->min.y);
            box.max.x = std::max(box.max.x, b->max.x), box.max.y = std::max(box.max.y, b->max.y);
        }
    }
    return box;
}

}  // namespace

int soft_mask_form(PdfWriter& writer, int masked, int mask, bool luminosity, const PageBox& page) {
    bool isolated = true;
    QPDFObjectHandle form = writer.object(masked);
    if (form.isStream()) {
        QPDFObjectHandle group = form.getDict().getKey("/Group");
        if (group.isDictionary()) {
            QPDFObjectHandle i = group.getKey("/I");
            if (i.isBool() && !i.getBoolValue()) isolated = false;
        }
    }
    QPDFObjectHandle smask = QPDFObjectHandle::newDictionary();
    smask.replaceKey("/S", name(luminosity ? "Luminosity" : "Alpha"));
    smask.replaceKey("/G", writer.object(mask));
    QPDFObjectHandle bc = QPDFObjectHandle::newArray();
    for (int k = 0; k < 3; ++k) bc.appendItem(QPDFObjectHandle::newInteger(0));
    smask.replaceKey("/BC", bc);
    QPDFObjectHandle gs = QPDFObjectHandle::newDictionary();
    gs.replaceKey("/Type", name("ExtGState"));
    gs.replaceKey("/SMask", smask);
    const int state = writer.add(gs);

    PdfContent wrapper;
    wrapper.resource_op("gs", "ExtGState", state);
    wrapper.resource_op("Do", "XObject", masked);
    const int out = form_xobject(writer, wrapper, page, true);
    // A pass-through group stays no group of its own.
    if (!isolated) writer.object(out).getDict().removeKey("/Group");
    return out;
}

std::expected<int, std::string> apply_masks(PdfWriter& writer, const Document& document, int form,
                                            std::span<const ArtworkMask> masks,
                                            const std::optional<RasterMask>& raster_mask, const PageBox& page,
                                            std::uint32_t depth) {
    if (depth > kMaxDepth) return std::unexpected(std::string("PDF mask nesting exceeds 64"));
    if (raster_mask) {
        auto image = write_gray_image(writer, raster_mask->rgba, raster_mask->width, raster_mask->height);
        if (!image) return std::unexpected(std::move(image.error()));
        PdfContent content;
        const auto m = image_placement(raster_mask->placement, raster_mask->width, raster_mask->height);
        content.push_reals("cm", {m[0], m[1], m[2], m[3], m[4], m[5]});
        content.resource_op("Do", "XObject", *image);
        const int mask = form_xobject(writer, content, page, true);
        form = soft_mask_form(writer, form, mask, true, page);
    }
    if (masks.empty()) return form;
    const Bounds box = united(page, document);
    const PageBox drawing{box.min.x, box.min.y, box.max.x, box.max.y};
    for (const ArtworkMask& mask : masks) {
        PdfContent content;
        const auto& t = mask.transform;
        content.push_reals("cm", {t[0], t[1], t[2], t[3], t[4], t[5]});
        if (mask.region) {
            const auto& r = mask.region_transform;
            const Bounds& b = *mask.region;
            const Pt corners[4] = {{b.min.x, b.min.y}, {b.max.x, b.min.y}, {b.max.x, b.max.y}, {b.min.x, b.max.y}};
            for (int k = 0; k < 4; ++k) {
                const Pt p = corners[k];
                content.push_reals(k == 0 ? "m" : "l", {r[0] * p.x + r[2] * p.y + r[4], r[1] * p.x + r[3] * p.y + r[5]});
            }
            content.push("h");
            content.push("W");
            content.push("n");
        }
        // A source that no longer exists leaves an empty mask.
        if (mask.source.shape) {
            for (const Layer& layer : document.layers) {
                const auto* v = layer.kind.vector();
                if (v == nullptr || layer.is_group) continue;
                const Shape* shape = layer.find_shape(*mask.source.shape);
                if (shape == nullptr) continue;
                if (shape->visible && !shape->guide) {
                    const ShapeIndex index = shape_index(v->shapes);
                    if (auto ok = write_shape(writer, document, layer, index, *shape, drawing, content, depth + 1, true,
                                              shape->id);
                        !ok) {
                        return std::unexpected(std::move(ok.error()));
                    }
                }
                break;
            }
        } else {
            const auto it = std::find_if(document.layers.begin(), document.layers.end(),
                                         [&](const Layer& l) { return l.id == mask.source.layer; });
            if (it != document.layers.end()) {
                if (auto ok = write_layer(writer, document, *it, drawing, content, depth + 1, true); !ok)
                    return std::unexpected(std::move(ok.error()));
            }
        }
        const int mask_form = form_xobject(writer, content, page, true);
        form = soft_mask_form(writer, form, mask_form, mask.mode == ArtworkMaskMode::Luminance, page);
    }
    return form;
}

}  // namespace tsr::pdf::export_
