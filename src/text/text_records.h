#pragma once
// The records a text object is built from: frames and threads, text on a path, the SVG type
// form with its node tree, character spans, paragraph rules and inline symbols. Plain values;
// their stored forms are declared with the document records.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "document/name_tables.h"
#include "document/stored_forms.h"
#include "geom/primitives.h"

namespace tsr {

struct Fill;

// A fill held apart from the record that carries it: the paint records are built on top of
// the geometry, which holds text objects. Copies copy the fill; a new one is the `None` fill.
class HeldFill {
public:
    HeldFill();
    HeldFill(const Fill& f);
    HeldFill(const HeldFill& o);
    HeldFill(HeldFill&& o) noexcept;
    HeldFill& operator=(const HeldFill& o);
    HeldFill& operator=(HeldFill&& o) noexcept;
    ~HeldFill();

    const Fill& get() const { return *p_; }
    Fill& get() { return *p_; }

    friend bool operator==(const HeldFill& a, const HeldFill& b);

private:
    std::unique_ptr<Fill> p_;
};

// ---------------------------------------------------------------------------------------
// Frames, threads, paths

// The frame of area text. Contours are in unit coordinates of the frame box.
struct TextFrame {
    Pt size{240, 160};
    std::array<float, 4> inset{};  // top, right, bottom, left
    VerticalAlign valign = VerticalAlign::Top;
    bool auto_height = false;
    TextOverflow overflow = TextOverflow::Clip;
    std::optional<std::uint32_t> max_lines;
    TextOverflow terminal_overflow = TextOverflow::Clip;
    std::optional<std::vector<std::vector<Pt>>> contour;
    friend bool operator==(const TextFrame&, const TextFrame&) = default;
};

// One frame's place in a threaded story; identifiers only.
struct TextThread {
    std::uint64_t story = 0;
    std::optional<std::uint64_t> prev;
    std::optional<std::uint64_t> next;
    friend bool operator==(const TextThread&, const TextThread&) = default;
};

struct TextOnPath {
    std::uint64_t path_id = 0;
    float start = 0;
    float end = 1;
    bool flip = false;
    float baseline_shift = 0;
    TextOnPathAlign align = TextOnPathAlign::Baseline;
    float spacing = 0;
    friend bool operator==(const TextOnPath&, const TextOnPath&) = default;
};

// ---------------------------------------------------------------------------------------
// SVG type form

struct TextNode;
namespace text_node {
struct Element {
    using struct_variant_tag = void;
    std::string name;
    std::map<std::string, std::string, std::less<>> attributes;
    std::vector<TextNode> children;
    friend bool operator==(const Element&, const Element&);
};
// A run of character data: its length in Unicode scalar values.
struct Characters {
    using struct_variant_tag = void;
    std::uint64_t count = 0;
    friend bool operator==(const Characters&, const Characters&) = default;
};
}  // namespace text_node

struct TextNode {
    std::variant<text_node::Element, text_node::Characters> v;
    friend bool operator==(const TextNode&, const TextNode&) = default;

    // The characters the tree walks through; none past 400,000 nodes or when the sum overflows.
    static std::optional<std::uint64_t> bounded_char_count(const TextNode& root);

    // The "line-height" attribute in effect at character `index` of the tree (values
    // "inherit" and "unset" leave the parent's in force); `counter` counts the characters
    // walked. None when no element above the character sets one, or no node holds it.
    // Defined with the SVG type leading.
    static std::optional<std::string> line_height_at(const TextNode& node, std::uint64_t& counter, std::uint64_t index);
    // Adds every registered font reference ("tsrtype:" names) of the tree's font-family
    // attributes to `fonts`.
    void collect_registered_fonts(std::set<std::string>& fonts) const;
};

namespace text_node {
inline bool operator==(const Element& a, const Element& b) {
    return a.name == b.name && a.attributes == b.attributes && a.children == b.children;
}
}  // namespace text_node

struct Flow {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float leading = 0;
    friend bool operator==(const Flow&, const Flow&) = default;
};

struct SvgText {
    TextNode root;
    std::string definitions;
    std::string base_font;
    float base_px = 0;
    std::array<float, 2> viewport{100000, 100000};
    HeldFill base_fill;
    std::optional<Flow> flow;
    friend bool operator==(const SvgText&, const SvgText&) = default;
};

// ---------------------------------------------------------------------------------------
// Spans, paragraphs, inline symbols

// An OpenType feature: the four tag bytes and its value (0 off, 1 on, more: an alternate).
struct FeatureSetting {
    std::array<std::uint8_t, 4> tag{};
    std::uint32_t value = 0;
    friend bool operator==(const FeatureSetting&, const FeatureSetting&) = default;
};
using FeatureSettings = std::vector<FeatureSetting>;

// Character style of one range [start, end) of characters; an unset attribute leaves it
// to the text object.
struct CharSpan {
    std::optional<std::string> publishing_style;
    std::optional<AxisSettings> font_variations;
    std::optional<std::string> font;
    std::optional<float> px;
    std::optional<HeldFill> fill;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool no_break = false;
    FeatureSettings features;
    std::optional<float> tracking;  // thousandths of an em
    std::optional<KerningMode> kerning;
    std::optional<Leading> leading;
    std::optional<float> baseline_shift;
    std::optional<float> hscale;  // percent
    std::optional<float> vscale;  // percent
    friend bool operator==(const CharSpan&, const CharSpan&) = default;

    CharSpan clone() const { return *this; }
    // Every field, bounds included; floats compare as numbers, so NaN equals nothing.
    static bool eq(const CharSpan& a, const CharSpan& b) { return a == b; }
    // The style alone: bounds are left out of the comparison.
    static bool style_eq(const CharSpan& a, const CharSpan& b);
    // No attribute set, no features, no no-break: the style of unstyled characters.
    bool has_empty_style() const;
};

struct HyphenSettings;
namespace text {
// The first of LC_ALL, LC_CTYPE and LANG that is set, valid UTF-8 and not empty, cut at its
// first "." with "_" turned into "-"; "C", "POSIX" or none of them give "en-US".
std::string system_language_tag();
// The hyphenation settings of a paragraph that gives none: the locale's language with the
// default limits. The environment is read on every call.
HyphenSettings detect_system_language();
}  // namespace text

struct HyphenSettings {
    std::string language = text::system_language_tag();
    std::uint64_t min_word_len = 6;
    std::uint64_t min_before = 3;
    std::uint64_t min_after = 3;
    std::uint64_t max_consecutive = 2;  // 0: no limit
    float zone = 0;
    bool capitalized = false;
    bool last_word = false;
    friend bool operator==(const HyphenSettings&, const HyphenSettings&) = default;
};

// The shortest last line a paragraph may end with.
struct RuntRule {
    std::uint64_t words = 0;
    std::uint64_t characters = 0;
    friend bool operator==(const RuntRule&, const RuntRule&) = default;
};

struct ParagraphStyle {
    std::optional<std::string> publishing_style;
    std::uint64_t start = 0;
    TextAlign align;
    std::array<float, 3> word_spacing{80, 100, 133};  // minimum, desired, maximum
    std::array<float, 3> letter_spacing{};
    BreakMode break_mode = BreakMode::Normal;
    bool overflow_wrap = false;
    bool hyphenate = false;
    std::optional<HyphenSettings> hyphen;
    std::uint8_t min_start_lines = 2;
    std::uint8_t min_end_lines = 2;
    bool allow_orphans = true;
    std::optional<RuntRule> runt;
    std::uint8_t keep_with_next = 0;
    KeepTogether keep_together;
    // Every field, `start` included; floats compare as numbers, so NaN equals nothing.
    static bool eq(const ParagraphStyle& a, const ParagraphStyle& b) { return a == b; }
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// A symbol set inline at character `at`, `scale` times the font size high.
struct InlineSymbol {
    std::uint64_t at = 0;
    std::uint64_t symbol = 0;
    float scale = 0;
    float shift = 0;
    friend bool operator==(const InlineSymbol&, const InlineSymbol&) = default;
};

}  // namespace tsr
