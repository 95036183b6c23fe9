#include "photo/settings_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "document/schema/schema.h"
#include "photo/develop_checks.h"
#include "support/temp_dir.h"

namespace tsr {
namespace {

namespace fs = std::filesystem;

const SourceIdentity kIdentity{1234, 1'700'000'000, 5};

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string encoded(const DevelopParams& d, const SourceIdentity& id = kIdentity) {
    auto bytes = photo::encode_settings_file(id, d);
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    return bytes ? text_of(*bytes) : std::string();
}

TEST(SettingsFileNames, SidecarPathAndExtensionRule) {
    EXPECT_EQ(photo::settings_sidecar_path("IMG_0042.CR3"), fs::path("IMG_0042.CR3.tsrphoto"));
    EXPECT_EQ(photo::settings_sidecar_path("/a/b"), fs::path("/a/b.tsrphoto"));
    EXPECT_EQ(photo::settings_sidecar_path("a.jpg"), fs::path("a.jpg.tsrphoto"));
    const std::pair<const char*, bool> cases[] = {
        {"x.tsrphoto", true},   {"x.TSRPHOTO", true},   {"x.TsRpHoTo", true},  {"/d/a.CR3.TSRPHOTO", true},
        {"x.tsrphotos", false}, {"x.tsrphot", false},   {".tsrphoto", false},  {"/d/.tsrphoto", false},
        {"tsrphoto", false},    {"x.tsrphoto/y", false},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(photo::is_settings_file(path), want) << path;
}

TEST(SettingsFileNames, OriginalBesideTheSettings) {
    test_support::TempDir tmp{"tsr-settings-original"};
    const fs::path photo = tmp.path / "a.jpg";
    const std::string missing =
        "These settings need the original photo, a.jpg. Keep both files together in the same folder.";
    EXPECT_EQ(photo::original_for_settings_file(tmp.path / "a.jpg.tsrphoto").error(), missing);
    fs::create_directory(photo);
    EXPECT_EQ(photo::original_for_settings_file(tmp.path / "a.jpg.tsrphoto").error(), missing);
    fs::remove(photo);
    test_support::write_file(photo, "x");
    EXPECT_EQ(photo::original_for_settings_file(tmp.path / "a.jpg.TSRPHOTO").value(), photo);
    EXPECT_EQ(photo::original_for_settings_file(photo).error(), "Choose a .tsrphoto settings file.");
}

TEST(SettingsFileEncode, GoldenTextOfVersionOne) {
    DevelopParams d;
    d.exposure = 0.5f;
    d.crop = std::array<float, 4>{0, 0.25f, 1, 1};
    std::string bands;
    for (int i = 0; i < 8; ++i) {
        bands += std::string(i ? ",\n" : "") +
                 "      {\n        \"hue\": 0.0,\n        \"sat\": 0.0,\n        \"luma\": 0.0\n      }";
    }
    const std::string golden = R"({
  "version": 1,
  "source": {
    "size_bytes": 1234,
    "modified_seconds": 1700000000,
    "modified_nanos": 5
  },
  "develop": {
    "exposure": 0.5,
    "temperature": 0.0,
    "tint": 0.0,
    "contrast": 1.0,
    "highlights": 0.0,
    "shadows": 0.0,
    "whites": 0.0,
    "blacks": 0.0,
    "clarity": 0.0,
    "saturation": 1.0,
    "vibrance": 1.0,
    "grain": 0.0,
    "vignette": 0.0,
    "dehaze": 0.0,
    "hue": 0.0,
    "split_shadow": [
      0.0,
      0.0,
      0.0
    ],
    "split_highlight": [
      0.0,
      0.0,
      0.0
    ],
    "split_balance": 0.0,
    "curve": [
      0.0,
      0.25,
      0.5,
      0.75,
      1.0
    ],
    "hsl": [
)" + bands + R"(
    ],
    "rotate": 0,
    "crop": [
      0.0,
      0.25,
      1.0,
      1.0
    ]
  }
})";
    EXPECT_EQ(encoded(d), golden);
}

TEST(SettingsFileEncode, LowestVersionThatHoldsTheSettings) {
    DevelopParams lens;
    lens.optics.profile.name = "Prime 35";
    DevelopParams local;
    local.local_adjustments.emplace_back();
    DevelopParams both = local;
    both.optics = lens.optics;
    DevelopParams straightened;  // optics changed, lens profile still the default one
    straightened.optics.straighten = 2;
    const std::pair<DevelopParams, const char*> cases[] = {
        {DevelopParams{}, "{\n  \"version\": 1,"}, {straightened, "{\n  \"version\": 1,"},
        {lens, "{\n  \"version\": 2,"},           {local, "{\n  \"version\": 3,"},
        {both, "{\n  \"version\": 3,"},
    };
    for (const auto& [d, head] : cases) EXPECT_EQ(encoded(d).rfind(head, 0), 0u) << encoded(d);
}

TEST(SettingsFileEncode, InvalidSettingsAreNeverEncoded) {
    DevelopParams d;
    d.exposure = 16.5f;
    EXPECT_EQ(photo::encode_settings_file(kIdentity, d).error(), develop_params::kInvalidText);
    d.exposure = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(photo::encode_settings_file(kIdentity, d).error(), develop_params::kInvalidText);
    // Over 2 MiB once encoded: long brush strokes.
    DevelopParams big;
    LocalAdjustment a;
    local_mask::Brush brush;
    for (int s = 0; s < 16; ++s) brush.strokes.push_back(BrushStroke{std::vector<NormPoint>(2000, {0.123456f, 0.654321f}), 0.1f, 0.5f, 1, false});
    a.mask.v = brush;
    big.local_adjustments.assign(2, a);
    EXPECT_EQ(photo::encode_settings_file(kIdentity, big).error(), "Photo settings exceed the 2 MiB limit.");
}

class SettingsFileRead : public ::testing::Test {
protected:
    fs::path write(const std::string& text, const char* name = "p.jpg.tsrphoto") {
        const fs::path p = tmp_.path / name;
        test_support::write_file(p, text);
        return p;
    }
    test_support::TempDir tmp_{"tsr-settings-read"};
};

TEST_F(SettingsFileRead, RoundTripAndLayoutFreedom) {
    DevelopParams d;
    d.exposure = -1.25f;
    d.hsl[3].sat = 0.5f;
    d.rotate = 90;
    d.optics.profile.name = "Prime 35";
    d.optics.profile.distortion = {0.1f, 0, 0};
    LocalAdjustment a;
    a.name = "Sky";
    a.mask.v = local_mask::Gradient{{0, 0}, {0, 0.5f}};
    d.local_adjustments.push_back(a);
    const fs::path p = write(encoded(d));
    EXPECT_EQ(photo::read_settings_file(p, kIdentity).value(), d);

    // Compact layout, keys in another order, unknown keys ignored.
    const fs::path compact = write(R"({"extra":[1,2],"develop":)" + schema::to_text(d) +
                                   R"(,"source":{"modified_nanos":5,"size_bytes":1234,"modified_seconds":1700000000},"version":2})",
                                   "c.tsrphoto");
    EXPECT_EQ(photo::read_settings_file(compact, kIdentity).value(), d);
}

TEST_F(SettingsFileRead, ErrorsInStepOrder) {
    const std::string develop = schema::to_text(DevelopParams{});
    const std::string source = R"({"size_bytes":1234,"modified_seconds":1700000000,"modified_nanos":5})";
    const auto file = [&](const std::string& version, const std::string& src, const std::string& dev) {
        return R"({"version":)" + version + R"(,"source":)" + src + R"(,"develop":)" + dev + "}";
    };
    DevelopParams bright;
    bright.exposure = 17;
    const std::string mismatch = "Saved photo settings belong to an older or different source. Open the matching "
                                 "original photo with its settings.";
    const std::pair<std::string, std::string> cases[] = {
        {"", "Could not read photo settings: EOF while parsing a value at line 1 column 0"},
        {"{\"version\":1,", "Could not read photo settings: EOF while parsing a value at line 1 column 13"},
        {R"({"version":1,"source":)" + source + "}", "Could not read photo settings: missing field `develop` at line 1 column 91"},
        {R"({"version":1,"source":)" + source + R"(,"source":)" + source + R"(,"develop":)" + develop + "}",
         "Could not read photo settings: duplicate field `source` at line 1 column 99"},
        {file("\"1\"", source, develop), "Could not read photo settings: invalid type: string \"1\", expected u32 at line 1 column 14"},
        {file("0", source, develop), "Photo settings version 0 is not supported."},
        {file("4", R"({"size_bytes":1,"modified_seconds":1,"modified_nanos":1})", develop),
         "Photo settings version 4 is not supported."},
        {file("1", R"({"size_bytes":1234,"modified_seconds":1700000000,"modified_nanos":6})", develop), mismatch},
        {file("3", R"({"size_bytes":1235,"modified_seconds":1700000000,"modified_nanos":5})", develop), mismatch},
        {file("1", source, schema::to_text(bright)), develop_params::kInvalidText},
        {file("2", source, develop), ""},
    };
    for (const auto& [text, want] : cases) {
        const auto got = photo::read_settings_file(write(text), kIdentity);
        if (want.empty()) {
            EXPECT_TRUE(got.has_value()) << got.error();
        } else {
            EXPECT_EQ(got.has_value() ? std::string("(read)") : got.error(), want) << text;
        }
    }
}

TEST_F(SettingsFileRead, FileSystemAndSizeLimit) {
    EXPECT_EQ(photo::read_settings_file(tmp_.path / "none.tsrphoto", kIdentity).error(),
              "Could not read photo settings: No such file or directory");
    fs::create_directory(tmp_.path / "dir.tsrphoto");
    EXPECT_EQ(photo::read_settings_file(tmp_.path / "dir.tsrphoto", kIdentity).error(),
              "Choose a regular .tsrphoto settings file.");

    const std::string valid = encoded(DevelopParams{});
    std::string exact = valid + std::string(photo::kSettingsFileLimit - valid.size(), ' ');
    EXPECT_TRUE(photo::read_settings_file(write(exact), kIdentity).has_value());
    EXPECT_EQ(photo::read_settings_file(write(exact + " "), kIdentity).error(), "Photo settings exceed the 2 MiB limit.");
}

TEST_F(SettingsFileRead, SettingsBesideAPhoto) {
    const fs::path photo = tmp_.path / "p.jpg";
    // No settings file, and a dangling link in its place: no settings and no error.
    EXPECT_EQ(photo::read_settings_for_photo(photo, kIdentity).value(), std::nullopt);
    fs::create_symlink(tmp_.path / "gone", tmp_.path / "p.jpg.tsrphoto");
    EXPECT_EQ(photo::read_settings_for_photo(photo, kIdentity).value(), std::nullopt);
    fs::remove(tmp_.path / "p.jpg.tsrphoto");
    fs::create_directory(tmp_.path / "p.jpg.tsrphoto");
    EXPECT_EQ(photo::read_settings_for_photo(photo, kIdentity).error(), "Choose a regular .tsrphoto settings file.");
    fs::remove(tmp_.path / "p.jpg.tsrphoto");
    DevelopParams d;
    d.contrast = 1.5f;
    write(encoded(d));
    EXPECT_EQ(photo::read_settings_for_photo(photo, kIdentity).value(), d);
}

TEST(DevelopValidate, RangesOfStoredSettings) {
    const auto with = [](auto change) {
        DevelopParams d;
        change(d);
        return develop_params::validate(d).has_value();
    };
    EXPECT_TRUE(with([](DevelopParams&) {}));
    EXPECT_TRUE(with([](DevelopParams& d) { d.crop = std::array<float, 4>{-0.0f, 0, 1, 1}; }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.crop = std::array<float, 4>{0.5f, 0, 0.5f, 1}; }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.crop = std::array<float, 4>{-0.1f, 0, 1, 1}; }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.crop = std::array<float, 4>{0, 0, 1, 1.0001f}; }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.rotate = 45; }));
    EXPECT_TRUE(with([](DevelopParams& d) { d.exposure = -16; }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.curve[2] = 1.01f; }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.hsl[7].hue = 181; }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.split_shadow[0] = std::numeric_limits<float>::infinity(); }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.optics.straighten = 45.5f; }));
    EXPECT_TRUE(with([](DevelopParams& d) { d.optics.scale = 0.25f; }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.optics.profile.lens = "a\tb"; }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.optics.profile.camera = "a\xC2\x85"; }));
    EXPECT_TRUE(with([](DevelopParams& d) { d.local_adjustments.resize(32); }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.local_adjustments.resize(33); }));
    EXPECT_FALSE(with([](DevelopParams& d) { d.local_adjustments.resize(1, LocalAdjustment{.name = ""}); }));
    EXPECT_FALSE(with([](DevelopParams& d) {
        d.local_adjustments.resize(1);
        d.local_adjustments[0].mask.v = local_mask::Gradient{{0.5f, 0.5f}, {0.5f, 0.50005f}};
    }));
    EXPECT_FALSE(with([](DevelopParams& d) {
        d.local_adjustments.resize(1);
        d.local_adjustments[0].mask.v = local_mask::Brush{{BrushStroke{{}, 0.1f, 1, 1, false}}};
    }));

    OpticalSettings disabled;
    disabled.enabled = false;
    EXPECT_FALSE(optical_settings::is_default(disabled));
    EXPECT_TRUE(lens_profile::is_default(disabled.profile));
    OpticalSettings negative_zero;
    negative_zero.straighten = -0.0f;
    EXPECT_TRUE(optical_settings::is_default(negative_zero));
}

}  // namespace
}  // namespace tsr
