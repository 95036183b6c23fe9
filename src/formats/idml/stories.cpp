// Text frames on spreads and the stories they name, and the check of their threads.
#include <algorithm>
#include <cmath>
#include <set>

#include "formats/idml/export_state.h"
#include "text/composer/composed.h"
#include "text/span_style.h"

namespace tsr::idml {
namespace {

// Byte offset of every character start, plus the end: offsets[i] starts character i.
std::vector<std::size_t> character_offsets(std::string_view text) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
    }
    out.push_back(text.size());
    return out;
}

std::string_view justification(const TextAlign& align) {
    if (std::holds_alternative<text_align::Center>(align.v)) return "CenterAlign";
    if (std::holds_alternative<text_align::End>(align.v)) return "RightAlign";
    if (const auto* j = std::get_if<text_align::Justify>(&align.v)) {
        switch (j->last) {
            case LastLineAlign::Start: return "LeftJustified";
            case LastLineAlign::Center: return "CenterJustified";
            case LastLineAlign::End: return "RightJustified";
            case LastLineAlign::Justify: return "FullyJustified";
        }
    }
    return "LeftAlign";
}

std::string_view vertical_justification(const TypeRun& text) {
    if (!text.frame) return "TopAlign";
    switch (text.frame->valign) {
        case VerticalAlign::Center: return "CenterAlign";
        case VerticalAlign::Bottom: return "BottomAlign";
        default: return "TopAlign";
    }
}

// Content, Br and Tab elements of a span's text.
std::string text_elements(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t cut = text.find_first_of("\t\n", from);
        const std::string_view piece = text.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
        if (!piece.empty()) out += element("Content", {}, escape(piece));
        if (cut == std::string_view::npos) break;
        out += empty_element(text[cut] == '\n' ? "Br" : "Tab");
        from = cut + 1;
    }
    return out;
}

float span_leading(const TypeRun& text, const CharSpan& span, float size) {
    if (span.leading) {
        const Leading& l = *span.leading;
        const float value =
            l.v.index() == 1 ? std::get<1>(l.v) : static_cast<float>(double{size} * std::get<0>(l.v) / 100.0);
        return std::max(value, 1.0f);
    }
    if (text.leading > 0.5f) return text.leading;
    // In double, so that 12 points give 14.4 rather than the float product's last-bit error.
    return static_cast<float>(double{std::max(text.px, 1.0f)} * 1.2);
}

std::string character_range(IdmlExport& state, const Shape& shape, const TypeRun& text, const CharSpan& span,
                            std::string_view content) {
    const float size = span.px ? *span.px : text.px;
    Attrs attrs;
    attrs.add("AppliedCharacterStyle",
              span.publishing_style ? escape(*span.publishing_style) : std::string(kNoCharacterStyle));
    attrs.add("FillColor", swatch_for_fill(state, span.fill ? span.fill->get() : shape.style.fill));
    attrs.add("PointSize", number(size));
    attrs.add("Tracking", number(span.tracking ? *span.tracking
                                            : static_cast<float>(double{text.tracking} / std::max(size, 1.0f) * 1000.0)));
    attrs.add("HorizontalScale", number(span.hscale ? *span.hscale : 100.0f));
    attrs.add("VerticalScale", number(span.vscale ? *span.vscale : 100.0f));
    attrs.add("BaselineShift", number(span.baseline_shift ? *span.baseline_shift : 0.0f));
    attrs.add("NoBreak", flag(span.no_break));
    const std::string& source = span.font ? *span.font : text.font;
    const auto font = state.fonts.find(source);
    std::string properties;
    if (font != state.fonts.end()) {
        attrs.add("FontStyle", escape(font->second.style));
        properties += element("AppliedFont", Attrs{}.add("type", "string"), escape(font->second.family));
    }
    properties += element("Leading", Attrs{}.add("type", "unit"), number(span_leading(text, span, size)));
    return element("CharacterStyleRange", attrs, element("Properties", {}, properties) + text_elements(content));
}

std::string paragraph_range(IdmlExport& state, const Shape& shape, const TypeRun& text,
                            const std::vector<std::size_t>& offsets, std::uint64_t start, std::uint64_t end) {
    const ParagraphStyle paragraph = text::paragraph_style_at(text, start);
    Attrs attrs;
    attrs.add("AppliedParagraphStyle",
              paragraph.publishing_style ? escape(*paragraph.publishing_style) : std::string(kNoParagraphStyle));
    attrs.add("Justification", justification(paragraph.align));
    attrs.add("Hyphenation", flag(paragraph.hyphenate));
    std::string ranges;
    for (const CharSpan& span : text::spans_in_range(text, start, end)) {
        const std::size_t from = offsets[span.start];
        const std::size_t to = offsets[span.end];
        ranges += character_range(state, shape, text, span, std::string_view(text.content).substr(from, to - from));
    }
    return element("ParagraphStyleRange", attrs, ranges);
}

// The frame box of point text: its laid-out outline without the object's own matrix, which
// the item transform carries instead.
Bounds point_text_bounds(const TypeRun& text) {
    TypeRun copy = text.clone();
    if (copy.transform) {
        const AffineTransform m = *copy.transform;
        copy.transform.reset();
        copy.svg_layout.reset();
        copy.placed_glyphs.reset();
        const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
        if (det == 0 || !std::isfinite(det)) {
            copy.outline_cache.clear();
        } else {
            // The cached outlines carry the matrix; take it back out.
            for (auto& line : copy.outline_cache) {
                for (Pt& p : line) {
                    const double x = p.x - static_cast<double>(m.e), y = p.y - static_cast<double>(m.f);
                    p = {static_cast<float>((m.d * x - m.c * y) / det), static_cast<float>((-m.b * x + m.a * y) / det)};
                }
            }
        }
    }
    return Geom{geom::Text{Box<TypeRun>(std::move(copy))}}.bounds();
}

}  // namespace

std::expected<void, std::string> check_threads(const IdmlExport& state) {
    const auto& objects = state.text_objects;
    const auto linked = [&](std::uint64_t other_id, const TextThread& thread,
                            bool other_is_prev, std::uint64_t self) -> std::expected<void, std::string> {
        const auto other = objects.find(other_id);
        if (other == objects.end()) return std::unexpected(std::string("IDML export thread points to a missing frame"));
        if (!other->second->thread) return std::unexpected(std::string("IDML export thread is incomplete"));
        const TextThread& t = *other->second->thread;
        const auto back = other_is_prev ? t.next : t.prev;
        if (t.story != thread.story || back != self) {
            return std::unexpected(std::string("IDML export thread links are inconsistent"));
        }
        return {};
    };
    for (const auto& [id, text] : objects) {
        if (!text->thread) continue;
        const TextThread& thread = *text->thread;
        if (thread.prev) {
            if (auto ok = linked(*thread.prev, thread, true, id); !ok) return ok;
        }
        if (thread.next) {
            if (auto ok = linked(*thread.next, thread, false, id); !ok) return ok;
        }
    }
    for (const auto& [id, text] : objects) {
        if (!text->thread) continue;
        std::set<std::uint64_t> visited{id};
        const TypeRun* current = text;
        while (current->thread && current->thread->next) {
            const std::uint64_t next = *current->thread->next;
            const auto found = objects.find(next);
            if (found == objects.end()) break;
            if (!visited.insert(next).second) return std::unexpected(std::string("IDML export thread is cyclic"));
            current = found->second;
        }
    }
    return {};
}

std::string rect_path_geometry(const Bounds& r) {
    const Pt corners[4] = {{r.min.x, r.min.y}, {r.max.x, r.min.y}, {r.max.x, r.max.y}, {r.min.x, r.max.y}};
    std::string points;
    for (const Pt c : corners) {
        const std::string xy = number(c.x) + " " + number(c.y);
        points += empty_element("PathPointType",
                                Attrs{}.add("Anchor", xy).add("LeftDirection", xy).add("RightDirection", xy));
    }
    return element("Properties", {},
                   element("PathGeometry", {},
                           element("GeometryPathType", Attrs{}.add("PathOpen", "false"),
                                   element("PathPointArray", {}, points))));
}

std::string write_story(IdmlExport& state, const Shape& shape, const TypeRun& text, std::uint64_t story_id) {
    std::string body = empty_element("StoryPreference", Attrs{}
                                                            .add("OpticalMarginAlignment", "false")
                                                            .add("FrameType", "TextFrameType")
                                                            .add("StoryOrientation", "Horizontal")
                                                            .add("StoryDirection", "LeftToRightDirection"));
    if (text.content.empty()) {
        body += element("ParagraphStyleRange", Attrs{}.add("AppliedParagraphStyle", kNoParagraphStyle),
                        element("CharacterStyleRange", Attrs{}.add("AppliedCharacterStyle", kNoCharacterStyle),
                                empty_element("Content")));
    } else {
        const std::vector<std::size_t> offsets = character_offsets(text.content);
        const std::uint64_t count = offsets.size() - 1;
        std::uint64_t start = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (text.content[offsets[i]] != '\n' && i + 1 < count) continue;
            body += paragraph_range(state, shape, text, offsets, start, i + 1);
            start = i + 1;
        }
    }
    return element("Story", Attrs{}.add("Self", "story" + std::to_string(story_id)).add("TrackChanges", "false"),
                   body);
}

std::string write_text_frame(IdmlExport& state, const Shape& shape, const TypeRun& text, Attrs attrs,
                             std::string_view transparency_element, float, float) {
    const std::uint64_t story_id = text.thread ? text.thread->story : shape.id;
    if (!text.thread || !text.thread->prev) state.stories[story_id] = write_story(state, shape, text, story_id);

    Bounds rect;
    if (text.frame) {
        const float left = text.origin.x;
        const float top = text.origin.y - 0.85f * text.px;
        rect = {{left, top}, {left + text.frame->size.x, top + text.frame->size.y}};
    } else {
        rect = point_text_bounds(text);
    }
    if (text.on_path) state.add_note("IDML text on a path exports as editable rectangular text.");

    const auto frame_ref = [](const std::optional<std::uint64_t>& id) {
        return id ? "item" + std::to_string(*id) : std::string("n");
    };
    attrs.add("ParentStory", "story" + std::to_string(story_id))
        .add("PreviousTextFrame", frame_ref(text.thread ? text.thread->prev : std::nullopt))
        .add("NextTextFrame", frame_ref(text.thread ? text.thread->next : std::nullopt))
        .add("GeometricBounds", number(rect.min.y) + " " + number(rect.min.x) + " " + number(rect.max.y) + " " +
                                    number(rect.max.x));

    const std::array<float, 4> inset = text.frame ? text.frame->inset : std::array<float, 4>{};
    std::string items;
    for (const float v : inset) items += element("ListItem", Attrs{}.add("type", "unit"), number(v));
    const std::string preference = element(
        "TextFramePreference",
        Attrs{}.add("TextColumnCount", "1").add("VerticalJustification", vertical_justification(text)),
        element("Properties", {}, element("InsetSpacing", Attrs{}.add("type", "list"), items)));
    return element("TextFrame", attrs, rect_path_geometry(rect) + preference + std::string(transparency_element));
}

}  // namespace tsr::idml
