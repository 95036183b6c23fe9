#include "svg_fonts/embed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "encoding/base64.h"
#include "support/test_font.h"
#include "typography/font_fixture.h"
#include "text/svg_type/family_list.h"
#include "text/svg_type/font_database.h"
#include "typography/fnv.h"

namespace tsr::svg_fonts {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Offset of a table in the directory; none when the font lacks it.
std::optional<std::size_t> table_offset(const Bytes& font, std::string_view tag, std::size_t* record = nullptr) {
    const std::size_t count = (font[4] << 8) | font[5];
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 12 + i * 16;
        if (std::memcmp(&font[at], tag.data(), 4) == 0) {
            if (record != nullptr) *record = at;
            return (std::size_t{font[at + 8]} << 24) | (std::size_t{font[at + 9]} << 16) |
                   (std::size_t{font[at + 10]} << 8) | font[at + 11];
        }
    }
    return std::nullopt;
}

void put16(Bytes& font, std::size_t at, std::uint16_t v) {
    font[at] = static_cast<std::uint8_t>(v >> 8);
    font[at + 1] = static_cast<std::uint8_t>(v);
}

class EmbedFace : public ::testing::Test {
protected:
    void SetUp() override {
        const auto path = testing::system_test_font();
        if (!path) GTEST_SKIP() << "no font installed";
        base_ = testing::test_font_bytes(*path, 0);
        if (!table_offset(base_, "OS/2")) GTEST_SKIP() << "test font has no OS/2 table";
    }
    // A distinct face: `salt` zero bytes appended.
    Bytes face(std::size_t salt = 0) const {
        Bytes b = base_;
        b.insert(b.end(), salt, 0);
        return b;
    }
    static text::FontBytes share(Bytes b) { return std::make_shared<const Bytes>(std::move(b)); }
    Bytes with_os2(std::uint16_t version, std::uint16_t fs_type) const {
        Bytes b = face();
        const std::size_t os2 = *table_offset(b, "OS/2");
        put16(b, os2, version);
        put16(b, os2 + 8, fs_type);
        return b;
    }
    Bytes base_;
};

TEST(FaceId, IsThirtyTwoLowercaseHexDigitsOfTheFingerprint) {
    EXPECT_EQ(face_id(typography::fnv1a_128({})), "tsr-font-6c62272e07bb014262b821756295c58d");
    EXPECT_EQ(face_id(1), "tsr-font-00000000000000000000000000000001");
}

TEST_F(EmbedFace, WritesOneRuleWithTheFaceBytesAndReusesIt) {
    SvgFontExport state;
    const auto bytes = share(with_os2(4, 0));
    const auto id = embed_face(state, bytes);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, face_id(typography::fnv1a_128(*bytes)));
    const std::string head = "@font-face{font-family:'" + *id +
                             "';font-style:normal;font-weight:400;src:url(data:font/ttf;base64,";
    const std::string tail = ") format('truetype');}\n";
    ASSERT_TRUE(state.css.starts_with(head)) << state.css.substr(0, 200);
    ASSERT_TRUE(state.css.ends_with(tail));
    const auto decoded =
        base64::decode(std::string_view(state.css).substr(head.size(), state.css.size() - head.size() - tail.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, *bytes);

    // The same face again, even as a separate copy, adds nothing.
    const std::string css = state.css;
    const auto again = embed_face(state, share(*bytes));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *id);
    EXPECT_EQ(state.css, css);
    EXPECT_EQ(state.faces.size(), 1u);
    EXPECT_EQ(state.embedded_bytes, bytes->size());
}

TEST_F(EmbedFace, EmbeddingPermissions) {
    struct Case {
        std::uint16_t version;
        std::uint16_t fs_type;
        bool allowed;
    } cases[] = {
        {4, 0x0000, true},  {4, 0x0004, false}, {4, 0x0008, true},  {4, 0x0002, false},
        {1, 0x000C, true},  {1, 0x0004, false}, {1, 0x0002, false}, {2, 0x0208, false},
        {1, 0x0200, true},  {3, 0x000C, false},
    };
    for (const Case& c : cases) {
        SvgFontExport state;
        const auto id = embed_face(state, share(with_os2(c.version, c.fs_type)));
        EXPECT_EQ(id.has_value(), c.allowed) << "version " << c.version << " fsType " << c.fs_type;
        if (!c.allowed) {
            EXPECT_EQ(id.error(), kEmbeddingRefused);
            EXPECT_TRUE(state.css.empty());
            EXPECT_EQ(state.embedded_bytes, 0u);
        }
    }
}

TEST_F(EmbedFace, FaceWithoutOs2IsRefused) {
    Bytes b = face();
    std::size_t record = 0;
    table_offset(b, "OS/2", &record);
    b[record] = 'X';  // the table is no longer found
    SvgFontExport state;
    const auto id = embed_face(state, share(b));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), kEmbeddingRefused);
}

TEST_F(EmbedFace, InvalidBytesAreRefused) {
    SvgFontExport state;
    const auto id = embed_face(state, share(Bytes(100, 7)));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), kInvalidFont);
}

TEST_F(EmbedFace, StyleAndWeightFromTheTables) {
    Bytes heavy = with_os2(4, 0);
    put16(heavy, *table_offset(heavy, "OS/2") + 4, 700);
    Bytes oblique = with_os2(4, 0);
    const std::size_t os2 = *table_offset(oblique, "OS/2");
    put16(oblique, os2 + 62, static_cast<std::uint16_t>(((oblique[os2 + 62] << 8) | oblique[os2 + 63]) & ~1u));
    const std::size_t post = *table_offset(oblique, "post");
    put16(oblique, post + 4, static_cast<std::uint16_t>(-12));  // italic angle -12.0
    put16(oblique, post + 6, 0);

    SvgFontExport state;
    ASSERT_TRUE(embed_face(state, share(heavy)));
    EXPECT_NE(state.css.find(";font-style:normal;font-weight:700;"), std::string::npos);
    state = {};
    ASSERT_TRUE(embed_face(state, share(oblique)));
    EXPECT_NE(state.css.find(";font-style:italic;font-weight:"), std::string::npos);
}

TEST_F(EmbedFace, VariableFaceGetsItsWeightRange) {
    auto base = test_fonts::dejavu();
    if (!base) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto tables = test_fonts::tables_of(*base);
    Bytes fvar;
    for (const std::uint32_t v : {1u, 0u, 16u, 2u, 1u, 20u, 0u, 8u}) test_fonts::put16(fvar, v);
    fvar.insert(fvar.end(), {'w', 'g', 'h', 't'});
    for (const std::uint32_t fixed : {100u << 16, 400u << 16, 900u << 16}) {
        test_fonts::put16(fvar, fixed >> 16);
        test_fonts::put16(fvar, fixed & 0xFFFF);
    }
    test_fonts::put16(fvar, 0);
    test_fonts::put16(fvar, 256);
    tables[font_catalog::table_tag("fvar")] = fvar;
    const auto font = font_catalog::assemble_sfnt(test_fonts::be32(*base, 0), tables);
    ASSERT_TRUE(font) << font.error();
    SvgFontExport state;
    const auto id = embed_face(state, share(*font));
    ASSERT_TRUE(id) << id.error();
    EXPECT_NE(state.css.find(";font-style:normal;font-weight:100 900;src:"), std::string::npos);
}

TEST_F(EmbedFace, FamilyNameFromTheFaceIsQuoted) {
    const auto font = test_fonts::renamed_font({{3, 1, 1, "Plain"}, {3, 1, 16, "O'Brien Sans"}});
    if (!font) GTEST_SKIP() << "DejaVu Sans is not installed";
    svg_type::FontDatabase database;
    const auto bytes = share(*font);
    const auto ids = database.load_font_data(bytes);
    ASSERT_FALSE(ids.empty());
    const std::string family = database.face(ids.front())->families.front().name;
    SvgFontExport state;
    const auto value = font_family_value(state, FontProperties{svg_type::css_quote(family), {}, {}, {}}, database);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, "'" + face_id(typography::fnv1a_128(*bytes)) + "', 'O\\'Brien Sans'");
}

TEST_F(EmbedFace, SizeOfOneFace) {
    ASSERT_LT(base_.size(), kMaxFaceBytes);
    SvgFontExport state;
    const auto exact = embed_face(state, share(face(kMaxFaceBytes - base_.size())));
    ASSERT_TRUE(exact) << exact.error();
    const auto over = embed_face(state, share(face(kMaxFaceBytes - base_.size() + 1)));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), kFaceTooLarge);
    EXPECT_EQ(state.faces.size(), 1u);
    EXPECT_EQ(state.embedded_bytes, kMaxFaceBytes);
}

TEST_F(EmbedFace, TotalSizeLimitKeepsTheRaisedCount) {
    SvgFontExport state;
    for (std::size_t i = 0; i < 4; ++i) {
        Bytes b = face(kMaxFaceBytes - base_.size());
        b.back() = static_cast<std::uint8_t>(i + 1);  // four different faces of 16 MiB
        ASSERT_TRUE(embed_face(state, share(std::move(b))));
    }
    EXPECT_EQ(state.embedded_bytes, kMaxTotalBytes);
    const std::size_t css = state.css.size();
    const auto over = embed_face(state, share(face(1)));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), kEmbeddingLimits);
    EXPECT_EQ(state.embedded_bytes, kMaxTotalBytes + base_.size() + 1);
    EXPECT_EQ(state.faces.size(), 4u);
    EXPECT_EQ(state.css.size(), css);
}

TEST_F(EmbedFace, AtMostSixtyFourFaces) {
    SvgFontExport state;
    for (std::size_t i = 0; i < kMaxFaces; ++i) ASSERT_TRUE(embed_face(state, share(face(i)))) << i;
    const auto extra = embed_face(state, share(face(kMaxFaces)));
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error(), kEmbeddingLimits);
    EXPECT_EQ(state.faces.size(), kMaxFaces);
}

TEST_F(EmbedFace, FingerprintCollisionIsRefused) {
    SvgFontExport state;
    const Bytes b = face();
    // Another file stored under the fingerprint of `b`.
    state.faces.emplace(typography::fnv1a_128(b), share(face(3)));
    const auto id = embed_face(state, share(b));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), kFingerprintCollision);
}

TEST_F(EmbedFace, FamilyValueEmbedsMatchedFacesAndKeepsFallbacks) {
    svg_type::FontDatabase database;
    const auto bytes = share(face());
    const auto ids = database.load_font_data(bytes);
    ASSERT_FALSE(ids.empty());
    const svg_type::FaceInfo* info = database.face(ids.front());
    ASSERT_TRUE(info != nullptr && !info->families.empty());
    const std::string family = info->families.front().name;

    SvgFontExport state;
    const FontProperties props{"'" + family + "', sans-serif", "normal", "normal", std::nullopt};
    const auto value = font_family_value(state, props, database);
    ASSERT_TRUE(value) << value.error();
    const std::string id = face_id(typography::fnv1a_128(*bytes));
    EXPECT_EQ(*value, "'" + id + "', sans-serif, '" + family + "'");
    // A second element with the same face reuses the rule.
    const auto second = font_family_value(state, props, database);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *value);
    EXPECT_EQ(state.faces.size(), 1u);
}

TEST(FamilyValue, UnmatchedFamiliesAndErrors) {
    svg_type::FontDatabase database;
    SvgFontExport state;
    struct Case {
        std::optional<std::string> family;
        std::optional<std::string> value;
    } cases[] = {
        {"serif", "serif"},
        {"\"O'Brien Sans\", monospace", "'O\\'Brien Sans', monospace"},
        {"serif, serif", "serif"},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto value = font_family_value(state, FontProperties{c.family, {}, {}, {}}, database);
        if (c.value) {
            ASSERT_TRUE(value) << value.error();
            EXPECT_EQ(*value, *c.value);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error(), kNoFont);
        }
    }
    EXPECT_TRUE(state.css.empty());
}

}  // namespace
}  // namespace tsr::svg_fonts
