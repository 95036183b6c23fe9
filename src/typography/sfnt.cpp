#include "typography/sfnt.h"

#include <bit>

#include "typography/font_registry.h"

namespace tsr::font_catalog {

namespace {

constexpr std::uint32_t kHead = table_tag("head");
constexpr std::size_t kMaxTables = 4095;

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    put16(out, at, v >> 16);
    put16(out, at + 2, v & 0xffff);
}

// Sum of big-endian 32-bit words, the last partial word padded with zero bytes.
std::uint32_t checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        sum += (std::uint32_t{p[i]} << 24) | (std::uint32_t{p[i + 1]} << 16) | (std::uint32_t{p[i + 2]} << 8) | p[i + 3];
    if (i < n) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < n ? p[i + k] : 0);
        sum += word;
    }
    return sum;
}

std::unexpected<std::string> too_large() { return std::unexpected(std::string(kFontTablesExceedLimits)); }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> assemble_sfnt(std::uint32_t sfnt_version, TableSet& tables) {
    auto head = tables.find(kHead);
    if (head == tables.end() || head->second.size() < 12) return too_large();
    std::fill(head->second.begin() + 8, head->second.begin() + 12, 0);

    const std::size_t n = tables.size();
    if (n > kMaxTables) return too_large();
    const std::uint32_t e = static_cast<std::uint32_t>(std::bit_width(n) - 1);
    const std::uint32_t search_range = 16u << e;
    std::vector<std::uint8_t> out(12 + 16 * n, 0);
    put32(out, 0, sfnt_version);
    put16(out, 4, static_cast<std::uint32_t>(n));
    put16(out, 6, search_range);
    put16(out, 8, e);
    put16(out, 10, static_cast<std::uint32_t>(16 * n) - search_range);

    std::size_t record = 12;
    std::size_t head_offset = 0;
    bool wrote_head = false;
    for (const auto& [tag, data] : tables) {
        const std::size_t start = out.size();
        if (start + data.size() + 3 > text::kPortableFontLimit) return too_large();
        put32(out, record, tag);
        put32(out, record + 4, checksum(data.data(), data.size()));
        put32(out, record + 8, static_cast<std::uint32_t>(start));
        put32(out, record + 12, static_cast<std::uint32_t>(data.size()));
        record += 16;
        out.insert(out.end(), data.begin(), data.end());
        out.resize((out.size() + 3) & ~std::size_t{3}, 0);
        if (tag == kHead) {
            head_offset = start;
            wrote_head = true;
        }
    }
    if (!wrote_head) return too_large();
    put32(out, head_offset + 8, 0xB1B0AFBAu - checksum(out.data(), out.size()));
    return out;
}

}  // namespace tsr::font_catalog
