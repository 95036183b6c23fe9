#pragma once
// Reading a folder's entry names without the "." and ".." entries.
#include <expected>
#include <string>
#include <vector>

namespace tsr::fs {

// The names in `folder` in the order the file system gives them, or the errno of the
// failed open.
std::expected<std::vector<std::string>, int> folder_entry_names(const std::string& folder);

}  // namespace tsr::fs
