#pragma once
// Records the type engine keeps in attributes of SVG text: the flow source beside the
// markup ("data-tsr-flow-source"), the glyph guides ("data-tsr-glyph-guides") and the
// character scale edits ("data-tsr-character-scales", one edit in "data-tsr-character-scale").
// Their compact JSON texts (`to_json`) are written by the SVG type module (tsr_svg_type).
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_records.h"

namespace tsr {

struct FlowSource {
    TextNode root;
    std::string content;  // the characters the runs of `root` walk through
    std::map<std::uint64_t, float> manual_kern;
    friend bool operator==(const FlowSource&, const FlowSource&) = default;

    // Keys `root`, `content`, `manual_kern`; the last left out when empty.
    static std::string to_json(const FlowSource& record);
    // Object or array form; the error is the JSON reader's message.
    static std::expected<FlowSource, std::string> deserialize_json(std::string_view text);
};

// One glyph guide: the offset and settings the layout gives character `index`.
struct Position {
    std::uint64_t index = 0;
    float dx = 0;
    float dy = 0;
    bool vertical = false;
    bool line_start = false;
    std::optional<float> px;
    std::optional<float> tracking;  // thousandths of an em
    std::optional<float> baseline_shift;
    std::optional<bool> upright;
    std::optional<std::array<float, 2>> authored_origin;
    std::optional<bool> source_linear;
    friend bool operator==(const Position&, const Position&) = default;
};

struct Guides {
    std::uint8_t version = 1;
    std::string content;
    TextNode root;
    std::vector<Position> positions;
    friend bool operator==(const Guides&, const Guides&) = default;

    // Keys `version`, `content`, `root`, `positions`; in a position an absent size, tracking,
    // shift or upright flag is null, an absent origin or linear flag is left out.
    static std::string to_json(const Guides& record);
};

// One horizontal and vertical scaling of characters [start, end), with the attribute values
// the edit replaced (null where an attribute was not set).
struct Scale {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::optional<float> hscale;  // percent
    std::optional<float> vscale;  // percent
    float font_factor = 1;
    float inline_factor = 1;
    std::map<std::string, std::optional<std::string>, std::less<>> before;
    friend bool operator==(const Scale&, const Scale&) = default;

    // Whether the engine may apply the record to a text of `text_length` characters.
    bool is_valid(std::uint64_t text_length) const;

    // Keys `start`, `end`, `hscale`, `vscale`, `font_factor`, `inline_factor`, `before`.
    static std::string write_json(const Scale& record);
    // The object or array form; only white space may follow. Fails with the JSON reader's message.
    static std::expected<Scale, std::string> read_json(std::string_view text);
};

// The character scale edits made on a text of `length` characters.
struct Scales {
    std::uint8_t version = 1;
    std::uint64_t length = 0;
    std::vector<Scale> edits;
    friend bool operator==(const Scales&, const Scales&) = default;

    // Keys `version`, `length`, `edits`; absent scales and `before` values as null.
    static std::string to_json(const Scales& record);
};

}  // namespace tsr
