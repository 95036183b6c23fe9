// Content streams, the object table, graphics states, forms and the file itself.
#include <qpdf/Buffer.hh>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "formats/pdf/writer.h"

namespace tsr::pdf::export_ {

QPDFObjectHandle real(double value) {
    // PDF has no NaN or infinity; callers check finiteness where it matters.
    if (!std::isfinite(value)) value = 0;
    if (value == 0) value = 0;  // no "-0"
    return QPDFObjectHandle::newReal(value, 6, true);
}

QPDFObjectHandle name(const std::string& text) { return QPDFObjectHandle::newName("/" + text); }

std::string blend_name(BlendMode mode) {
    static constexpr const char* kNames[] = {"Normal",     "Multiply",  "Screen",     "Overlay",
                                             "Darken",     "Lighten",   "ColorDodge", "ColorBurn",
                                             "HardLight",  "SoftLight", "Difference", "Exclusion",
                                             "Hue",        "Saturation", "Color",     "Luminosity"};
    const auto i = static_cast<std::size_t>(mode);
    return i < std::size(kNames) ? kNames[i] : "Normal";
}

std::uint8_t alpha_byte(float x) {
    if (!(x > 0)) return 0;
    if (x >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(x * 255.0f));
}

// ---- PdfContent ----

void PdfContent::push(std::string op, std::vector<QPDFObjectHandle> operands) {
    ops.push_back({std::move(op), std::move(operands)});
}

void PdfContent::push_reals(std::string op, std::initializer_list<float> values) {
    std::vector<QPDFObjectHandle> operands;
    operands.reserve(values.size());
    for (float v : values) operands.push_back(real(v));
    push(std::move(op), std::move(operands));
}

std::string PdfContent::register_resource(const std::string& category, int object) {
    std::string key = "R" + std::to_string(object);
    auto& entries = resources[category];
    if (!entries.contains(key)) entries.emplace(key, QPDFObjectHandle());  // filled by the caller
    return key;
}

void PdfContent::resource_op(std::string op, const std::string& category, int object) {
    const std::string key = register_resource(category, object);
    push(std::move(op), {name(key)});
}

void PdfContent::merge(const PdfContent& nested) {
    ops.insert(ops.end(), nested.ops.begin(), nested.ops.end());
    for (const auto& [category, entries] : nested.resources) {
        auto& mine = resources[category];
        for (const auto& [key, value] : entries) mine.emplace(key, value);
    }
}

std::string PdfContent::encode() const {
    std::string out;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (i > 0) out += '\n';
        for (const auto& operand : ops[i].operands) {
            // Operands are direct objects; copies keep the handles unchanged.
            QPDFObjectHandle o = operand;
            out += o.unparse();
            out += ' ';
        }
        out += ops[i].op;
    }
    return out;
}

// ---- PdfWriter ----

PdfWriter::PdfWriter() : pdf_(std::make_unique<QPDF>()) { pdf_->emptyPDF(); }

int PdfWriter::last_object() const { return static_cast<int>(pdf_->getObjectCount()); }

int PdfWriter::add(QPDFObjectHandle object) { return pdf_->makeIndirectObject(object).getObjectID(); }

int PdfWriter::add_stream(QPDFObjectHandle dictionary, std::string data) {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(pdf_.get(), data);
    QPDFObjectHandle dict = stream.getDict();
    for (const auto& key : dictionary.getKeys()) dict.replaceKey(key, dictionary.getKey(key));
    return stream.getObjectID();
}

int PdfWriter::reserve_stream() {
    const int number = QPDFObjectHandle::newStream(pdf_.get(), std::string()).getObjectID();
    unfilled_.push_back(number);
    return number;
}

void PdfWriter::fill_stream(int number, std::string data) {
    pdf_->getObjectByID(number, 0).replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    std::erase(unfilled_, number);
}

QPDFObjectHandle PdfWriter::object(int number) { return pdf_->getObjectByID(number, 0); }

void PdfWriter::add_note(std::string note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
}

namespace {

std::string deflate(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 6) != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> PdfWriter::save() {
    if (!unfilled_.empty())
        return std::unexpected("PDF object " + std::to_string(unfilled_.front()) + " was reserved but never written");
    const int count = last_object();
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets(static_cast<std::size_t>(count) + 1, 0);
    for (int id = 1; id <= count; ++id) {
        QPDFObjectHandle o = pdf_->getObjectByID(id, 0);
        offsets[static_cast<std::size_t>(id)] = out.size();
        out += std::to_string(id) + " 0 obj\n";
        if (o.isStream()) {
            QPDFObjectHandle dict = o.getDict().shallowCopy();
            auto raw = o.getRawStreamData();
            std::string data(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
            if (!dict.hasKey("/Filter") && data.size() > 64) {
                std::string packed = deflate(data);
                if (!packed.empty() && packed.size() < data.size()) {
                    data = std::move(packed);
                    dict.replaceKey("/Filter", name("FlateDecode"));
                }
            }
            dict.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(data.size())));
            out += dict.unparse();
            out += "\nstream\n";
            out += data;
            out += "\nendstream";
        } else {
            out += o.unparseResolved();
        }
        out += "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
    char line[24];
    for (int id = 1; id <= count; ++id) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[static_cast<std::size_t>(id)]);
        out += line;
    }
    QPDFObjectHandle root = pdf_->getRoot();
    out += "trailer\n<< /Size " + std::to_string(count + 1) + " /Root " + std::to_string(root.getObjectID()) +
           " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

// ---- Forms and graphics states ----

namespace {

QPDFObjectHandle resources_of(PdfWriter& writer, const PdfContent& content) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    for (const auto& [category, entries] : content.resources) {
        QPDFObjectHandle sub = QPDFObjectHandle::newDictionary();
        for (const auto& [key, value] : entries) {
            QPDFObjectHandle v = value;
            if (!v.isInitialized()) {
                // Registered by number: "R12" refers to object 12.
                v = writer.object(std::stoi(key.substr(1)));
            }
            sub.replaceKey("/" + key, v);
        }
        dict.replaceKey("/" + category, sub);
    }
    return dict;
}

}  // namespace

QPDFObjectHandle content_resources(PdfWriter& writer, const PdfContent& content) {
    return resources_of(writer, content);
}

int form_xobject(PdfWriter& writer, const PdfContent& content, const PageBox& page, bool isolated) {
    QPDFObjectHandle group = QPDFObjectHandle::newDictionary();
    group.replaceKey("/S", name("Transparency"));
    group.replaceKey("/I", QPDFObjectHandle::newBool(isolated));
    group.replaceKey("/K", QPDFObjectHandle::newBool(false));
    if (isolated) group.replaceKey("/CS", name("DeviceRGB"));
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", name("XObject"));
    dict.replaceKey("/Subtype", name("Form"));
    dict.replaceKey("/FormType", QPDFObjectHandle::newInteger(1));
    QPDFObjectHandle bbox = QPDFObjectHandle::newArray();
    for (float v : {page.left, page.top, page.right, page.bottom}) bbox.appendItem(real(v));
    dict.replaceKey("/BBox", bbox);
    dict.replaceKey("/Resources", resources_of(writer, content));
    dict.replaceKey("/Group", group);
    return writer.add_stream(dict, content.encode());
}

int ext_gstate(PdfWriter& writer, std::uint8_t fill_alpha, std::uint8_t stroke_alpha, BlendMode blend) {
    const auto key = std::make_tuple(fill_alpha, stroke_alpha, static_cast<std::uint8_t>(blend));
    if (auto it = writer.ext_gstates.find(key); it != writer.ext_gstates.end()) return it->second;
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", name("ExtGState"));
    dict.replaceKey("/ca", real(fill_alpha / 255.0));
    dict.replaceKey("/CA", real(stroke_alpha / 255.0));
    dict.replaceKey("/BM", name(blend_name(blend)));
    const int number = writer.add(dict);
    writer.ext_gstates.emplace(key, number);
    return number;
}

// ---- Images ----

namespace {

constexpr const char* kInvalidRaster = "Invalid raster buffer during PDF export";

bool valid_buffer(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return false;
    const unsigned __int128 pixels = static_cast<unsigned __int128>(width) * height;
    if (pixels >= (static_cast<unsigned __int128>(1) << 62)) return false;
    return static_cast<unsigned __int128>(rgba.size()) == pixels * 4;
}

QPDFObjectHandle image_dictionary(std::uint32_t width, std::uint32_t height, const char* space) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", name("XObject"));
    dict.replaceKey("/Subtype", name("Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace", name(space));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return dict;
}

}  // namespace

std::expected<int, std::string> write_image(PdfWriter& writer, std::span<const std::uint8_t> rgba,
                                            std::uint32_t width, std::uint32_t height) {
    if (!valid_buffer(rgba, width, height)) return std::unexpected(std::string(kInvalidRaster));
    const std::size_t n = rgba.size() / 4;
    std::string colour(n * 3, '\0');
    std::string alpha(n, '\0');
    bool translucent = false;
    for (std::size_t i = 0; i < n; ++i) {
        colour[i * 3] = static_cast<char>(rgba[i * 4]);
        colour[i * 3 + 1] = static_cast<char>(rgba[i * 4 + 1]);
        colour[i * 3 + 2] = static_cast<char>(rgba[i * 4 + 2]);
        alpha[i] = static_cast<char>(rgba[i * 4 + 3]);
        translucent = translucent || rgba[i * 4 + 3] != 255;
    }
    QPDFObjectHandle dict = image_dictionary(width, height, "DeviceRGB");
    if (translucent) {
        const int mask = writer.add_stream(image_dictionary(width, height, "DeviceGray"), std::move(alpha));
        dict.replaceKey("/SMask", writer.object(mask));
    }
    return writer.add_stream(dict, std::move(colour));
}

std::expected<int, std::string> write_gray_image(PdfWriter& writer, std::span<const std::uint8_t> rgba,
                                                 std::uint32_t width, std::uint32_t height) {
    if (!valid_buffer(rgba, width, height)) return std::unexpected(std::string(kInvalidRaster));
    const std::size_t n = rgba.size() / 4;
    std::string grey(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        const double r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
        const double v = std::round(a * (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0);
        grey[i] = static_cast<char>(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
    }
    return writer.add_stream(image_dictionary(width, height, "DeviceGray"), std::move(grey));
}

std::array<float, 6> image_placement(const AffineTransform& t, std::uint32_t width, std::uint32_t height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    return {t.a * w, t.b * w, -t.c * h, -t.d * h, t.c * h + t.e, t.d * h + t.f};
}

}  // namespace tsr::pdf::export_
