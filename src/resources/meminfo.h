#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tsr::resources {

// Yields the whole text of the kernel's memory report, or nothing when it cannot be read.
using MeminfoSource = std::function<std::optional<std::string>()>;

// Reads /proc/meminfo afresh on every call.
std::optional<std::string> read_proc_meminfo();

// One entry of the memory report in bytes, e.g. read_meminfo("MemAvailable:").
std::optional<std::uint64_t> read_meminfo(std::string_view key);
std::optional<std::uint64_t> read_meminfo(std::string_view key, const MeminfoSource& source);

}  // namespace tsr::resources
