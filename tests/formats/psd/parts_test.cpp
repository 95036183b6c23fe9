// The writer's building blocks: resource blocks, the overlay test and its blocks, planes and
// channel compression.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <zlib.h>

#include <cstring>

#include "document/channels.h"
#include "document/effects.h"
#include "formats/psd/channels.h"
#include "formats/psd/codec.h"
#include "formats/psd/effects.h"
#include "formats/psd/psd.h"
#include "formats/psd/records.h"

namespace tsr::psd {
namespace {

TEST(PsdParts, ImageResourceBlocksArePaddedToEvenLength) {
    const std::uint8_t data[4] = {1, 2, 3, 4};
    for (std::size_t n : {3u, 4u, 0u}) {
        ByteList out;
        write_image_resource(out, 1005, std::span(data, n));
        EXPECT_EQ(out.size(), n == 0 ? 12u : 16u);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "8BIM");
        EXPECT_EQ(out[4] * 256 + out[5], 1005);
        EXPECT_EQ(out[11], n);
        if (n == 3) {
            EXPECT_EQ(out.back(), 0);
        }
    }
}

TEST(PsdParts, NotesKeepTheFirstOfEqualTexts) {
    std::vector<std::string> notes;
    push_note(notes, "A");
    push_note(notes, "a");
    add_note(notes, "A");
    EXPECT_THAT(notes, ::testing::ElementsAre("A", "a"));
}

TEST(PsdParts, CrossTermsOfAColourMatrix) {
    std::array<float, 20> m{};
    m[0] = m[6] = m[12] = m[18] = 2;
    m[4] = m[9] = m[14] = 0.3f;
    EXPECT_FALSE(effects::matrix_has_cross_terms(m));
    m[1] = 0.01f;
    EXPECT_TRUE(effects::matrix_has_cross_terms(m));
    m[1] = 0.00001f;
    EXPECT_FALSE(effects::matrix_has_cross_terms(m));
}

FilterStack matrix_stack(std::array<float, 20> m) {
    FilterStack stack;
    stack.items.push_back(Fx{Fx::ColorMatrix{m}});
    return stack;
}

TEST(PsdParts, OverlayTest) {
    std::array<float, 20> tint{};
    tint[0] = tint[6] = tint[12] = 0.5f;
    tint[4] = 0.5f;
    tint[18] = 1;
    const auto overlay = overlay_of(matrix_stack(tint));
    ASSERT_TRUE(overlay);
    EXPECT_DOUBLE_EQ(overlay->red, 255);
    EXPECT_DOUBLE_EQ(overlay->green, 0);
    EXPECT_DOUBLE_EQ(overlay->opacity, 50);
    EXPECT_EQ(overlay->state, 1);

    struct Case {
        const char* name;
        std::size_t index;
        float value;
    };
    const Case refused[] = {
        {"identity: k = 0", 0, 1.0f},
        {"alpha offset", 19, 0.1f},
        {"colour past 1", 4, 0.9f},
        {"uneven weights", 6, 0.4f},
        {"not finite", 3, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        auto m = tint;
        m[c.index] = c.value;
        if (c.index == 0) m[6] = m[12] = 1.0f;
        EXPECT_FALSE(overlay_of(matrix_stack(m)));
    }
    FilterStack disabled = matrix_stack(tint);
    disabled.enabled = false;
    ASSERT_TRUE(overlay_of(disabled));
    EXPECT_EQ(overlay_of(disabled)->state, 0);
    FilterStack two = matrix_stack(tint);
    two.items.push_back(two.items.front());
    EXPECT_FALSE(overlay_of(two));
}

TEST(PsdParts, OverlayBlocks) {
    const auto [legacy, object] = color_overlay_blocks(Overlay{255, 0, 0, 50, 1});
    ASSERT_EQ(legacy.size(), 69u);
    EXPECT_EQ(std::string(legacy.begin() + 4, legacy.begin() + 12), "8BIMcmnS");
    EXPECT_EQ(std::string(legacy.begin() + 23, legacy.begin() + 31), "8BIMsofi");
    EXPECT_EQ(legacy[35 + 8 + 4], 0);
    // The descriptor names its class and the master switch first.
    const std::string text(object.begin(), object.end());
    EXPECT_EQ(text.substr(16, 4), "Lefx");
    EXPECT_NE(text.find("masterFXSwitchbool\x01", 0), std::string::npos);
    EXPECT_NE(text.find("RGBC"), std::string::npos);
    EXPECT_EQ(object[3], 0);
    EXPECT_EQ(object[7], 16);
}

FileImage bytes_image(std::vector<std::uint8_t> rgba, std::uint32_t w) {
    FileImage image;
    image.width = w;
    image.height = static_cast<std::uint32_t>(rgba.size() / 4 / w);
    image.bytes = *PixelBuffer::from_vec(std::move(rgba));
    return image;
}

TEST(PsdParts, PlanesAtEachDepth) {
    // Half-transparent mid red.
    const FileImage image = bytes_image({128, 0, 255, 128}, 1);
    auto red8 = merged_plane(image, 0, 8, false, false);
    ASSERT_TRUE(red8);
    EXPECT_EQ(red8->samples()[0], 128);
    auto flat = merged_plane(image, 1, 8, false, true);  // green over white
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->samples()[0], 127);
    auto red16 = merged_plane(image, 0, 16, false, false);
    ASSERT_TRUE(red16);
    EXPECT_EQ(red16->samples()[0] * 256 + red16->samples()[1], 128 * 257);
    auto inverted = merged_plane(image, 2, 8, true, false);
    ASSERT_TRUE(inverted);
    EXPECT_EQ(inverted->samples()[0], 0);

    FileImage floats;
    floats.width = floats.height = 1;
    floats.floats = *deep_color::FloatStorage::copy_of(std::vector<float>{1.5f, -0.25f, 0.5f, 1});
    auto wide = merged_plane(floats, 0, 32, false, false);
    ASSERT_TRUE(wide);
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | wide->samples()[i];
    float value;
    std::memcpy(&value, &bits, 4);
    EXPECT_EQ(value, 1.5f);  // float planes are not clamped
    auto clamped = merged_plane(floats, 1, 16, false, false);
    EXPECT_EQ(clamped->samples()[0], 0);
}

TEST(PsdParts, ChannelsAreZlibStreamsAfterCompressionCodeTwo) {
    std::vector<std::uint8_t> plane(100000);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(i * 7 % 251);
    auto encoded = deflate_channel(plane);
    ASSERT_TRUE(encoded) << encoded.error();
    const auto bytes = encoded->bytes();
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 2);
    std::vector<std::uint8_t> back(plane.size());
    uLongf size = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(back.data(), &size, bytes.data() + 2, static_cast<uLong>(bytes.size() - 2)), Z_OK);
    EXPECT_EQ(size, plane.size());
    EXPECT_EQ(back, plane);
}

TEST(PsdParts, SavedChannelPlanesSampleThroughThePlacement) {
    Channel channel;
    channel.plane.width = 2;
    channel.plane.height = 1;
    channel.plane.samples = std::vector<float>{0.25f, 2.0f};
    channel.plane.transform = {2, 0, 0, 2, 1, 0};  // each cell covers 2 x 2 canvas pixels, moved right by one
    auto planes = channels::encode_channel_planes(std::span(&channel, 1), 6, 2, 8);
    ASSERT_TRUE(planes);
    ASSERT_EQ(planes->size(), 1u);
    EXPECT_THAT(std::vector<int>((*planes)[0].samples().begin(), (*planes)[0].samples().end()),
                ::testing::ElementsAre(0, 64, 64, 255, 255, 0, 0, 64, 64, 255, 255, 0));
    channel.spot = Spot{};
    planes = channels::encode_channel_planes(std::span(&channel, 1), 6, 1, 16);
    ASSERT_TRUE(planes);
    EXPECT_EQ((*planes)[0].samples()[0] * 256 + (*planes)[0].samples()[1], 65535);
    EXPECT_EQ((*planes)[0].samples()[6] * 256 + (*planes)[0].samples()[7], 0);
}

TEST(PsdParts, Utf16UnitsReplaceBrokenBytes) {
    EXPECT_THAT(utf16_units("a\xC3\xA9\xF0\x9F\x98\x80"), ::testing::ElementsAre('a', 0xE9, 0xD83D, 0xDE00));
    EXPECT_THAT(utf16_units("\xFFz"), ::testing::ElementsAre(0xFFFD, 'z'));
}

}  // namespace
}  // namespace tsr::psd
