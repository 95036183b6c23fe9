#pragma once
// Base64 with the standard alphabet and '=' padding. Decoding is strict: only
// the canonical encoding of some byte string is accepted.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
void encode_append(std::span<const std::uint8_t> bytes, std::string& out);

// The first error that applies wins: a byte outside the alphabet or a symbol
// after '=' (in input order), then at the end "Invalid input length: " (the
// whole input's length), "Invalid padding", "Invalid last symbol".
std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

namespace detail {
// Decoding progress, shared by decode() and Decoder.
struct DecodeState {
    std::size_t offset = 0;         // symbols consumed so far
    std::uint8_t quad[4] = {};      // 6-bit values of the open quad
    std::size_t in_quad = 0;        // data symbols in the open quad
    std::uint8_t last_symbol = 0;   // last data symbol and its offset
    std::size_t last_offset = 0;
    std::size_t padding = 0;        // '=' seen so far
    std::size_t first_padding = 0;  // offset of the first '='
};
}  // namespace detail

// Encodes bytes given in pieces; the text is the same as encode() of all the
// bytes at once, whatever the piece boundaries. After finish() it starts over.
class Encoder {
public:
    using Sink = std::function<void(std::string_view)>;
    explicit Encoder(Sink sink);

    void update(std::span<const std::uint8_t> bytes);
    void finish();  // writes the tail and its padding

private:
    Sink sink_;
    std::string buffer_;
    std::uint8_t carry_[2] = {};
    std::size_t carried_ = 0;
};

// Decodes text given in pieces with the same results and errors as decode();
// error offsets count over the whole input. Once an error is returned, every
// later call returns it again. After a successful finish() it starts over.
class Decoder {
public:
    using Sink = std::function<void(std::span<const std::uint8_t>)>;
    explicit Decoder(Sink sink);

    std::expected<void, std::string> update(std::string_view text);
    std::expected<void, std::string> finish();

private:
    Sink sink_;
    detail::DecodeState state_;
    std::vector<std::uint8_t> buffer_;
    std::string error_;
};

}  // namespace tsr::base64
