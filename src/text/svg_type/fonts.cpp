#include "text/svg_type/fonts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "document/records_text.h"
#include "text/svg_type/family_list.h"
#include "typography/ft_face.h"
#include "typography/sfnt.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace tsr::svg_type {

namespace {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

std::unexpected<std::string> invalid_directory() {
    return std::unexpected(std::string(font_catalog::kInvalidTableDirectory));
}

// A face of bytes the caller keeps alive.
typography::FtFace open_indexed(std::span<const std::uint8_t> bytes, std::uint32_t index) {
    FT_Library lib = typography::thread_freetype();
    FT_Face face = nullptr;
    if (lib == nullptr ||
        FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(index), &face) != 0)
        return {};
    return typography::FtFace(face);
}

struct Axis {
    std::array<std::uint8_t, 4> tag{};
    float minimum = 0;
    float maximum = 0;
};

float fixed(std::uint32_t v) { return static_cast<float>(static_cast<std::int32_t>(v) / 65536.0); }

// The axis records of the face's `fvar`, as many as read whole; empty without the table.
std::vector<Axis> fvar_axes(FT_Face face) {
    std::vector<Axis> out;
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_fvar, 0, nullptr, &length) != 0 || length < 16) return out;
    std::vector<std::uint8_t> table(length);
    if (FT_Load_Sfnt_Table(face, TTAG_fvar, 0, table.data(), &length) != 0) return out;
    const std::span<const std::uint8_t> t(table);
    const std::size_t offset = be16(t, 4);
    const std::size_t count = be16(t, 8);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + 20 * i;
        if (at + 20 > t.size()) break;
        Axis a;
        std::copy_n(t.begin() + static_cast<std::ptrdiff_t>(at), 4, a.tag.begin());
        a.minimum = fixed(be32(t, at + 4));
        a.maximum = fixed(be32(t, at + 12));
        out.push_back(a);
    }
    return out;
}

constexpr std::array<std::uint8_t, 4> kOpsz{'o', 'p', 's', 'z'};

// Read-only mapping of a whole file, closed and unmapped when it goes.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return;
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || st.st_size <= 0) return;
        size_ = static_cast<std::size_t>(st.st_size);
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (p != MAP_FAILED) data_ = static_cast<const std::uint8_t*>(p);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        if (fd_ >= 0) ::close(fd_);
    }
    std::optional<std::span<const std::uint8_t>> bytes() const {
        if (data_ == nullptr) return std::nullopt;
        return std::span<const std::uint8_t>(data_, size_);
    }

private:
    int fd_ = -1;
    std::size_t size_ = 0;
    const std::uint8_t* data_ = nullptr;
};

// Whether the face's OS/2 embedding permissions let its bytes travel with a document.
bool embedding_allowed(std::span<const std::uint8_t> bytes) {
    typography::FtFace face = open_indexed(bytes, 0);
    if (!face) return false;
    const FT_UShort fs = FT_Get_FSType_Flags(face.get());
    if (fs & FT_FSTYPE_BITMAP_EMBEDDING_ONLY) return false;
    const bool restricted = (fs & FT_FSTYPE_RESTRICTED_LICENSE_EMBEDDING) != 0;
    return !restricted || (fs & (FT_FSTYPE_PREVIEW_AND_PRINT_EMBEDDING | FT_FSTYPE_EDITABLE_EMBEDDING)) != 0;
}

}  // namespace

std::expected<FontVariations, std::string> FontVariations::validated(AxisSettings list) {
    auto checked = text::validated_font_variations(std::move(list));
    if (!checked) return std::unexpected(std::move(checked.error()));
    return FontVariations{std::move(*checked)};
}

void load_text_fonts(const TypeRun& text, FontDatabase& database) {
    std::set<std::string> keys;
    keys.insert(text.font);
    for (const CharSpan& span : text.spans)
        if (span.font) keys.insert(*span.font);
    if (text.svg_text) collect_font_sources(text.svg_text->root, keys);

    for (const std::string& key : keys) {
        const auto path = text::resolve_font_source_path(key);
        if (!path) continue;
        text::FontBytes bytes = text::cached_font_file(*path);
        if (!bytes) continue;
        for (FaceId id : database.load_font_data(std::move(bytes))) {
            const FaceInfo* loaded = database.face(id);
            if (loaded == nullptr) continue;
            FaceInfo renamed = *loaded;
            for (FamilyName& name : renamed.families) name.name = key;
            // A face without names still answers to the key it was loaded for.
            if (renamed.families.empty()) renamed.families.push_back({key, 0x0409});
            // A file keeps its path beside the shared bytes, so the layout can name the file.
            if (!text::is_project_font_key(*path)) renamed.source.path = *path;
            database.remove_face(id);
            database.push_face_info(std::move(renamed));
        }
    }
}

FaceBytesResult load_face_data(const FontDatabase& database, FaceId id) {
    const FaceInfo* face = database.face(id);
    if (face == nullptr) return std::nullopt;
    if (face->source.bytes) return extract_face(face->index, *face->source.bytes);
    if (!face->source.path) return std::nullopt;
    const MappedFile file(*face->source.path);
    const auto bytes = file.bytes();
    if (!bytes) return std::nullopt;
    return extract_face(face->index, *bytes);
}

std::expected<FontFileBytes, std::string> extract_face(std::uint32_t index, std::span<const std::uint8_t> b) {
    const bool collection = b.size() >= 4 && b[0] == 't' && b[1] == 't' && b[2] == 'c' && b[3] == 'f';
    if (!collection) {
        if (index == 0) return FontFileBytes(b.begin(), b.end());
        return invalid_directory();
    }
    if (b.size() < 12 || index >= be32(b, 8)) return invalid_directory();
    const std::uint64_t entry = 12 + 4 * std::uint64_t{index};
    if (entry + 4 > b.size()) return invalid_directory();
    const std::uint64_t dir = be32(b, entry);
    if (dir + 12 > b.size()) return invalid_directory();
    const std::uint64_t count = be16(b, dir + 4);
    if (dir + 12 + 16 * count > b.size()) return invalid_directory();

    font_catalog::TableSet tables;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t rec = dir + 12 + 16 * i;
        const std::uint32_t tag = be32(b, rec);
        const std::uint64_t offset = be32(b, rec + 8);
        const std::uint64_t length = be32(b, rec + 12);
        if (offset + length > b.size() || tables.contains(tag)) return invalid_directory();
        tables.emplace(tag, FontFileBytes(b.begin() + static_cast<std::ptrdiff_t>(offset),
                                          b.begin() + static_cast<std::ptrdiff_t>(offset + length)));
    }
    return font_catalog::assemble_sfnt(be32(b, dir), tables);
}

std::optional<std::vector<std::array<std::uint8_t, 4>>> face_axis_tags(std::uint32_t index,
                                                                      std::span<const std::uint8_t> bytes) {
    typography::FtFace face = open_indexed(bytes, index);
    if (!face) return std::nullopt;
    std::vector<std::array<std::uint8_t, 4>> tags;
    for (const Axis& a : fvar_axes(face.get())) tags.push_back(a.tag);
    return tags;
}

std::optional<FaceInstance> face_instance(const SpanVariations& span, float font_size, std::uint32_t index,
                                          std::span<const std::uint8_t> bytes) {
    typography::FtFace face = open_indexed(bytes, index);
    if (!face) return std::nullopt;
    AxisSettings settings = span.variations;
    const bool has_opsz =
        std::any_of(settings.begin(), settings.end(), [](const AxisSetting& s) { return s.tag == kOpsz; });
    if (span.optical_size && !has_opsz) {
        for (const Axis& a : fvar_axes(face.get())) {
            if (a.tag != kOpsz) continue;
            // An axis whose range is upside down gives no automatic size.
            if (a.minimum <= a.maximum) settings.push_back({kOpsz, std::clamp(font_size, a.minimum, a.maximum)});
            break;
        }
    }
    auto valid = FontVariations::validated(std::move(settings));
    if (!valid) return std::nullopt;
    return FaceInstance{face.get()->units_per_EM, std::move(*valid)};
}

std::string embedded_font_name() { return std::string(kEmbeddedSvgFont); }

std::optional<std::string> face_font_key(const FontDatabase& database, FaceId id) {
    const FaceInfo* face = database.face(id);
    if (face == nullptr) return std::nullopt;
    for (const FamilyName& f : face->families)
        if (text::is_project_font_key(f.name) && text::is_font_registered(f.name)) return f.name;
    if (auto data = load_face_data(database, id); data && data->has_value() &&
                                                  (*data)->size() <= text::kPortableFontLimit &&
                                                  embedding_allowed(**data)) {
        auto shared = std::make_shared<const FontFileBytes>(std::move(**data));
        if (auto key = text::register_project_font(std::move(shared))) return *key;
    }
    if (!face->families.empty() && !face->families.front().name.empty()) return face->families.front().name;
    return embedded_font_name();
}

}  // namespace tsr::svg_type
