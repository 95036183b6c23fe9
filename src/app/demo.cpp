#include "app/demo.h"

#include "deep_color/image/document_image.h"
#include "document/edit.h"
#include "fs/atomic_write.h"

namespace tsr::app {

namespace {

constexpr Rgba rgb(std::uint32_t hex) {
    return Rgba{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                static_cast<std::uint8_t>(hex), 255};
}

Shape filled(Geom geom, Fill::Variant fill) {
    Style style;
    style.fill.v = std::move(fill);
    return Shape::create(std::move(geom), std::move(style));
}

Shape text(std::string content, Pt origin, float size, Rgba color, const std::string& font) {
    TypeRun run;
    run.font = font;
    run.origin = origin;
    run.content = std::move(content);
    run.px = size;
    return filled(Geom{geom::Text{std::move(run)}}, color);
}

}  // namespace

std::vector<Shape> demo_shapes(const std::string& text_font) {
    return {
        filled(Geom{geom::Rect{{0, 0}, {1440, 900}, 0}}, rgb(0x073B4C)),
        // A star in the box at (360, 420), 160 across.
        filled(Geom{geom::Star{{440, 500}, {80, 80}, 0.42f, 5}},
               Fill::Linear{{0, 0}, {1, 1}, rgb(0xF47C2E), rgb(0xE5484D)}),
        filled(Geom{geom::Ellipse{{389, 449}, {29, 29}}}, rgb(0xF4EDE4)),
        text("tessarine", {560, 460}, 96, rgb(0xF4EDE4), text_font),
        text("design  \u00b7  paint  \u00b7  photograph", {564, 520}, 28, rgb(0x2EC4B6), text_font),
    };
}

Document build_demo_document(const std::string& text_font) {
    Document doc = Document::create("tessarine", false, 1, false, 1440, 900, 72, false);
    // One edit per shape, as the editor adds them.
    for (Shape& shape : demo_shapes(text_font)) doc.apply_edit(DocumentEdit{edit::AddShape{kDemoArtLayer, std::move(shape)}});
    // The backdrop layer of a new opaque document is a vector layer, so there is no pixel
    // layer to paint the demo stroke into.
    return doc;
}

std::expected<void, std::string> export_demo_image(const Document& doc, const std::filesystem::path& path) {
    auto encoded = deep_color::render_document_image(doc, 1);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    return fs::write_file_atomically(path, *encoded);
}

}  // namespace tsr::app
