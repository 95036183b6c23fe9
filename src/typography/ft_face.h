#pragma once
// FreeType handles for the typography sources (include only from .cpp files): a library per
// thread, faces opened from bytes in memory, and the face's name records decoded to text.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tsr::typography {

// The calling thread's FreeType library; none when FreeType cannot start.
FT_Library thread_freetype();

// A face of bytes that the caller keeps alive for the face's life.
class FtFace {
public:
    FtFace() = default;
    explicit FtFace(FT_Face face) : face_(face) {}
    FtFace(FtFace&& o) noexcept : face_(o.face_) { o.face_ = nullptr; }
    FtFace& operator=(FtFace&& o) noexcept {
        std::swap(face_, o.face_);
        return *this;
    }
    FtFace(const FtFace&) = delete;
    FtFace& operator=(const FtFace&) = delete;
    ~FtFace() {
        if (face_ != nullptr) FT_Done_Face(face_);
    }
    FT_Face get() const { return face_; }
    explicit operator bool() const { return face_ != nullptr; }

private:
    FT_Face face_ = nullptr;
};

// Face 0 (the first face of a collection) opened in `library`; an empty handle when the
// bytes are not a font.
FtFace open_face(FT_Library library, std::span<const std::uint8_t> bytes);

// The shaper (HarfBuzz) builds a usable face from face 0: it has glyphs and units per em.
bool shaper_accepts(std::span<const std::uint8_t> bytes);

struct NameRecord {
    std::uint16_t platform = 0;
    std::uint16_t encoding = 0;
    std::uint16_t name_id = 0;
    std::optional<std::string> text;  // none when the string does not decode
};

// The name table's records in table order. Unicode and Windows strings decode as UTF-16BE
// (Windows only for the symbol and BMP encodings), Macintosh Roman ones from Mac Roman.
std::vector<NameRecord> name_records(FT_Face face);

}  // namespace tsr::typography
