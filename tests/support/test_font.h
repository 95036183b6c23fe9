#pragma once
// A font file for tests, whatever fonts the machine has: DejaVu Sans when installed (the
// packages list asks for it), else the first TrueType or OpenType file under the system
// font folders. Tests skip only when the machine has no font at all.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace tsr::testing {

inline std::optional<std::filesystem::path> system_test_font() {
    namespace fs = std::filesystem;
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (fs::is_regular_file(dejavu)) return dejavu;
    for (const char* root : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const auto ext = it->path().extension();
            if (it->is_regular_file() && (ext == ".ttf" || ext == ".otf")) return it->path();
        }
    }
    return std::nullopt;
}

// The font's bytes with `salt` zero bytes appended: a different file (and project font key)
// that FreeType still reads as the same face, so each test can use fonts no other test
// has registered in this process.
inline std::vector<std::uint8_t> test_font_bytes(const std::filesystem::path& font, std::size_t salt) {
    std::ifstream in(font, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    bytes.insert(bytes.end(), salt, 0);
    return bytes;
}

}  // namespace tsr::testing
