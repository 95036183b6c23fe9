#include "import/dispatcher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <zlib.h>

#include "formats/decode_image.h"
#include "formats/ora/reader.h"
#include "import/file_kind.h"
#include "import/linked_files.h"
#include "import/new_document.h"
#include "photo/raw_photo.h"

namespace tsr::import {
namespace {

constexpr std::size_t kSniffWindow = 1024;
constexpr std::size_t kMaxSvgzText = 256u * 1024 * 1024;
constexpr std::size_t kInflateBuffer = 32 * 1024;

// Readers that do not exist yet; each such route ends in a refusal naming the format.
enum class Route { PhotoSettings, MotionProject, Model, Affinity, Eps, Svg, Psd, Pdf, Ora, Xcf, Ai, Idml };

std::string_view route_label(Route r) {
    switch (r) {
        case Route::PhotoSettings: return "Photo settings";
        case Route::MotionProject: return "Motion project";
        case Route::Model: return "3D model";
        case Route::Affinity: return "Affinity";
        case Route::Eps: return "EPS and PostScript";
        case Route::Svg: return "SVG";
        case Route::Psd: return "PSD";
        case Route::Pdf: return "PDF";
        case Route::Ora: return "OpenRaster";
        case Route::Xcf: return "XCF";
        case Route::Ai: return "Illustrator";
        case Route::Idml: return "IDML";
    }
    return "This";
}

ImportResult not_available(Route r, std::string_view name) {
    return ImportError{"Cannot open " + std::string(name) + ": " + std::string(route_label(r)) +
                       " import is not available yet."};
}

std::string system_text(int err) { return std::generic_category().message(err); }

bool starts_with(std::span<const std::uint8_t> data, std::string_view sig) {
    return data.size() >= sig.size() && std::memcmp(data.data(), sig.data(), sig.size()) == 0;
}

// Whether the bytes are UTF-8 as a whole; a sequence cut at the end is not.
bool valid_utf8(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t c = s[i];
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Invalid sequences become U+FFFD, one per byte that starts no valid character.
std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        for (std::size_t n = 1; n <= 4 && i + n <= s.size() && len == 0; ++n) {
            if (valid_utf8({p + i, n})) len = n;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

// Position of the first byte that starts no valid character, if any.
std::optional<std::size_t> first_invalid_utf8(std::span<const std::uint8_t> s) {
    if (valid_utf8(s)) return std::nullopt;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        for (std::size_t n = 1; n <= 4 && i + n <= s.size() && len == 0; ++n) {
            if (valid_utf8(s.subspan(i, n))) len = n;
        }
        if (len == 0) return i;
        i += len;
    }
    return std::nullopt;
}

// gzip from memory, bounded while inflating: one byte past the limit ends it.
std::expected<std::vector<std::uint8_t>, std::string> gunzip_svgz(std::span<const std::uint8_t> data) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        return std::unexpected("Invalid SVGZ: " + std::string(z.msg ? z.msg : "cannot start decompression"));
    }
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[kInflateBuffer];
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            const std::string why = rc == Z_BUF_ERROR ? "unexpected end of file" : (z.msg ? z.msg : "corrupt data");
            inflateEnd(&z);
            return std::unexpected("Invalid SVGZ: " + why);
        }
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (out.size() > kMaxSvgzText) {
            inflateEnd(&z);
            return std::unexpected(std::string("SVGZ expands beyond 256 MiB"));
        }
    }
    inflateEnd(&z);
    return out;
}

// Checks the text the SVG reader would get; the reader itself is not built yet.
ImportResult svg_route(std::span<const std::uint8_t> data, std::string_view name, const StatusText& status) {
    status("Reading SVG objects");
    std::vector<std::uint8_t> inflated;
    if (starts_with(data, "\x1F\x8B")) {
        auto text = gunzip_svgz(data);
        if (!text) return ImportError{std::move(text.error())};
        inflated = std::move(*text);
        data = inflated;
    }
    if (const auto bad = first_invalid_utf8(data)) {
        return ImportError{"Invalid SVG text: invalid UTF-8 sequence at byte " + std::to_string(*bad)};
    }
    return not_available(Route::Svg, name);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

ImportResult image_route(std::span<const std::uint8_t> data, FileKind kind, std::string_view name) {
    auto decoded = formats::decode_image(data);
    if (!decoded) {
        if (kind == FileKind::Raster) return ImportError{std::move(decoded.error())};
        return ImportError{"Cannot open " + std::string(name) +
                           ". Choose TSR, TSRPHOTO, camera RAW, SVG/SVGZ, PNG, JPEG, WebP, GIF, TIFF, BMP, PSD/PSB, "
                           "XCF, IDML, PDF, AI, EPS, or an Affinity document."};
    }
    Pixels& pixels = decoded->pixels;
    const std::uint32_t w = pixels.width;
    const std::uint32_t h = pixels.height;
    Document doc = document::new_document(std::string(name), 1, 1, 72);
    doc.width = static_cast<float>(w);
    doc.height = static_cast<float>(h);
    doc.transparent = true;
    doc.color.icc_profile = std::move(decoded->icc_profile);
    if (pixels.native) {
        doc.color.intent = pixels.native->intent;
        doc.color.depth = pixels.native->depth;
        if (pixels.native->cmyk) doc.color.model = ColorModel::Cmyk;
    }
    doc.artboards = document::default_artboards(1, doc.width, doc.height);
    doc.layers.clear();
    doc.layers.push_back(layer::new_raster_borrowed_name(name, std::move(pixels), 0, 0, doc.width, doc.height));
    return finish_import(std::move(doc), {});
}

// Content routing: the first test that holds decides.
ImportResult route_content(std::span<const std::uint8_t> data, const std::filesystem::path& path, FileKind kind,
                           bool kind_bound, std::string_view name, const StatusText& status) {
    const auto window = data.first(std::min(data.size(), kSniffWindow));
    if (valid_utf8(window) &&
        std::string_view(reinterpret_cast<const char*>(window.data()), window.size()).find("<svg") !=
            std::string_view::npos) {
        return svg_route(data, name, status);
    }
    if (kind == FileKind::Idml) {
        // The reader will get this folder and linked_file_resolver(folder).
        auto folder = canonical_folder_of(path);
        if (!folder) return ImportError{std::move(folder.error())};
        return not_available(Route::Idml, name);
    }
    if (kind_bound && kind == FileKind::Ora) {
        auto read = openraster::read_openraster(data, name);
        if (!read) return ImportError{std::move(read.error())};
        return finish_import(std::move(read->document), std::move(read->notes));
    }
    if (kind_bound && kind == FileKind::Xcf) return not_available(Route::Xcf, name);
    if (starts_with(data, "gimp xcf ")) return not_available(Route::Xcf, name);
    if (kind_bound && kind == FileKind::Psd) return not_available(Route::Psd, name);
    if (starts_with(data, "8BPS")) return not_available(Route::Psd, name);
    if (kind_bound && kind == FileKind::Pdf) return not_available(Route::Pdf, name);
    if (kind == FileKind::Ai) {
        status("Reading Illustrator editing data");
        return not_available(Route::Ai, name);
    }
    if (starts_with(data, "%PDF-")) return not_available(Route::Pdf, name);
    if (starts_with(data, std::string_view("\x00\xFF\x4B\x41", 4))) {
        status("Reading native Affinity objects");
        return not_available(Route::Affinity, name);
    }
    return image_route(data, kind, name);
}

ImportResult dispatch(const std::filesystem::path& path, const StatusText& status, const Readers& readers) {
    status("Reading document");
    const std::string name = document_name_from_path(path);
    const FileKind kind = classify_file_kind(path);
    switch (kind) {
        case FileKind::Raw:
        case FileKind::PhotoSettings: {
            // A settings file opens its photo with those settings.
            auto loaded = raw_photo::load_photo(path, JobControl::create());
            if (!loaded) return ImportError{std::move(loaded.error())};
            return Photo{std::make_shared<const PhotoEntry>(std::move(*loaded))};
        }
        case FileKind::Tsr: {
            // Call point of the native project loader, which validates its document itself.
            if (!readers.project) {
                return ImportError{"Cannot open " + name + ": TSR project loading is not available yet."};
            }
            auto loaded = readers.project(path);
            if (!loaded) return ImportError{std::move(loaded.error())};
            return std::move(*loaded);
        }
        case FileKind::MotionProject: return not_available(Route::MotionProject, name);
        case FileKind::Model: return not_available(Route::Model, name);
        case FileKind::Lottie: return ImportError{"Use File → Import Lottie for that JSON"};
        case FileKind::Affinity:
            status("Reading native Affinity objects");
            return not_available(Route::Affinity, name);
        default: break;
    }
    auto bytes = read_document_bytes(path);
    if (!bytes) return ImportError{std::move(bytes.error())};
    if (kind == FileKind::Eps) return not_available(Route::Eps, name);
    if (kind == FileKind::Svg) return svg_route(*bytes, name, status);
    const bool kind_bound = kind == FileKind::Psd || kind == FileKind::Pdf || kind == FileKind::Ora ||
                            kind == FileKind::Xcf;
    return route_content(*bytes, path, kind, kind_bound, name, status);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_document_bytes(const std::filesystem::path& path) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::unexpected("Could not open " + path.string() + ": " + system_text(errno));
    // The size of the file that was opened, not of whatever the path names now.
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0) return std::unexpected(system_text(errno));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > kMaxDocumentBytes) return std::unexpected(std::string("Choose a document smaller than 512 MiB"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        if (got > 0) {
            // Reading stops one byte past the limit: a file that grew is refused, not truncated.
            if (bytes.size() + got > kMaxDocumentBytes) return std::unexpected(std::string("Document exceeds 512 MiB"));
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        if (got < sizeof chunk) {
            if (std::ferror(file.get())) return std::unexpected(system_text(errno != 0 ? errno : EIO));
            break;
        }
    }
    return bytes;
}

std::string document_name_from_path(const std::filesystem::path& path) {
    const std::filesystem::path file = path.filename();
    const std::string f = file.string();
    if (f.empty() || f == "." || f == "..") return lossy_utf8(path.string());
    return lossy_utf8(f);
}

ImportResult finish_import(Document doc, std::vector<std::string> notes) {
    for (std::string& note : notes) doc.import_notes.push_back(std::move(note));
    if (auto ok = doc.validate_source_attachments(); !ok) return ImportError{std::move(ok.error())};
    if (auto ok = doc.validate(); !ok) return ImportError{std::move(ok.error())};
    return doc;
}

ImportResult read_document(const std::filesystem::path& path, const StatusText& status, const Readers& readers) {
    if (!status) return dispatch(path, [](std::string_view) {}, readers);
    return dispatch(path, status, readers);
}

ImportResult import_path(const std::filesystem::path& path, const Readers& readers) {
    return dispatch(path, [](std::string_view) {}, readers);
}

}  // namespace tsr::import
