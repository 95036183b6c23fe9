#pragma once
// Model files arrive streamed: counted, hashed and written to a ".part" file beside the target,
// and moved into place only once their size and SHA-256 digest match the pinned values.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tsr {
class ProgressSink;
}

namespace tsr::ml::models {

inline constexpr const char* kTooLong = "Model exceeds its pinned size; download rejected";
inline constexpr const char* kDownloadRejected =
    "Model verification failed (size or SHA-256). The download was rejected.";
inline constexpr const char* kInvalidPath = "Invalid model path";
inline constexpr std::size_t kChunk = 65536;

// A response body read piece by piece; 0 bytes read means the body has ended.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer) = 0;
};

// One GET with a 15-second connect and a 15-second read time-out; fails with the client's text
// when the request fails or answers with an error status.
std::expected<std::unique_ptr<ByteReader>, std::string> http_get(const std::string& url);

// Streams `body` into `target` (see above); progress "Downloading model", done of the pinned size.
std::expected<void, std::string> download_verified(ByteReader& body, const std::filesystem::path& target,
                                                   std::uint64_t pinned_size, std::string_view pinned_sha256,
                                                   ProgressSink& progress);

// Flushes an open file or folder to stable storage and closes it; the flush error if any.
std::expected<void, std::string> sync_and_close(int fd);

std::string saved_without_sync_message(const std::filesystem::path& path, const std::string& error);

}  // namespace tsr::ml::models
