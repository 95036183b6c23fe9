#pragma once
// The failure of every model reader, of the import entry and of the model validation.
#include <string>

namespace tsr {

struct ModelImportError {
    enum class Kind { Invalid, MissingResource, Unsupported };
    Kind kind = Kind::Invalid;
    std::string message;

    static ModelImportError invalid(std::string m) { return {Kind::Invalid, std::move(m)}; }
    static ModelImportError missing_resource(std::string path) { return {Kind::MissingResource, std::move(path)}; }
    static ModelImportError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }

    // What the user and the agent tools see.
    std::string display() const {
        switch (kind) {
            case Kind::MissingResource: return "missing resource `" + message + "`";
            case Kind::Unsupported: return "unsupported: " + message;
            case Kind::Invalid: break;
        }
        return message;
    }
    friend bool operator==(const ModelImportError&, const ModelImportError&) = default;
};

}  // namespace tsr
