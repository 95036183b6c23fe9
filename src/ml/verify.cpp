#include "ml/verify.h"

#include <openssl/evp.h>

namespace tsr::ml {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest, &length);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 15]);
    }
    return out;
}

std::expected<void, std::string> verify_model_bytes(std::span<const std::uint8_t> bytes, std::uint64_t pinned_size,
                                                    std::string_view pinned_sha256) {
    if (bytes.size() != pinned_size) return std::unexpected(std::string(kModelRejected));
    Sha256 digest;
    digest.update(bytes);
    if (digest.finish_hex() != pinned_sha256) return std::unexpected(std::string(kModelRejected));
    return {};
}

}  // namespace tsr::ml
