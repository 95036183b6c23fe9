#pragma once
// A small walker over written Photoshop files, for checks of the exact bytes of header fields and
// layer records; the independent reader (psd-tools) checks the rest.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tsr::psd::test {

struct ReadRecord {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<std::pair<std::int16_t, std::uint64_t>> channels;
    std::string blend;
    std::uint8_t opacity = 0, clipping = 0, flags = 0;
    std::uint32_t mask_length = 0;
    std::string name;  // the Pascal name
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> blocks;  // key, data (padding included)

    const std::vector<std::uint8_t>* block(const std::string& key) const {
        for (const auto& [k, data] : blocks)
            if (k == key) return &data;
        return nullptr;
    }
};

struct ReadPsd {
    std::uint16_t version = 0, channels = 0, depth = 0, mode = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> resources;
    std::map<std::uint16_t, std::vector<std::uint8_t>> resource;  // id: data without padding
    std::int16_t layer_count = 0;
    std::vector<ReadRecord> records;
    std::uint64_t layer_info_length = 0;
    std::size_t merged = 0;  // offset of the merged image's compression code
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> global_blocks;  // after the global mask
};

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> b) : bytes_(b) {}
    std::uint64_t be(int n) {
        if (pos + n > bytes_.size()) throw std::runtime_error("truncated");
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | bytes_[pos++];
        return v;
    }
    std::string text(std::size_t n) {
        if (pos + n > bytes_.size()) throw std::runtime_error("truncated");
        std::string s(reinterpret_cast<const char*>(bytes_.data() + pos), n);
        pos += n;
        return s;
    }
    std::vector<std::uint8_t> take(std::size_t n) {
        if (pos + n > bytes_.size()) throw std::runtime_error("truncated");
        std::vector<std::uint8_t> v(bytes_.begin() + pos, bytes_.begin() + pos + n);
        pos += n;
        return v;
    }
    std::size_t pos = 0;

private:
    std::span<const std::uint8_t> bytes_;
};

inline ReadPsd read_psd(std::span<const std::uint8_t> bytes) {
    Cursor c(bytes);
    ReadPsd out;
    if (c.text(4) != "8BPS") throw std::runtime_error("signature");
    out.version = static_cast<std::uint16_t>(c.be(2));
    const bool psb = out.version == 2;
    c.take(6);
    out.channels = static_cast<std::uint16_t>(c.be(2));
    out.height = static_cast<std::uint32_t>(c.be(4));
    out.width = static_cast<std::uint32_t>(c.be(4));
    out.depth = static_cast<std::uint16_t>(c.be(2));
    out.mode = static_cast<std::uint16_t>(c.be(2));
    c.take(c.be(4));  // colour mode data
    out.resources = c.take(c.be(4));
    {
        Cursor r(out.resources);
        while (r.pos < out.resources.size()) {
            if (r.text(4) != "8BIM") throw std::runtime_error("resource signature");
            const auto id = static_cast<std::uint16_t>(r.be(2));
            r.take(2);
            const auto n = r.be(4);
            out.resource[id] = r.take(n);
            if (n % 2) r.take(1);
        }
    }
    const std::uint64_t section = c.be(psb ? 8 : 4);
    const std::size_t section_end = c.pos + section;
    out.layer_info_length = c.be(psb ? 8 : 4);
    const std::size_t info_end = c.pos + out.layer_info_length;
    out.layer_count = static_cast<std::int16_t>(c.be(2));
    const int count = out.layer_count < 0 ? -out.layer_count : out.layer_count;
    for (int i = 0; i < count; ++i) {
        ReadRecord rec;
        rec.top = static_cast<std::int32_t>(c.be(4));
        rec.left = static_cast<std::int32_t>(c.be(4));
        rec.bottom = static_cast<std::int32_t>(c.be(4));
        rec.right = static_cast<std::int32_t>(c.be(4));
        const auto channels = c.be(2);
        for (std::uint64_t k = 0; k < channels; ++k) {
            const auto id = static_cast<std::int16_t>(c.be(2));
            rec.channels.emplace_back(id, c.be(psb ? 8 : 4));
        }
        if (c.text(4) != "8BIM") throw std::runtime_error("blend signature");
        rec.blend = c.text(4);
        rec.opacity = static_cast<std::uint8_t>(c.be(1));
        rec.clipping = static_cast<std::uint8_t>(c.be(1));
        rec.flags = static_cast<std::uint8_t>(c.be(1));
        c.be(1);
        const auto extra = c.be(4);
        const std::size_t extra_end = c.pos + extra;
        rec.mask_length = static_cast<std::uint32_t>(c.be(4));
        c.take(rec.mask_length);
        c.take(c.be(4));  // blending ranges
        const auto name_length = c.be(1);
        rec.name = c.text(name_length);
        c.take((4 - (1 + name_length) % 4) % 4);
        while (c.pos < extra_end) {
            if (c.text(4) != "8BIM") throw std::runtime_error("block signature");
            const std::string key = c.text(4);
            rec.blocks.emplace_back(key, c.take(c.be(4)));
        }
        out.records.push_back(std::move(rec));
    }
    c.pos = info_end;
    if (c.be(4) != 0) throw std::runtime_error("global mask");
    while (c.pos < section_end) {
        if (c.text(4) != "8BIM") throw std::runtime_error("global block signature");
        const std::string key = c.text(4);
        out.global_blocks.emplace_back(key, c.take(c.be(key == "lnk2" && psb ? 8 : 4)));
    }
    if (c.pos != section_end) throw std::runtime_error("layer and mask section length");
    out.merged = c.pos;
    return out;
}

inline std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
           b.at(at + 3);
}

}  // namespace tsr::psd::test
