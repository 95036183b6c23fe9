#pragma once
// What a swap save has written so far. Dropping it removes the temporary file and, unless
// the save was committed, the font files it wrote and the fonts folders left empty, so a
// failed or abandoned save leaves nothing behind.
#include <filesystem>
#include <vector>

namespace tsr::typography {

// The swap path with its last extension replaced by "swp-fonts".
std::filesystem::path swap_fonts_folder(const std::filesystem::path& swap_path);
// Removes folder/.tsrbrand/fonts, folder/.tsrbrand and folder, each only when empty;
// errors are ignored.
void remove_empty_font_folders(const std::filesystem::path& folder);

struct SwapFileSet {
    std::filesystem::path temporary;
    std::filesystem::path swap_path;
    std::vector<std::filesystem::path> files;  // further files written for the save
    bool committed = false;

    SwapFileSet(std::filesystem::path temporary_path, std::filesystem::path swap)
        : temporary(std::move(temporary_path)), swap_path(std::move(swap)) {}
    SwapFileSet(SwapFileSet&& other) noexcept;
    SwapFileSet& operator=(SwapFileSet&&) = delete;
    SwapFileSet(const SwapFileSet&) = delete;
    ~SwapFileSet();

private:
    bool live_ = true;  // false once moved from
};

}  // namespace tsr::typography
