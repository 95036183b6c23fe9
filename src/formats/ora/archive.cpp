#include "formats/ora/archive.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "resources/pixel_budget.h"

namespace tsr::openraster {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// DOS date of 1980-01-01 (year 0, month 1, day 1); the DOS time 0 is midnight.
constexpr zip_uint16_t kFixedDosDate = (1 << 5) | 1;
constexpr zip_uint16_t kFixedDosTime = 0;

std::string error_text(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace

std::expected<ZipReader, std::string> ZipReader::open(std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) return std::unexpected(error_text(&error));
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        zip_source_free(source);
        return std::unexpected(error_text(&error));
    }
    zip_error_fini(&error);
    return ZipReader(archive);
}

ZipReader::~ZipReader() {
    if (archive_ != nullptr) zip_discard(archive_);
}

std::uint64_t ZipReader::entry_count() const {
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::expected<ZipEntryInfo, std::string> ZipReader::entry(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) != 0) return std::unexpected(std::string(zip_strerror(archive_)));
    constexpr zip_uint64_t kNeeded = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD;
    if ((st.valid & kNeeded) != kNeeded) return std::unexpected(std::string("Entry directory is incomplete"));
    return ZipEntryInfo{st.name, st.size, static_cast<std::int32_t>(st.comp_method)};
}

std::expected<EntryBytes, std::string> read_entry(const ZipReader& reader, std::string_view name,
                                                  std::uint64_t limit) {
    zip_t* archive = reader.archive();
    const std::string key(name);
    const auto unavailable = [&](const char* why) {
        return std::unexpected("OpenRaster entry " + quoted(name) + " is unavailable: " + std::string(why));
    };
    const zip_int64_t index = zip_name_locate(archive, key.c_str(), 0);
    if (index < 0) return unavailable(zip_strerror(archive));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) return unavailable(zip_strerror(archive));
    if ((st.valid & ZIP_STAT_SIZE) == 0) return unavailable("Entry size is unknown");
    if (st.size > limit) return std::unexpected("OpenRaster entry " + quoted(name) + " is too large.");

    // Charged before any memory is taken; it grows with the bytes should the directory lie.
    auto lease = MemoryLease::acquire(PixelBudget::global(), st.size);
    if (!lease) return std::unexpected(std::move(lease.error()));
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) return unavailable(zip_strerror(archive));

    EntryBytes out{{}, std::move(*lease)};
    std::string failure;
    try {
        out.bytes.reserve(static_cast<std::size_t>(st.size));
        const std::uint64_t stop = limit + 1;  // one byte past the limit tells that it was passed
        std::uint8_t chunk[kReadChunk];
        while (out.bytes.size() < stop) {
            const std::uint64_t want = std::min<std::uint64_t>(sizeof chunk, stop - out.bytes.size());
            const zip_int64_t got = zip_fread(file, chunk, want);
            if (got < 0) {
                failure = "Could not read OpenRaster entry " + quoted(name) + ": " + zip_file_strerror(file);
                break;
            }
            if (got == 0) break;
            const std::uint64_t total = out.bytes.size() + static_cast<std::uint64_t>(got);
            if (total > out.lease->admitted()) {
                if (auto admitted = PixelBudget::admit(*out.lease, total); !admitted) {
                    failure = std::move(admitted.error());
                    break;
                }
            }
            out.bytes.insert(out.bytes.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        failure = "Could not read OpenRaster entry " + quoted(name) + ": out of memory";
    }
    zip_fclose(file);
    if (!failure.empty()) return std::unexpected(std::move(failure));
    if (out.bytes.size() > limit) return std::unexpected("OpenRaster entry " + quoted(name) + " exceeded its size limit.");
    return out;
}

std::expected<ZipWriter, std::string> ZipWriter::create() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (target == nullptr) return std::unexpected(error_text(&error));
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        zip_source_free(target);
        return std::unexpected(error_text(&error));
    }
    zip_error_fini(&error);
    // The archive holds one reference; this one keeps the bytes readable after closing.
    zip_source_keep(target);
    return ZipWriter(archive, target);
}

ZipWriter::~ZipWriter() {
    if (archive_ != nullptr) zip_discard(archive_);
    if (target_ != nullptr) zip_source_free(target_);
}

std::expected<void, std::string> ZipWriter::add_stored(std::string_view name, std::span<const std::uint8_t> bytes) {
    return add(name, bytes, ZIP_CM_STORE);
}

std::expected<void, std::string> ZipWriter::add_deflated(std::string_view name, std::span<const std::uint8_t> bytes) {
    return add(name, bytes, ZIP_CM_DEFLATE);
}

std::expected<void, std::string> ZipWriter::add(std::string_view name, std::span<const std::uint8_t> bytes,
                                                std::int32_t method) {
    if (archive_ == nullptr) return std::unexpected(std::string("Archive is already finished"));
    zip_source_t* source = zip_source_buffer(archive_, bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0);
    if (source == nullptr) return std::unexpected(std::string(zip_strerror(archive_)));
    const std::string key(name);
    const zip_int64_t index = zip_file_add(archive_, key.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return std::unexpected(std::string(zip_strerror(archive_)));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, at, method, 0) != 0 ||
        zip_file_set_dostime(archive_, at, kFixedDosTime, kFixedDosDate, 0) != 0) {
        return std::unexpected(std::string(zip_strerror(archive_)));
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> ZipWriter::finish() {
    if (archive_ == nullptr) return std::unexpected(std::string("Archive is already finished"));
    if (zip_close(archive_) != 0) {
        std::string text = zip_strerror(archive_);
        zip_discard(archive_);
        archive_ = nullptr;
        return std::unexpected(std::move(text));
    }
    archive_ = nullptr;
    const auto source_error = [this] { return std::unexpected(std::string(zip_error_strerror(zip_source_error(target_)))); };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(target_, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) return source_error();
    if (zip_source_open(target_) != 0) return source_error();
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(st.size));
    } catch (const std::bad_alloc&) {
        zip_source_close(target_);
        return std::unexpected(std::string("Not enough memory for the archive"));
    }
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const zip_int64_t got = zip_source_read(target_, bytes.data() + filled, bytes.size() - filled);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    zip_source_close(target_);
    if (filled != bytes.size()) return source_error();
    return bytes;
}

}  // namespace tsr::openraster
