#include "formats/cli/file_command.h"

#include "export/export.h"
#include "formats/cli/job_progress.h"
#include "formats/cli/save_atomically.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "compositor/scene_pixels.h"
#include "document/schema/schema.h"
#include "formats/idml/write.h"
#include "formats/ora/writer.h"
#include "formats/psd/psd.h"
#include "formats/pdf/pdf.h"
#include "formats/raw/raw_shim.h"
#include "import/dispatcher.h"
#include "import/file_kind.h"
#include "import/new_document.h"
#include "import/photo_document.h"
#include "photo/photo_export.h"
#include "photo/raw_photo.h"
#include "project/native_file.h"
#include "svg/scene.h"

namespace tsr {

namespace document {

Document new_document_with_layers(std::string name, float width, float height, float resolution) {
    return new_document(std::move(name), width, height, resolution);
}

}  // namespace document

namespace cli {
namespace {

constexpr std::uint8_t kJpegQuality = 95;
constexpr const char* kUsage = "Use --inspect FILE or --convert FILE --output FILE";
constexpr const char* kConvertUsage = "Use --convert INPUT --output OUTPUT";
constexpr const char* kSameFile = "Choose a different output file to preserve the source document";
constexpr const char* kUnsupportedOutput =
    "Export as .tsr, .svg, .png, .jpg, .psd, .psb, .ora, .idml or .pdf. Affinity and Illustrator native writers are "
    "not available.";
constexpr const char* kNativePrecision =
    "This exchange route cannot retain native precision. Use .tsr, PSD/PSB or TIFF, or explicitly convert a copy to "
    "8-bit.";

std::optional<std::size_t> position_of(const std::vector<std::string>& args, std::string_view option) {
    const auto it = std::find(args.begin(), args.end(), option);
    if (it == args.end()) return std::nullopt;
    return static_cast<std::size_t>(it - args.begin());
}

bool is_deep(const Pixels& p) { return p.native && p.native->depth != SampleDepth::U8; }

bool has_deep_samples(const Document& doc) {
    return std::any_of(doc.layers.begin(), doc.layers.end(), [](const Layer& l) {
        if (l.mask && is_deep(*l.mask)) return true;
        const auto* raster = l.kind.raster();
        return raster != nullptr && is_deep(raster->pixels);
    });
}

// The lower-cased extension without its dot; empty when there is none.
std::string output_extension(const std::filesystem::path& output) {
    std::string ext = output.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// Both resolve and name the same file; the output usually does not exist yet.
bool same_existing_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec_a, ec_b;
    const auto ca = std::filesystem::canonical(a, ec_a);
    const auto cb = std::filesystem::canonical(b, ec_b);
    return !ec_a && !ec_b && ca == cb;
}

json::Value f32_value(float v) { return json::Value::f64(static_cast<double>(v)); }

json::Value strings(const std::vector<std::string>& texts) {
    json::Value::Array a;
    for (const std::string& t : texts) a.push_back(json::Value::string(t));
    return json::Value::array(std::move(a));
}

json::Value inspect_layer(const Layer& layer) {
    json::Value::Object o;
    o["id"] = json::Value::u64(layer.id);
    o["parent"] = layer.parent ? json::Value::u64(*layer.parent) : json::Value();
    o["name"] = json::Value::string(layer.name);
    o["kind"] = json::Value::string(layer.is_group ? "group" : layer.is_vector() ? "V" : "Px");
    o["visible"] = json::Value::boolean(layer.visible);
    o["opacity"] = f32_value(layer.opacity);
    o["mask"] = json::Value::boolean(layer.mask.has_value() || !layer.artwork_masks.empty());
    o["artwork_masks"] = schema::to_value(layer.artwork_masks);
    const auto* vector = layer.kind.vector();
    o["objects"] = json::Value::u64(vector != nullptr ? vector->shapes.size() : 0);
    return json::Value::object(std::move(o));
}

void print_lines(std::FILE* stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::fprintf(stream, "%s\n", line.c_str());
}

FrontEndOutcome convert_and_report(const Document& doc, const std::string& input, const std::vector<std::string>& args,
                                   std::FILE* out, std::FILE* err) {
    const auto output = find_output(args);
    if (!output) return FrontEndOutcome::failed(kConvertUsage);
    if (same_existing_file(input, *output)) return FrontEndOutcome::failed(kSameFile);
    auto notes = convert_document(doc, *output);
    if (!notes) return FrontEndOutcome::failed(std::move(notes.error()));
    print_lines(err, doc.import_notes);
    print_lines(err, *notes);
    std::fprintf(out, "Converted %zu layers to %s\n", doc.layers.size(), output->c_str());
    return FrontEndOutcome::handled();
}

}  // namespace

std::optional<std::string> find_output(const std::vector<std::string>& args) {
    const auto at = position_of(args, "--output");
    if (!at || *at + 1 >= args.size()) return std::nullopt;
    return args[*at + 1];
}

FrontEndOutcome file_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    if (args.empty()) return FrontEndOutcome::declined();
    if (const auto at = position_of(args, "--inspect")) return run_file_command(args, *at, true, out, err);
    if (const auto at = position_of(args, "--convert")) return run_file_command(args, *at, false, out, err);
    return FrontEndOutcome::declined();
}

FrontEndOutcome run_file_command(const std::vector<std::string>& args, std::size_t option, bool inspect,
                                 std::FILE* out, std::FILE* err) {
    if (option + 1 >= args.size()) return FrontEndOutcome::failed(kUsage);
    const std::string& input = args[option + 1];
    const import::FileKind kind = import::classify_file_kind(input);
    if (kind == import::FileKind::Raw || kind == import::FileKind::PhotoSettings) {
        // Nothing cancels a command-line load.
        const JobControl job = JobControl::create();
        auto photo = raw_photo::load_photo(input, job);
        if (!photo) return FrontEndOutcome::failed(std::move(photo.error()));
        if (inspect) {
            std::fprintf(out, "%s\n", inspect_photo(*photo).to_pretty_text().c_str());
            return FrontEndOutcome::handled();
        }
        const auto output = find_output(args);
        if (!output) return FrontEndOutcome::failed(kConvertUsage);
        const std::string ext = output_extension(*output);
        if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "tif" && ext != "tiff") {
            auto doc = import::open_photo_as_document(*photo, job);
            if (!doc) return FrontEndOutcome::failed(std::move(doc.error()));
            return convert_and_report(*doc, input, args, out, err);
        }
        if (auto written = raw_photo::export_entry_to_file(*photo, *output); !written)
            return FrontEndOutcome::failed(std::move(written.error()));
        print_lines(err, photo->warnings);
        std::fprintf(out, "Developed full-resolution photo to %s\n", output->c_str());
        return FrontEndOutcome::handled();
    }
    auto doc = open_as_document(input);
    if (!doc) return FrontEndOutcome::failed(std::move(doc.error()));
    if (inspect) {
        std::fprintf(out, "%s\n", inspect_document(*doc).to_pretty_text().c_str());
        return FrontEndOutcome::handled();
    }
    return convert_and_report(*doc, input, args, out, err);
}

std::expected<Document, std::string> open_as_document(const std::filesystem::path& path) {
    const import::Readers readers{.project = &project::load_project_file};
    auto result = import::import_path(path, readers);
    if (auto* error = std::get_if<import::ImportError>(&result)) return std::unexpected(std::move(error->text));
    if (const auto* photo = std::get_if<import::Photo>(&result)) {
        if (!photo->entry) return std::unexpected(std::string("Invalid photo"));
        return import::open_photo_as_document(*photo->entry, JobControl::create());
    }
    Document doc = std::move(std::get<Document>(result));
    if (import::classify_file_kind(path) == import::FileKind::Tsr) return doc;
    // The dispatcher hands a plain 8-bit image over as a one-layer document named after the
    // file; the command line shows it as an "Image" layer on a standard page instead.
    const bool plain_image = doc.layers.size() == 1 && doc.layers[0].is_raster() &&
                             !is_deep(doc.layers[0].kind.raster()->pixels) && doc.import_notes.empty();
    if (!plain_image) return doc;
    Pixels pixels = std::move(doc.layers[0].kind.raster()->pixels);
    const float width = static_cast<float>(pixels.width);
    const float height = static_cast<float>(pixels.height);
    if (pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 4)
        return std::unexpected(std::string("Invalid image"));
    Document page = document::new_document_with_layers(doc.name, width, height, 72);
    Layer image = layer::new_raster("Image", std::move(pixels), 0, 0, width, height);
    page.layers.clear();
    page.layers.push_back(std::move(image));
    return page;
}

namespace {

// A writer's bytes written atomically; its notes are the result.
std::expected<std::vector<std::string>, std::string> save_with_notes(const std::filesystem::path& output,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    std::vector<std::string> notes) {
    JobProgress progress;
    if (auto saved = export_::save_atomically(output, bytes, progress); !saved)
        return std::unexpected(std::move(saved.error()));
    return notes;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> convert_document(const Document& doc,
                                                                     const std::filesystem::path& output) {
    const std::string ext = output_extension(output);
    if (ext == "tsr") {
        if (auto saved = project::save_project_file(doc, output); !saved) return std::unexpected(std::move(saved.error()));
        return std::vector<std::string>{};
    }
    if (ext == "jpg" || ext == "jpeg") {
        // The scene over white at scale 1, as the command line's JPEG always is.
        auto encoded = compositor::render_jpeg(doc, 1, kJpegQuality);
        if (!encoded) return std::unexpected(std::move(encoded.error()));
        JobProgress progress;
        if (auto saved = export_::save_atomically(output, encoded->samples(), progress); !saved)
            return std::unexpected(std::move(saved.error()));
        return std::vector<std::string>{};
    }
    if (ext == "png" || ext == "tif" || ext == "tiff") {
        export_::ExportOptions options;
        options.format = ext == "png" ? ExportFormat::Png : ExportFormat::Tiff;
        // The command line reports no progress and is never cancelled.
        JobProgress progress;
        export_::ExportJob job{[&] { return progress.check_cancelled(); },
                               [&](const std::string& text, std::uint64_t done, std::uint64_t total) {
                                   progress.set_status(text, done, total);
                               },
                               nullptr};
        Document copy = doc.clone();
        auto encoded = export_::render_and_encode(copy, options, export_::sizing::RenderScale{}, job);
        if (!encoded) return std::unexpected(std::move(encoded.error()));
        if (auto saved = export_::save_atomically(output, encoded->bytes.samples(), progress); !saved)
            return std::unexpected(std::move(saved.error()));
        return std::move(encoded->notes);
    }
    if (ext == "psd" || ext == "psb") {
        // Photoshop files keep 16-bit and float samples as they are.
        auto written = psd::export_psd(doc, ext == "psb");
        if (!written) return std::unexpected(std::move(written.error()));
        return save_with_notes(output, written->bytes.bytes(), std::move(written->notes));
    }
    if (ext == "svg" || ext == "pdf" || ext == "ora") {
        if (has_deep_samples(doc)) return std::unexpected(std::string(kNativePrecision));
    }
    if (ext == "ora") {
        auto written = openraster::write_openraster(doc);
        if (!written) return std::unexpected(std::move(written.error()));
        return save_with_notes(output, written->bytes, std::move(written->notes));
    }
    if (ext == "pdf") {
        auto written = pdf::export_pdf(doc);
        if (!written) return std::unexpected(std::move(written.error()));
        return save_with_notes(output, written->bytes, std::move(written->notes));
    }
    if (ext == "idml") {
        auto written = idml::write_idml(doc);
        if (!written) return std::unexpected(std::move(written.error()));
        return save_with_notes(output, written->bytes, std::move(written->notes));
    }
    if (ext == "svg") {
        auto written = svg::export_svg(doc);
        if (!written) return std::unexpected(std::move(written.error()));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(written->svg.data());
        JobProgress progress;
        if (auto saved = export_::save_atomically(output, std::span(bytes, written->svg.size()), progress); !saved)
            return std::unexpected(std::move(saved.error()));
        return std::vector<std::string>{};
    }
    // The exchange writers are not wired to this command yet.
    return std::unexpected(std::string(kUnsupportedOutput));
}

json::Value inspect_photo(const PhotoEntry& photo) {
    json::Value::Object o;
    o["name"] = json::Value::string(photo.name);
    if (photo.raw) {
        const RawImage& raw = *photo.raw;
        o["width"] = json::Value::u64(raw.width);
        o["height"] = json::Value::u64(raw.height);
        o["kind"] = json::Value::string("camera RAW");
        o["bits"] = json::Value::u64(16);
        o["color_space"] = json::Value::string("linear sRGB");
        o["decoder"] = json::Value::string(raw_shim::decoder_name());
        const RawMetadata& m = raw.metadata;
        json::Value::Object meta;
        meta["make"] = json::Value::string(m.make);
        meta["model"] = json::Value::string(m.model);
        meta["lens"] = json::Value::string(m.lens);
        meta["iso"] = f32_value(m.iso);
        meta["shutter"] = f32_value(m.shutter);
        meta["aperture"] = f32_value(m.aperture);
        meta["focal_length"] = f32_value(m.focal_length);
        meta["orientation"] = json::Value::i64(m.orientation);
        json::Value::Array wb;
        for (float v : m.camera_wb) wb.push_back(f32_value(v));
        meta["camera_wb"] = json::Value::array(std::move(wb));
        meta["baseline_exposure"] = f32_value(m.baseline_exposure);
        meta["timestamp"] = json::Value::i64(m.timestamp);
        o["metadata"] = json::Value::object(std::move(meta));
    } else {
        const std::uint32_t w = photo.source ? photo.source->width : 0;
        const std::uint32_t h = photo.source ? photo.source->height : 0;
        o["width"] = json::Value::u64(w);
        o["height"] = json::Value::u64(h);
        o["kind"] = json::Value::string("photo");
        o["bits"] = json::Value::u64(8);
        o["color_space"] = json::Value::string("sRGB");
    }
    o["develop"] = schema::to_value(photo.develop);
    o["notes"] = strings(photo.warnings);
    o["source"] = photo.photo_path ? json::Value::string(photo.photo_path->string()) : json::Value();
    o["settings"] = photo.settings_path ? json::Value::string(photo.settings_path->string()) : json::Value();
    return json::Value::object(std::move(o));
}

json::Value inspect_document(const Document& doc) {
    json::Value::Object o;
    o["name"] = json::Value::string(doc.name);
    o["width"] = f32_value(doc.width);
    o["height"] = f32_value(doc.height);
    o["pages"] = json::Value::u64(doc.artboards.size());
    json::Value::Array layers;
    for (const Layer& layer : doc.layers) layers.push_back(inspect_layer(layer));
    o["layers"] = json::Value::array(std::move(layers));
    o["notes"] = strings(doc.import_notes);
    return json::Value::object(std::move(o));
}

}  // namespace cli
}  // namespace tsr
