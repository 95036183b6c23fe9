// The export entry: optional-content groups for the layers, one page per artboard (the whole
// canvas without artboards), and the file.
#include <cmath>

#include "compositor/spot_inks.h"
#include "document/document.h"
#include "document/text_relayout.h"
#include "formats/cli/layer_clipping.h"
#include "formats/pdf/pdf.h"
#include "formats/pdf/writer.h"

namespace tsr::pdf {

using export_::PageBox;
using export_::PdfContent;
using export_::PdfWriter;
using export_::name;
using export_::real;

namespace {

bool has_text(const Document& document) {
    for (const Layer& layer : document.layers)
        if (const auto* vector = layer.kind.vector())
            for (const Shape& shape : vector->shapes)
                if (std::holds_alternative<geom::Text>(shape.geom.kind)) return true;
    return false;
}

std::vector<PageBox> page_boxes(const Document& document) {
    std::vector<PageBox> pages;
    if (!document.artboardless) {
        for (const Artboard& a : document.artboards) {
            const float l = std::min(a.origin.x, a.origin.x + a.size.x), r = std::max(a.origin.x, a.origin.x + a.size.x);
            const float t = std::min(a.origin.y, a.origin.y + a.size.y), b = std::max(a.origin.y, a.origin.y + a.size.y);
            if (std::isfinite(l) && std::isfinite(r) && std::isfinite(t) && std::isfinite(b) && r - l >= 1 && b - t >= 1)
                pages.push_back({l, t, r, b});
        }
    }
    if (pages.empty()) {
        const float w = std::isfinite(document.width) ? std::max(document.width, 1.0f) : 1.0f;
        const float h = std::isfinite(document.height) ? std::max(document.height, 1.0f) : 1.0f;
        pages.push_back({0, 0, w, h});
    }
    return pages;
}

std::expected<PdfExport, std::string> write_document(const Document& document) {
    PdfWriter writer;
    QPDF& pdf = writer.pdf();
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle pages_node = root.getKey("/Pages");

    // One optional-content group per layer; hidden layers start off.
    QPDFObjectHandle ocgs = QPDFObjectHandle::newArray();
    QPDFObjectHandle off = QPDFObjectHandle::newArray();
    for (const Layer& layer : document.layers) {
        QPDFObjectHandle group = QPDFObjectHandle::newDictionary();
        group.replaceKey("/Type", name("OCG"));
        group.replaceKey("/Name", QPDFObjectHandle::newUnicodeString(layer.name));
        QPDFObjectHandle ref = writer.object(writer.add(group));
        writer.properties.replaceKey("/L" + std::to_string(layer.id), ref);
        ocgs.appendItem(ref);
        if (!layer.visible) off.appendItem(ref);
    }
    if (!document.layers.empty()) {
        QPDFObjectHandle config = QPDFObjectHandle::newDictionary();
        config.replaceKey("/Order", ocgs.shallowCopy());
        config.replaceKey("/OFF", off);
        QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
        properties.replaceKey("/OCGs", ocgs);
        properties.replaceKey("/D", config);
        root.replaceKey("/OCProperties", properties);
    }

    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (const PageBox& page : page_boxes(document)) {
        PdfContent content;
        // Page space is y-down from the page box's corner; PDF's is y-up from the bottom left.
        content.push_reals("cm", {1, 0, 0, -1, -page.left, page.bottom});
        if (auto ok = export_::write_layer_list(writer, document, std::nullopt, page, content, 0, false); !ok)
            return std::unexpected(std::move(ok.error()));
        const int stream = writer.add_stream(QPDFObjectHandle::newDictionary(), content.encode());
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Type", name("Page"));
        dict.replaceKey("/Parent", pages_node);
        QPDFObjectHandle media = QPDFObjectHandle::newArray();
        media.appendItem(QPDFObjectHandle::newInteger(0));
        media.appendItem(QPDFObjectHandle::newInteger(0));
        media.appendItem(real(page.right - page.left));
        media.appendItem(real(page.bottom - page.top));
        dict.replaceKey("/MediaBox", media);
        dict.replaceKey("/Resources", export_::content_resources(writer, content));
        dict.replaceKey("/Contents", writer.object(stream));
        kids.appendItem(writer.object(writer.add(dict)));
    }
    pages_node.replaceKey("/Kids", kids);
    pages_node.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));

    auto bytes = writer.save();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return PdfExport{std::move(*bytes), std::move(writer.notes)};
}

}  // namespace

std::expected<PdfExport, std::string> export_pdf(const Document& document) {
    if (auto ok = tsr::export_::reject_layer_clipping(document, "PDF"); !ok) return std::unexpected(std::move(ok.error()));
    // Spot inks have no channel of their own here: they are drawn as a layer on top.
    auto flattened = channels::flatten_spot_inks(document);
    if (!flattened) return std::unexpected(std::move(flattened.error()));
    const Document& input = *flattened ? **flattened : document;
    // Text is drawn from its glyph outlines, which a document read from a file does not keep:
    // lay the text of a copy out again first.
    std::optional<Document> laid_out;
    if (has_text(input)) {
        laid_out = input.clone();
        text_geometry::relayout_document_text(*laid_out);
    }
    try {
        return write_document(laid_out ? *laid_out : input);
    } catch (const std::exception& e) {
        // The object library reports malformed objects by throwing.
        return std::unexpected("PDF export failed: " + std::string(e.what()));
    }
}

}  // namespace tsr::pdf
