#include "import/file_kind.h"

#include "json/text_reader.h"

#include <array>
#include <string>
#include <utility>

namespace tsr::import {
namespace {

constexpr std::array<std::string_view, 36> kRawExtensions = {
    "3fr", "arw", "bay", "cap", "cr2", "cr3", "crw", "dcr", "dcs", "dng", "drf", "erf",
    "fff", "iiq", "k25", "kdc", "mdc", "mef", "mos", "mrw", "nef", "nrw", "orf", "pef",
    "ptx", "pxn", "raf", "raw", "rw2", "rwl", "rwz", "sr2", "srf", "srw", "sti", "x3f"};

constexpr std::array<std::pair<std::string_view, FileKind>, 36> kExtensions = {{
    {"tsr", FileKind::Tsr},        {"tsrphoto", FileKind::PhotoSettings}, {"tsrmotion", FileKind::MotionProject},
    {"glb", FileKind::Model},      {"obj", FileKind::Model},              {"stl", FileKind::Model},
    {"fbx", FileKind::Model},      {"gltf", FileKind::Model},             {"svg", FileKind::Svg},
    {"svgz", FileKind::Svg},       {"png", FileKind::Raster},             {"jpg", FileKind::Raster},
    {"gif", FileKind::Raster},     {"bmp", FileKind::Raster},             {"tif", FileKind::Raster},
    {"jpeg", FileKind::Raster},    {"webp", FileKind::Raster},            {"tiff", FileKind::Raster},
    {"pdf", FileKind::Pdf},        {"ora", FileKind::Ora},                {"xcf", FileKind::Xcf},
    {"eps", FileKind::Eps},        {"ps", FileKind::Eps},                 {"psd", FileKind::Psd},
    {"psb", FileKind::Psd},        {"ai", FileKind::Ai},                  {"idml", FileKind::Idml},
    {"json", FileKind::Lottie},    {"lottie", FileKind::Lottie},          {"af", FileKind::Affinity},
    {"afdesign", FileKind::Affinity}, {"afphoto", FileKind::Affinity},    {"afpub", FileKind::Affinity},
    {"aftemplate", FileKind::Affinity}, {"afpackage", FileKind::Affinity}, {"affinity", FileKind::Affinity},
}};

}  // namespace

std::string_view name(FileKind kind) {
    switch (kind) {
        case FileKind::Raw: return "raw";
        case FileKind::Tsr: return "tsr";
        case FileKind::PhotoSettings: return "photo-settings";
        case FileKind::MotionProject: return "motion-project";
        case FileKind::Model: return "model";
        case FileKind::Svg: return "svg";
        case FileKind::Raster: return "raster";
        case FileKind::Pdf: return "pdf";
        case FileKind::Ora: return "ora";
        case FileKind::Xcf: return "xcf";
        case FileKind::Eps: return "eps";
        case FileKind::Psd: return "psd";
        case FileKind::Ai: return "ai";
        case FileKind::Idml: return "idml";
        case FileKind::Lottie: return "lottie";
        case FileKind::Affinity: return "affinity";
        case FileKind::Unknown: break;
    }
    return "unknown";
}

FileKind classify_file_kind(const std::filesystem::path& path) {
    const std::string file = path.filename().native();
    const std::size_t dot = file.rfind('.');
    // No dot, or only a leading one (".svg"), means no extension.
    if (dot == std::string::npos || dot == 0) return FileKind::Unknown;
    std::string ext = file.substr(dot + 1);
    if (ext.empty() || !json::valid_utf8(ext)) return FileKind::Unknown;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view raw : kRawExtensions)
        if (ext == raw) return FileKind::Raw;
    for (const auto& [e, kind] : kExtensions)
        if (ext == e) return kind;
    return FileKind::Unknown;
}

}  // namespace tsr::import
