#pragma once
// Records the type engine keeps in attributes of SVG text: the flow source beside the
// markup ("data-tsr-flow-source") and the character scale edits ("data-tsr-character-scale").
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "text/text_records.h"

namespace tsr {

struct FlowSource {
    TextNode root;
    std::string content;  // the characters the runs of `root` walk through
    std::map<std::uint64_t, float> manual_kern;
    friend bool operator==(const FlowSource&, const FlowSource&) = default;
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
};

}  // namespace tsr
