#pragma once
// ZIP archives in memory for OpenRaster packages, over libzip (whose header stays in the .cpp).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resources/memory_lease.h"

struct zip;
struct zip_source;

namespace tsr::openraster {

struct ZipEntryInfo {
    std::string name;
    std::uint64_t size = 0;       // declared uncompressed size
    std::int32_t compression = 0;  // ZIP method number: 0 stored, 8 deflated
};

// A read-only archive over bytes that must outlive it.
class ZipReader {
public:
    // The error is the archive reader's message.
    static std::expected<ZipReader, std::string> open(std::span<const std::uint8_t> bytes);
    ZipReader(ZipReader&& o) noexcept : archive_(o.archive_) { o.archive_ = nullptr; }
    ZipReader& operator=(ZipReader&&) = delete;
    ZipReader(const ZipReader&) = delete;
    ~ZipReader();

    std::uint64_t entry_count() const;
    std::expected<ZipEntryInfo, std::string> entry(std::uint64_t index) const;
    zip* archive() const { return archive_; }

private:
    explicit ZipReader(zip* archive) : archive_(archive) {}
    zip* archive_;
};

// An entry's bytes with the pixel-budget lease that covers them.
struct EntryBytes {
    std::vector<std::uint8_t> bytes;
    std::optional<MemoryLease> lease;
};

// The named entry, read through a reader that stops one byte past `limit`.
std::expected<EntryBytes, std::string> read_entry(const ZipReader& archive, std::string_view name,
                                                  std::uint64_t limit);

// A new archive in memory. Entries carry a fixed time (1980-01-01 00:00:00); their bytes must
// stay where they are until finish().
class ZipWriter {
public:
    static std::expected<ZipWriter, std::string> create();
    ZipWriter(ZipWriter&& o) noexcept : archive_(o.archive_), target_(o.target_) {
        o.archive_ = nullptr;
        o.target_ = nullptr;
    }
    ZipWriter& operator=(ZipWriter&&) = delete;
    ZipWriter(const ZipWriter&) = delete;
    ~ZipWriter();

    // The error is the ZIP writer's message.
    std::expected<void, std::string> add_stored(std::string_view name, std::span<const std::uint8_t> bytes);
    // The same, compressed with deflate at its default level.
    std::expected<void, std::string> add_deflated(std::string_view name, std::span<const std::uint8_t> bytes);
    // Writes the central directory and returns the archive's bytes; the writer is spent.
    std::expected<std::vector<std::uint8_t>, std::string> finish();

private:
    ZipWriter(zip* archive, zip_source* target) : archive_(archive), target_(target) {}
    std::expected<void, std::string> add(std::string_view name, std::span<const std::uint8_t> bytes,
                                         std::int32_t method);
    zip* archive_;
    zip_source* target_;
};

}  // namespace tsr::openraster
