#pragma once
// Reading written IDML packages back with libzip, and small documents to write.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "formats/idml/write.h"
#include "xml/xml.h"

namespace tsr::idml::test {

struct Entry {
    std::string name;
    std::int32_t method = 0;  // 0 stored, 8 deflated
    std::string content;
    std::time_t mtime = 0;  // local time, as libzip reads the DOS date
};

// Every entry of the archive in archive order, with its bytes.
inline std::vector<Entry> read_package(const std::vector<std::uint8_t>& bytes) {
    std::vector<Entry> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (archive == nullptr) {
        ADD_FAILURE() << "not a ZIP archive: " << zip_error_strerror(&error);
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        return out;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        Entry e{st.name, static_cast<std::int32_t>(st.comp_method), std::string(st.size, '\0'), st.mtime};
        zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (f == nullptr || zip_fread(f, e.content.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
            ADD_FAILURE() << "cannot read " << e.name;
        }
        if (f) zip_fclose(f);
        out.push_back(std::move(e));
    }
    zip_discard(archive);
    zip_error_fini(&error);
    return out;
}

inline const Entry* find_entry(const std::vector<Entry>& entries, std::string_view name) {
    for (const Entry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

// The content of a written part; fails the test when it is missing.
inline std::string part(const std::vector<Entry>& entries, std::string_view name) {
    const Entry* e = find_entry(entries, name);
    if (e == nullptr) {
        ADD_FAILURE() << "missing part " << name;
        return {};
    }
    return e->content;
}

inline std::vector<std::string> names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.name);
    return out;
}

// The written package, which must not be refused.
inline IdmlPackage written(const Document& doc) {
    auto got = write_idml(doc);
    if (!got) {
        ADD_FAILURE() << "refused: " << got.error();
        return {};
    }
    return std::move(*got);
}

inline std::vector<Entry> package_of(const Document& doc) { return read_package(written(doc).bytes); }

inline bool well_formed(std::string_view text) {
    xml::Options options;
    return xml::Document::parse(text, options).has_value();
}

// A document with one artboard of w x h at (0, 0) and one empty vector layer "Layer 1".
inline Document page_document(float w = 612, float h = 792) {
    Document doc = Document::create("Doc", true, 1, false, w, h, 72, false);
    doc.layers.clear();
    doc.layers.push_back(Layer::with_name("Layer 1"));
    return doc;
}

inline std::vector<Shape>& shapes_of(Layer& layer) { return layer.kind.vector()->shapes; }

inline Shape rect_shape(float x, float y, float w, float h, Fill fill = Fill{Rgba{0, 0, 0, 255}}) {
    Style style;
    style.fill = std::move(fill);
    return Shape::create(Geom{geom::Rect{{x, y}, {w, h}, 0}}, std::move(style));
}

inline Shape text_shape(TypeRun run, Fill fill = Fill{Rgba{0, 0, 0, 255}}) {
    Style style;
    style.fill = std::move(fill);
    return Shape::create(Geom{geom::Text{Box<TypeRun>(std::move(run))}}, std::move(style));
}

// A project font key that nothing registered: the font table leaves it out, so no machine font
// reaches the written ranges.
inline const std::string kUnknownFont = "tsrtype:00000000000000000000000000000000";

inline TypeRun framed_text(std::string content, float px = 12) {
    TypeRun run;
    run.font = kUnknownFont;
    run.content = std::move(content);
    run.px = px;
    run.origin = {10, 20};
    run.frame = TextFrame{};
    run.frame->size = {200, 100};
    return run;
}

// The number of non-overlapping occurrences of `needle`.
inline std::size_t count_of(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

}  // namespace tsr::idml::test
