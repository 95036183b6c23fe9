#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "document/schema_decl.h"
#include "document/shared.h"

namespace tsr {

// The unchanged bytes of an imported or placed file; copies share the bytes.
struct SourceAttachment {
    std::string id;  // derived from `sha256`
    std::string name;
    std::string format;
    std::string sha256;  // lower-case hexadecimal digest of `data`
    Shared<std::vector<std::uint8_t>> data;

    // Size, digest and id agree with the data.
    std::expected<void, std::string> verify() const;
    friend bool operator==(const SourceAttachment&, const SourceAttachment&) = default;
};

namespace source_attachment {
inline constexpr std::uint64_t kMaxBytes = 536'870'912;  // 512 MiB
// The UUID-shaped id of a digest text.
std::string id_from_digest(std::string_view digest);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(const std::vector<std::uint8_t>& bytes);
}  // namespace source_attachment

const schema::RecordDesc& describe(schema::tag<SourceAttachment>);

}  // namespace tsr
