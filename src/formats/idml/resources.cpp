// The four resource parts (preferences, styles, swatches, fonts) and the font table.
#include <algorithm>
#include <cmath>
#include <set>

#include "document/defaults.h"
#include "formats/idml/export_state.h"
#include "typography/font_registry.h"
#include "typography/ft_face.h"

namespace tsr::idml {
namespace {

void add_font(IdmlExport& state, const std::string& source) {
    if (state.fonts.contains(source)) return;
    const auto path = text::resolve_font_source_path(source);
    if (!path) return;
    const text::FontBytes bytes = text::cached_font_file(*path);
    if (!bytes) return;
    if (auto names = font_names(*bytes)) state.fonts.emplace(source, std::move(*names));
}

std::string styles_of_kind(const Publishing& publishing, std::string_view kind, std::string_view default_id) {
    std::string out;
    for (const PublishingStyle& style : publishing.styles) {
        if (style.kind == kind && style.id != default_id) out += write_retained_style(style);
    }
    return out;
}

}  // namespace

std::optional<FontName> font_names(std::span<const std::uint8_t> bytes) {
    typography::FtFace face = typography::open_face(typography::thread_freetype(), bytes);
    if (!face) return std::nullopt;
    std::optional<std::string> family, style;
    for (const typography::NameRecord& record : typography::name_records(face.get())) {
        if (!record.text) continue;
        if (record.name_id == 1 && !family) family = record.text;
        if (record.name_id == 2 && !style) style = record.text;
    }
    if (!family) return std::nullopt;
    return FontName{std::move(*family), style.value_or("Regular")};
}

void build_font_table(IdmlExport& state) {
    for (const auto& [id, text] : state.text_objects) {
        add_font(state, text->font);
        for (const CharSpan& span : text->spans) {
            if (span.font) add_font(state, *span.font);
        }
    }
}

std::string write_preferences(const IdmlExport& state) {
    const Document& doc = state.document;
    const Publishing& publishing = doc.publishing;
    const auto& kept = publishing.bleed;
    const float m = std::max({0.0f, kept[0], kept[1], kept[2], kept[3]});
    std::array<float, 4> bleed{doc.bleed, doc.bleed, doc.bleed, doc.bleed};
    if (!defaults::is_default_record(publishing) && doc.bleed == m) bleed = kept;
    const bool uniform = !std::isnan(bleed[0]) && bleed[0] == bleed[1] && bleed[1] == bleed[2] && bleed[2] == bleed[3];
    const Page& first = state.pages.front();
    return empty_element("DocumentPreference", Attrs{}
                                                   .add("PageWidth", number(first.width))
                                                   .add("PageHeight", number(first.height))
                                                   .add("FacingPages", flag(publishing.facing_pages))
                                                   .add("DocumentBleedTopOffset", number(bleed[0]))
                                                   .add("DocumentBleedInsideOrLeftOffset", number(bleed[1]))
                                                   .add("DocumentBleedBottomOffset", number(bleed[2]))
                                                   .add("DocumentBleedOutsideOrRightOffset", number(bleed[3]))
                                                   .add("DocumentBleedUniformSize", flag(uniform)));
}

std::string write_retained_style(const PublishingStyle& style) {
    Attrs attrs;
    attrs.add("Self", escape(style.id)).add("Name", escape(style.name));
    std::string properties;
    for (const auto& [name, value] : style.attributes) {
        if (name == "Self" || name == "Name") continue;
        if (name == "BasedOn") {
            properties += element("BasedOn", Attrs{}.add("type", "object"), escape(value));
        } else if (name == "Leading") {
            properties += element("Leading", Attrs{}.add("type", value == "Auto" ? "string" : "unit"), escape(value));
        } else if (name == "AppliedFont") {
            properties += element("AppliedFont", Attrs{}.add("type", "string"), escape(value));
        } else {
            attrs.add(name, escape(value));
        }
    }
    return element(style.kind, attrs, element("Properties", {}, properties));
}

std::string write_styles(const IdmlExport& state) {
    const Publishing& publishing = state.document.publishing;
    const std::string paragraph =
        empty_element("ParagraphStyle", Attrs{}.add("Self", kNoParagraphStyle).add("Name", "$ID/[No paragraph style]")) +
        styles_of_kind(publishing, "ParagraphStyle", kNoParagraphStyle);
    const std::string character =
        empty_element("CharacterStyle", Attrs{}.add("Self", kNoCharacterStyle).add("Name", "$ID/[No character style]")) +
        styles_of_kind(publishing, "CharacterStyle", kNoCharacterStyle);
    return element("RootParagraphStyleGroup", Attrs{}.add("Self", "pg"), paragraph) +
           element("RootCharacterStyleGroup", Attrs{}.add("Self", "cg"), character);
}

std::string write_graphic(const IdmlExport& state) {
    std::string out = empty_element("Swatch", Attrs{}.add("Self", "Swatch/None").add("Name", "None"));
    for (const auto& [name, colour] : state.colours) {
        out += empty_element("Color", Attrs{}
                                          .add("Self", escape(name))
                                          .add("Name", escape(name))
                                          .add("Model", "Process")
                                          .add("Space", "RGB")
                                          .add("ColorValue", std::to_string(colour.r) + " " + std::to_string(colour.g) +
                                                                 " " + std::to_string(colour.b)));
    }
    return out;
}

std::string write_fonts(const IdmlExport& state) {
    std::map<std::string, std::set<std::string>> families;
    for (const auto& [source, name] : state.fonts) families[name.family].insert(name.style);
    for (const PublishingStyle& style : state.document.publishing.styles) {
        const auto font = style.attributes.find("AppliedFont");
        if (font == style.attributes.end()) continue;
        const auto face = style.attributes.find("FontStyle");
        families[font->second].insert(face != style.attributes.end() ? face->second : "Regular");
    }
    std::string out;
    std::size_t i = 0;
    for (const auto& [family, styles] : families) {
        std::string fonts;
        std::size_t j = 0;
        for (const std::string& style : styles) {
            fonts += empty_element("Font", Attrs{}
                                               .add("Self", "tsrFont" + std::to_string(i) + "_" + std::to_string(j))
                                               .add("Name", escape(family) + " " + escape(style))
                                               .add("FontFamily", escape(family))
                                               .add("FontStyleName", escape(style))
                                               .add("Status", "NotAvailable")
                                               .add("FontType", "OpenTypeTT"));
            ++j;
        }
        out += element("FontFamily", Attrs{}.add("Self", "tsrFontFamily" + std::to_string(i)).add("Name", escape(family)),
                       fonts);
        ++i;
    }
    return out;
}

}  // namespace tsr::idml
