#pragma once
// DejaVu fonts read straight through FreeType: glyph ids, advances and legacy kerning in
// font units, so that tests compute positions independently of the shaper.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "text/type_run.h"

namespace tsr::test_shaping {

inline const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

inline bool have_dejavu() { return std::filesystem::is_regular_file(kSans) && std::filesystem::is_regular_file(kMono); }

// A text object of `content` in the font at px, its baseline starting at `origin`.
inline TypeRun text_in(const std::string& font, std::string content, float px, Pt origin = {}) {
    TypeRun t;
    t.font = font;
    t.content = std::move(content);
    t.px = px;
    t.origin = origin;
    return t;
}

// Tests that need the DejaVu fonts, skipped where they are not installed.
class DejaVuTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_dejavu()) GTEST_SKIP() << "DejaVu fonts are not installed";
    }
};

class Reference {
public:
    explicit Reference(const std::string& path) {
        FT_Init_FreeType(&lib_);
        FT_New_Face(lib_, path.c_str(), 0, &face_);
    }
    ~Reference() {
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    unsigned glyph(char32_t c) const { return FT_Get_Char_Index(face_, c); }
    // The hmtx advance of the character's glyph, in font units.
    float advance(char32_t c) const { return glyph_advance(glyph(c)); }
    float glyph_advance(unsigned g) const {
        FT_Fixed a = 0;
        FT_Get_Advance(face_, g, FT_LOAD_NO_SCALE, &a);
        return static_cast<float>(a);
    }
    // The kern table's value for the pair, in font units.
    float kern(char32_t l, char32_t r) const {
        FT_Vector v{};
        FT_Get_Kerning(face_, glyph(l), glyph(r), FT_KERNING_UNSCALED, &v);
        return static_cast<float>(v.x);
    }
    float upem() const { return static_cast<float>(face_->units_per_EM); }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace tsr::test_shaping
