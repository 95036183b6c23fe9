#include "typography/sfnt.h"

#include <gtest/gtest.h>

#include <string>

#include "typography/fnv.h"

using namespace tsr;
using font_catalog::assemble_sfnt;
using font_catalog::table_tag;
using font_catalog::TableSet;

namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t file_sum(const std::vector<std::uint8_t>& b) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < b.size(); i += 4) s += be32(b, i);
    return s;
}
std::vector<std::uint8_t> head_table() {
    std::vector<std::uint8_t> head(54, 0);
    for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<std::uint8_t>(i + 1);
    return head;
}

}  // namespace

TEST(Fnv1a128, KnownValues) {
    const std::string a = "a", foobar = "foobar";
    EXPECT_EQ(typography::hex128(typography::fnv1a_128({})), "6c62272e07bb014262b821756295c58d");
    EXPECT_EQ(typography::hex128(typography::fnv1a_128({reinterpret_cast<const std::uint8_t*>(a.data()), 1})),
              "d228cb696f1a8caf78912b704e4a8964");
    EXPECT_EQ(typography::hex128(typography::fnv1a_128({reinterpret_cast<const std::uint8_t*>(foobar.data()), 6})),
              "343e1662793c64bf6f0d3597ba446f18");
    EXPECT_EQ(typography::hex128(1), "00000000000000000000000000000001");
}

TEST(AssembleSfnt, HeadOnlyFileLayoutAndChecksumAdjustment) {
    TableSet tables{{table_tag("head"), head_table()}};
    auto out = assemble_sfnt(0x00010000, tables);
    ASSERT_TRUE(out.has_value()) << out.error();
    ASSERT_EQ(out->size(), 84u);
    EXPECT_EQ(be32(*out, 0), 0x00010000u);
    EXPECT_EQ(be16(*out, 4), 1);   // numTables
    EXPECT_EQ(be16(*out, 6), 16);  // searchRange
    EXPECT_EQ(be16(*out, 8), 0);
    EXPECT_EQ(be16(*out, 10), 0);
    EXPECT_EQ(be32(*out, 12), table_tag("head"));
    EXPECT_EQ(be32(*out, 20), 28u);  // offset
    EXPECT_EQ(be32(*out, 24), 54u);  // length without padding
    EXPECT_EQ((*out)[82], 0);
    EXPECT_EQ((*out)[83], 0);
    // The caller's head has its adjustment zeroed; the record sums the zeroed table.
    EXPECT_EQ(be32(tables.at(table_tag("head")), 8), 0u);
    std::vector<std::uint8_t> zeroed = tables.at(table_tag("head"));
    zeroed.resize(56, 0);
    EXPECT_EQ(be32(*out, 16), file_sum(zeroed));
    EXPECT_EQ(file_sum(*out), 0xB1B0AFBAu);
}

TEST(AssembleSfnt, HeaderFieldsFollowTheTableCount) {
    struct Case {
        std::size_t n;
        std::uint16_t range, selector, shift;
    };
    for (const Case c : {Case{2, 32, 1, 0}, Case{3, 32, 1, 16}, Case{16, 256, 4, 0}, Case{17, 256, 4, 16}}) {
        TableSet tables{{table_tag("head"), head_table()}};
        for (std::size_t i = 1; i < c.n; ++i) tables[table_tag("t000") + static_cast<std::uint32_t>(i)] = {1, 2, 3};
        auto out = assemble_sfnt(0x4F54544F, tables);
        ASSERT_TRUE(out.has_value()) << c.n;
        EXPECT_EQ(be16(*out, 4), c.n);
        EXPECT_EQ(be16(*out, 6), c.range) << c.n;
        EXPECT_EQ(be16(*out, 8), c.selector) << c.n;
        EXPECT_EQ(be16(*out, 10), c.shift) << c.n;
        EXPECT_EQ(out->size() % 4, 0u);
    }
}

TEST(AssembleSfnt, TablesInTagOrderWithPaddingAndPartialWordSums) {
    TableSet tables{{table_tag("head"), head_table()},
                    {table_tag("glyf"), {}},
                    {table_tag("cmap"), {0x01, 0x02, 0x03, 0x04, 0x05}},
                    {table_tag("OS/2"), {0xFF}}};
    std::vector<std::uint8_t> nonzero_adjust = head_table();
    nonzero_adjust[8] = 0xAB;
    TableSet same = tables;
    same[table_tag("head")] = nonzero_adjust;
    auto out = assemble_sfnt(0x00010000, tables);
    auto out2 = assemble_sfnt(0x00010000, same);
    ASSERT_TRUE(out && out2);
    EXPECT_EQ(*out, *out2);  // the input adjustment makes no difference
    const std::uint32_t order[] = {table_tag("OS/2"), table_tag("cmap"), table_tag("glyf"), table_tag("head")};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(be32(*out, 12 + 16 * i), order[i]);
    const std::size_t data = 12 + 16 * 4;
    EXPECT_EQ(be32(*out, 12 + 4), 0xFF000000u);                 // OS/2 checksum, padded
    EXPECT_EQ(be32(*out, 12 + 8), data);                         // OS/2 offset
    EXPECT_EQ(be32(*out, 28 + 4), 0x01020304u + 0x05000000u);    // cmap checksum
    EXPECT_EQ(be32(*out, 28 + 8), data + 4);                     // after OS/2 and its padding
    EXPECT_EQ(be32(*out, 44 + 4), 0u);                           // empty glyf
    EXPECT_EQ(be32(*out, 44 + 8), data + 12);                    // current length, no padding
    EXPECT_EQ(be32(*out, 44 + 12), 0u);
    EXPECT_EQ(be32(*out, 60 + 8), data + 12);                    // head right after
    EXPECT_EQ(file_sum(*out), 0xB1B0AFBAu);
}

TEST(AssembleSfnt, Refusals) {
    const std::string msg(font_catalog::kFontTablesExceedLimits);
    TableSet no_head{{table_tag("cmap"), {1, 2, 3, 4}}};
    EXPECT_EQ(assemble_sfnt(0x00010000, no_head).error(), msg);
    TableSet short_head{{table_tag("head"), std::vector<std::uint8_t>(11, 1)}};
    EXPECT_EQ(assemble_sfnt(0x00010000, short_head).error(), msg);
    TableSet many{{table_tag("head"), head_table()}};
    for (std::uint32_t i = 0; i < 4095; ++i) many[i + 1] = {};
    EXPECT_EQ(assemble_sfnt(0x00010000, many).error(), msg);
}

TEST(AssembleSfnt, SixteenMebibyteBoundCountsThreeBytesOfSlack) {
    // header 44 bytes, head 44..100 with padding, then "zzzz" from 100: it may end at 16,777,213 but not 16,777,214.
    for (const auto& [end, ok] : {std::pair{std::size_t{16'777'213}, true}, std::pair{std::size_t{16'777'214}, false}}) {
        TableSet tables{{table_tag("head"), head_table()}, {table_tag("zzzz"), std::vector<std::uint8_t>(end - 100)}};
        auto out = assemble_sfnt(0x00010000, tables);
        EXPECT_EQ(out.has_value(), ok) << end;
    }
}
