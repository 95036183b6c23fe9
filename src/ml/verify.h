#pragma once
// Pinned models: a file is used only when its size and SHA-256 digest match the pinned values.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tsr::ml {

inline constexpr const char* kModelRejected = "Model verification failed (size or SHA-256). The model was rejected.";

// The byte count must equal `pinned_size` and the lowercase hexadecimal SHA-256 must equal
// `pinned_sha256` exactly; the digest is not computed when the size differs.
std::expected<void, std::string> verify_model_bytes(std::span<const std::uint8_t> bytes, std::uint64_t pinned_size,
                                                    std::string_view pinned_sha256);

// SHA-256 over bytes fed piece by piece.
class Sha256 {
public:
    Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();
    void update(std::span<const std::uint8_t> bytes);
    // 64 lowercase hexadecimal digits; ends the digest.
    std::string finish_hex();

private:
    void* ctx_;
};

}  // namespace tsr::ml
