#include "document/source_attachment.h"

#include <openssl/sha.h>

namespace tsr {

namespace source_attachment {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string id_from_digest(std::string_view digest) {
    std::string h(32, '0');
    bool hex = digest.size() == 64;
    for (std::size_t i = 0; hex && i < digest.size(); ++i) hex = is_hex(digest[i]);
    if (hex) h.assign(digest.substr(0, 32));
    h[12] = '8';
    h[16] = "89ab"[static_cast<unsigned char>(h[16]) & 3];
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (const unsigned char b : digest) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace source_attachment

std::expected<void, std::string> SourceAttachment::verify() const {
    const auto& bytes = data.get();
    if (bytes.size() <= source_attachment::kMaxBytes && source_attachment::sha256_hex(bytes) == sha256 &&
        id == source_attachment::id_from_digest(sha256))
        return {};
    return std::unexpected("Retained source " + name + " failed its SHA-256 integrity check");
}

}  // namespace tsr
