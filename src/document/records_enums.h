#pragma once
// Named operations on the document's enumerations that readers, writers and the plug-in host
// call one value at a time: name lookups, single-value readers of the generic value tree and
// of buffered content, name visitors for owned strings, and the field writers of the record
// writers. Each one follows the tables the records are declared with.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/blend_mode.h"
#include "document/effects.h"
#include "document/motion.h"
#include "document/name_tables.h"
#include "document/schema_decl.h"
#include "document/style.h"

namespace tsr::json {
struct Content;
class Emitter;
class Value;
}  // namespace tsr::json

namespace tsr {

struct Shape;

namespace document {
// Shapes read from a value tree (pasted objects, agent tools) whose stored stacks come from
// before shadows, glows and overlays had their own blend mode and opacity keep the combined
// appearance: `list` is the value tree the shapes were read from, in the same order.
void adopt_legacy_stacks(const json::Value& list, std::vector<Shape>& shapes);
}  // namespace document

// The purpose of an agent chat thread: a `Learn` thread only explains and inspects, a
// `Create` thread may edit the document.
enum class ThreadPurpose : std::uint8_t { Learn, Create };
const schema::EnumDesc& describe(schema::tag<ThreadPurpose>);

namespace blend_mode {
// The mode named exactly `text`, or the unknown-variant error listing the sixteen names.
std::expected<BlendMode, std::string> from_name(std::string_view text);
std::string_view name(BlendMode mode);
std::expected<BlendMode, std::string> read_generic_tree(const json::Content& value);
// The member "blend" of the record being written, in any writer family.
bool write_field(json::Emitter& e, BlendMode mode);
}  // namespace blend_mode

namespace last_line_align {
std::expected<LastLineAlign, std::string> read_generic_tree(const json::Content& value);
}  // namespace last_line_align

namespace break_mode {
std::expected<BreakMode, std::string> read_generic_tree(const json::Content& value);
}  // namespace break_mode

namespace kerning {
std::expected<Kerning, std::string> read_generic_tree(const json::Content& value);
std::expected<Kerning, std::string> read_content(const json::Content& value);
}  // namespace kerning

namespace vertical_align {
std::expected<VerticalAlign, std::string> read_generic_tree(const json::Content& value);
}  // namespace vertical_align

namespace glow_source {
// The element of a generic-tree sequence at `next` (advanced past it), or none at its end.
std::expected<std::optional<GlowSource>, std::string> next_seq_element(const json::Content& seq, std::size_t& next);
}  // namespace glow_source

// Name visitors: the position of the variant an owned string names, exactly and
// case-sensitively, or the unknown-variant error.
namespace light_kind {
std::expected<std::size_t, std::string> variant_from_string(std::string name);
}  // namespace light_kind
namespace stroke_cap {
std::expected<std::size_t, std::string> variant_from_string(std::string name);
}  // namespace stroke_cap

namespace prop {
// The member "prop" of a track or an expression, in any writer family.
bool write_field(json::Emitter& e, Prop p);
}  // namespace prop

}  // namespace tsr
