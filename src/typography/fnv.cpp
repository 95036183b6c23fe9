#include "typography/fnv.h"

namespace tsr::typography {

unsigned __int128 fnv1a_128(std::span<const std::uint8_t> bytes) {
    const unsigned __int128 prime = (static_cast<unsigned __int128>(1) << 88) | 0x13B;
    unsigned __int128 h = (static_cast<unsigned __int128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= prime;
    }
    return h;
}

std::string hex128(unsigned __int128 value) {
    std::string out(32, '0');
    for (int i = 31; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = "0123456789abcdef"[static_cast<unsigned>(value & 15)];
        value >>= 4;
    }
    return out;
}

}  // namespace tsr::typography
