#pragma once
// The screenshot scenes, in the order `--list-shots` prints them.
#include <span>
#include <string>
#include <string_view>

namespace tsr::shots {

struct SceneEntry {
    std::string_view id;
    std::string description;
    bool listed = true;
};

// Every scene, the unlisted ones last.
std::span<const SceneEntry> catalogue();

}  // namespace tsr::shots
