#pragma once
// The start screen's look at a project without loading it: the project header and, for its
// document, the few facts a card shows. Everything else in the file is checked for form and
// dropped as it streams past, so memory follows what is kept, not the file's size.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/document.h"

namespace tsr::welcome {

class ByteSource;
class JsonStream;

struct LayoutHeader {
    bool frame = false;
    std::optional<std::uint64_t> parent;
    friend bool operator==(const LayoutHeader&, const LayoutHeader&) = default;
};

struct ShapeHeader {
    LayoutHeader layout;
    friend bool operator==(const ShapeHeader&, const ShapeHeader&) = default;
};

// A layer's content as the probe sees it: vector shapes, or pixels it does not keep.
struct KindHeader {
    struct Vector {
        std::vector<ShapeHeader> shapes;
        friend bool operator==(const Vector&, const Vector&) = default;
    };
    struct Raster {
        friend bool operator==(const Raster&, const Raster&) = default;
    };
    std::variant<Vector, Raster> v;
    friend bool operator==(const KindHeader&, const KindHeader&) = default;
};

struct LayerHeader {
    std::string name;
    KindHeader kind;
    friend bool operator==(const LayerHeader&, const LayerHeader&) = default;
};

struct MotionTrackHeader {
    std::uint64_t keys = 0;  // number of keys; the keys themselves are dropped
    friend bool operator==(const MotionTrackHeader&, const MotionTrackHeader&) = default;
};

struct MotionHeader {
    std::vector<MotionTrackHeader> tracks;
    friend bool operator==(const MotionHeader&, const MotionHeader&) = default;
};

// The document's `artboards`: a list, a count, or nothing.
struct ArtboardsHeader {
    struct Missing {
        friend bool operator==(const Missing&, const Missing&) = default;
    };
    std::variant<std::vector<Artboard>, std::uint32_t, Missing> v = Missing{};
    friend bool operator==(const ArtboardsHeader&, const ArtboardsHeader&) = default;
};

struct DocHeader {
    float width = 0;
    float height = 0;
    std::optional<Studio> workspace;
    std::vector<LayerHeader> layers;
    ArtboardsHeader artboards;
    MotionHeader motion;
    std::uint64_t layout_tokens = 0;  // number of tokens
    friend bool operator==(const DocHeader&, const DocHeader&) = default;
};

// The project file's top-level record as the start screen reads it.
struct Header {
    std::uint32_t version = 0;
    std::string name;
    DocHeader doc;
};

// Reads a `DocHeader` from the stream positioned before the value of `doc`.
bool read_doc_header(JsonStream& in, DocHeader& out);

// Reads the project header from a stream, then refuses format versions outside 1 to 40.
std::expected<Header, std::string> read_header(ByteSource& source);
// The same from a project file, read through a buffer of 8 KiB.
std::expected<Header, std::string> read_header_file(const std::filesystem::path& path);

}  // namespace tsr::welcome
