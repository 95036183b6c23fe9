#include "encoding/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tsr::base64 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = std::expected<Bytes, std::string>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Decodes `text` cut at the given offsets (ascending), through Decoder.
Result decode_pieces(std::string_view text, const std::vector<std::size_t>& cuts) {
    Bytes out;
    Decoder decoder([&](std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); });
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        if (auto r = decoder.update(text.substr(from, to - from)); !r) return std::unexpected(r.error());
        from = to;
    }
    if (auto r = decoder.finish(); !r) return std::unexpected(r.error());
    return out;
}

std::string encode_pieces(const Bytes& bytes, const std::vector<std::size_t>& cuts) {
    std::string out;
    Encoder encoder([&](std::string_view s) { out += s; });
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
        encoder.update(std::span(bytes).subspan(from, to - from));
        from = to;
    }
    encoder.finish();
    return out;
}

// Every way to cut `n` into one, two or three pieces (empty pieces included),
// and one piece per byte.
std::vector<std::vector<std::size_t>> all_cuts(std::size_t n) {
    std::vector<std::vector<std::size_t>> cuts{{}};
    for (std::size_t a = 0; a <= n; ++a) {
        for (std::size_t b = a; b <= n; ++b) cuts.push_back({a, b});
    }
    std::vector<std::size_t> each;
    for (std::size_t a = 1; a < n; ++a) each.push_back(a);
    cuts.push_back(each);
    return cuts;
}

struct Valid {
    std::string_view text;
    Bytes bytes;
};

const std::vector<Valid> kValid = {
    {"", {}},
    {"Zg==", bytes_of("f")},
    {"Zm8=", bytes_of("fo")},
    {"Zm9v", bytes_of("foo")},
    {"Zm9vYg==", bytes_of("foob")},
    {"Zm9vYmE=", bytes_of("fooba")},
    {"Zm9vYmFy", bytes_of("foobar")},
    {"AAAA", {0, 0, 0}},
    {"AA==", {0}},
    {"AAA=", {0, 0}},
    {"+/8=", {0xFB, 0xFF}},
    {"////", {0xFF, 0xFF, 0xFF}},
    {"+A==", {0xF8}},
};

struct Invalid {
    std::string_view text;
    std::string_view error;
};

const std::vector<Invalid> kInvalid = {
    // Bytes outside the alphabet, reported where they stand.
    {"Zm9v!", "Invalid symbol 33, offset 4."},
    {"Zm9v\n", "Invalid symbol 10, offset 4."},
    {"Zm 9v", "Invalid symbol 32, offset 2."},
    {"Zm-v", "Invalid symbol 45, offset 2."},
    {"Zm_v", "Invalid symbol 95, offset 2."},
    {"Zm9\xC3", "Invalid symbol 195, offset 3."},
    {std::string_view("Z\0==", 4), "Invalid symbol 0, offset 1."},
    // '=' followed by more symbols is reported at the first '='.
    {"Zg==Zg==", "Invalid symbol 61, offset 2."},
    {"Zm8=Zm8=", "Invalid symbol 61, offset 3."},
    {"=Zg=", "Invalid symbol 61, offset 0."},
    {"Zg=A=", "Invalid symbol 61, offset 2."},
    // Symbol errors come before the end-of-input checks.
    {"Zg=!", "Invalid symbol 33, offset 3."},
    {"Zg==!", "Invalid symbol 33, offset 4."},
    {"Z!", "Invalid symbol 33, offset 1."},
    // A lone symbol in the last quad; the whole input's length is reported,
    // and it wins over padding.
    {"Z", "Invalid input length: 1"},
    {"Zm9vZ", "Invalid input length: 5"},
    {"Z=", "Invalid input length: 2"},
    {"Zm9vZ===", "Invalid input length: 8"},
    // Padding missing, where none belongs, or too much.
    {"Zg", "Invalid padding"},
    {"Zg=", "Invalid padding"},
    {"Zg===", "Invalid padding"},
    {"Zm8", "Invalid padding"},
    {"Zm8==", "Invalid padding"},
    {"Zm9v=", "Invalid padding"},
    {"=", "Invalid padding"},
    {"====", "Invalid padding"},
    {"Zh", "Invalid padding"},  // also non-canonical: padding is checked first
    // Discarded bits that are not zero.
    {"Zh==", "Invalid last symbol 104, offset 1."},
    {"Zm9=", "Invalid last symbol 57, offset 2."},
    {"Zm/=", "Invalid last symbol 47, offset 2."},
    {"Zm9vZh==", "Invalid last symbol 104, offset 5."},
};

TEST(Base64, EncodesAndDecodesKnownVectors) {
    for (const auto& c : kValid) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encode(c.bytes), c.text);
        const auto decoded = decode(c.text);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, c.bytes);
    }
}

TEST(Base64, EncodeAppendKeepsExistingText) {
    std::string out = "data:";
    encode_append(bytes_of("foob"), out);
    EXPECT_EQ(out, "data:Zm9vYg==");
}

TEST(Base64, RejectsInvalidInputWithExactErrors) {
    for (const auto& c : kInvalid) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const auto decoded = decode(c.text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(Base64, AcceptsOnlyCanonicalLastSymbols) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t value = 0; value < 64; ++value) {
        const char s = kAlphabet[value];
        const std::string one = std::string("A") + s + "==";
        const std::string two = std::string("AA") + s + "=";
        SCOPED_TRACE(one + " " + two);
        const auto r1 = decode(one);
        const auto r2 = decode(two);
        if (value % 16 == 0) {
            ASSERT_TRUE(r1);
            EXPECT_EQ(*r1, Bytes{static_cast<std::uint8_t>(value >> 4)});
        } else {
            ASSERT_FALSE(r1);
            EXPECT_EQ(r1.error(), "Invalid last symbol " + std::to_string(int(s)) + ", offset 1.");
        }
        if (value % 4 == 0) {
            ASSERT_TRUE(r2);
            EXPECT_EQ(*r2, (Bytes{0, static_cast<std::uint8_t>(value >> 2)}));
        } else {
            ASSERT_FALSE(r2);
            EXPECT_EQ(r2.error(), "Invalid last symbol " + std::to_string(int(s)) + ", offset 2.");
        }
    }
}

TEST(Base64, RoundTripsRandomBytes) {
    std::mt19937 rng(7);
    for (std::size_t n = 0; n <= 64; ++n) {
        const Bytes bytes = random_bytes(rng, n);
        const std::string text = encode(bytes);
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        const auto decoded = decode(text);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, bytes) << "length " << n;
    }
    Bytes every(256);
    for (std::size_t i = 0; i < 256; ++i) every[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(decode(encode(every)).value(), every);
}

TEST(Base64, StreamingDecodeMatchesOneShotAtEverySplit) {
    std::vector<std::string> texts;
    for (const auto& c : kValid) texts.emplace_back(c.text);
    for (const auto& c : kInvalid) texts.emplace_back(c.text);
    texts.push_back(encode(bytes_of("streamed in little pieces")));
    for (const auto& text : texts) {
        const Result expected = decode(text);
        for (const auto& cuts : all_cuts(text.size())) {
            SCOPED_TRACE(testing::PrintToString(text) + " cut at " + testing::PrintToString(cuts));
            EXPECT_EQ(decode_pieces(text, cuts), expected);
        }
    }
}

TEST(Base64, StreamingEncodeMatchesOneShotAtEverySplit) {
    std::mt19937 rng(11);
    for (std::size_t n = 0; n <= 16; ++n) {
        const Bytes bytes = random_bytes(rng, n);
        const std::string expected = encode(bytes);
        for (const auto& cuts : all_cuts(n)) {
            EXPECT_EQ(encode_pieces(bytes, cuts), expected)
                << "length " << n << " cut at " << testing::PrintToString(cuts);
        }
    }
}

TEST(Base64, StreamingCountsOffsetsOverTheWholeInput) {
    std::mt19937 rng(3);
    const Bytes bytes = random_bytes(rng, 100'000);
    std::string text = encode(bytes);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 16384; at < text.size(); at += 16384) cuts.push_back(at);

    const Result whole = decode_pieces(text, cuts);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(*whole, bytes);

    text[70'001] = '*';
    EXPECT_EQ(decode(text).error(), "Invalid symbol 42, offset 70001.");
    EXPECT_EQ(decode_pieces(text, cuts).error(), "Invalid symbol 42, offset 70001.");
}

TEST(Base64, DecoderErrorsAreSticky) {
    Decoder decoder([](std::span<const std::uint8_t>) {});
    ASSERT_TRUE(decoder.update("Zm9v"));
    EXPECT_EQ(decoder.update("Zg=!").error(), "Invalid symbol 33, offset 7.");
    EXPECT_EQ(decoder.update("Zm9v").error(), "Invalid symbol 33, offset 7.");
    EXPECT_EQ(decoder.finish().error(), "Invalid symbol 33, offset 7.");
}

TEST(Base64, CodersStartOverAfterFinish) {
    std::string text;
    Encoder encoder([&](std::string_view s) { text += s; });
    encoder.update(bytes_of("f"));
    encoder.finish();
    encoder.update(bytes_of("fo"));
    encoder.finish();
    EXPECT_EQ(text, "Zg==Zm8=");

    Bytes out;
    Decoder decoder([&](std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); });
    ASSERT_TRUE(decoder.update("Zg=="));
    ASSERT_TRUE(decoder.finish());
    ASSERT_TRUE(decoder.update("Zm8="));
    ASSERT_TRUE(decoder.finish());
    EXPECT_EQ(out, bytes_of("ffo"));
}

}  // namespace
}  // namespace tsr::base64
