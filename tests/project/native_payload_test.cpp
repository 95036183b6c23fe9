#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "document/document.h"
#include "project/native_file.h"

using namespace tsr;

namespace {

// A 2 × 1 raster with native samples, changed by `edit`.
template <class Edit>
Pixels native_pixels(Edit edit) {
    auto p = Pixels::from_rgba_vec(2, 1, {1, 2, 3, 255, 4, 5, 6, 255});
    EXPECT_TRUE(p.has_value());
    NativePixels n;
    n.depth = SampleDepth::U16;
    n.samples = Shared(std::vector<float>{0.1f, 0.2f, 0.3f, 1, 0.4f, 0.5f, 0.6f, 1});
    edit(n);
    p->native = std::move(n);
    return std::move(*p);
}

std::vector<std::uint8_t> profile_header(std::size_t size, const char* space) {
    std::vector<std::uint8_t> p(size, 0);
    p[0] = static_cast<std::uint8_t>(size >> 24);
    p[1] = static_cast<std::uint8_t>(size >> 16);
    p[2] = static_cast<std::uint8_t>(size >> 8);
    p[3] = static_cast<std::uint8_t>(size);
    for (int i = 0; i < 4; ++i) p[16 + i] = static_cast<std::uint8_t>(space[i]);
    for (int i = 0; i < 4; ++i) p[36 + i] = static_cast<std::uint8_t>("acsp"[i]);
    return p;
}

struct Case {
    const char* name;
    void (*edit)(NativePixels&);
    const char* error;  // null: accepted
};

const Case kCases[] = {
    {"valid", [](NativePixels&) {}, nullptr},
    {"rgb profile", [](NativePixels& n) { n.icc_profile = Shared(profile_header(128, "RGB ")); }, nullptr},
    {"intent", [](NativePixels& n) { n.intent = 4; }, "Invalid native rendering intent"},
    {"intent before profile",
     [](NativePixels& n) {
         n.intent = 9;
         n.icc_profile = Shared(profile_header(127, "RGB "));
     },
     "Invalid native rendering intent"},
    {"short profile", [](NativePixels& n) { n.icc_profile = Shared(profile_header(127, "RGB ")); },
     "Embedded ICC profile is invalid or does not match the document color model"},
    {"cmyk profile on rgb", [](NativePixels& n) { n.icc_profile = Shared(profile_header(128, "CMYK")); },
     "Embedded ICC profile is invalid or does not match the document color model"},
    {"too few samples", [](NativePixels& n) { n.samples = Shared(std::vector<float>(7, 0.5f)); },
     "Invalid native sample dimensions or values"},
    {"nan sample",
     [](NativePixels& n) {
         std::vector<float> s(8, 0.5f);
         s[5] = std::numeric_limits<float>::quiet_NaN();
         n.samples = Shared(std::move(s));
     },
     "Invalid native sample dimensions or values"},
    {"inks of one pixel", [](NativePixels& n) { n.cmyk = Shared(std::vector<float>(5, 0.0f)); },
     "Invalid native CMYKA samples"},
};

}  // namespace

// Raw sample payloads and packed PNG payloads both pass the native check before they are kept.
TEST(NativePayload, NativeSamplesAreCheckedOnLoad) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Pixels raw = native_pixels(c.edit);
        auto packed = project::encode_pixel_payload(raw);
        ASSERT_TRUE(packed.has_value()) << packed.error();
        ASSERT_NE(packed->rgba.size(), 8u);  // really packed
        for (const Pixels* stored : std::initializer_list<const Pixels*>{&raw, &*packed}) {
            auto loaded = project::decode_pixel_payload(*stored);
            if (c.error == nullptr) {
                ASSERT_TRUE(loaded.has_value()) << loaded.error();
                EXPECT_TRUE(*loaded == raw);
            } else {
                ASSERT_FALSE(loaded.has_value());
                EXPECT_EQ(loaded.error(), c.error);
            }
        }
    }
}

TEST(NativePayload, ProjectWithABadNativeRasterDoesNotLoad) {
    Document doc = Document::create("Doc", false, 1, false, 64, 48, 72, false);
    auto layer = Layer::new_blank_raster("Paint", 2, 1);
    ASSERT_TRUE(layer.has_value());
    layer->kind.raster()->pixels = native_pixels([](NativePixels& n) { n.intent = 5; });
    doc.layers.push_back(std::move(*layer));
    auto text = project::encode_project(doc);
    ASSERT_TRUE(text.has_value()) << text.error();
    const auto bytes = text->samples();
    auto loaded = project::decode_project({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "Invalid native rendering intent");
}
