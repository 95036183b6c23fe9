#include "encoding/base64.h"

#include <array>
#include <cstring>

namespace tsr::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

// Symbol value for every byte; both markers have the top bits set, so one
// mask test tells a clean quad apart.
constexpr auto kValues = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(kInvalid);
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    t['='] = kPad;
    return t;
}();

void encode_triples(const std::uint8_t* in, std::size_t triples, char* out) {
    for (std::size_t k = 0; k < triples; ++k, in += 3, out += 4) {
        const std::uint32_t w = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        out[0] = kAlphabet[w >> 18];
        out[1] = kAlphabet[(w >> 12) & 63];
        out[2] = kAlphabet[(w >> 6) & 63];
        out[3] = kAlphabet[w & 63];
    }
}

// One or two bytes left over at the end.
void encode_tail(const std::uint8_t* in, std::size_t n, char* out) {
    const std::uint32_t w = std::uint32_t{in[0]} << 16 | (n == 2 ? std::uint32_t{in[1]} << 8 : 0);
    out[0] = kAlphabet[w >> 18];
    out[1] = kAlphabet[(w >> 12) & 63];
    out[2] = n == 2 ? kAlphabet[(w >> 6) & 63] : '=';
    out[3] = '=';
}

std::string invalid_symbol(std::uint8_t symbol, std::size_t offset) {
    return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

// Room needed by consume() for `size` more symbols.
std::size_t decoded_capacity(std::size_t size) { return size / 4 * 3 + 3; }

// Error precedence: errors are reported in input order while symbols are
// consumed (a byte outside the alphabet; a symbol after '=', reported at the
// first '='); the end of input then checks, in this order, a lone symbol in
// the last quad, the amount of padding, and the discarded bits of the last
// symbol. Both decode() and Decoder run exactly this code, so pieces cannot
// change the outcome.
//
// Writes the bytes of every completed quad to `out` and returns their count.
std::expected<std::size_t, std::string> consume(detail::DecodeState& s, std::string_view text,
                                                std::uint8_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const std::size_t base = s.offset;
    std::uint8_t* o = out;
    std::size_t i = 0;
    while (i < n) {
        if (s.in_quad == 0 && s.padding == 0) {
            while (n - i >= 4) {
                const std::uint32_t a = kValues[p[i]], b = kValues[p[i + 1]],
                                    c = kValues[p[i + 2]], d = kValues[p[i + 3]];
                if ((a | b | c | d) & 0xC0) break;
                const std::uint32_t w = a << 18 | b << 12 | c << 6 | d;
                o[0] = static_cast<std::uint8_t>(w >> 16);
                o[1] = static_cast<std::uint8_t>(w >> 8);
                o[2] = static_cast<std::uint8_t>(w);
                o += 3;
                i += 4;
            }
            if (i == n) break;
        }
        const std::uint8_t symbol = p[i];
        const std::uint8_t value = kValues[symbol];
        if (value < 64) {
            if (s.padding != 0) return std::unexpected(invalid_symbol('=', s.first_padding));
            s.quad[s.in_quad++] = value;
            s.last_symbol = symbol;
            s.last_offset = base + i;
            if (s.in_quad == 4) {
                o[0] = static_cast<std::uint8_t>(s.quad[0] << 2 | s.quad[1] >> 4);
                o[1] = static_cast<std::uint8_t>(s.quad[1] << 4 | s.quad[2] >> 2);
                o[2] = static_cast<std::uint8_t>(s.quad[2] << 6 | s.quad[3]);
                o += 3;
                s.in_quad = 0;
            }
        } else if (value == kPad) {
            if (s.padding++ == 0) s.first_padding = base + i;
        } else {
            return std::unexpected(invalid_symbol(symbol, base + i));
        }
        ++i;
    }
    s.offset = base + n;
    return static_cast<std::size_t>(o - out);
}

// Checks the end of input and writes the last quad's 0 to 2 bytes.
std::expected<std::size_t, std::string> finish_state(const detail::DecodeState& s, std::uint8_t* out) {
    constexpr std::size_t kPadding[4] = {0, 0, 2, 1};
    if (s.in_quad == 1) return std::unexpected("Invalid input length: " + std::to_string(s.offset));
    if (s.padding != kPadding[s.in_quad]) return std::unexpected(std::string("Invalid padding"));
    if (s.in_quad == 0) return 0;
    const std::uint8_t unused_bits = s.in_quad == 2 ? 0x0F : 0x03;
    if (s.quad[s.in_quad - 1] & unused_bits) {
        return std::unexpected("Invalid last symbol " + std::to_string(s.last_symbol) + ", offset " +
                               std::to_string(s.last_offset) + ".");
    }
    out[0] = static_cast<std::uint8_t>(s.quad[0] << 2 | s.quad[1] >> 4);
    if (s.in_quad == 2) return 1;
    out[1] = static_cast<std::uint8_t>(s.quad[1] << 4 | s.quad[2] >> 2);
    return 2;
}

}  // namespace

void encode_append(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::size_t n = bytes.size();
    const std::size_t start = out.size();
    out.resize(start + (n + 2) / 3 * 4);
    char* o = out.data() + start;
    const std::size_t triples = n / 3;
    encode_triples(bytes.data(), triples, o);
    if (n % 3 != 0) encode_tail(bytes.data() + triples * 3, n % 3, o + triples * 4);
}

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    encode_append(bytes, out);
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
    std::vector<std::uint8_t> out(decoded_capacity(text.size()));
    detail::DecodeState state;
    const auto body = consume(state, text, out.data());
    if (!body) return std::unexpected(body.error());
    const auto tail = finish_state(state, out.data() + *body);
    if (!tail) return std::unexpected(tail.error());
    out.resize(*body + *tail);
    return out;
}

Encoder::Encoder(Sink sink) : sink_(std::move(sink)) {}

void Encoder::update(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    if (carried_ + n < 3) {
        if (n != 0) std::memcpy(carry_ + carried_, p, n);
        carried_ += n;
        return;
    }
    buffer_.resize((carried_ + n) / 3 * 4);
    char* o = buffer_.data();
    if (carried_ != 0) {
        std::uint8_t triple[3];
        std::memcpy(triple, carry_, carried_);
        const std::size_t take = 3 - carried_;
        std::memcpy(triple + carried_, p, take);
        encode_triples(triple, 1, o);
        o += 4;
        p += take;
        n -= take;
    }
    const std::size_t triples = n / 3;
    encode_triples(p, triples, o);
    carried_ = n - triples * 3;
    if (carried_ != 0) std::memcpy(carry_, p + triples * 3, carried_);
    sink_(buffer_);
}

void Encoder::finish() {
    if (carried_ == 0) return;
    char tail[4];
    encode_tail(carry_, carried_, tail);
    carried_ = 0;
    sink_(std::string_view(tail, 4));
}

Decoder::Decoder(Sink sink) : sink_(std::move(sink)) {}

std::expected<void, std::string> Decoder::update(std::string_view text) {
    if (!error_.empty()) return std::unexpected(error_);
    const std::size_t need = decoded_capacity(text.size());
    if (buffer_.size() < need) buffer_.resize(need);
    const auto written = consume(state_, text, buffer_.data());
    if (!written) {
        error_ = written.error();
        return std::unexpected(error_);
    }
    if (*written != 0) sink_(std::span<const std::uint8_t>(buffer_.data(), *written));
    return {};
}

std::expected<void, std::string> Decoder::finish() {
    if (!error_.empty()) return std::unexpected(error_);
    std::uint8_t tail[2];
    const auto written = finish_state(state_, tail);
    if (!written) {
        error_ = written.error();
        return std::unexpected(error_);
    }
    state_ = {};
    if (*written != 0) sink_(std::span<const std::uint8_t>(tail, *written));
    return {};
}

}  // namespace tsr::base64
