#pragma once
// Model texts (file names, STL headers, glTF URIs) as UTF-8, each maximal invalid sequence
// replaced by U+FFFD.
#include <string>
#include <string_view>

namespace tsr::scene3d {

std::string lossy_utf8(std::string_view bytes);

}  // namespace tsr::scene3d
