#pragma once
// The state of one IDML export and the pieces of the writer that fill it. Internal to the IDML
// writer (and its tests).
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "xml/xml.h"

namespace tsr::idml {

inline constexpr std::string_view kPackagingNamespace = "http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging";
inline constexpr std::string_view kNoParagraphStyle = "ParagraphStyle/$ID/[No paragraph style]";
inline constexpr std::string_view kNoCharacterStyle = "CharacterStyle/$ID/[No character style]";
inline constexpr std::uint64_t kMaxPartBytes = 33'554'432;
inline constexpr std::uint64_t kMaxPackageBytes = 268'435'456;
inline constexpr std::string_view kPackageBudget = "IDML export exceeds expanded package budget";

// One exported page, in document units.
struct Page {
    std::string name;
    std::uint64_t id = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float rotation = 0;
};

// One entry of the package: its path and content bytes.
struct Part {
    std::string path;
    std::string content;
};

struct FontName {
    std::string family;
    std::string style;
};

struct IdmlExport {
    const Document& document;
    std::vector<std::string> notes;
    std::map<std::uint64_t, const TypeRun*> text_objects;  // by shape identifier
    std::map<std::string, FontName, std::less<>> fonts;    // by font source
    std::map<std::string, Rgba, std::less<>> colours;      // by swatch name
    std::map<std::uint64_t, std::string> stories;          // Story elements by story identifier
    std::vector<Part> parts;
    std::string includes;
    std::string layer_list;
    std::vector<Page> pages;

    explicit IdmlExport(const Document& doc) : document(doc), colours(doc.publishing.swatches) {}
    // Keeps each text once, in the order first raised.
    void add_note(std::string_view text);
    bool is_master_preview(std::uint64_t layer_id) const;
};

// ---- XML text -------------------------------------------------------------------------

// The shortest decimal text that reads back as the same 32-bit float, never with an exponent.
std::string number(float value);
std::string flag(bool value);
// Every text from the document passes through here before it enters the XML.
std::string escape(std::string_view text);

// Attributes in written order: each is ` name="value"`, the value already escaped.
struct Attrs {
    std::string text;
    Attrs& add(std::string_view name, std::string_view value);
};
std::string empty_element(std::string_view name, const Attrs& attrs = {});
std::string element(std::string_view name, const Attrs& attrs, std::string_view content);

// An XML test of generated or retained text: no document type declarations, no node limit.
std::expected<xml::Document, xml::Error> parse_xml(std::string_view text);

// ---- Package (write.cpp) --------------------------------------------------------------

std::string wrap_part(std::string_view name, std::string_view body);
std::string layer_self(const Document& document, std::uint64_t layer_id);
std::string invalid_generated_part(std::string_view path, const xml::Error& error);
void add_part(IdmlExport& state, std::string path, std::string content, std::string_view include);

// ---- Spreads and page items (spreads.cpp) ---------------------------------------------

std::expected<std::string, std::string> write_spread(IdmlExport& state, const Page& page, std::size_t index);
std::string write_page_item(IdmlExport& state, const Shape& shape, const Layer& layer, float tx, float ty);
std::optional<std::size_t> page_of_bounds(const std::vector<Page>& pages, const Shape& shape);
std::optional<std::size_t> page_of_rect(const std::vector<Page>& pages, const Bounds& rect);
std::string swatch_for_fill(IdmlExport& state, const Fill& fill);
// The box a shape is placed by: the text frame of a text shape when it has one, else the
// geometry's bounds.
Bounds placement_bounds(const Shape& shape);
std::string transparency(float opacity_percent);

// ---- Stories and text frames (stories.cpp) --------------------------------------------

std::expected<void, std::string> check_threads(const IdmlExport& state);
std::string write_text_frame(IdmlExport& state, const Shape& shape, const TypeRun& text, Attrs attrs,
                             std::string_view transparency_element, float tx, float ty);
std::string rect_path_geometry(const Bounds& rect);
std::string write_story(IdmlExport& state, const Shape& shape, const TypeRun& text, std::uint64_t story_id);

// ---- Placed graphics (graphics.cpp) ----------------------------------------------------

std::expected<std::string, std::string> write_placed_graphic(IdmlExport& state, const Layer& layer,
                                                             const Bounds& rect, float tx, float ty);
// The frame of a raster layer: its origin and display size, or its pixel size.
Bounds raster_frame(const LayerKind::Raster& raster);

// ---- Resources and fonts (resources.cpp) ------------------------------------------------

void build_font_table(IdmlExport& state);
// Family and style names from a font file's name table; none when the bytes are no font or
// declare no family.
std::optional<FontName> font_names(std::span<const std::uint8_t> bytes);
std::string write_preferences(const IdmlExport& state);
std::string write_styles(const IdmlExport& state);
std::string write_graphic(const IdmlExport& state);
std::string write_fonts(const IdmlExport& state);
std::string write_retained_style(const PublishingStyle& style);

// ---- Retained data (retained.cpp) -------------------------------------------------------

std::expected<void, std::string> check_master_previews(const Document& document, const std::vector<Page>& pages);
std::expected<void, std::string> write_retained_masters(IdmlExport& state);
std::expected<std::string, std::string> retained_layer_list(const IdmlExport& state);
std::expected<void, std::string> append_retained_assets(IdmlExport& state);
bool page_has_master(const std::vector<Page>& pages, std::uint64_t page_id, const Document& document);
bool any_page_has_master(const std::vector<Page>& pages, const Document& document);
bool part_path_taken(const std::vector<Part>& parts, std::string_view path);
std::string invalid_retained_master(const xml::Error& error);
std::string invalid_retained_layer(const xml::Error& error);
// SHA-256 of the layer's compact JSON, as the reader records it for master previews.
std::expected<std::string, std::string> layer_fingerprint(const Layer& layer);

}  // namespace tsr::idml
