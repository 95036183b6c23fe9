#pragma once
// OpenRaster packages made by the tests with libzip, and byte patches for archives that libzip
// itself would never write.
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsr::testing {

using Bytes = std::vector<std::uint8_t>;

struct ZipEntry {
    std::string name;
    std::string content;
    bool deflate = false;
};

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline Bytes make_zip(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    if (archive == nullptr) throw std::runtime_error("cannot start a test archive");
    zip_source_keep(target);
    for (const ZipEntry& e : entries) {
        zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("cannot add " + e.name + ": " + zip_strerror(archive));
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0) throw std::runtime_error(std::string("cannot close: ") + zip_strerror(archive));
    zip_stat_t st;
    zip_source_stat(target, &st);
    Bytes out(st.size);
    zip_source_open(target);
    zip_int64_t got = 0;
    while (got < static_cast<zip_int64_t>(out.size())) {
        const zip_int64_t n = zip_source_read(target, out.data() + got, out.size() - got);
        if (n <= 0) break;
        got += n;
    }
    zip_source_close(target);
    zip_source_free(target);
    return out;
}

// A package: the mimetype entry, stack.xml, then the other entries.
inline Bytes make_package(const std::string& stack, const std::vector<ZipEntry>& more = {}) {
    std::vector<ZipEntry> entries = {{"mimetype", "image/openraster"}, {"stack.xml", stack}};
    entries.insert(entries.end(), more.begin(), more.end());
    return make_zip(entries);
}

// Every header record (local and central) of the named entry.
template <class Patch>
void patch_headers(Bytes& zip, std::string_view name, Patch patch) {
    for (std::size_t i = 0; i + 46 <= zip.size(); ++i) {
        const bool local = std::memcmp(&zip[i], "PK\x03\x04", 4) == 0;
        const bool central = std::memcmp(&zip[i], "PK\x01\x02", 4) == 0;
        if (!local && !central) continue;
        const std::size_t name_at = i + (local ? 30 : 46);
        const std::size_t length_at = i + (local ? 26 : 28);
        const std::size_t length = zip[length_at] | zip[length_at + 1] << 8;
        if (length != name.size() || name_at + length > zip.size()) continue;
        if (std::memcmp(&zip[name_at], name.data(), length) != 0) continue;
        patch(&zip[i], local);
    }
}

// Sets the compression method field of the entry.
inline void set_method(Bytes& zip, std::string_view name, std::uint16_t method) {
    patch_headers(zip, name, [&](std::uint8_t* header, bool local) {
        std::uint8_t* at = header + (local ? 8 : 10);
        at[0] = method & 0xFF;
        at[1] = method >> 8;
    });
}

// Sets the declared uncompressed size in the central directory only.
inline void set_declared_size(Bytes& zip, std::string_view name, std::uint32_t size) {
    patch_headers(zip, name, [&](std::uint8_t* header, bool local) {
        if (local) return;
        for (int k = 0; k < 4; ++k) header[24 + k] = (size >> (8 * k)) & 0xFF;
    });
}

// Renames an entry in place to a name of the same length.
inline void rename_entry(Bytes& zip, std::string_view from, std::string_view to) {
    patch_headers(zip, from, [&](std::uint8_t* header, bool local) {
        std::memcpy(header + (local ? 30 : 46), to.data(), to.size());
    });
}

struct ReadEntry {
    std::string name;
    int method = -1;
    std::string content;
};

// Every entry of an archive in directory order, read with libzip.
inline std::vector<ReadEntry> entries_of(const Bytes& zip_bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zip_bytes.data(), zip_bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (archive == nullptr) throw std::runtime_error(std::string("not an archive: ") + zip_error_strerror(&error));
    std::vector<ReadEntry> out;
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        ReadEntry e;
        e.name = st.name;
        e.method = st.comp_method;
        e.content.resize(st.size);
        zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (f == nullptr || zip_fread(f, e.content.data(), st.size) != static_cast<zip_int64_t>(st.size))
            throw std::runtime_error("cannot read " + e.name);
        zip_fclose(f);
        out.push_back(std::move(e));
    }
    zip_discard(archive);
    return out;
}

// The DOS time and date of an entry's central directory record, as stored.
inline std::pair<std::uint16_t, std::uint16_t> dos_stamp(Bytes zip, std::string_view name) {
    std::pair<std::uint16_t, std::uint16_t> stamp{0xFFFF, 0xFFFF};
    patch_headers(zip, name, [&](std::uint8_t* header, bool local) {
        if (local) return;
        stamp = {static_cast<std::uint16_t>(header[12] | header[13] << 8),
                 static_cast<std::uint16_t>(header[14] | header[15] << 8)};
    });
    return stamp;
}

inline const ReadEntry* find_entry(const std::vector<ReadEntry>& entries, std::string_view name) {
    for (const ReadEntry& e : entries) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

}  // namespace tsr::testing
