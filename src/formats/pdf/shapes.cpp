// What one shape shows: its fill and stroke, or its text, which falls back to outlines.
#include <cmath>
#include <variant>

#include "document/shape.h"
#include "formats/pdf/writer.h"

namespace tsr::pdf::export_ {
namespace {

using Failure = std::unexpected<std::string>;

bool finite_pt(const Pt& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Result check_text(const TypeRun& run) {
    bool ok = finite_pt(run.origin);
    if (run.transform) {
        const auto& t = *run.transform;
        for (float v : {t.a, t.b, t.c, t.d, t.e, t.f}) ok = ok && std::isfinite(v);
    }
    if (!ok) return Failure("PDF text geometry must be finite");
    const auto positive = [](float v) { return std::isfinite(v) && v > 0; };
    bool sizes = positive(run.px);
    if (run.frame) sizes = sizes && positive(run.frame->size.x) && positive(run.frame->size.y);
    for (const CharSpan& span : run.spans)
        if (span.px) sizes = sizes && positive(*span.px);
    if (!sizes) return Failure("PDF text transforms and range sizes must be finite and positive");
    if (!run.svg_text) {
        for (const auto& line : run.outline_cache)
            for (const Pt& p : line)
                if (!finite_pt(p)) return Failure("PDF composed glyph geometry must be finite");
    }
    return {};
}

// The glyph outlines, turned with the text about the centre of its bounds.
std::vector<std::vector<Pt>> glyph_outlines(const Shape& shape, const TypeRun& run) {
    std::vector<std::vector<Pt>> out = run.outline_cache;
    if (!(std::fabs(shape.rotation) > 1e-8f)) return out;
    const Bounds b = shape.geom.bounds();
    const float cx = (b.min.x + b.max.x) / 2, cy = (b.min.y + b.max.y) / 2;
    const float c = std::cos(shape.rotation), s = std::sin(shape.rotation);
    for (auto& line : out)
        for (Pt& p : line) {
            const float dx = p.x - cx, dy = p.y - cy;
            p = {c * dx - s * dy + cx, s * dx + c * dy + cy};
        }
    return out;
}

// The shape's fill, then its stroke, each in its own graphics state; `clip_fill` first clips the
// fill to the shape's own path (text outlines).
Result fill_and_stroke(PdfWriter& writer, const Shape& shape, const PageBox& page, PdfContent& target,
                       bool clip_fill) {
    if (!std::holds_alternative<Fill::None>(shape.style.fill.v)) {
        target.push("q");
        if (clip_fill && write_shape_path(target, shape)) {
            target.push("W");
            target.push("n");
        }
        if (auto ok = write_paint(writer, shape, PaintMode::Fill, page, target); !ok) return ok;
        target.push("Q");
    }
    if (shape.style.stroke && shape.style.stroke->width > 0) {
        target.push("q");
        if (auto ok = write_paint(writer, shape, PaintMode::Stroke, page, target); !ok) return ok;
        target.push("Q");
    }
    return {};
}

Result text_as_outlines(PdfWriter& writer, const Shape& shape, const PageBox& page, PdfContent& target) {
    const auto* text = std::get_if<geom::Text>(&shape.geom.kind);
    if (text == nullptr) return Failure("Expected text for PDF outlines");
    const TypeRun& run = *text->run;
    auto outlines = glyph_outlines(shape, run);
    std::erase_if(outlines, [](const std::vector<Pt>& line) { return line.size() < 2; });
    if (outlines.empty()) {
        if (!run.content.empty())
            writer.add_note("PDF text object " + std::to_string(shape.id) +
                            " has no glyph outlines to draw; its native text remains in .tsr.");
        return {};
    }
    // A copy of the text shape whose geometry is its outlines, so that paint fills and strokes them.
    Shape outline = shape;
    outline.geom = Geom{geom::Poly{outlines, true}};
    outline.rotation = 0;
    outline.render_cache.clear();
    return fill_and_stroke(writer, outline, page, target, true);
}

}  // namespace

std::expected<PdfContent, std::string> write_text(PdfWriter&, const Shape&, const PageBox&) {
    // Live text needs the composed glyphs of the text engine, which this build does not have.
    return std::unexpected(std::string("live text export is not available yet"));
}

Result paint_shape(PdfWriter& writer, const Shape& shape, const PageBox& page, PdfContent& target) {
    if (!std::isfinite(shape.rotation) || !std::isfinite(shape.opacity) || !std::isfinite(shape.fill_opacity))
        return Failure("PDF object opacity and rotation must be finite");
    if (shape.style.stroke) {
        const Stroke& s = *shape.style.stroke;
        bool ok = std::isfinite(s.width) && std::isfinite(s.dash_offset);
        if (s.dash) ok = ok && std::isfinite((*s.dash)[0]) && std::isfinite((*s.dash)[1]);
        if (!ok) return Failure("PDF stroke geometry must be finite");
    }
    if (const auto* text = std::get_if<geom::Text>(&shape.geom.kind)) {
        if (auto ok = check_text(*text->run); !ok) return ok;
        auto live = write_text(writer, shape, page);
        if (live) {
            target.merge(*live);
            return {};
        }
        writer.add_note("PDF text object " + std::to_string(shape.id) + " uses vector outlines because " +
                        live.error() + "; its native text remains in .tsr.");
        return text_as_outlines(writer, shape, page, target);
    }
    return fill_and_stroke(writer, shape, page, target, false);
}

}  // namespace tsr::pdf::export_
