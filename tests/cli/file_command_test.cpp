#include "formats/cli/file_command.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_main.h"
#include "support/temp_dir.h"

#include "compositor/scene_pixels.h"
#include "document/schema/schema.h"
#include "json/text_reader.h"
#include "main/command_line.h"
#include "formats/decode_image.h"
#include "formats/raw/raw_shim.h"
#include "formats/raw_fixtures.h"
#include "import/new_document.h"
#include "photo/settings_file.h"
#include "project/native_file.h"
#include "svg/render.h"

namespace tsr::cli {
namespace {

namespace fs = std::filesystem;

using test_support::Ran;

Ran run(const std::vector<std::string>& args) { return test_support::run_main(args); }

using test_support::read_file;
using test_support::write_file;

void put_le(std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 24-bit bottom-up BMP of the given size, every pixel the same colour.
std::string bmp(std::uint32_t w, std::uint32_t h) {
    const std::uint32_t row = (w * 3 + 3) / 4 * 4;
    std::string s = "BM";
    put_le(s, 54 + row * h, 4);
    put_le(s, 0, 4);
    put_le(s, 54, 4);
    put_le(s, 40, 4);
    put_le(s, w, 4);
    put_le(s, h, 4);
    put_le(s, 1, 2);
    put_le(s, 24, 2);
    for (int i = 0; i < 6; ++i) put_le(s, 0, 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) s += "\x10\x20\x30";
        s.append(row - w * 3, '\0');
    }
    return s;
}

// Background (one white rectangle), "Layer 1" at opacity 0.8, and an empty group.
Document poster() {
    Document doc = document::new_document_with_layers("Poster", 1920, 1080, 72);
    doc.layers[0].id = 101;
    doc.layers[1].id = 102;
    doc.layers[1].opacity = 0.8f;
    Layer group = Layer::with_name("Group");
    group.id = 103;
    group.is_group = true;
    doc.layers.push_back(std::move(group));
    return doc;
}

class FileCommand : public ::testing::Test {
protected:
    void SetUp() override {
        tsr_ = (dir_ / "in.tsr").string();
        ASSERT_TRUE(project::save_project_file(poster(), tsr_).has_value());
        bmp_ = (dir_ / "pic.bmp").string();
        write_file(bmp_, bmp(3, 2));
    }

    std::string path(std::string_view name) const { return (dir_ / name).string(); }

    test_support::TempDir tmp_{"tsr-file-command"};
    const fs::path dir_ = tmp_.path;
    std::string tsr_, bmp_;
};

const std::string kPosterJson = R"({
  "height": 1080.0,
  "layers": [
    {
      "artwork_masks": [],
      "id": 101,
      "kind": "V",
      "mask": false,
      "name": "Background",
      "objects": 1,
      "opacity": 1.0,
      "parent": null,
      "visible": true
    },
    {
      "artwork_masks": [],
      "id": 102,
      "kind": "V",
      "mask": false,
      "name": "Layer 1",
      "objects": 0,
      "opacity": 0.800000011920929,
      "parent": null,
      "visible": true
    },
    {
      "artwork_masks": [],
      "id": 103,
      "kind": "group",
      "mask": false,
      "name": "Group",
      "objects": 0,
      "opacity": 1.0,
      "parent": null,
      "visible": true
    }
  ],
  "name": "Poster",
  "notes": [],
  "pages": 1,
  "width": 1920.0
}
)";

TEST_F(FileCommand, InspectsAProjectAsSortedIndentedJson) {
    const Ran r = run({"--inspect", tsr_});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPosterJson);
    EXPECT_EQ(r.err, "");
    // Inspection wins over a conversion named first, whatever the conversion's input is.
    const Ran both = run({"--convert", path("missing.tsr"), "--inspect", tsr_});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, kPosterJson);
}

TEST_F(FileCommand, InspectsAPlainImageAsOneImageLayerOnAPage) {
    const Ran r = run({"--inspect", bmp_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The layer's id is fresh; everything else is fixed.
    const auto parsed = json::parse(r.out);
    ASSERT_TRUE(parsed.has_value()) << r.out;
    const json::Value* id = parsed->find("layers")->as_array().at(0).find("id");
    ASSERT_EQ(id->kind(), json::Value::Kind::PosInt);
    EXPECT_EQ(r.out, R"({
  "height": 2.0,
  "layers": [
    {
      "artwork_masks": [],
      "id": )" + std::to_string(id->as_u64()) + R"(,
      "kind": "Px",
      "mask": false,
      "name": "Image",
      "objects": 0,
      "opacity": 1.0,
      "parent": null,
      "visible": true
    }
  ],
  "name": "pic.bmp",
  "notes": [],
  "pages": 1,
  "width": 3.0
}
)");
}

TEST_F(FileCommand, ArtworkMasksUseTheirStoredJsonForm) {
    Document doc = poster();
    ArtworkMask mask;
    mask.source.layer = 101;
    mask.mode = ArtworkMaskMode::Luminance;
    doc.layers[1].artwork_masks.push_back(mask);
    const json::Value v = inspect_document(doc);
    const json::Value& layer = v.find("layers")->as_array().at(1);
    EXPECT_TRUE(layer.find("mask")->as_bool());
    EXPECT_EQ(*layer.find("artwork_masks"), schema::to_value(doc.layers[1].artwork_masks));
    EXPECT_EQ(layer.find("artwork_masks")->as_array().size(), 1u);
}

TEST_F(FileCommand, ConvertsToTheNativeFormatAndTheResultLoadsEqual) {
    const auto source = project::load_project_file(tsr_);
    ASSERT_TRUE(source.has_value()) << source.error();
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"--convert", tsr_, "--output", path("a.tsr")}, path("a.tsr")},
        // The output may stand first; the extension's case does not matter.
        {{"--output", path("B.TSR"), "--convert", tsr_}, path("B.TSR")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const Ran r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Converted 3 layers to " + c.output + "\n");
        EXPECT_EQ(r.err, "");
        const auto loaded = project::load_project_file(c.output);
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        EXPECT_EQ(*loaded, *source);
    }
    // An image becomes a project holding its one "Image" layer.
    const Ran r = run({"--convert", bmp_, "--output", path("pic.tsr")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Converted 1 layers to " + path("pic.tsr") + "\n");
    const auto image = project::load_project_file(path("pic.tsr"));
    ASSERT_TRUE(image.has_value()) << image.error();
    ASSERT_EQ(image->layers.size(), 1u);
    EXPECT_EQ(image->layers[0].name, "Image");
    EXPECT_EQ(image->layers[0].kind.raster()->pixels.width, 3u);
}

TEST_F(FileCommand, FailuresPrintOneMessageExitOneAndWriteNothing) {
    fs::create_symlink(tsr_, path("link.tsr"));
    write_file(path("keep.xyz"), "old");
    write_file(path("broken.bmp"), "BM not really");  // the same bytes are decoded below
    const std::string kUsage = "Use --inspect FILE or --convert FILE --output FILE\n";
    const std::string kConvertUsage = "Use --convert INPUT --output OUTPUT\n";
    const std::string kSame = "Choose a different output file to preserve the source document\n";
    const std::string kExtension =
        "Export as .tsr, .svg, .png, .jpg, .psd, .psb, .ora, .idml or .pdf. Affinity and Illustrator native writers "
        "are not available.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--inspect"}, kUsage},
        {{"a.tsr", "--convert"}, kUsage},
        {{"--convert", tsr_}, kConvertUsage},
        {{"--convert", tsr_, "--output"}, kConvertUsage},
        {{"--convert", tsr_, "--output", tsr_}, kSame},
        {{"--convert", tsr_, "--output", path("link.tsr")}, kSame},
        {{"--convert", tsr_, "--output", path("sub/../in.tsr")}, kSame},
        {{"--convert", tsr_, "--output", path("noext")}, kExtension},
        {{"--convert", tsr_, "--output", path("keep.xyz")}, kExtension},
        {{"--convert", path("missing.bmp"), "--output", path("never.tsr")},
         "Could not open " + path("missing.bmp") + ": No such file or directory\n"},
        {{"--inspect", path("photo.cr2")}, "Could not open photo: No such file or directory\n"},
    };
    fs::create_directories(dir_ / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Ran r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // An input that cannot be decoded fails with the decoder's own text, unchanged.
    const std::string_view junk = "BM not really";
    const auto decoded = formats::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
    ASSERT_FALSE(decoded.has_value());
    const Ran broken = run({"--convert", path("broken.bmp"), "--output", path("never.tsr")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err, decoded.error() + "\n");

    EXPECT_FALSE(fs::exists(path("never.tsr")));
    EXPECT_EQ(read_file(path("keep.xyz")), "old");
    EXPECT_EQ(test_support::names_in(dir_),
              (std::vector<std::string>{"broken.bmp", "in.tsr", "keep.xyz", "link.tsr", "pic.bmp", "sub"}));
}

TEST_F(FileCommand, DeclinesArgumentsWithoutItsOptions) {
    EXPECT_EQ(file_command({}, stdout, stderr), FrontEndOutcome::declined());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {tsr_}, {"--inspect=" + tsr_}, {"--converted", tsr_}, {"--INSPECT", tsr_}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(file_command(args, stdout, stderr), FrontEndOutcome::declined());
        // The entry point goes on to its later modes.
        std::vector<std::string> with_version = args;
        with_version.push_back("--version");
        const Ran r = run(with_version);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "tessarine 0.6.8\n");
    }
}

TEST_F(FileCommand, DeepColourLayersAreRefusedOnlyByRoutesThatDropPrecision) {
    Document doc = poster();
    auto pixels = Pixels::create(1, 1);
    ASSERT_TRUE(pixels.has_value());
    pixels->native = NativePixels{};
    pixels->native->depth = SampleDepth::U16;
    doc.layers.push_back(layer::new_raster("Deep", std::move(*pixels), 0, 0, 1, 1));
    const std::string kPrecision =
        "This exchange route cannot retain native precision. Use .tsr, PSD/PSB or TIFF, or explicitly convert a copy "
        "to 8-bit.";
    for (const char* name : {"x.svg", "x.PDF", "x.ora"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(convert_document(doc, path(name)).error(), kPrecision);
    }
    EXPECT_NE(convert_document(doc, path("x.psd")).error(), kPrecision);
    // A deep mask counts as well.
    Document masked = poster();
    auto mask = Pixels::create(1, 1);
    mask->native = NativePixels{};
    mask->native->depth = SampleDepth::F32;
    masked.layers[1].mask = std::move(*mask);
    EXPECT_EQ(convert_document(masked, path("x.svg")).error(), kPrecision);
}

}  // namespace
}  // namespace tsr::cli

namespace tsr::cli {
namespace {

TEST_F(FileCommand, ConvertsToRasterImagesThroughTheStillExport) {
    for (const char* name : {"out.png", "OUT.TIF", "out.jpg"}) {
        SCOPED_TRACE(name);
        const Ran r = run({"--convert", bmp_, "--output", path(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string bytes = read_file(path(name));
        const auto decoded =
            formats::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(decoded->pixels.width, 3u);
        EXPECT_EQ(decoded->pixels.height, 2u);
    }
}

TEST_F(FileCommand, ConvertsToSvgThroughTheSceneWriter) {
    const Ran r = run({"--convert", bmp_, "--output", path("out.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string text = read_file(path("out.svg"));
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("data:image/png;base64,"), std::string::npos) << "the raster layer travels as an image";
    const auto tree = svg::parse_svg_source(text);
    EXPECT_TRUE(tree.has_value()) << tree.error();
    // The temporary file of the atomic save is gone.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_NE(entry.path().filename().string().rfind(".tessarine-upscale-", 0), 0u) << entry.path();
}

TEST_F(FileCommand, DeepProjectsConvertWithTheirSamples) {
    Document doc = document::new_document_with_layers("deep", 2, 1, 72);
    doc.color.depth = SampleDepth::U16;
    auto pixels = Pixels::from_rgba_vec(2, 1, {31, 128, 255, 255, 0, 0, 0, 255});
    ASSERT_TRUE(pixels.has_value());
    pixels->native = NativePixels{std::nullopt, {}, 1, SampleDepth::U16,
                                  Shared<std::vector<float>>({0.1234567f, 0.5f, 1, 1, 0, 0.00002f, 0.99999f, 1})};
    doc.layers.clear();
    doc.layers.push_back(layer::new_raster("Deep", std::move(*pixels), 0, 0, 2, 1));
    ASSERT_TRUE(project::save_project_file(doc, path("deep.tsr")).has_value());
    const Ran r = run({"--convert", path("deep.tsr"), "--output", path("deep.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = read_file(path("deep.png"));
    const auto decoded = formats::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_TRUE(decoded->pixels.native);  // 16-bit samples, not the 8-bit rendering
    const auto& s = decoded->pixels.native->samples.get();
    ASSERT_EQ(s.size(), 8u);
    EXPECT_NEAR(s[0], 8091.0f / 65535, 1e-7f);
    EXPECT_NEAR(s[5], 1.0f / 65535, 1e-7f);
    EXPECT_NEAR(s[6], 65534.0f / 65535, 1e-7f);
}


// A transparent page: the left half opaque blue-grey, the right half half-transparent black.
Document half_transparent() {
    Document doc = document::new_document_with_layers("half", 32, 16, 72);
    doc.transparent = true;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            const std::uint8_t px[4] = {16, 32, 48, 255};
            const std::uint8_t half[4] = {0, 0, 0, 128};
            rgba.insert(rgba.end(), x < 16 ? px : half, (x < 16 ? px : half) + 4);
        }
    }
    auto pixels = Pixels::from_rgba_vec(32, 16, std::move(rgba));
    doc.layers.clear();
    doc.layers.push_back(layer::new_raster("Half", std::move(*pixels), 0, 0, 32, 16));
    return doc;
}

TEST_F(FileCommand, ConvertsToJpegThroughTheSceneOverWhite) {
    ASSERT_TRUE(project::save_project_file(half_transparent(), path("half.tsr")).has_value());
    const auto loaded = project::load_project_file(path("half.tsr"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    const auto expected = compositor::render_jpeg(*loaded, 1, 95);
    ASSERT_TRUE(expected.has_value()) << expected.error();
    const std::string expected_bytes(reinterpret_cast<const char*>(expected->samples().data()),
                                     expected->samples().size());
    for (const char* name : {"half.jpg", "HALF.JPEG"}) {
        SCOPED_TRACE(name);
        const Ran r = run({"--convert", path("half.tsr"), "--output", path(name)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Converted 1 layers to " + path(name) + "\n");
        EXPECT_EQ(r.err, "");
        const std::string bytes = read_file(path(name));
        EXPECT_EQ(bytes, expected_bytes);
        const auto decoded =
            formats::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        ASSERT_EQ(decoded->pixels.width, 32u);
        ASSERT_EQ(decoded->pixels.height, 16u);
        const auto rgba = decoded->pixels.rgba.bytes();
        const auto at = [&](int x, int y, int c) { return int(rgba[(std::size_t(y) * 32 + x) * 4 + c]); };
        // Opaque pixels keep their colour; 0, 0, 0, 128 over white is 127 grey.
        EXPECT_NEAR(at(8, 8, 0), 16, 3);
        EXPECT_NEAR(at(8, 8, 1), 32, 3);
        EXPECT_NEAR(at(8, 8, 2), 48, 3);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(24, 8, c), 127, 2);
        EXPECT_EQ(at(24, 8, 3), 255);
    }
}

TEST_F(FileCommand, JpegRefusesNativePrecision) {
    Document doc = half_transparent();
    doc.color.depth = SampleDepth::U16;
    ASSERT_TRUE(project::save_project_file(doc, path("deep.tsr")).has_value());
    const Ran r = run({"--convert", path("deep.tsr"), "--output", path("deep.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "This RGBA8 renderer cannot preserve native pixel or mask precision. Use the float compositor, PSD or "
              "TIFF, or convert an explicit document copy to 8-bit.\n");
    EXPECT_FALSE(fs::exists(path("deep.jpg")));
}


TEST_F(FileCommand, InspectsACameraRawFile) {
    testing::DngOptions o;
    o.orientation = 6;
    const std::string dng = path("shot.dng");
    testing::write_bytes(dng, testing::make_dng(o));
    const Ran r = run({"--inspect", dng});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string canonical = fs::canonical(dng).string();
    const std::string develop = schema::to_value(DevelopParams{}).to_pretty_text();
    // The develop object is nested one level deeper than at its own top level.
    std::string nested;
    for (char c : develop) {
        nested += c;
        if (c == '\n') nested += "  ";
    }
    const std::string want = std::string(R"({
  "bits": 16,
  "color_space": "linear sRGB",
  "decoder": ")") + raw_shim::decoder_name() + R"(",
  "develop": )" + nested + R"(,
  "height": 32,
  "kind": "camera RAW",
  "metadata": {
    "aperture": 0.0,
    "baseline_exposure": 0.0,
    "camera_wb": [
      1.0,
      1.0,
      1.0,
      0.0
    ],
    "focal_length": 0.0,
    "iso": 0.0,
    "lens": "",
    "make": "Tessarine",
    "model": "Test Cam",
    "orientation": 6,
    "shutter": 0.0,
    "timestamp": 0
  },
  "name": "shot.dng",
  "notes": [],
  "settings": ")" + canonical + R"(.tsrphoto",
  "source": ")" + canonical + R"(",
  "width": 24
}
)";
    EXPECT_EQ(r.out, want);
}

TEST_F(FileCommand, OpensPhotoSettingsFilesWithTheirPhoto) {
    const std::string dng = path("shot.dng");
    testing::write_bytes(dng, testing::make_dng());
    const auto identity = source_identity::from_path(dng);
    ASSERT_TRUE(identity.has_value());
    DevelopParams settings;
    settings.exposure = 1;
    settings.rotate = 90;
    const std::string settings_file = dng + ".tsrphoto";
    testing::write_bytes(settings_file, *photo::encode_settings_file(*identity, settings));

    const Ran inspected = run({"--inspect", settings_file});
    EXPECT_EQ(inspected.status, 0) << inspected.err;
    EXPECT_EQ(inspected.err, "");
    const auto tree = json::parse(inspected.out);
    ASSERT_TRUE(tree.has_value()) << inspected.out;
    EXPECT_EQ(schema::to_text(*schema::from_value<DevelopParams>(*tree->find("develop"))), schema::to_text(settings));
    EXPECT_EQ(tree->find("settings")->as_string(), fs::canonical(settings_file).string());
    EXPECT_EQ(tree->find("source")->as_string(), fs::canonical(dng).string());

    const Ran converted = run({"--convert", settings_file, "--output", path("shot.png")});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "");
    EXPECT_EQ(converted.out, "Developed full-resolution photo to " + path("shot.png") + "\n");
    const std::string bytes = read_file(path("shot.png"));
    const auto decoded =
        formats::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->pixels.width, 24u);  // turned a quarter by the settings
    EXPECT_EQ(decoded->pixels.height, 32u);

    // Settings of another version of the photo: the sidecar becomes a note, the opened file an error.
    SourceIdentity other = *identity;
    other.size_bytes += 1;
    testing::write_bytes(settings_file, *photo::encode_settings_file(other, settings));
    const std::string mismatch = "Saved photo settings belong to an older or different source. Open the matching "
                                 "original photo with its settings.";
    const Ran noted = run({"--convert", dng, "--output", path("plain.png")});
    EXPECT_EQ(noted.status, 0) << noted.err;
    EXPECT_EQ(noted.err, "Saved photo settings were not loaded: " + mismatch + "\n");
    EXPECT_EQ(noted.out, "Developed full-resolution photo to " + path("plain.png") + "\n");
    const Ran refused = run({"--inspect", settings_file});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, mismatch + "\n");
    write_file(settings_file, "{\"version\": 7}");
    const Ran bad = run({"--convert", settings_file, "--output", path("x.jpg")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "Could not read photo settings: missing field `source` at line 1 column 14\n");
}

TEST_F(FileCommand, ConvertsACameraRawFileByDevelopingIt) {
    testing::DngOptions o;
    o.sample = [](std::uint32_t x, std::uint32_t) { return std::uint16_t(x < 16 ? 40000 : 2000); };
    const std::string dng = path("shot.NEF");
    testing::write_bytes(dng, testing::make_dng(o));
    {
        const Ran r = run({"--convert", dng, "--output", path("shot.png")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Developed full-resolution photo to " + path("shot.png") + "\n");
        EXPECT_EQ(r.err, "");
        const std::string bytes = read_file(path("shot.png"));
        const auto decoded =
            formats::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(decoded->pixels.width, 32u);
        EXPECT_EQ(decoded->pixels.height, 24u);
        // RAW photos keep 16 bits per channel; the bright half is lighter than the dark one.
        ASSERT_TRUE(decoded->pixels.native);
        const auto rgba = decoded->pixels.rgba.bytes();
        EXPECT_GT(rgba[(12 * 32 + 4) * 4], 200);
        EXPECT_LT(rgba[(12 * 32 + 28) * 4], 120);
        EXPECT_EQ(rgba[(12 * 32 + 28) * 4 + 3], 255);
    }
    {
        const Ran r = run({"--convert", dng, "--output", path("shot.JPG")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Developed full-resolution photo to " + path("shot.JPG") + "\n");
        const std::string bytes = read_file(path("shot.JPG"));
        const auto decoded =
            formats::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_FALSE(decoded->pixels.native);
        EXPECT_EQ(decoded->pixels.width, 32u);
    }
    // Missing white balance: the note goes to standard error first.
    testing::DngOptions no_wb;
    no_wb.as_shot_neutral = false;
    testing::write_bytes(path("plain.dng"), testing::make_dng(no_wb));
    const Ran noted = run({"--convert", path("plain.dng"), "--output", path("plain.tif")});
    EXPECT_EQ(noted.status, 0) << noted.err;
    EXPECT_EQ(noted.err, "Camera white balance is missing or invalid; daylight balance was used.\n");
    EXPECT_EQ(noted.out, "Developed full-resolution photo to " + path("plain.tif") + "\n");

    auto truncated = testing::make_dng();
    truncated.resize(truncated.size() - 600);
    testing::write_bytes(path("cut.dng"), truncated);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--convert", dng}, "Use --convert INPUT --output OUTPUT\n"},
        {{"--convert", dng, "--output", dng}, "Choose a different output file to preserve the source document\n"},
        {{"--inspect", path("cut.dng")}, "Could not decode camera RAW: Input/output error\n"},
        {{"--inspect", path("look.tsrphoto")},
         "These settings need the original photo, look. Keep both files together in the same folder.\n"},
    };
    write_file(path("look.tsrphoto"), "{}");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Ran r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // Any other output makes a photo document first: one float layer named after the photo, with
    // the RAW notice after the photo's own notes.
    {
        const Ran r = run({"--convert", path("plain.dng"), "--output", path("shot.tsr")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Converted 1 layers to " + path("shot.tsr") + "\n");
        EXPECT_EQ(r.err,
                  "Camera white balance is missing or invalid; daylight balance was used.\n"
                  "RAW development is preserved as a floating-point pixel layer. Keep the camera original and "
                  ".tsrphoto settings for RAW editing.\n");
        const auto loaded = project::load_project_file(path("shot.tsr"));
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        EXPECT_EQ(loaded->color.depth, SampleDepth::F32);
        EXPECT_EQ(loaded->color.intent, 1u);
        ASSERT_EQ(loaded->layers.size(), 1u);
        ASSERT_TRUE(loaded->layers[0].is_raster());
        const Pixels& px = loaded->layers[0].kind.raster()->pixels;
        EXPECT_EQ(px.width, 32u);
        ASSERT_TRUE(px.native.has_value());
        EXPECT_EQ(px.native->depth, SampleDepth::F32);
        EXPECT_EQ(px.native->samples->size(), std::size_t{px.width} * px.height * 4);
    }
    // The camera original is never the output, even reached through a link.
    const auto before = read_file(dng);
    fs::create_symlink(dng, path("original.png"));
    const Ran self = run({"--convert", dng, "--output", path("original.png")});
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err, "Choose a separate export file to preserve the camera original\n");
    EXPECT_EQ(read_file(dng), before);
}

}  // namespace
}  // namespace tsr::cli
