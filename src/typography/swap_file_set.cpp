#include "typography/swap_file_set.h"

#include <unistd.h>

namespace tsr::typography {

std::filesystem::path swap_fonts_folder(const std::filesystem::path& swap_path) {
    return std::filesystem::path(swap_path).replace_extension("swp-fonts");
}

void remove_empty_font_folders(const std::filesystem::path& folder) {
    ::rmdir((folder / ".tsrbrand" / "fonts").c_str());
    ::rmdir((folder / ".tsrbrand").c_str());
    ::rmdir(folder.c_str());
}

SwapFileSet::SwapFileSet(SwapFileSet&& other) noexcept
    : temporary(std::move(other.temporary)),
      swap_path(std::move(other.swap_path)),
      files(std::move(other.files)),
      committed(other.committed),
      live_(other.live_) {
    other.live_ = false;
}

SwapFileSet::~SwapFileSet() {
    if (!live_) return;
    ::unlink(temporary.c_str());  // after a commit it was renamed away already
    if (committed) return;
    for (const auto& file : files) ::unlink(file.c_str());
    remove_empty_font_folders(swap_fonts_folder(swap_path));
}

}  // namespace tsr::typography
