#include "formats/idml/write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "formats/cli/layer_clipping.h"
#include "formats/idml/export_state.h"
#include "formats/ora/archive.h"
#include "text/svg_type/stored_records.h"

namespace tsr::idml {
namespace {

using Failure = std::unexpected<std::string>;
Failure fail(std::string text) { return Failure(std::move(text)); }

constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr std::string_view kMimetype = "application/vnd.adobe.indesign-idml-package";
constexpr std::string_view kContainer =
    R"(<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container" version="1.0">)"
    R"(<rootfiles><rootfile full-path="designmap.xml" media-type="text/xml"/></rootfiles></container>)";
constexpr std::size_t kMaxPages = 1024;
constexpr std::size_t kMaxLayers = 16384;

// The first malformed sequence, described as the standard decoders do; none for valid UTF-8.
std::optional<std::string> utf8_error(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
        }
        std::size_t valid = 1;
        for (std::size_t k = 1; k <= need; ++k) {
            if (i + k >= n) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
            const unsigned char b = s[i + k];
            const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
            if (b < min || b > max) {
                return "invalid utf-8 sequence of " + std::to_string(valid) + " bytes from index " + std::to_string(i);
            }
            ++valid;
        }
        i += need + 1;
    }
    return std::nullopt;
}

bool has_variable_font_settings(const TypeRun& text) {
    if (!text.font_variations.empty()) return true;
    return std::any_of(text.spans.begin(), text.spans.end(),
                       [](const CharSpan& s) { return s.font_variations && !s.font_variations->empty(); });
}

bool any_variable_font_text(const Document& doc) {
    for (const Layer& layer : doc.layers) {
        const auto* vector = layer.kind.vector();
        if (vector == nullptr) continue;
        for (const Shape& shape : vector->shapes) {
            const auto* text = std::get_if<geom::Text>(&shape.geom.kind);
            if (text != nullptr && has_variable_font_settings(*text->run)) return true;
        }
    }
    return false;
}

std::expected<std::vector<Page>, std::string> make_pages(const Document& doc, IdmlExport& state) {
    std::vector<Page> pages;
    const auto add = [&](const Artboard& a) {
        pages.push_back(Page{a.name, a.id, a.origin.x, a.origin.y, a.size.x, a.size.y, a.rotation});
    };
    if (doc.artboards.empty()) {
        add(Artboard::new_numbered(0, 0, 0, doc.width, doc.height));
    } else {
        for (const Artboard& a : doc.artboards) add(a);
    }
    for (const Page& p : pages) {
        if (!std::isfinite(p.width) || !(p.width > 0) || !std::isfinite(p.height) || !(p.height > 0)) {
            return fail("IDML requires finite positive pages");
        }
        if (p.rotation != 0) state.add_note("IDML artboard rotation is exported as an unrotated page.");
    }
    return pages;
}

std::string designmap(const IdmlExport& state) {
    std::string out(kXmlDeclaration);
    out += R"aid(<?aid style="50" type="document" readerVersion="6.0" featureSet="257" product="16.0(1)"?>)aid";
    Attrs attrs;
    attrs.add("xmlns:idPkg", kPackagingNamespace)
        .add("DOMVersion", "16.0")
        .add("Self", "d")
        .add("Name", escape(state.document.name));
    std::string body;
    body += empty_element("idPkg:Preferences", Attrs{}.add("src", "Resources/Preferences.xml"));
    body += empty_element("idPkg:Graphic", Attrs{}.add("src", "Resources/Graphic.xml"));
    body += empty_element("idPkg:Styles", Attrs{}.add("src", "Resources/Styles.xml"));
    body += empty_element("idPkg:Fonts", Attrs{}.add("src", "Resources/Fonts.xml"));
    body += state.layer_list;
    body += state.includes;
    out += element("Document", attrs, body);
    return out;
}

std::string document_layers(const IdmlExport& state) {
    std::string out;
    for (const Layer& layer : state.document.layers) {
        if (state.is_master_preview(layer.id)) continue;
        Attrs attrs;
        attrs.add("Self", layer_self(state.document, layer.id))
            .add("Name", escape(layer.name))
            .add("Visible", flag(layer.visible))
            .add("Locked", flag(layer.locked))
            .add("IgnoreWrap", "false")
            .add("ShowGuides", "true")
            .add("LockGuides", "false")
            .add("UI", "true");
        out += empty_element("Layer", attrs);
    }
    return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::expected<std::vector<std::uint8_t>, std::string> assemble(const IdmlExport& state) {
    auto zip = openraster::ZipWriter::create();
    if (!zip) return fail(std::move(zip.error()));
    if (auto ok = zip->add_stored("mimetype", bytes_of(kMimetype)); !ok) return fail(std::move(ok.error()));
    const auto& assets = state.document.publishing.master_assets;
    std::uint64_t total = 0;
    for (const Part& part : state.parts) {
        if (!assets.contains(part.path)) {
            if (auto bad = utf8_error(part.content)) return fail(std::move(*bad));
            if (auto parsed = parse_xml(part.content); !parsed) {
                return fail(invalid_generated_part(part.path, parsed.error()));
            }
        }
        const std::uint64_t size = part.content.size();
        total += size;  // parts are in memory, so the sum cannot wrap
        if (size > kMaxPartBytes || total > kMaxPackageBytes) return fail(std::string(kPackageBudget));
        if (auto ok = zip->add_deflated(part.path, bytes_of(part.content)); !ok) return fail(std::move(ok.error()));
    }
    return zip->finish();
}

}  // namespace

void IdmlExport::add_note(std::string_view text) {
    if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.emplace_back(text);
}

bool IdmlExport::is_master_preview(std::uint64_t layer_id) const {
    const auto& inherited = document.publishing.inherited_layers;
    return std::find(inherited.begin(), inherited.end(), layer_id) != inherited.end();
}

std::string number(float value) {
    if (value == 0) return "0";  // no "-0"
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
    // The shortest digits in scientific form, then written out without the exponent.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return "0";
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.') digits += c;
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // The decimal point goes after digit number exponent + 1.
    const int point = exponent + 1;
    std::string out = negative ? "-" : "";
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string flag(bool value) { return value ? "true" : "false"; }

std::string escape(std::string_view text) { return svg_type::escape_xml(text); }

Attrs& Attrs::add(std::string_view name, std::string_view value) {
    text += ' ';
    text += name;
    text += "=\"";
    text += value;
    text += '"';
    return *this;
}

std::string empty_element(std::string_view name, const Attrs& attrs) {
    std::string out = "<";
    out += name;
    out += attrs.text;
    out += "/>";
    return out;
}

std::string element(std::string_view name, const Attrs& attrs, std::string_view content) {
    if (content.empty()) return empty_element(name, attrs);
    std::string out = "<";
    out += name;
    out += attrs.text;
    out += '>';
    out += content;
    out += "</";
    out += name;
    out += '>';
    return out;
}

std::expected<xml::Document, xml::Error> parse_xml(std::string_view text) {
    xml::Options options;
    options.nodes_limit = std::numeric_limits<std::size_t>::max();
    options.allow_dtd = false;
    return xml::Document::parse(text, options);
}

std::string wrap_part(std::string_view name, std::string_view body) {
    std::string out(kXmlDeclaration);
    out += element("idPkg:" + std::string(name),
                   Attrs{}.add("xmlns:idPkg", kPackagingNamespace).add("DOMVersion", "16.0"), body);
    return out;
}

std::string layer_self(const Document& document, std::uint64_t layer_id) {
    std::string self = "layer" + std::to_string(layer_id);
    while (document.publishing.master_layers.contains(self)) self += '_';
    return self;
}

std::string invalid_generated_part(std::string_view path, const xml::Error& error) {
    return "Invalid generated IDML " + std::string(path) + ": " + error.message;
}

void add_part(IdmlExport& state, std::string path, std::string content, std::string_view include) {
    state.includes += empty_element(include, Attrs{}.add("src", path));
    state.parts.push_back(Part{std::move(path), std::move(content)});
}

std::expected<IdmlPackage, std::string> write_idml(const Document& doc) {
    if (auto ok = doc.validate(); !ok) return fail(std::move(ok.error()));
    if (!doc.motion.compositions.empty() || doc.motion.scene3d) {
        return fail(
            "MotionUnsupported: IDML cannot preserve nested compositions or 3D artwork. Save .tsr or .tsrmotion, or "
            "export an explicit rendered animation.");
    }
    if (auto ok = export_::reject_layer_clipping(doc, "IDML"); !ok) return fail(std::move(ok.error()));
    if (any_variable_font_text(doc)) {
        return fail("VariableFontUnsupported: IDML does not yet preserve editable font-axis settings");
    }
    if (doc.artboards.size() > kMaxPages || doc.layers.size() > kMaxLayers) {
        return fail("IDML export exceeds page or item budget");
    }

    IdmlExport state(doc);
    auto pages = make_pages(doc, state);
    if (!pages) return fail(std::move(pages.error()));
    state.pages = std::move(*pages);

    if (auto ok = check_master_previews(doc, state.pages); !ok) return fail(std::move(ok.error()));

    for (const Layer& layer : doc.layers) {
        if (state.is_master_preview(layer.id)) continue;
        const auto* vector = layer.kind.vector();
        if (vector == nullptr) continue;
        for (const Shape& shape : vector->shapes) {
            if (const auto* text = std::get_if<geom::Text>(&shape.geom.kind)) state.text_objects[shape.id] = &*text->run;
        }
    }
    build_font_table(state);
    if (auto ok = check_threads(state); !ok) return fail(std::move(ok.error()));
    if (auto ok = write_retained_masters(state); !ok) return fail(std::move(ok.error()));

    for (std::size_t i = 0; i < state.pages.size(); ++i) {
        auto body = write_spread(state, state.pages[i], i);
        if (!body) return fail(std::move(body.error()));
        add_part(state, "Spreads/Spread_" + std::to_string(i) + ".xml", wrap_part("Spread", *body), "idPkg:Spread");
    }
    for (const auto& [id, story] : state.stories) {
        add_part(state, "Stories/Story_" + std::to_string(id) + ".xml", wrap_part("Story", story), "idPkg:Story");
    }

    state.parts.push_back({"Resources/Preferences.xml", wrap_part("Preferences", write_preferences(state))});
    state.parts.push_back({"Resources/Styles.xml", wrap_part("Styles", write_styles(state))});
    state.parts.push_back({"Resources/Graphic.xml", wrap_part("Graphic", write_graphic(state))});
    state.parts.push_back({"Resources/Fonts.xml", wrap_part("Fonts", write_fonts(state))});

    auto retained_layers = retained_layer_list(state);
    if (!retained_layers) return fail(std::move(retained_layers.error()));
    state.layer_list = std::move(*retained_layers) + document_layers(state);

    state.parts.insert(state.parts.begin(), Part{"designmap.xml", designmap(state)});
    state.parts.push_back({"META-INF/container.xml", std::string(kContainer)});

    if (auto ok = append_retained_assets(state); !ok) return fail(std::move(ok.error()));

    auto bytes = assemble(state);
    if (!bytes) return fail(std::move(bytes.error()));
    return IdmlPackage{std::move(*bytes), std::move(state.notes)};
}

}  // namespace tsr::idml
