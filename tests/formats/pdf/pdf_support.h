#pragma once
// Reading written PDF files back with the PDF object library, content streams as lines of
// operands and operator, and small documents to write.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cctype>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "document/document.h"
#include "formats/pdf/pdf.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tsr::pdf::test {

// One content operation: operator and its operands as written.
struct Op {
    std::string op;
    std::string operands;
    bool operator==(const Op&) const = default;
};

inline std::vector<Op> operations(const std::string& content) {
    std::vector<Op> out;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto space = line.rfind(' ');
        if (space == std::string::npos) out.push_back({line, ""});
        else out.push_back({line.substr(space + 1), line.substr(0, space)});
    }
    return out;
}

inline std::vector<std::string> op_names(const std::vector<Op>& ops) {
    std::vector<std::string> out;
    for (const auto& o : ops) out.push_back(o.op);
    return out;
}

inline std::string stream_text(QPDFObjectHandle stream) {
    auto data = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// A written file parsed back; throws (failing the test) on a malformed file.
struct Parsed {
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();

    explicit Parsed(std::vector<std::uint8_t> file) : bytes(std::move(file)) {
        pdf->setAttemptRecovery(false);
        pdf->processMemoryFile("export.pdf", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::vector<QPDFObjectHandle> pages() { return pdf->getAllPages(); }
    QPDFObjectHandle page(std::size_t i = 0) { return pages().at(i); }
    std::vector<Op> page_ops(std::size_t i = 0) { return operations(stream_text(page(i).getKey("/Contents"))); }
    QPDFObjectHandle object(int id) { return pdf->getObjectByID(id, 0); }
    // The object a resource name ("R12") of a category names in a resource dictionary.
    static QPDFObjectHandle resource(QPDFObjectHandle resources, const std::string& category, const std::string& key) {
        return resources.getKey("/" + category).getKey("/" + key);
    }
    // Every object of the file whose dictionary has /Type or /Subtype of that name.
    std::vector<QPDFObjectHandle> objects_of(const std::string& key, const std::string& value) {
        std::vector<QPDFObjectHandle> out;
        for (auto& o : pdf->getAllObjects()) {
            QPDFObjectHandle d = o.isStream() ? o.getDict() : o;
            if (d.isDictionary() && d.getKey(key).isName() && d.getKey(key).getName() == value) out.push_back(o);
        }
        return out;
    }
};

inline Parsed written(const Document& doc, std::vector<std::string>* notes = nullptr) {
    auto got = export_pdf(doc);
    if (!got) ADD_FAILURE() << got.error();
    if (notes && got) *notes = got->notes;
    return Parsed(got ? std::move(got->bytes) : std::vector<std::uint8_t>{});
}

// A page of w × h with its one artboard and no layers.
inline Document page(float w, float h) {
    Document doc;
    doc.name = "test";
    doc.width = w;
    doc.height = h;
    doc.dpi = 72;
    doc.artboards = document::default_artboards(1, w, h);
    return doc;
}

inline Shape rect(float x, float y, float w, float h, Rgba fill) {
    Style style;
    style.fill.v = fill;
    return Shape::create(Geom{geom::Rect{{x, y}, {w, h}, 0}}, std::move(style));
}

inline Layer vector_layer(std::string name, std::vector<Shape> shapes) {
    Layer layer = Layer::with_name(std::move(name));
    layer.kind.v = LayerKind::Vector{std::move(shapes)};
    return layer;
}

inline Layer raster_layer(std::string name, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba,
                          Pt origin = {}) {
    Layer layer = Layer::with_name(std::move(name));
    auto pixels = Pixels::from_rgba_vec(w, h, std::move(rgba));
    EXPECT_TRUE(pixels.has_value());
    layer.kind.v = LayerKind::Raster{std::move(*pixels), origin, Pt{static_cast<float>(w), static_cast<float>(h)}, 0, 0};
    return layer;
}

inline std::vector<std::uint8_t> solid_rgba(std::uint32_t w, std::uint32_t h, Rgba c) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), {c.r, c.g, c.b, c.a});
    return out;
}

inline double real_of(QPDFObjectHandle o) { return o.getNumericValue(); }

struct Rgb {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bytes;  // three a pixel
};

// pdftoppm at 72 dpi (one pixel per unit) into a PPM; none when it is not installed or fails.
inline std::optional<Rgb> poppler_render(const std::vector<std::uint8_t>& pdf) {
    if (::access("/usr/bin/pdftoppm", X_OK) != 0) return std::nullopt;
    const test_support::TempDir dir("tsr-pdf-render");
    const std::string in = (dir / "in.pdf").string(), out = (dir / "out").string();
    test_support::write_file(in, std::string(pdf.begin(), pdf.end()));
    std::vector<std::string> args{"pdftoppm", "-r", "72", "-singlefile", "-aa", "yes", "-aaVector", "yes", in, out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/pdftoppm", nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    const auto bytes = test_support::read_bytes(out + ".ppm");
    // "P6\n<w> <h>\n255\n" then the samples.
    std::string header;
    std::size_t pos = 0;
    int fields = 0;
    std::uint32_t values[3] = {};
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return std::nullopt;
    pos = 2;
    while (fields < 3 && pos < bytes.size()) {
        while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
        std::uint32_t v = 0;
        while (pos < bytes.size() && std::isdigit(bytes[pos])) v = v * 10 + (bytes[pos++] - '0');
        values[fields++] = v;
    }
    ++pos;
    Rgb rgb{values[0], values[1], std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(pos), bytes.end())};
    if (rgb.bytes.size() != std::size_t{rgb.width} * rgb.height * 3) return std::nullopt;
    return rgb;
}


}  // namespace tsr::pdf::test
