#pragma once
// What a file is, judged by its name's extension alone.
#include <filesystem>
#include <string_view>

namespace tsr::import {

enum class FileKind {
    Raw,
    Tsr,
    PhotoSettings,
    MotionProject,
    Model,
    Svg,
    Raster,
    Pdf,
    Ora,
    Xcf,
    Eps,
    Psd,
    Ai,
    Idml,
    Lottie,
    Affinity,
    Unknown,
};

// The kind's fixed lower-case name ("raw", "photo-settings", ...), as file listings show it.
std::string_view name(FileKind kind);

FileKind classify_file_kind(const std::filesystem::path& path);

}  // namespace tsr::import
