#include "scene3d/import.h"

#include <cstring>

#include "scene3d/model/gltf/gltf.h"
#include "scene3d/model/stl.h"
#include "scene3d/model/validation.h"

namespace tsr::scene3d {

namespace {

enum class Reader { Gltf, Obj, Stl, Fbx };

std::optional<Reader> reader_for_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
    if (ext.empty()) return std::nullopt;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == "gltf" || ext == "glb") return Reader::Gltf;
    if (ext == "obj") return Reader::Obj;
    if (ext == "stl") return Reader::Stl;
    if (ext == "fbx") return Reader::Fbx;
    return std::nullopt;
}

constexpr unsigned char kFbxMagic[23] = {'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X', ' ',
                                         'B', 'i', 'n', 'a', 'r', 'y', ' ', ' ', 0x00, 0x1A, 0x00};

}  // namespace

bool is_safe_relative_path(std::string_view path) {
    if (path.empty()) return false;
    for (char c : path)
        if (c == '\0' || c == '\\' || c == ':') return false;
    if (path.front() == '/') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> GuardedResourceLoader::operator()(std::string_view path) {
    if (failure_) return std::nullopt;
    const std::string quoted = "resource `" + std::string(path) + "`";
    if (!is_safe_relative_path(path)) {
        failure_ = quoted + " must be a relative path inside the model directory";
        return std::nullopt;
    }
    if (++reads_ > kMaxResourceReads) {
        failure_ = "model exceeds 256 external resource reads";
        return std::nullopt;
    }
    auto bytes = loader_ ? loader_(path) : std::nullopt;
    if (!bytes) return std::nullopt;
    const std::uint64_t n = bytes->size();
    if (n > kMaxResourceBytes || bytes_ + n > kMaxTotalResourceBytes) {
        failure_ = quoted + " exceeds model resource byte budget";
        return std::nullopt;
    }
    bytes_ += n;
    return bytes;
}

std::expected<Model, ModelImportError> import_model(std::string_view name, std::span<const std::uint8_t> bytes,
                                                    ResourceLoader loader) {
    if (bytes.size() > kMaxSourceBytes)
        return std::unexpected(ModelImportError::invalid("model source exceeds 64 MiB import limit"));
    GuardedResourceLoader guard(std::move(loader));
    std::optional<Reader> reader = reader_for_extension(name);
    if (!reader) {
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
            reader = Reader::Gltf;
        } else if (bytes.size() >= 23 && std::memcmp(bytes.data(), kFbxMagic, 23) == 0) {
            reader = Reader::Fbx;
        } else {
            return std::unexpected(
                ModelImportError::unsupported(std::string(name) + ": not a glTF, OBJ, STL or FBX file"));
        }
    }
    std::expected<Model, ModelImportError> model = std::unexpected(ModelImportError{});
    switch (*reader) {
        case Reader::Stl: model = stl::read_stl(bytes); break;
        // These formats have no reader in this build; say so rather than guess.
        case Reader::Gltf: model = gltf::read_gltf(bytes, std::ref(guard)); break;
        case Reader::Obj: model = std::unexpected(ModelImportError::unsupported("OBJ models cannot be read yet")); break;
        case Reader::Fbx: model = std::unexpected(ModelImportError::unsupported("FBX models cannot be read yet")); break;
    }
    if (guard.failure()) return std::unexpected(ModelImportError::invalid(*guard.failure()));
    if (!model) return model;
    if (auto ok = validation::validate_model(*model); !ok) return std::unexpected(ok.error());
    return model;
}

}  // namespace tsr::scene3d
