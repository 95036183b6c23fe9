#pragma once
// One open document: page settings, the flat layer list (bottom first) and the parts that
// other subsystems own. A plain value: copies share pixel buffers and copy everything else.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "document/channels.h"
#include "document/cloud_link.h"
#include "document/comment_pin.h"
#include "document/design_token.h"
#include "document/document_color.h"
#include "document/layer.h"
#include "document/linked_style.h"
#include "document/motion.h"
#include "document/page.h"
#include "document/publishing.h"
#include "document/replica.h"
#include "document/schema_decl.h"
#include "document/screen_export.h"
#include "document/source_attachment.h"

namespace tsr {

struct DocumentEdit;

enum class ColorTag : std::uint8_t { Gray, Lab };
enum class Studio : std::uint8_t { Design, Pixel, Photo, Motion, Layout };

struct Document {
    std::optional<QuickMask> quick_mask;
    std::optional<Plane> active_selection;  // the pixel selection; its samples are shared
    std::vector<Channel> saved_channels;
    ScreenExportSettings screen_export;
    std::vector<LinkedStyle> linked_styles;
    Publishing publishing;
    DocumentColor color;
    std::optional<ColorTag> color_tag;
    bool text_wrap_above_only = false;
    std::string name;
    std::optional<Studio> workspace;
    float width = 0;
    float height = 0;
    float dpi = 0;
    std::vector<Layer> layers;
    std::vector<std::string> import_notes;
    std::vector<SourceAttachment> sources;
    std::vector<Guide> guides;
    RulerSettings ruler;
    Grid grid;
    bool transparent = false;
    std::vector<Artboard> artboards;
    bool artboardless = false;
    bool show_bleed = false;
    bool show_safe = false;
    float bleed = 0;
    Motion motion;
    std::optional<CloudLink> cloud;
    std::optional<collaboration::Replica> collaboration;
    std::vector<CommentPin> comments;
    std::vector<DesignToken> layout_tokens;

    // A new document: a "Background" layer (white unless transparent) and an empty
    // "Layer 1", `artboard_count` artboards side by side (`Document::new`).
    static Document create(std::string name, bool transparent, std::uint32_t artboard_count, bool show_bleed,
                           float width, float height, float dpi, bool show_safe);
    // A light copy keeping the layer tree and vector content under the same ids, without
    // pixels, effects or animation.
    Document vector_structure_copy() const;
    Document clone() const { return *this; }

    // Registers every id of a document read from outside, then repairs its artboards.
    std::expected<void, std::string> register_object_ids();
    void normalize_artboards();

    // Layer tree. Indices at or past the end give an empty list or false.
    std::vector<std::size_t> ancestor_indices(std::size_t index) const;
    // The nearest layer below with the same parent that is not clipped itself.
    std::optional<std::size_t> clipping_base(std::size_t index) const;
    bool layer_is_visible(std::size_t index) const;
    bool layer_is_editable(std::size_t index) const;

    // Checks; each returns the first problem and changes nothing.
    std::expected<void, std::string> validate() const;
    std::expected<void, std::string> validate_source_attachments() const;
    std::expected<void, std::string> validate_compositions(std::uint32_t depth = 0, std::uint64_t* counter = nullptr) const;
    // Appends the source unless one with its id is there; returns the id.
    std::string add_source_attachment(SourceAttachment source);

    // Applies an edit. An edit whose layer, object or layer kind no longer fits is skipped.
    void apply_edit(const DocumentEdit& edit);
    // The same, and rewrites the edit to what was done: clamped positions become the ones
    // used, skipped elements of a batch are dropped and removed records are carried as they
    // were, so that its inverse restores the document exactly. False when nothing applied.
    bool apply_edit_exact(DocumentEdit& edit);

    // Defined once, out of line: copying and comparing the whole record is a lot of code.
    Document();
    Document(const Document&);
    Document(Document&&) noexcept;
    Document& operator=(const Document&);
    Document& operator=(Document&&) noexcept;
    ~Document();
    friend bool operator==(const Document&, const Document&);
};

namespace document {
// `count` artboards named "Artboard 1", "Artboard 2", ... with fresh ids, 48 apart in a row.
std::vector<Artboard> default_artboards(std::uint32_t count, float width, float height);
}  // namespace document

const schema::EnumDesc& describe(schema::tag<ColorTag>);
const schema::EnumDesc& describe(schema::tag<Studio>);
const schema::RecordDesc& describe(schema::tag<Document>);

}  // namespace tsr
