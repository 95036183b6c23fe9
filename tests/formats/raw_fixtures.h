#pragma once
// A tiny DNG writer for the RAW tests: one uncompressed 16-bit IFD, either an RGGB mosaic or a
// single-channel linear image, small enough to build in memory and large enough for LibRaw
// (which ignores images under 22 pixels a side).
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/raw/raw_decode.h"

namespace tsr::testing {

struct DngOptions {
    std::uint32_t width = 32;
    std::uint32_t height = 24;
    std::uint16_t orientation = 1;  // TIFF orientation; 6 turns the image 90° clockwise
    bool monochrome = false;        // LinearRaw with one sample instead of a CFA
    bool as_shot_neutral = true;    // without it the file carries no camera white balance
    std::string make = "Tessarine";
    std::string model = "Test Cam";
    // Sample at (x, y); for the mosaic the site colour is RGGB by parity.
    std::function<std::uint16_t(std::uint32_t, std::uint32_t)> sample = [](std::uint32_t, std::uint32_t) {
        return std::uint16_t{20000};
    };
};

class TiffBuilder {
public:
    enum Type : std::uint16_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SRational = 10 };

    void add(std::uint16_t tag, Type type, std::uint32_t count, std::vector<std::uint8_t> payload) {
        entries_[tag] = Entry{type, count, std::move(payload)};
    }
    void shorts(std::uint16_t tag, std::vector<std::uint16_t> v) {
        std::vector<std::uint8_t> p;
        for (auto x : v) put16(p, x);
        add(tag, Short, static_cast<std::uint32_t>(v.size()), std::move(p));
    }
    void longs(std::uint16_t tag, std::vector<std::uint32_t> v) {
        std::vector<std::uint8_t> p;
        for (auto x : v) put32(p, x);
        add(tag, Long, static_cast<std::uint32_t>(v.size()), std::move(p));
    }
    void bytes(std::uint16_t tag, std::vector<std::uint8_t> v) {
        const auto n = static_cast<std::uint32_t>(v.size());
        add(tag, Byte, n, std::move(v));
    }
    void ascii(std::uint16_t tag, const std::string& s) {
        std::vector<std::uint8_t> p(s.begin(), s.end());
        p.push_back(0);
        const auto n = static_cast<std::uint32_t>(p.size());
        add(tag, Ascii, n, std::move(p));
    }
    void rationals(std::uint16_t tag, Type type, std::vector<std::pair<std::int32_t, std::int32_t>> v) {
        std::vector<std::uint8_t> p;
        for (auto [n, d] : v) {
            put32(p, static_cast<std::uint32_t>(n));
            put32(p, static_cast<std::uint32_t>(d));
        }
        add(tag, type, static_cast<std::uint32_t>(v.size()), std::move(p));
    }

    // Header, one IFD, out-of-line values, then the image data; strip offsets point at it.
    std::vector<std::uint8_t> build(const std::vector<std::uint8_t>& image) {
        longs(273, {0});
        longs(279, {static_cast<std::uint32_t>(image.size())});
        const std::uint32_t ifd_size = 2 + 12 * static_cast<std::uint32_t>(entries_.size()) + 4;
        std::uint32_t extra_at = 8 + ifd_size;
        std::uint32_t extra_size = 0;
        for (auto& [tag, e] : entries_) {
            if (e.payload.size() > 4) extra_size += static_cast<std::uint32_t>((e.payload.size() + 1) & ~std::size_t{1});
        }
        const std::uint32_t image_at = extra_at + extra_size;
        entries_[273].payload.clear();
        put32(entries_[273].payload, image_at);

        std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
        put32(out, 8);
        std::vector<std::uint8_t> extra;
        put16(out, static_cast<std::uint16_t>(entries_.size()));
        for (auto& [tag, e] : entries_) {
            put16(out, tag);
            put16(out, e.type);
            put32(out, e.count);
            if (e.payload.size() <= 4) {
                std::vector<std::uint8_t> v = e.payload;
                v.resize(4, 0);
                out.insert(out.end(), v.begin(), v.end());
            } else {
                put32(out, extra_at + static_cast<std::uint32_t>(extra.size()));
                extra.insert(extra.end(), e.payload.begin(), e.payload.end());
                if (extra.size() % 2 != 0) extra.push_back(0);
            }
        }
        put32(out, 0);
        out.insert(out.end(), extra.begin(), extra.end());
        out.insert(out.end(), image.begin(), image.end());
        return out;
    }

    static void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    }
    static void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    }

private:
    struct Entry {
        Type type;
        std::uint32_t count;
        std::vector<std::uint8_t> payload;
    };
    std::map<std::uint16_t, Entry> entries_;
};

inline std::vector<std::uint8_t> make_dng(const DngOptions& o = {}) {
    TiffBuilder t;
    t.longs(254, {0});
    t.longs(256, {o.width});
    t.longs(257, {o.height});
    t.shorts(258, {16});
    t.shorts(259, {1});
    t.shorts(262, {static_cast<std::uint16_t>(o.monochrome ? 34892 : 32803)});
    t.ascii(271, o.make);
    t.ascii(272, o.model);
    t.shorts(274, {o.orientation});
    t.shorts(277, {1});
    t.longs(278, {o.height});
    t.shorts(284, {1});
    if (!o.monochrome) {
        t.shorts(33421, {2, 2});
        t.bytes(33422, {0, 1, 1, 2});
    }
    t.bytes(50706, {1, 4, 0, 0});
    t.ascii(50708, o.make + " " + o.model);
    t.longs(50717, {65535});
    if (!o.monochrome) {
        t.rationals(50721, TiffBuilder::SRational,
                    {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}});
        t.shorts(50778, {21});
        if (o.as_shot_neutral) t.rationals(50728, TiffBuilder::Rational, {{1, 1}, {1, 1}, {1, 1}});
    }
    std::vector<std::uint8_t> image;
    image.reserve(std::size_t{o.width} * o.height * 2);
    for (std::uint32_t y = 0; y < o.height; ++y) {
        for (std::uint32_t x = 0; x < o.width; ++x) TiffBuilder::put16(image, o.sample(x, y));
    }
    return t.build(image);
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Decoded RAW samples of w × h pixels that vary from sample to sample, without a decoder.
inline RawImage gradient_raw(std::uint32_t w, std::uint32_t h) {
    RawImage raw;
    raw.width = w;
    raw.height = h;
    std::vector<std::uint16_t> samples(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i * 977) % 60000);
    raw.pixels = std::make_shared<const std::vector<std::uint16_t>>(std::move(samples));
    return raw;
}

}  // namespace tsr::testing
