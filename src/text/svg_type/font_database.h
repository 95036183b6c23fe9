#pragma once
// The font database of one SVG type layout: faces with their family names, style and
// source, found by family name. Faces added from bytes share those bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "typography/font_registry.h"

namespace tsr::svg_type {

using FaceId = std::uint64_t;

enum class FaceStyle : std::uint8_t { Normal, Italic, Oblique };

struct FamilyName {
    std::string name;
    std::uint16_t language = 0x0409;  // the name record's language id
    friend bool operator==(const FamilyName&, const FamilyName&) = default;
};

// Where a face's bytes are: shared bytes, a file, or a file whose bytes are already shared.
struct FaceSource {
    text::FontBytes bytes;
    std::optional<std::string> path;
};

struct FaceInfo {
    FaceId id = 0;
    std::vector<FamilyName> families;
    FaceStyle style = FaceStyle::Normal;
    std::uint16_t weight = 400;
    std::uint16_t stretch = 5;  // OS/2 width class, 1 to 9
    FaceSource source;
    std::uint32_t index = 0;  // face index within its file
};

// The generic CSS families in the order the database keeps their settings.
enum class GenericFamily : std::uint8_t { Serif, SansSerif, Cursive, Fantasy, Monospace };
// The keyword of a generic family ("serif", "sans-serif", ...); none for another name.
std::optional<GenericFamily> generic_family(std::string_view keyword);

class FontDatabase {
public:
    // Adds every face of the bytes (a collection gives several); their ids in face order.
    std::vector<FaceId> load_font_data(text::FontBytes bytes);
    // Adds every face of a font file, read now to learn its faces; the file stays the source.
    std::vector<FaceId> load_font_file(const std::string& path);
    // Adds a face as described; it gets a new id, which is returned.
    FaceId push_face_info(FaceInfo face);
    void remove_face(FaceId id);

    const FaceInfo* face(FaceId id) const;
    const std::vector<FaceInfo>& faces() const { return faces_; }

    // The face of the first family (ASCII case ignored) that has one, by the CSS rules of
    // stretch, style and weight; none when no family is known.
    std::optional<FaceId> query(std::span<const std::string> families, std::uint16_t weight, std::uint16_t stretch,
                                FaceStyle style) const;

    // The family a generic name stands for; a new database has "Times New Roman", "Arial",
    // "Comic Sans MS", "Impact" and "Courier New".
    const std::string& generic(GenericFamily family) const { return generic_[static_cast<std::size_t>(family)]; }
    void set_generic(GenericFamily family, std::string name) { generic_[static_cast<std::size_t>(family)] = std::move(name); }

private:
    std::vector<FaceId> add_faces(text::FontBytes bytes, std::optional<std::string> path);
    std::vector<FaceInfo> faces_;
    FaceId next_id_ = 1;
    std::array<std::string, 5> generic_{"Times New Roman", "Arial", "Comic Sans MS", "Impact", "Courier New"};
};

}  // namespace tsr::svg_type
