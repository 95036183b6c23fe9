#include "project/native_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "deep_color/pixels/document_pixels.h"
#include "document/library_checks.h"
#include "document/object_id.h"
#include "document/records_enums.h"
#include "document/stored_forms.h"
#include "encoding/base64.h"
#include "json/text_reader.h"
#include "project/revision.h"
#include "project/raster_scan.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"
#include "typography/project_fonts.h"
#include "typography/swap_file_set.h"

namespace tsr::project {

namespace {

using Result = std::expected<void, std::string>;
constexpr std::string_view kUtf8Error = "invalid UTF-8 sequence";
constexpr std::size_t kWritePiece = 262'144;
constexpr std::uint64_t kPngWorkingMemory = 67'108'864;

std::string os_error_text(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ---------------------------------------------------------------------------------------
// Walks over the pixel records and the SVG texts of a document tree.

template <class F>
Result for_each_pixels(Document& doc, F&& f) {
    for (Composition& comp : doc.motion.compositions)
        if (auto ok = for_each_pixels(*comp.document, f); !ok) return ok;
    for (Layer& layer : doc.layers) {
        if (LayerKind::Raster* raster = layer.kind.raster())
            if (auto ok = f(raster->pixels); !ok) return ok;
        if (layer.mask)
            if (auto ok = f(*layer.mask); !ok) return ok;
        if (LayerKind::Vector* vec = layer.kind.vector())
            for (Shape& s : vec->shapes)
                if (s.mask)
                    if (auto ok = f(*s.mask); !ok) return ok;
    }
    return {};
}

// Source positions: compositions first, then per layer its filter texts before its shapes'
// pattern fills, each shape's own fill before the pattern fills of its text spans.
template <class F>
Result for_each_source(Document& doc, F&& f) {
    for (Composition& comp : doc.motion.compositions)
        if (auto ok = for_each_source(*comp.document, f); !ok) return ok;
    for (Layer& layer : doc.layers) {
        if (layer.svg_filter) {
            if (auto ok = f(layer.svg_filter->definitions); !ok) return ok;
            if (auto ok = f(layer.svg_filter->original_definitions); !ok) return ok;
        }
        if (LayerKind::Vector* vec = layer.kind.vector())
            for (Shape& s : vec->shapes) {
                if (auto* pattern = std::get_if<SvgPattern>(&s.style.fill.v))
                    if (auto ok = f(pattern->definitions); !ok) return ok;
                if (auto* text = std::get_if<geom::Text>(&s.geom.kind))
                    for (CharSpan& span : text->run->spans)
                        if (span.fill)
                            if (auto* pattern = std::get_if<SvgPattern>(&span.fill->get().v))
                                if (auto ok = f(pattern->definitions); !ok) return ok;
            }
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// PNG reading of a pixel payload.

struct PngRead {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::string error;
};

void png_read_fn(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (n > r->bytes.size() - r->at) png_error(png, "Read error: unexpected end of data");
    std::memcpy(out, r->bytes.data() + r->at, n);
    r->at += n;
}
void png_error_fn(png_structp png, png_const_charp message) {
    static_cast<PngRead*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}
void png_warning_fn(png_structp, png_const_charp) {}

constexpr std::string_view kNotRgba8 = "Packed project raster must contain matching straight RGBA8 cache data";

// Decodes an 8-bit RGBA PNG of exactly w × h into budget-charged samples.
std::expected<PixelBuffer, std::string> decode_rgba_png(std::span<const std::uint8_t> bytes, std::uint32_t w,
                                                        std::uint32_t h) {
    PngRead io{bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, png_error_fn, png_warning_fn);
    if (!png) return std::unexpected(std::string("PNG decoder unavailable"));
    png_infop info = png_create_info_struct(png);
    PixelBuffer out;
    std::string refusal;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::unexpected(refusal.empty() ? io.error : refusal);
    }
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(std::uint64_t{w} * h * 4 + kPngWorkingMemory));
    png_set_read_fn(png, &io, png_read_fn);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != w || png_get_image_height(png, info) != h ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(png, info) != 8 ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        refusal = kNotRgba8;
        png_longjmp(png, 1);
    }
    const std::size_t stride = std::size_t{w} * 4;
    auto buffer = PixelBuffer::zeroed(stride * h);
    if (!buffer) {
        refusal = buffer.error();
        png_longjmp(png, 1);
    }
    auto rows = buffer->make_mut();
    if (!rows) {
        refusal = rows.error();
        png_longjmp(png, 1);
    }
    for (std::uint32_t y = 0; y < h; ++y) png_read_row(png, rows->data() + stride * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(*buffer);
}

bool is_dir(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_regular(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes the rename itself durable.
int sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

int write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n != 0) {
        const ssize_t written = ::write(fd, p, std::min(n, kWritePiece));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += written;
        n -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pixel payloads

std::expected<Pixels, std::string> encode_pixel_payload(const Pixels& pixels) {
    auto text = document::pack_pixels(pixels);
    if (!text) return std::unexpected(std::move(text.error()));
    auto data = PixelBuffer::from_vec(std::vector<std::uint8_t>(text->begin(), text->end()));
    if (!data) return std::unexpected(std::move(data.error()));
    Pixels out;
    out.native = pixels.native;
    out.width = pixels.width;
    out.height = pixels.height;
    out.rgba = std::move(*data);
    return out;
}

Result encode_pixel_payloads(Document& doc) {
    if (auto docs = collect_compositions(doc); !docs) return std::unexpected(docs.error());
    return for_each_pixels(doc, [](Pixels& p) -> Result {
        auto packed = encode_pixel_payload(p);
        if (!packed) return std::unexpected(std::move(packed.error()));
        p = std::move(*packed);
        return {};
    });
}

std::expected<Pixels, std::string> decode_pixel_payload(const Pixels& pixels) {
    const std::uint64_t w = pixels.width, h = pixels.height;
    const auto data = pixels.rgba.bytes();
    if (w * h < (std::uint64_t{1} << 62) && data.size() == 4 * w * h) {  // raw samples
        if (auto ok = deep_color::validate_native_raster(pixels); !ok) return std::unexpected(std::move(ok.error()));
        return pixels;
    }
    const std::string_view text = as_text(data);
    if (!json::valid_utf8(text)) return std::unexpected(std::string(kUtf8Error));
    auto png = base64::decode(text);
    if (!png) return std::unexpected(std::move(png.error()));
    if (w == 0 || h == 0) return std::unexpected(std::string("Pixel dimensions must be positive"));
    if (w * h >= (std::uint64_t{1} << 59))
        return std::unexpected(std::string("Pixel dimensions overflow addressable memory"));
    auto lease = MemoryLease::acquire(PixelBudget::global(), kPngWorkingMemory);
    if (!lease) return std::unexpected(std::move(lease.error()));
    auto samples = decode_rgba_png(*png, pixels.width, pixels.height);
    if (!samples) return std::unexpected(std::move(samples.error()));
    auto out = Pixels::from_rgba_bytes(pixels.width, pixels.height, std::move(*samples));
    if (!out) return std::unexpected(std::move(out.error()));
    out->native = pixels.native;
    if (auto ok = deep_color::validate_native_raster(*out); !ok) return std::unexpected(std::move(ok.error()));
    if (out->native && out->native->samples->size() != 4 * w * h)
        return std::unexpected(std::string("Native sample dimensions mismatch"));
    return out;
}

Result decode_pixel_payloads(Document& doc) {
    if (auto docs = collect_compositions(doc); !docs) return std::unexpected(docs.error());
    return for_each_pixels(doc, [](Pixels& p) -> Result {
        auto raw = decode_pixel_payload(p);
        if (!raw) return std::unexpected(std::move(raw.error()));
        p = std::move(*raw);
        return {};
    });
}

// ---------------------------------------------------------------------------------------
// Vector sources

std::expected<SvgSources, std::string> collect_resource_refs(Document& doc) {
    if (auto docs = collect_compositions(doc); !docs) return std::unexpected(docs.error());
    SvgSources sources;
    std::map<std::string, std::string, std::less<>> ref_of;  // text -> reference
    auto ok = for_each_source(doc, [&](Shared<std::string>& text) -> Result {
        auto [it, fresh] = ref_of.try_emplace(*text);
        if (fresh) {
            it->second = std::string(kSourceRefPrefix) + std::to_string(sources.size());
            sources.emplace(it->second, std::make_shared<const std::string>(*text));
        }
        text = Shared<std::string>(it->second);
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return sources;
}

Result resolve_vector_sources(Document& doc, const SvgSources& sources) {
    if (auto docs = collect_compositions(doc); !docs) return std::unexpected(docs.error());
    return for_each_source(doc, [&](Shared<std::string>& text) -> Result {
        if (!text->starts_with(kSourceRefPrefix)) return {};
        auto it = sources.find(*text);
        if (it == sources.end() || !it->second) return std::unexpected("Missing vector source " + *text);
        text = Shared<std::string>(*it->second);
        return {};
    });
}

// ---------------------------------------------------------------------------------------
// Encoding and saving

std::expected<resources::LeasedOutput, std::string> encode_project(const Document& doc) {
    if (auto ok = doc.validate_compositions(); !ok) return std::unexpected(ok.error());
    auto docs = collect_compositions(doc);
    if (!docs) return std::unexpected(docs.error());
    for (const Document* d : *docs) {
        if (auto ok = d->validate(); !ok) return std::unexpected(ok.error());
        if (auto ok = linked_styles::validate_linked_styles(d->linked_styles); !ok) return std::unexpected(ok.error());
        if (d->active_selection)
            for (float c : *d->active_selection->samples)
                if (!(c >= 0 && c <= 1))
                    return std::unexpected(std::string("Channel coverage must be finite and between zero and one"));
        if (auto ok = d->validate_source_attachments(); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = document::check_finite_for_save(doc); !ok) return std::unexpected(ok.error());
    const std::uint32_t version = required_format_version(doc);
    if (version > kNewestRevision) return std::unexpected(std::string(kUnsupportedVersion));

    Project project{version, doc.clone(), {}};
    if (auto ok = encode_pixel_payloads(project.doc); !ok) return std::unexpected(ok.error());
    auto sources = collect_resource_refs(project.doc);
    if (!sources) return std::unexpected(sources.error());
    project.svg_sources = std::move(*sources);
    return encode_two_pass(project);
}

std::expected<ProjectText, std::string> encode_project_shared(const Document& doc) {
    auto encoded = encode_project(doc);
    if (!encoded) return std::unexpected(encoded.error());
    auto [bytes, lease] = std::move(*encoded).into_shared();
    ProjectText out{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), std::move(lease)};
    if (!json::valid_utf8(out.text())) return std::unexpected(std::string(kUtf8Error));
    return out;
}

Result write_project_file(const Document& doc, const std::filesystem::path& target,
                          std::span<const std::uint8_t> encoded) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    auto fonts = typography::collect_project_fonts(doc);
    if (!fonts) return std::unexpected(fonts.error());
    std::vector<std::filesystem::path> created_fonts;
    if (!fonts->empty()) {
        auto stored = typography::store_project_fonts(*fonts, resource_root(folder));
        if (!stored) return std::unexpected(stored.error());
        created_fonts = std::move(*stored);
    }
    // A failed save takes back the font files it copied.
    auto remove_fonts = [&] {
        for (const auto& f : created_fonts) ::unlink(f.c_str());
    };
    const std::filesystem::path temp = folder / (".tsr-save-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(document::next_object_id()) + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        remove_fonts();
        return std::unexpected(os_error_text(error));
    }

    int error = 0;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0) error = write_all(fd, encoded.data(), encoded.size());
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        remove_fonts();
        return std::unexpected(os_error_text(error));
    }
    // The new name only survives a crash once the folder is on the device too.
    if (int e = sync_folder(folder); e != 0) return std::unexpected(os_error_text(e));
    return {};
}

Result save_project_file(const Document& doc, const std::filesystem::path& target) {
    auto encoded = encode_project(doc);
    if (!encoded) return std::unexpected(encoded.error());
    return write_project_file(doc, target, encoded->samples());
}

// ---------------------------------------------------------------------------------------
// Loading

std::expected<PixelBuffer, std::string> read_project_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error_text(errno));
    auto buffer = PixelBuffer::zeroed(static_cast<std::size_t>(st.st_size));
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    auto out = buffer->make_mut();
    if (!out) return std::unexpected(std::move(out.error()));
    std::size_t filled = 0;
    while (filled < out->size()) {
        const ssize_t n = ::read(fd, out->data() + filled, out->size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        if (n == 0) return std::unexpected(std::string("Project changed while reading; reopen it again"));
        filled += static_cast<std::size_t>(n);
    }
    char extra = 0;
    ssize_t n;
    do n = ::read(fd, &extra, 1);
    while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (n > 0) return std::unexpected(std::string("Project changed while reading; reopen it again"));
    return std::move(*buffer);
}

std::expected<Document, std::string> load_project_file(const std::filesystem::path& path) {
    auto bytes = read_project_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string_view text = as_text(bytes->bytes());
    if (!json::valid_utf8(text)) return std::unexpected(std::string(kUtf8Error));
    if (text.find(text::kProjectFontPrefix) != std::string_view::npos)
        if (auto kit = typography::find_kit_fonts_dir(path))
            if (auto ok = typography::load_and_register_kit_fonts(*kit); !ok) return std::unexpected(ok.error());
    auto doc = decode_project(text);
    if (!doc) return doc;
    if (auto ok = typography::check_project_fonts(*doc); !ok) return std::unexpected(ok.error());
    return doc;
}

Result check_retained_version(std::string_view text) {
    auto probe = scan_project_text(text, revision_rules());
    if (!probe) return std::unexpected(probe.error());
    if (probe->needed > kNewestRevision) return std::unexpected(std::string(kUnsupportedVersion));
    if (!probe->declared) return {};
    const std::uint32_t declared = *probe->declared;
    if (declared < 1 || declared > kNewestRevision) return std::unexpected(std::string(kUnsupportedVersion));
    if (probe->needed > 17 && declared < probe->needed)
        return std::unexpected("Project declares version " + std::to_string(declared) +
                               ", but its retained data requires version " + std::to_string(probe->needed));
    return {};
}

Result check_declared_version(const Document& doc, std::uint32_t declared, bool has_vector_sources) {
    if (auto docs = collect_compositions(doc); !docs) return std::unexpected(docs.error());
    std::uint32_t needed = required_format_version(doc);
    if (has_vector_sources) needed = std::max<std::uint32_t>(needed, 16);
    if (needed > 13 && needed > declared)
        return std::unexpected("Project declares version " + std::to_string(declared) +
                               ", but its editable data requires version " + std::to_string(needed));
    return {};
}

std::expected<Document, std::string> adopt_project_document(Document doc, std::uint32_t version,
                                                            const SvgSources& sources) {
    if (version < 1 || version > kNewestRevision) return std::unexpected(std::string(kUnsupportedVersion));
    if (auto ok = check_declared_version(doc, version, !sources.empty()); !ok) return std::unexpected(ok.error());
    if (auto ok = resolve_vector_sources(doc, sources); !ok) return std::unexpected(ok.error());
    return doc;
}

std::expected<Document, std::string> validate_project(Document doc, std::uint32_t version) {
    if (version < 1 || version > kNewestRevision) return std::unexpected(std::string(kUnsupportedVersion));
    if (auto ok = check_declared_version(doc, version, false); !ok) return std::unexpected(ok.error());
    auto docs = collect_compositions(doc);
    if (!docs) return std::unexpected(docs.error());
    for (const Document* d : *docs)
        if (auto ok = d->color.validate(); !ok) return std::unexpected(ok.error());
    for (const Document* d : *docs) {
        if (auto ok = linked_styles::validate_linked_styles(d->linked_styles); !ok) return std::unexpected(ok.error());
        if (auto ok = d->validate(); !ok) return std::unexpected(ok.error());
        if (auto ok = d->validate_source_attachments(); !ok) return std::unexpected(ok.error());
    }
    return doc;
}

std::expected<std::vector<Shape>, std::string> parse_shape_list(std::string_view text) {
    auto tree = json::parse(text);
    if (!tree) return std::unexpected(std::move(tree.error()));
    auto shapes = schema::from_value<std::vector<Shape>>(*tree);
    if (shapes) document::adopt_legacy_stacks(*tree, *shapes);
    return shapes;
}

std::expected<Document, std::string> decode_project(std::string_view text) {
    auto lease = MemoryLease::acquire(PixelBudget::global(), text.size());
    if (!lease) return std::unexpected(std::move(lease.error()));
    if (auto ok = check_retained_version(text); !ok) return std::unexpected(ok.error());
    // Raster sample text is weighed against the budget again where it is decoded.
    if (auto ok = PixelBudget::admit(*lease, decode_lease_bytes(text)); !ok) return std::unexpected(ok.error());
    auto project = schema::from_text<Project>(text);
    if (!project) return std::unexpected(std::move(project.error()));
    auto doc = adopt_project_document(std::move(project->doc), project->version, project->svg_sources);
    if (!doc) return doc;
    if (auto ok = decode_pixel_payloads(*doc); !ok) return std::unexpected(ok.error());
    return validate_project(std::move(*doc), project->version);
}

std::expected<Document, std::string> decode_project_bytes(std::span<const std::uint8_t> bytes) {
    auto lease = MemoryLease::acquire(PixelBudget::global(), bytes.size());
    if (!lease) return std::unexpected(std::move(lease.error()));
    const std::string_view text = as_text(bytes);
    if (!json::valid_utf8(text)) return std::unexpected(std::string(kUtf8Error));
    return decode_project(text);
}

// ---------------------------------------------------------------------------------------
// Resource folders

std::filesystem::path resource_root(const std::filesystem::path& folder) {
    for (std::filesystem::path f = folder;; f = f.parent_path()) {
        if (is_dir(f / ".tsrbrand") || is_regular(f / ".tsrtype") || is_regular(f / ".tsrcolors")) return f;
        const std::filesystem::path up = f.parent_path();
        if (up.empty() || up == f) break;
    }
    return folder;
}

void remove_empty_resource_folders(const std::filesystem::path& folder) {
    typography::remove_empty_font_folders(folder);
}

}  // namespace tsr::project
