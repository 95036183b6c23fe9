#pragma once
// Text objects with SVG type for the line, kerning and offset tests: lines of characters set
// by absolute x and y in one `text` element, in the test font, authored at their own size.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_font.h"
#include "text/svg_type/support/type_text.h"
#include "text/svg_type/family_list.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/type_run.h"

namespace tsr::svg_type::testing {

using Attributes = std::map<std::string, std::string, std::less<>>;

using svg_type_fixture::chars;
using svg_type_fixture::element;
inline std::uint64_t count(std::string_view s) { return svg_type_fixture::character_count(s); }

struct Line {
    float x = 0;
    float y = 0;
    std::string text;
    Attributes extra = {};  // more attributes of the line's tspan
};

class SvgTypeTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto f = tsr::testing::system_test_font();
        if (!f) GTEST_SKIP() << "no font on this machine";
        font = f->string();
    }

    // One `text` element holding a tspan per line, at `px`.
    TypeRun lines_text(const std::vector<Line>& lines, float px = 10) const {
        TypeRun t;
        t.px = px;
        t.font = font;
        std::vector<TextNode> children;
        for (const Line& l : lines) {
            Attributes a = l.extra;
            a["x"] = type_number(l.x);
            a["y"] = type_number(l.y);
            children.push_back(element("tspan", std::move(a), {chars(count(l.text))}));
            t.content += l.text;
        }
        SvgText s;
        s.base_font = font;
        s.base_px = px;
        s.viewport = {400, 200};
        s.root = element("text", {{"font-family", css_quote(font)}, {"font-size", type_number(px)}}, std::move(children));
        t.svg_text = std::move(s);
        return t;
    }

    // The laid-out glyph of content character `index` (its cluster's first glyph).
    static const SvgTypeGlyph* glyph_at(const SvgTypeLayout& layout, std::uint64_t index) {
        for (const SvgTypeGlyph& g : layout.glyphs)
            if (g.index == index) return &g;
        return nullptr;
    }

    std::string font;
};

}  // namespace tsr::svg_type::testing
