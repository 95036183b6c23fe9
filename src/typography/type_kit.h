#pragma once
// The project's type kit: named typography roles, each bound to a font file under
// .tsrbrand/fonts, kept as the JSON file .tsrtype in the project folder.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::schema {
struct RecordDesc;
template <class T>
struct tag;
}  // namespace tsr::schema

namespace tsr::typography {

inline constexpr std::size_t kTypeKitFileLimit = 65'536;
inline constexpr std::size_t kTypeKitRoleLimit = 64;
inline constexpr std::string_view kTypeKitTooLarge = "Typography file is too large";
inline constexpr std::string_view kInvalidTypeKitJson = "Invalid typography JSON: ";
inline constexpr std::string_view kUnsupportedTypeKitVersion = "Unsupported typography version; this app reads version 1";
inline constexpr std::string_view kBadKitName = "Use a name between 1 and 100 characters without line breaks";
inline constexpr std::string_view kTooManyRoles = "A typography kit can hold up to 64 roles";
inline constexpr std::string_view kBadKitFontPath = "Font files must be relative TTF or OTF paths inside fonts/";

struct FontRole {
    std::string name;
    std::string font;  // relative to .tsrbrand, always under fonts/
    friend bool operator==(const FontRole&, const FontRole&) = default;
};

struct TypeKit {
    std::uint8_t version = 1;
    std::string name;
    std::vector<FontRole> roles;
    friend bool operator==(const TypeKit&, const TypeKit&) = default;
};

const schema::RecordDesc& describe(schema::tag<FontRole>);
const schema::RecordDesc& describe(schema::tag<TypeKit>);

// The bytes of a .tsrtype file to a checked kit.
std::expected<TypeKit, std::string> parse_type_kit(std::string_view text);
// The kit as its file's bytes: indented two spaces, ending in a newline.
std::expected<std::string, std::string> write_type_kit(const TypeKit& kit);
std::expected<void, std::string> validate_type_kit(const TypeKit& kit);
// 1 to 100 characters, not only white space, no control characters.
std::expected<void, std::string> check_kit_name(std::string_view name);
// A relative .ttf or .otf path whose first component is "fonts".
std::expected<std::string, std::string> check_kit_font_path(std::string_view path);

}  // namespace tsr::typography
