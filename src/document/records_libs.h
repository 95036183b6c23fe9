#pragma once
// Records kept beside documents: component properties, agent thread messages and their
// attachments, the restart session's tool, photos and palettes, collaboration cell maps and
// the ids of replica histories.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/cell.h"
#include "document/name_tables.h"
#include "document/schema_decl.h"
#include "document/settings_records.h"
#include "document/style.h"

namespace tsr::json {
class Emitter;
}  // namespace tsr::json

namespace tsr {

// ---- Component properties of a main component -----------------------------------------

struct ComponentProperty {
    std::uint64_t id = 0;
    std::string name;
    std::uint64_t slot = 0;  // the binding's slot that designates the exposed object
    ComponentPropertyKind kind = ComponentPropertyKind::Text;
    friend bool operator==(const ComponentProperty&, const ComponentProperty&) = default;
};

namespace component_properties {
// The `properties` entry of a main binding; the binding writes it only for a non-empty list.
bool write_field(json::Emitter& e, std::span<const ComponentProperty> properties);
}  // namespace component_properties

// ---- Agent threads ----------------------------------------------------------------------

enum class AttachmentKind : std::uint8_t { Text, Image, Svg, Video, Audio, File, Objects };

// What a prompt carried; the bytes stay in `source` on disk.
struct Attachment {
    std::string id;
    AttachmentKind kind = AttachmentKind::Text;
    std::string mime;
    std::string name;
    std::uint64_t size = 0;
    std::string source;
    std::optional<std::array<std::uint32_t, 2>> dimensions;
    std::string delivery;
    std::optional<std::string> preview;
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

// One message of a thread (the record is named "Entry" in its stored form).
struct ThreadEntry {
    std::string role;
    std::string text;
    std::string id;
    std::string status;
    std::vector<Attachment> attachments;
    friend bool operator==(const ThreadEntry&, const ThreadEntry&) = default;
};

namespace thread_messages {
// The value of a thread's `messages` key, read from the thread file's text.
std::expected<std::vector<ThreadEntry>, std::string> read(std::string_view text);
// Indented text of the list, or "path contains invalid UTF-8 characters".
std::expected<std::string, std::string> write_pretty(const std::vector<ThreadEntry>& messages);
}  // namespace thread_messages

// ---- Restart session ----------------------------------------------------------------------

enum class Tool : std::uint8_t {
    Select, Node, Pen, Pencil, Rect, Ellipse, Polygon, Star, Line, Text,
    Gradient, Eyedropper, Trace, Brush, Eraser, Fill, Clone, Heal, Smudge, Crop,
    Marquee, EllipseMarquee, Lasso, BezierLasso, Wand, Hand, Zoom, Artboard, Frame,
};

struct RestartPhoto {
    std::string name;
    bool raw = false;
    DevelopParams develop;
    DevelopParams saved;
    std::optional<std::string> source;
    std::optional<SourceIdentity> identity;
    std::optional<std::string> settings;
    std::vector<std::string> notes;
    friend bool operator==(const RestartPhoto&, const RestartPhoto&) = default;
};

// The photo studio's state carried across an update restart.
struct RestartPhotos {
    std::vector<RestartPhoto> images;
    std::optional<std::uint64_t> selected;
    std::set<std::uint64_t> selection;
    std::string folder;
    std::vector<std::array<std::string, 2>> files;  // file name, full path
    float view_scale = 1;
    std::array<float, 2> view_offset{};
    friend bool operator==(const RestartPhotos&, const RestartPhotos&) = default;
};

// A named palette of the restart session.
struct Palette {
    std::string name;
    std::vector<Rgba> colors;
    friend bool operator==(const Palette&, const Palette&) = default;
};

namespace restart {
// The `tool` and `photos` entries, written into the session's open object. The photos fail
// with "path contains invalid UTF-8 characters" before anything is written.
bool write_tool_entry(json::Emitter& e, Tool tool);
std::expected<void, std::string> write_photos_entry(json::Emitter& e, const RestartPhotos& photos);
}  // namespace restart

// ---- Collaboration --------------------------------------------------------------------------

// Document paths to what stands there, in ascending byte order of the paths.
using CellMap = std::map<std::string, Cell, std::less<>>;

namespace collaboration {
// An entry of a replica's undo and redo lists.
struct Id {
    std::string actor;
    std::uint64_t seq = 0;
    friend bool operator==(const Id&, const Id&) = default;
};
const schema::RecordDesc& describe(schema::tag<Id>);

// A whole seed or base text; only white space may follow the map.
std::expected<CellMap, std::string> read_cell_map(std::string_view text);
std::string write_cell_map(const CellMap& cells);
}  // namespace collaboration

const schema::RecordDesc& describe(schema::tag<ComponentProperty>);
const schema::EnumDesc& describe(schema::tag<AttachmentKind>);
const schema::RecordDesc& describe(schema::tag<Attachment>);
const schema::RecordDesc& describe(schema::tag<ThreadEntry>);
const schema::EnumDesc& describe(schema::tag<Tool>);
const schema::RecordDesc& describe(schema::tag<RestartPhoto>);
const schema::RecordDesc& describe(schema::tag<RestartPhotos>);
const schema::RecordDesc& describe(schema::tag<Palette>);

}  // namespace tsr
