#include "document/records_libs.h"

#include "document/records_schema.h"
#include "json/text_reader.h"

namespace tsr {

using namespace schema;

namespace {

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// Indices of the photo workspace are machine words.
struct Usize {
    static bool read(De& de, std::uint64_t& v) { return de.read_u64(v, UINT64_MAX, "usize"); }
    static bool write(json::Emitter& e, std::uint64_t v) { return e.u64(v); }
};
struct OptionalUsize {
    static bool read(De& de, std::optional<std::uint64_t>& v) {
        bool some;
        if (!de.read_option(some)) return false;
        if (!some) {
            v.reset();
            return true;
        }
        return Usize::read(de, v.emplace());
    }
    static bool write(json::Emitter& e, const std::optional<std::uint64_t>& v) { return v ? e.u64(*v) : e.null(); }
};
// Read in any order, duplicates collapsing; written ascending.
struct UsizeSet {
    struct Visitor final : SeqVisitor {
        std::set<std::uint64_t>& out;
        explicit Visitor(std::set<std::uint64_t>& o) : out(o) {}
        bool element(De& de) override {
            std::uint64_t x;
            if (!Usize::read(de, x)) return false;
            out.insert(x);
            return true;
        }
    };
    static bool read(De& de, std::set<std::uint64_t>& v) {
        v.clear();
        Visitor vis(v);
        return de.read_seq(vis);
    }
    static bool write(json::Emitter& e, const std::set<std::uint64_t>& v) {
        if (!e.begin_array()) return false;
        for (const std::uint64_t x : v)
            if (!e.u64(x)) return false;
        return e.end_array();
    }
};

// Two values written as a list and read only from a list of exactly two.
template <class T>
struct Tuple2 {
    struct Visitor final : SeqVisitor {
        std::array<T, 2>& out;
        std::size_t i = 0;
        explicit Visitor(std::array<T, 2>& o) : out(o) {
            limit = 2;
            expecting = "a tuple of size 2";
        }
        bool element(De& de) override { return Codec<T>::read(de, out[i++]); }
        bool end(De& de, std::size_t n) override { return n == 2 || de.fail_invalid_length(n, "a tuple of size 2"); }
    };
    static bool read(De& de, std::array<T, 2>& v) {
        Visitor vis(v);
        return de.read_seq(vis);
    }
    static bool write(json::Emitter& e, const std::array<T, 2>& v) {
        return e.begin_array() && Codec<T>::write(e, v[0]) && Codec<T>::write(e, v[1]) && e.end_array();
    }
};
template <class T>
struct OptionalTuple2 {
    static bool read(De& de, std::optional<std::array<T, 2>>& v) {
        bool some;
        if (!de.read_option(some)) return false;
        if (!some) {
            v.reset();
            return true;
        }
        return Tuple2<T>::read(de, v.emplace());
    }
    static bool write(json::Emitter& e, const std::optional<std::array<T, 2>>& v) {
        return v ? Tuple2<T>::write(e, *v) : e.null();
    }
};
struct StringPairs {
    struct Visitor final : SeqVisitor {
        std::vector<std::array<std::string, 2>>& out;
        explicit Visitor(std::vector<std::array<std::string, 2>>& o) : out(o) {}
        bool element(De& de) override { return Tuple2<std::string>::read(de, out.emplace_back()); }
    };
    static bool read(De& de, std::vector<std::array<std::string, 2>>& v) {
        v.clear();
        Visitor vis(v);
        return de.read_seq(vis);
    }
    static bool write(json::Emitter& e, const std::vector<std::array<std::string, 2>>& v) {
        if (!e.begin_array()) return false;
        for (const auto& p : v)
            if (!Tuple2<std::string>::write(e, p)) return false;
        return e.end_array();
    }
};

bool path_ok(const std::optional<std::string>& p) { return !p || json::valid_utf8(*p); }

}  // namespace

// ---- Component properties -----------------------------------------------------------------

const RecordDesc& describe(tag<ComponentProperty>) {
    using C = ComponentProperty;
    static const Record r{"ComponentProperty", field<&C::id>("id"), field<&C::name>("name"), field<&C::slot>("slot"),
                          field<&C::kind>("kind")};
    return r.desc;
}

namespace component_properties {
bool write_field(json::Emitter& e, std::span<const ComponentProperty> properties) {
    if (!e.key("properties") || !e.begin_array()) return false;
    for (const ComponentProperty& p : properties)
        if (!Codec<ComponentProperty>::write(e, p)) return false;
    return e.end_array();
}
}  // namespace component_properties

// ---- Agent threads ------------------------------------------------------------------------

const EnumDesc& describe(tag<AttachmentKind>) {
    static const UnitEnum<AttachmentKind, 7> e("AttachmentKind",
                                               {"Text", "Image", "Svg", "Video", "Audio", "File", "Objects"});
    return e.desc;
}
const RecordDesc& describe(tag<Attachment>) {
    using A = Attachment;
    static const Record r{"Attachment",
                          field<&A::id>("id"),
                          field<&A::kind>("kind"),
                          field<&A::mime>("mime"),
                          field<&A::name>("name"),
                          field<&A::size>("size"),
                          field<&A::source>("source"),
                          field<&A::dimensions, dflt, OptionalTuple2<std::uint32_t>>("dimensions"),
                          field<&A::delivery, dflt>("delivery"),
                          field<&A::preview, dflt>("preview")};
    return r.desc;
}
const RecordDesc& describe(tag<ThreadEntry>) {
    using T = ThreadEntry;
    static const Record r{"Entry",
                          field<&T::role>("role"),
                          field<&T::text>("text"),
                          field<&T::id, dflt>("id"),
                          field<&T::status, dflt>("status"),
                          field<&T::attachments, dflt>("attachments")};
    return r.desc;
}

namespace thread_messages {
std::expected<std::vector<ThreadEntry>, std::string> read(std::string_view text) {
    return from_text<std::vector<ThreadEntry>>(text);
}
std::expected<std::string, std::string> write_pretty(const std::vector<ThreadEntry>& messages) {
    for (const ThreadEntry& m : messages)
        for (const Attachment& a : m.attachments)
            if (!json::valid_utf8(a.source) || !path_ok(a.preview)) return std::unexpected(std::string(kInvalidPath));
    return to_pretty_text(messages);
}
}  // namespace thread_messages

// ---- Restart session ----------------------------------------------------------------------

const EnumDesc& describe(tag<Tool>) {
    static const UnitEnum<Tool, 29> e(
        "Tool", {"Select",  "Node",     "Pen",        "Pencil",  "Rect",           "Ellipse", "Polygon", "Star",
                 "Line",    "Text",     "Gradient",   "Eyedropper", "Trace",       "Brush",   "Eraser",  "Fill",
                 "Clone",   "Heal",     "Smudge",     "Crop",    "Marquee",        "EllipseMarquee", "Lasso",
                 "BezierLasso", "Wand", "Hand",       "Zoom",    "Artboard",       "Frame"});
    return e.desc;
}
const RecordDesc& describe(tag<RestartPhoto>) {
    using P = RestartPhoto;
    static const Record r{"RestartPhoto",
                          field<&P::name>("name"),
                          field<&P::raw>("raw"),
                          field<&P::develop>("develop"),
                          field<&P::saved>("saved"),
                          field<&P::source>("source"),
                          field<&P::identity>("identity"),
                          field<&P::settings>("settings"),
                          field<&P::notes>("notes")};
    return r.desc;
}
const RecordDesc& describe(tag<RestartPhotos>) {
    using P = RestartPhotos;
    static const Record r{"RestartPhotos",
                          field<&P::images>("images"),
                          // Optional in the object form only: the array form needs every position.
                          field<&P::selected, 0, OptionalUsize>("selected"),
                          field<&P::selection, 0, UsizeSet>("selection"),
                          field<&P::folder>("folder"),
                          field<&P::files, 0, StringPairs>("files"),
                          field<&P::view_scale>("view_scale"),
                          field<&P::view_offset>("view_offset")};
    return r.desc;
}
const RecordDesc& describe(tag<Palette>) {
    static const Record r{"Palette", field<&Palette::name>("name"), field<&Palette::colors>("colors")};
    return r.desc;
}

namespace restart {
bool write_tool_entry(json::Emitter& e, Tool tool) { return e.key("tool") && Codec<Tool>::write(e, tool); }

std::expected<void, std::string> write_photos_entry(json::Emitter& e, const RestartPhotos& photos) {
    for (const RestartPhoto& p : photos.images)
        if (!path_ok(p.source) || !path_ok(p.settings)) return std::unexpected(std::string(kInvalidPath));
    if (!e.key("photos") || !Codec<RestartPhotos>::write(e, photos)) return std::unexpected(e.error());
    return {};
}
}  // namespace restart

// ---- Collaboration ------------------------------------------------------------------------

namespace collaboration {
const RecordDesc& describe(tag<Id>) {
    static const Record r{"Id", field<&Id::actor>("actor"), field<&Id::seq>("seq")};
    return r.desc;
}

std::expected<CellMap, std::string> read_cell_map(std::string_view text) { return from_text<CellMap>(text); }
std::string write_cell_map(const CellMap& cells) { return to_text(cells); }
}  // namespace collaboration

}  // namespace tsr
