#include "import/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "deep_color/color_pixels.h"
#include "deep_color/tiff.h"
#include "formats/decode_image.h"
#include "formats/raw_fixtures.h"
#include "photo/settings_file.h"
#include "support/temp_dir.h"

namespace tsr::import {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A 24-bit bottom-up BMP of 2 x 1 pixels: red, then blue.
Bytes tiny_bmp() {
    Bytes b = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,     // file header
               40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,  // size, width, height, planes, bpp
               0, 0, 0, 0, 8, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes row = {0, 0, 255, 255, 0, 0, 0, 0};  // BGR BGR, padded to 4 bytes
    b.insert(b.end(), row.begin(), row.end());
    return b;
}

Bytes gzip(const Bytes& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// gzip of "<svg>" followed by spaces up to `size` bytes, made without holding the text.
Bytes gzip_spaces(std::size_t size) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out;
    Bytes chunk(1 << 20, ' ');
    std::copy_n("<svg>", 5, chunk.begin());
    Bytes buffer(1 << 16);
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(chunk.size(), size - done);
        done += n;
        z.next_in = chunk.data();
        z.avail_in = static_cast<uInt>(n);
        const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
        std::fill_n(chunk.begin(), 5, ' ');
    }
    deflateEnd(&z);
    return out;
}

class Dispatch : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const Bytes& content) const {
        const fs::path p = dir_ / name;
        test_support::write_file(p, content);
        return p;
    }

    test_support::TempDir tmp_{"tsr-import-dispatch"};
    const fs::path dir_ = tmp_.path;
};

std::string error_of(const ImportResult& r) {
    const auto* e = std::get_if<ImportError>(&r);
    return e ? e->text : std::string("<document>");
}

TEST_F(Dispatch, CameraRawOpensAsAPhotoForDevelopment) {
    testing::DngOptions o;
    o.orientation = 6;
    const fs::path p = dir_ / "Shot.DNG";
    testing::write_bytes(p, testing::make_dng(o));
    std::vector<std::string> seen;
    const ImportResult r = read_document(p, [&](std::string_view t) { seen.emplace_back(t); });
    const auto* photo = std::get_if<Photo>(&r);
    ASSERT_NE(photo, nullptr) << error_of(r);
    ASSERT_TRUE(photo->entry && photo->entry->raw);
    EXPECT_EQ(photo->entry->name, "Shot.DNG");
    EXPECT_EQ(photo->entry->raw->width, 24u);
    EXPECT_EQ(photo->entry->raw->height, 32u);
    EXPECT_EQ(photo->entry->photo_path, fs::canonical(p));
    // The photo route reads and reports nothing of its own before the loader.
    EXPECT_EQ(seen, std::vector<std::string>{"Reading document"});
    EXPECT_TRUE(std::holds_alternative<Photo>(import_path(p)));

    // A settings file beside it opens the same photo with its settings.
    const fs::path settings = dir_ / "Shot.DNG.tsrphoto";
    DevelopParams warm;
    warm.temperature = 20;
    testing::write_bytes(settings, *photo::encode_settings_file(*photo->entry->identity, warm));
    const ImportResult via = import_path(settings);
    const auto* opened = std::get_if<Photo>(&via);
    ASSERT_NE(opened, nullptr) << error_of(via);
    EXPECT_EQ(opened->entry->photo_path, fs::canonical(p));
    EXPECT_EQ(opened->entry->develop, warm);
}

std::string unavailable(std::string_view file, std::string_view format) {
    return "Cannot open " + std::string(file) + ": " + std::string(format) + " import is not available yet.";
}

TEST_F(Dispatch, RoutesEachKindAndContentToItsReader) {
    const Bytes bmp = tiny_bmp();
    const Bytes psd = bytes_of(std::string("8BPS\0\1", 6));
    struct Case {
        const char* file;
        Bytes content;
        std::string want;
    };
    const std::string cannot_open =
        ". Choose TSR, TSRPHOTO, camera RAW, SVG/SVGZ, PNG, JPEG, WebP, GIF, TIFF, BMP, PSD/PSB, XCF, IDML, PDF, AI, "
        "EPS, or an Affinity document.";
    const std::vector<Case> cases = {
        {"anim.json", bmp, "Use File → Import Lottie for that JSON"},
        {"anim.lottie", bmp, "Use File → Import Lottie for that JSON"},
        // Signatures win over a raster extension.
        {"picture.png", psd, unavailable("picture.png", "PSD")},
        {"picture.png", bytes_of("<?xml version=\"1.0\"?><svg/>"), unavailable("picture.png", "SVG")},
        {"picture.png", bytes_of("gimp xcf v011\0"), unavailable("picture.png", "XCF")},
        {"picture.png", bytes_of("%PDF-1.7"), unavailable("picture.png", "PDF")},
        {"blob.bin", Bytes{0x00, 0xFF, 0x4B, 0x41, 1}, unavailable("blob.bin", "Affinity")},
        {"blob.bin", bytes_of("gimp xcf"), "Cannot open blob.bin" + cannot_open},  // no space after the signature
        // Kind-bound extensions go to their reader whatever the content.
        {"a.psd", bmp, unavailable("a.psd", "PSD")},
        {"a.pdf", bmp, unavailable("a.pdf", "PDF")},
        {"a.ora", psd, "Invalid OpenRaster archive: Not a zip archive"},
        {"a.xcf", psd, unavailable("a.xcf", "XCF")},
        {"a.idml", psd, unavailable("a.idml", "IDML")},
        {"a.ai", bmp, unavailable("a.ai", "Illustrator")},
        {"a.ai", bytes_of("%PDF-1.6"), unavailable("a.ai", "Illustrator")},  // the kind comes before the signature
        // SVG text beats the kind binding.
        {"a.pdf", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), unavailable("a.pdf", "SVG")},
        // Kinds routed before reading.
        {"shot.NEF", bmp, "Could not decode camera RAW: Input/output error"},
        {"look.tsrphoto", bmp,
         "These settings need the original photo, look. Keep both files together in the same folder."},
        {"clip.tsrmotion", bmp, unavailable("clip.tsrmotion", "Motion project")},
        {"m.glb", bmp, unavailable("m.glb", "3D model")},
        {"m.stl", bmp, unavailable("m.stl", "3D model")},
        {"p.afdesign", bmp, unavailable("p.afdesign", "Affinity")},
        {"p.eps", bmp, unavailable("p.eps", "EPS and PostScript")},
        {"p.svgz", bytes_of("<svg/>"), unavailable("p.svgz", "SVG")},
        {"doc.tsr", bmp, "Cannot open doc.tsr: TSR project loading is not available yet."},
        // Nothing recognisable.
        {"blob.bin", bytes_of("hello"), "Cannot open blob.bin" + cannot_open},
        {"picture.png", bytes_of("hello"), formats::decode_image(bytes_of("hello")).error()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path p = write(c.file, c.content);
        EXPECT_EQ(error_of(import_path(p)), c.want);
        EXPECT_EQ(error_of(read_document(p, {})), c.want);
        fs::remove(p);
    }
}

TEST_F(Dispatch, SvgSniffNeedsValidUtf8InTheFirstKiB) {
    // "<svg" early, but byte 1023 starts a two-byte character that the window cuts.
    std::string text = "<svg>";
    text.resize(1023, ' ');
    text += "\xC3\xA9 rest";
    EXPECT_EQ(error_of(import_path(write("cut.bin", bytes_of(text)))).rfind("Cannot open cut.bin. Choose ", 0), 0u);

    text.resize(1022);
    text += "\xC3\xA9 rest";  // the character now ends inside the window
    EXPECT_EQ(error_of(import_path(write("whole.bin", bytes_of(text)))), unavailable("whole.bin", "SVG"));
}

TEST_F(Dispatch, SvgTextIsCheckedBeforeTheReader) {
    const Bytes svg = bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    Bytes truncated = gzip(svg);
    truncated.resize(truncated.size() / 2);
    Bytes corrupt = gzip(svg);
    corrupt[12] ^= 0xFF;
    struct Case {
        const char* file;
        Bytes content;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"a.svgz", gzip(svg), unavailable("a.svgz", "SVG")},
        {"a.svg", gzip(svg), unavailable("a.svg", "SVG")},  // content decides, not the extension
        {"a.svgz", svg, unavailable("a.svgz", "SVG")},
        {"a.svgz", truncated, "Invalid SVGZ: unexpected end of file"},
        {"a.svg", bytes_of("<svg>\xff</svg>"), "Invalid SVG text: invalid UTF-8 sequence at byte 5"},
        {"a.svgz", gzip(bytes_of("<svg>\xC3</svg>")), "Invalid SVG text: invalid UTF-8 sequence at byte 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(error_of(import_path(write(c.file, c.content))), c.want);
    }
    EXPECT_EQ(error_of(import_path(write("bad.svgz", corrupt))).rfind("Invalid SVGZ: ", 0), 0u);
}

TEST_F(Dispatch, SvgzExpansionIsBounded) {
    constexpr std::size_t limit = 256u * 1024 * 1024;
    EXPECT_EQ(error_of(import_path(write("exact.svgz", gzip_spaces(limit)))), unavailable("exact.svgz", "SVG"));
    EXPECT_EQ(error_of(import_path(write("over.svgz", gzip_spaces(limit + 1)))), "SVGZ expands beyond 256 MiB");
}

TEST_F(Dispatch, PlainImageBecomesAOneLayerDocument) {
    for (const char* file : {"pic.bmp", "pic.dat"}) {
        SCOPED_TRACE(file);
        const ImportResult r = import_path(write(file, tiny_bmp()));
        ASSERT_TRUE(std::holds_alternative<Document>(r)) << error_of(r);
        const Document& doc = std::get<Document>(r);
        EXPECT_EQ(doc.name, file);
        EXPECT_EQ(doc.width, 2);
        EXPECT_EQ(doc.height, 1);
        EXPECT_EQ(doc.dpi, 72);
        EXPECT_TRUE(doc.transparent);
        EXPECT_TRUE(doc.import_notes.empty());
        ASSERT_EQ(doc.artboards.size(), 1u);
        EXPECT_EQ(doc.artboards[0].name, "Artboard 1");
        EXPECT_EQ(doc.artboards[0].size, (Pt{2, 1}));
        ASSERT_EQ(doc.layers.size(), 1u);
        EXPECT_EQ(doc.layers[0].name, file);
        const auto* raster = doc.layers[0].kind.raster();
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(raster->origin, (Pt{0, 0}));
        EXPECT_EQ(raster->size, (Pt{2, 1}));
        const Bytes want = {255, 0, 0, 255, 0, 0, 255, 255};
        const auto got = raster->pixels.rgba.bytes();
        EXPECT_EQ(Bytes(got.begin(), got.end()), want);
    }
}

TEST_F(Dispatch, StatusTextsOfTheOpeningJob) {
    struct Case {
        const char* file;
        Bytes content;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"pic.bmp", tiny_bmp(), {"Reading document"}},
        {"a.ai", bytes_of("x"), {"Reading document", "Reading Illustrator editing data"}},
        {"a.afphoto", bytes_of("x"), {"Reading document", "Reading native Affinity objects"}},
        {"blob.bin", Bytes{0x00, 0xFF, 0x4B, 0x41}, {"Reading document", "Reading native Affinity objects"}},
        {"a.svg", bytes_of("<svg/>"), {"Reading document", "Reading SVG objects"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> seen;
        read_document(write(c.file, c.content), [&](std::string_view t) { seen.emplace_back(t); });
        EXPECT_EQ(seen, c.want);
    }
}

TEST_F(Dispatch, ProjectFilesGoToTheGivenLoaderUnchanged) {
    const fs::path p = write("doc.tsr", bytes_of("{}"));
    Readers readers;
    fs::path asked;
    readers.project = [&](const fs::path& path) -> std::expected<Document, std::string> {
        asked = path;
        Document d;
        d.name = "loaded";
        return d;
    };
    const ImportResult ok = import_path(p, readers);
    ASSERT_TRUE(std::holds_alternative<Document>(ok));
    EXPECT_EQ(std::get<Document>(ok).name, "loaded");
    EXPECT_EQ(asked, p);

    readers.project = [](const fs::path&) -> std::expected<Document, std::string> {
        return std::unexpected(std::string("Project is damaged"));
    };
    EXPECT_EQ(error_of(import_path(p, readers)), "Project is damaged");
}

TEST_F(Dispatch, FileReadingFailures) {
    const fs::path missing = dir_ / "missing.png";
    EXPECT_EQ(error_of(import_path(missing)), "Could not open " + missing.string() + ": No such file or directory");
    EXPECT_EQ(error_of(import_path(dir_ / "missing.svg")),
              "Could not open " + (dir_ / "missing.svg").string() + ": No such file or directory");

    // Sparse: refused on its reported size before anything is read.
    const fs::path big = write("big.bin", {});
    fs::resize_file(big, kMaxDocumentBytes + 1);
    EXPECT_EQ(read_document_bytes(big).error(), "Choose a document smaller than 512 MiB");
    EXPECT_EQ(error_of(import_path(big)), "Choose a document smaller than 512 MiB");

    const fs::path small = write("small.bin", bytes_of("abc"));
    EXPECT_EQ(read_document_bytes(small).value(), bytes_of("abc"));
}

TEST(DocumentName, IsTheFileNameAsText) {
    struct Case {
        const char* path;
        const char* want;
    };
    for (const Case& c : {Case{"/a/b/pic.png", "pic.png"}, Case{"pic", "pic"}, Case{"/a/b/..", "/a/b/.."},
                          Case{"x/\xff" "a.png", "\xEF\xBF\xBD" "a.png"},
                          Case{"\xC3\xA9t\xC3\xA9.psd", "\xC3\xA9t\xC3\xA9.psd"},
                          Case{"\xE2\x82.png", "\xEF\xBF\xBD\xEF\xBF\xBD.png"}}) {
        EXPECT_EQ(document_name_from_path(c.path), c.want) << c.path;
    }
}

TEST(FinishImport, AppendsNotesThenValidates) {
    Document doc;
    doc.import_notes = {"first"};
    const ImportResult ok = finish_import(doc, {"second", "third"});
    ASSERT_TRUE(std::holds_alternative<Document>(ok));
    EXPECT_EQ(std::get<Document>(ok).import_notes, (std::vector<std::string>{"first", "second", "third"}));

    Layer a = Layer::with_name("a");
    Layer b = Layer::with_name("b");
    b.id = a.id;
    doc.layers = {a, b};
    EXPECT_EQ(error_of(finish_import(doc, {"lost"})), "Duplicate layer identifiers");
}

}  // namespace
}  // namespace tsr::import

namespace tsr::import {
namespace {

// A tagged CMYK TIFF keeps its inks: the document takes the raster's colour settings.
TEST_F(Dispatch, CmykTiffBecomesACmykDocument) {
    const std::vector<float> inks = {0.1f, 0.2f, 0.3f, 0.4f, 1, 0, 0, 0, 1, 0.5f};
    auto raster = deep_color::from_cmyka(2, 1, deep_color::SampleDepth::U16,
                                         *deep_color::FloatStorage::from_vec(inks), {}, 1);
    ASSERT_TRUE(raster) << raster.error();
    auto file = tiff::encode_cmyk_tiff(*raster, false, 0);
    ASSERT_TRUE(file) << file.error();
    const ImportResult r = import_path(write("inks.tif", *file));
    ASSERT_TRUE(std::holds_alternative<Document>(r)) << error_of(r);
    const Document& doc = std::get<Document>(r);
    EXPECT_EQ(doc.color.model, ColorModel::Cmyk);
    EXPECT_EQ(doc.color.depth, SampleDepth::U16);
    ASSERT_EQ(doc.layers.size(), 1u);
    const Pixels& pixels = doc.layers[0].kind.raster()->pixels;
    ASSERT_TRUE(pixels.native && pixels.native->cmyk);
    ASSERT_EQ((*pixels.native->cmyk)->size(), inks.size());
    for (std::size_t i = 0; i < inks.size(); ++i) EXPECT_NEAR((*pixels.native->cmyk)->at(i), inks[i], 1.0 / 65535);
}

}  // namespace
}  // namespace tsr::import
