#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "document/replica.h"
#include "document/document.h"
#include "document/held_records.h"
#include "json/text_reader.h"
#include "document/object_id.h"
#include "document/schema/schema.h"
#include "encoding/base64.h"
#include "project/native_file.h"
#include "project/revision.h"
#include "support/temp_dir.h"
#include "nested_compositions.h"

using namespace tsr;
namespace fsys = std::filesystem;

namespace {

using test_support::TempDir;
using test_support::read_file;
using test_support::write_file;

bool has_temp_files(const fsys::path& folder) {
    for (const auto& e : fsys::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".tsr-save-")) return true;
    return false;
}
std::string encoded_text(const Document& doc) {
    auto out = project::encode_project(doc);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
    if (!out) return {};
    const auto bytes = out->samples();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Document blank() { return Document::create("Doc", false, 1, false, 64, 48, 72, false); }

Shape rect_shape(float x) {
    Style style;
    style.fill.v = Rgba{10, 20, 30, 255};
    return Shape::create(Geom{geom::Rect{{x, 2}, {30, 20}, 0}}, style);
}
Shape pattern_shape(std::string svg) {
    Style style;
    SvgPattern p;
    p.definitions = Shared<std::string>(std::move(svg));
    p.id = "pat";
    style.fill.v = p;
    return Shape::create(Geom{geom::Ellipse{{5, 5}, {4, 3}}}, style);
}
LayerKind::Vector& vector_of(Layer& l) { return *l.kind.vector(); }
Fill pattern_fill(std::string svg) {
    SvgPattern p;
    p.definitions = Shared<std::string>(std::move(svg));
    p.id = "pat";
    return Fill{p};
}
// A text shape with the given run, in a layer of its own appended to the document.
void add_text(Document& d, TypeRun run, Fill fill = Fill{Rgba{0, 0, 0, 255}}) {
    run.px = 12;
    run.content = "Hello";
    Layer l = Layer::with_name("T");
    vector_of(l).shapes.push_back(Shape::create(Geom{geom::Text{run}}, Style{fill, std::nullopt}));
    d.layers.push_back(std::move(l));
}

// A rectangle, its layout set by `edit`, in a layer of its own appended to the document.
template <class F>
void with_layout(Document& d, F edit) {
    Layer l = Layer::with_name("L");
    Shape s = rect_shape(0);
    edit(s.layout);
    vector_of(l).shapes.push_back(std::move(s));
    d.layers.push_back(std::move(l));
}

// A document with a painted raster layer and a vector layer of shapes.
Document rich_document() {
    Document doc = blank();
    auto raster = Layer::new_blank_raster("Paint", 3, 2);
    EXPECT_TRUE(raster.has_value());
    auto px = raster->kind.raster()->pixels.rgba_samples_mut();
    EXPECT_TRUE(px.has_value());
    for (std::size_t i = 0; i < px->size(); ++i) (*px)[i] = static_cast<std::uint8_t>(i * 11);
    raster->kind.raster()->pixels.invalidate_cache();
    doc.layers.push_back(std::move(*raster));
    Layer shapes = Layer::with_name("Shapes");
    vector_of(shapes).shapes.push_back(rect_shape(1));
    vector_of(shapes).shapes.push_back(rect_shape(9));
    doc.layers.push_back(std::move(shapes));
    return doc;
}

std::expected<Document, std::string> decode(std::string_view text) { return project::decode_project(text); }

}  // namespace

TEST(NativeProjectFile, SavedDocumentLoadsEqualAndResavesIdentically) {
    TempDir dir("tsr-project");
    Document doc = rich_document();
    Layer patterned = Layer::with_name("Patterns");
    vector_of(patterned).shapes.push_back(pattern_shape("<pattern id='pat'/>"));
    vector_of(patterned).shapes.push_back(pattern_shape("<pattern id='pat'/>"));
    doc.layers.push_back(std::move(patterned));

    const fsys::path a = dir.path / "a.tsr", b = dir.path / "b.tsr";
    ASSERT_TRUE(project::save_project_file(doc, a).has_value());
    auto loaded = project::load_project_file(a);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_TRUE(*loaded == doc);
    ASSERT_TRUE(project::save_project_file(*loaded, b).has_value());
    EXPECT_EQ(read_file(a), read_file(b));

    const std::string text = read_file(a);
    EXPECT_TRUE(text.starts_with("{\"version\":16,\"doc\":")) << text.substr(0, 40);
    // Equal SVG texts are stored once and referenced twice.
    EXPECT_TRUE(text.ends_with(",\"svg_sources\":{\"@tsr-svg-source-0\":\"<pattern id='pat'/>\"}}"));
    std::size_t refs = 0;
    for (std::size_t at = 0; (at = text.find("\"@tsr-svg-source-0\"", at)) != std::string::npos; ++at) ++refs;
    EXPECT_EQ(refs, 3u);  // two uses and the key
    // Pixel data leaves as the bytes of a base64 PNG text: "iVBO..." is 105,86,66,79.
    EXPECT_NE(text.find("\"data\":[105,86,66,79,"), std::string::npos);
    EXPECT_FALSE(has_temp_files(dir.path));
}

TEST(NativeProjectFile, SpanPatternsFollowTheirShapesFillInWalkOrder) {
    Document doc = blank();
    TypeRun run;
    run.spans = {CharSpan{}, CharSpan{}, CharSpan{}};
    run.spans[0].fill = HeldFill(pattern_fill("<b/>"));
    run.spans[2].fill = HeldFill(pattern_fill("<c/>"));
    add_text(doc, run, pattern_fill("<a/>"));
    Layer later = Layer::with_name("Later");
    vector_of(later).shapes.push_back(pattern_shape("<c/>"));
    doc.layers.push_back(std::move(later));

    const std::string text = encoded_text(doc);
    EXPECT_TRUE(text.ends_with(R"(,"svg_sources":{"@tsr-svg-source-0":"<a/>","@tsr-svg-source-1":"<b/>",)"
                               R"("@tsr-svg-source-2":"<c/>"}})"))
        << text.substr(text.size() - 120);
    EXPECT_EQ(text.find("<c/>"), text.rfind("<c/>"));
    auto back = decode(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(*back == doc);
}

TEST(NativeProjectFile, PlainDocumentHasNoSourcesAndTheOpenDocumentIsUntouched) {
    Document doc = rich_document();
    const Document before = doc;
    const std::string text = encoded_text(doc);
    EXPECT_TRUE(text.starts_with("{\"version\":5,\"doc\":{"));
    EXPECT_EQ(text.find("svg_sources"), std::string::npos);
    EXPECT_TRUE(doc == before);
    EXPECT_EQ(encoded_text(doc), text);
    auto shared = project::encode_project_shared(doc);
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->text(), text);
}

TEST(NativeProjectFile, RawSamplesOfExactLengthLoadWithoutDecoding) {
    Document doc = rich_document();
    std::string text = encoded_text(doc);
    // Swap the 3×2 payload for its 24 raw sample bytes.
    const std::size_t start = text.find("\"data\":[105,86,66,79,");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = text.find(']', start);
    std::string raw = "\"data\":[";
    for (int i = 0; i < 24; ++i) raw += (i ? "," : "") + std::to_string(i * 11);
    text.replace(start, end - start, raw);
    auto loaded = decode(text);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_TRUE(*loaded == doc);
}

namespace {
// The project text of `doc` with its one raster payload replaced by `data` (JSON).
std::string with_payload(const Document& doc, std::string_view data) {
    std::string text = encoded_text(doc);
    const std::size_t start = text.find("\"data\":[105,86,66,79,") + 7;
    text.replace(start, text.find(']', start) + 1 - start, data);
    return text;
}
std::string byte_array(std::string_view bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out += (i ? "," : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
    return out + "]";
}
std::string rgb_png_base64(std::uint32_t w, std::uint32_t h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 3, 7);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return base64::encode(out);
}
}  // namespace

TEST(NativeProjectFile, PayloadRefusals) {
    const Document doc = rich_document();
    struct Case {
        std::string data;
        std::string expected_prefix;
    } cases[] = {
        {"\"iVBO\"", "invalid type: string \"iVBO\", expected"},
        {byte_array("QQ"), "Invalid padding"},
        {byte_array(rgb_png_base64(3, 2)), "Packed project raster must contain matching straight RGBA8 cache data"},
        {byte_array(rgb_png_base64(2, 2)), "Packed project raster must contain matching straight RGBA8 cache data"},
        {"[255,254]", "invalid UTF-8 sequence"},
    };
    for (const Case& c : cases) {
        auto loaded = decode(with_payload(doc, c.data));
        ASSERT_FALSE(loaded.has_value()) << c.data;
        EXPECT_TRUE(loaded.error().starts_with(c.expected_prefix)) << loaded.error();
    }
}

TEST(NativeProjectFile, SavingChecksMotionThenLivePixels) {
    Document doc = blank();
    collaboration::Replica live;
    Cell cell;
    cell.v = Cell::Pixels{2, 2, "", json::parse(R"({"depth":"U8","samples":"","icc_profile":"","intent":9})").value()};
    live.base["/layers/0/pixels"] = cell;
    doc.collaboration = live;
    doc.motion.tracks.push_back(Track{5, Prop::X, {Key{1, 0, {}, {}}, Key{1, 1, {}, {}}}});
    auto saved = project::encode_project(doc);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "KeyframeData: keys must have finite ordered times, values and valid curves");
    doc.motion.tracks.clear();
    saved = project::encode_project(doc);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Invalid live native rendering intent");
    std::get<Cell::Pixels>(live.base["/layers/0/pixels"].v).native.reset();
    doc.collaboration = live;
    EXPECT_TRUE(project::encode_project(doc).has_value());
}

TEST(AtomicSave, LivePixelsOverBudgetKeepTheOldFile) {
    TempDir dir("tsr-project");
    const fsys::path target = dir.path / "p.tsr";
    write_file(target, "old");
    Document doc = blank();
    collaboration::Replica live;
    Cell cell;
    cell.v = Cell::Pixels{16384, 8192, "", json::parse(R"({"depth":"F32","samples":"","icc_profile":""})").value()};
    live.base["/layers/0/kind/Raster/pixels"] = cell;
    doc.collaboration = live;
    // Retained sources are checked first.
    doc.layers.back().source_attachment = "gone";
    auto refused = project::save_project_file(doc, target);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Layer " + doc.layers.back().name + " references a missing original source");
    doc.layers.back().source_attachment.reset();
    refused = project::save_project_file(doc, target);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Live document exceeds the total pixel budget");
    EXPECT_EQ(read_file(target), "old");
    EXPECT_FALSE(has_temp_files(dir.path));
}

TEST(NativeProjectFile, LinkedStylesAreCheckedOnSaveAndLoad) {
    Document doc = blank();
    doc.linked_styles = {LinkedStyle{4, "Accent", {}, {}}, LinkedStyle{5, "Muted", {}, {}}};
    const std::string text = encoded_text(doc);
    ASSERT_TRUE(decode(text).has_value());
    doc.linked_styles[1].id = 4;
    auto saved = project::encode_project(doc);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Linked styles must have unique identities");
    // The reader takes the repeated identity; the project check refuses it.
    std::string repeated = text;
    const std::size_t at = repeated.find("\"id\":5,\"name\":\"Muted\"");
    ASSERT_NE(at, std::string::npos);
    repeated.replace(at, 7, "\"id\":4,");
    auto loaded = decode(repeated);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "Linked styles must have unique identities");
}

TEST(NativeProjectFile, ContainerReadingRules) {
    const std::string doc_text = encoded_text(blank());
    const std::string body = doc_text.substr(std::string_view("{\"version\":5,\"doc\":").size());
    const std::string doc_json = body.substr(0, body.size() - 1);
    struct Case {
        std::string text;
        std::string expected;  // exact, or a prefix when it ends in '~'
    } cases[] = {
        {"{\"version\":41,\"doc\":" + doc_json + "}", "Unsupported tessarine project version"},
        {"{\"version\":0,\"doc\":" + doc_json + "}", "Unsupported tessarine project version"},
        {"{\"doc\":" + doc_json + "}", "missing field `version`~"},
        {"{\"version\":5}", "missing field `doc`~"},
        {"{\"version\":5,\"version\":5,\"doc\":" + doc_json + "}", "duplicate field `version`~"},
        {"[5]", "invalid length 1, expected struct Project with 3 elements~"},
        {doc_text + "x", "trailing characters~"},
        {"{\"version\":5,\"doc\":" + doc_json + ",\"svg_sources\":{}}", ""},
        {"{\"other\":[1,2],\"version\":5,\"doc\":" + doc_json + "}", ""},
        {"[5," + doc_json + "]", ""},
    };
    for (const Case& c : cases) {
        auto loaded = decode(c.text);
        if (c.expected.empty()) {
            EXPECT_TRUE(loaded.has_value()) << loaded.error();
        } else if (c.expected.ends_with('~')) {
            ASSERT_FALSE(loaded.has_value()) << c.expected;
            EXPECT_TRUE(loaded.error().starts_with(c.expected.substr(0, c.expected.size() - 1))) << loaded.error();
            EXPECT_NE(loaded.error().find(" at line 1 column "), std::string::npos) << loaded.error();
        } else {
            ASSERT_FALSE(loaded.has_value()) << c.expected;
            EXPECT_EQ(loaded.error(), c.expected);
        }
    }
}

TEST(NativeProjectFile, DeclaredVersionChecks) {
    auto lowered = [](std::string text, std::string_view from, std::string_view to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The key table sees the colour tag: the retained-data check.
    Document tagged = blank();
    tagged.color_tag = ColorTag::Lab;
    const std::string tagged_text = encoded_text(tagged);
    ASSERT_TRUE(tagged_text.starts_with("{\"version\":40,"));
    EXPECT_EQ(decode(lowered(tagged_text, "\"version\":40", "\"version\":20")).error(),
              "Project declares version 20, but its retained data requires version 40");

    // Pattern fills are only seen by the document scan: the editable-data check.
    Document patterned = blank();
    Layer l = Layer::with_name("P");
    vector_of(l).shapes.push_back(pattern_shape("<p/>"));
    patterned.layers.push_back(std::move(l));
    const std::string text = encoded_text(patterned);
    ASSERT_TRUE(text.starts_with("{\"version\":16,"));
    EXPECT_EQ(decode(lowered(text, "\"version\":16", "\"version\":15")).error(),
              "Project declares version 15, but its editable data requires version 16");
    // A lowered version that neither check objects to still loads.
    Document clipped = rich_document();
    clipped.layers.back().fill_opacity = 0.5f;
    const std::string seven = encoded_text(clipped);
    ASSERT_TRUE(seven.starts_with("{\"version\":7,"));
    EXPECT_TRUE(decode(lowered(seven, "\"version\":7", "\"version\":3")).has_value());

    // A reference the map lacks.
    std::string missing = text;
    missing.replace(missing.find("\"@tsr-svg-source-0\""), 19, "\"@tsr-svg-source-7\"");
    EXPECT_EQ(decode(missing).error(), "Missing vector source @tsr-svg-source-7");
}

namespace {
SourceAttachment retained(std::string format, std::string_view bytes) {
    SourceAttachment s;
    s.format = std::move(format);
    s.data = Shared(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return s;
}
// A PSD header with empty colour-mode data and image resources.
std::string psd_header(std::uint8_t depth, std::uint8_t mode) {
    std::string h = "8BPS";
    h += std::string("\0\x01", 2) + std::string(6, '\0') + std::string("\0\x03", 2);
    h += std::string("\0\0\0\x01", 4) + std::string("\0\0\0\x01", 4);
    h += std::string(1, '\0') + std::string(1, static_cast<char>(depth));
    h += std::string(1, '\0') + std::string(1, static_cast<char>(mode));
    h += std::string(4, '\0') + std::string(4, '\0');
    return h;
}
}  // namespace

TEST(FormatRevision, DocumentScan) {
    struct Case {
        const char* name;
        void (*edit)(Document&);
        std::uint32_t expected;
    } cases[] = {
        {"empty", [](Document&) {}, 5},
        {"linear gradient with defaults",
         [](Document& d) {
             Layer l = Layer::with_name("G");
             Shape s = rect_shape(0);
             s.style.fill.v = Gradient{};
             vector_of(l).shapes.push_back(s);
             d.layers.push_back(l);
         },
         5},
        {"reflected gradient",
         [](Document& d) {
             Layer l = Layer::with_name("G");
             Shape s = rect_shape(0);
             Gradient g;
             g.spread = Spread::Reflect;
             s.style.fill.v = g;
             vector_of(l).shapes.push_back(s);
             d.layers.push_back(l);
         },
         15},
        {"pattern",
         [](Document& d) {
             Layer l = Layer::with_name("P");
             vector_of(l).shapes.push_back(pattern_shape("<p/>"));
             d.layers.push_back(l);
         },
         16},
        {"artwork mask",
         [](Document& d) {
             Layer l = Layer::with_name("M");
             Shape a = rect_shape(0), b = rect_shape(4);
             b.artwork_masks.push_back(ArtworkMask{MaskSource{l.id, a.id}});
             vector_of(l).shapes = {a, b};
             d.layers.push_back(l);
         },
         13},
        {"native intent 1",
         [](Document& d) {
             auto l = Layer::new_blank_raster("R", 1, 1);
             l->kind.raster()->pixels.native = NativePixels{.samples = Shared(std::vector<float>(4, 0.f))};
             d.layers.push_back(*l);
         },
         19},
        {"native intent 2",
         [](Document& d) {
             auto l = Layer::new_blank_raster("R", 1, 1);
             l->kind.raster()->pixels.native =
                 NativePixels{.intent = 2, .samples = Shared(std::vector<float>(4, 0.f))};
             d.layers.push_back(*l);
         },
         20},
        {"clipped layer", [](Document& d) { d.layers.back().clipped = true; }, 35},
        {"PSD type layer", [](Document& d) { d.layers.back().psd_type = TypeData{}; }, 21},
        {"PSD smart object", [](Document& d) { d.layers.back().psd_smart = SmartObject{}; }, 22},
        {"live replica", [](Document& d) { d.collaboration = collaboration::Replica{.session = "s"}; }, 24},
        {"live write under quick_mask",
         [](Document& d) {
             collaboration::Replica live;
             live.base["/quick_mask"].v = Cell::Object{};
             d.collaboration = live;
         },
         33},
        {"retained file", [](Document& d) { d.sources.push_back(retained("png", "\x89PNG")); }, 18},
        {"retained 8-bit PSD", [](Document& d) { d.sources.push_back(retained("psd", psd_header(8, 3))); }, 18},
        {"retained 16-bit PSD", [](Document& d) { d.sources.push_back(retained("psd", psd_header(16, 3))); }, 19},
        {"retained CMYK PSD", [](Document& d) { d.sources.push_back(retained("psd", psd_header(8, 4))); }, 20},
        {"retained PSD with a profile",
         [](Document& d) {
             std::string psd = psd_header(8, 3);
             psd.replace(psd.size() - 4, 4, std::string("\0\0\0\x10", 4));  // resources: 16 bytes
             psd += std::string("8BIM\x04\x0f\0\0\0\0\0\x04", 12) + "ICC!";
             d.sources.push_back(retained("psd", psd));
         },
         20},
        {"retained project", [](Document& d) { d.sources.push_back(retained("TSR", R"({"doc":{"color_tag":"Gray"}})")); },
         40},
        {"colour tag only", [](Document& d) { d.color_tag = ColorTag::Gray; }, 40},
        {"layer effects opacity", [](Document& d) { d.layers.back().fill_opacity = 0.25f; }, 7},
        {"stroke inside",
         [](Document& d) {
             Layer l = Layer::with_name("S");
             Shape s = rect_shape(0);
             s.style.stroke = Stroke{.alignment = StrokeAlignment::Inside};
             vector_of(l).shapes.push_back(s);
             d.layers.push_back(l);
         },
         6},
        {"plain text", [](Document& d) { add_text(d, TypeRun{}); }, 5},
        {"centred text",
         [](Document& d) {
             TypeRun run;
             run.align = TextAlign{text_align::Center{}};
             add_text(d, run);
         },
         8},
        {"text thread",
         [](Document& d) {
             TypeRun run;
             run.thread = TextThread{1, std::nullopt, std::nullopt};
             add_text(d, run);
         },
         10},
        {"span kerning",
         [](Document& d) {
             TypeRun run;
             run.spans.push_back(CharSpan{});
             run.spans[0].kerning = KerningMode::Optical;
             add_text(d, run);
         },
         12},
        {"span pattern",
         [](Document& d) {
             TypeRun run;
             run.spans.push_back(CharSpan{});
             run.spans[0].fill = HeldFill(pattern_fill("<p/>"));
             add_text(d, run);
         },
         16},
        {"paragraph publishing style",
         [](Document& d) {
             TypeRun run;
             run.paragraphs.push_back(ParagraphStyle{});
             run.paragraphs[0].publishing_style = "P";
             add_text(d, run);
         },
         23},
        {"span font axes",
         [](Document& d) {
             TypeRun run;
             run.spans.push_back(CharSpan{});
             run.spans[0].font_variations = AxisSettings{};
             add_text(d, run);
         },
         34},
        {"grid placement",
         [](Document& d) {
             Layer l = Layer::with_name("S");
             Shape s = rect_shape(0);
             s.layout.grid.column_span = 2;
             vector_of(l).shapes.push_back(s);
             d.layers.push_back(l);
         },
         28},
        {"plain stack", [](Document& d) { with_layout(d, [](FrameLayout& l) { l.stack = AutoStack{}; }); }, 5},
        {"baseline stack",
         [](Document& d) { with_layout(d, [](FrameLayout& l) { l.stack = AutoStack{.align = StackAlign::Baseline}; }); },
         28},
        {"grid tracks",
         [](Document& d) {
             with_layout(d, [](FrameLayout& l) { l.stack = AutoStack{.row_tracks = {GridTrack{}}}; });
         },
         28},
        {"plain breakpoint",
         [](Document& d) { with_layout(d, [](FrameLayout& l) { l.breakpoints = {LayoutBreakpoint{600}}; }); }, 5},
        {"baseline breakpoint",
         [](Document& d) {
             with_layout(d, [](FrameLayout& l) {
                 l.breakpoints = {LayoutBreakpoint{.max_width = 600, .align = StackAlign::Baseline}};
             });
         },
         28},
        {"main without properties",
         [](Document& d) {
             with_layout(d, [](FrameLayout& l) { l.component = ComponentBinding{component_binding::Main{1, "A"}}; });
         },
         5},
        {"main with properties",
         [](Document& d) {
             with_layout(d, [](FrameLayout& l) {
                 l.component = ComponentBinding{component_binding::Main{1, "A", {}, {ComponentProperty{1, "P", 2}}}};
             });
         },
         28},
        {"instance baseline with font axes",
         [](Document& d) {
             with_layout(d, [](FrameLayout& l) {
                 TypeRun run;
                 run.font_variations = {AxisSetting{{119, 103, 104, 116}, 700}};
                 InstanceNode node;
                 *node.baseline = Shape::create(Geom{geom::Text{run}}, Style{});
                 l.component = ComponentBinding{component_binding::Instance{1, {node}}};
             });
         },
         34},
    };
    for (const Case& c : cases) {
        Document d = blank();
        c.edit(d);
        EXPECT_EQ(project::required_format_version(d), c.expected) << c.name;
    }
}

namespace {
Cell value_cell(const char* json_text) {
    Cell c;
    c.v = json::parse(json_text).value();
    return c;
}
// A replica whose only change writes (or, without a value, removes) `path`.
collaboration::Replica one_write(std::string path, std::optional<Cell> value) {
    collaboration::Replica live;
    collaboration::Change change;
    change.edit.v = collaboration::Edit::Write{{collaboration::Write{std::move(path), std::move(value)}}};
    live.changes.push_back(change);
    return live;
}
collaboration::Replica one_cell(std::string path, Cell cell) {
    collaboration::Replica live;
    live.base[std::move(path)] = std::move(cell);
    return live;
}
}  // namespace

// Live state is rated path by path; a saved file names that revision and opens again.
TEST(FormatRevision, LiveStateIsRatedPathByPath) {
    Cell variant;
    variant.v = std::string("Hold");
    Cell pixels;
    pixels.v = Cell::Pixels{1, 1, "", json::parse(R"({"depth":"U16","samples":"","icc_profile":""})").value()};
    std::string many = "[";
    for (int i = 0; i < 129; ++i) many += i ? ",0" : "0";
    many += "]";
    const std::string too_many = R"({"motion":{"compositions":)" + many + "}}";
    // Live retained sources must pass their digest check.
    const auto verified = [](SourceAttachment s) {
        s.sha256 = source_attachment::sha256_hex(*s.data);
        s.id = source_attachment::id_from_digest(s.sha256);
        return s;
    };
    Cell source, sources;
    source.v = schema::to_value(verified(retained("png", "\x89PNG")));
    sources.v = schema::to_value(std::vector<SourceAttachment>{verified(retained("psd", psd_header(16, 3)))});
    struct Case {
        const char* name;
        collaboration::Replica live;
        std::uint32_t expected;
    } cases[] = {
        {"no cells", {}, 24},
        {"actor named like a feature", [] {
             collaboration::Replica r;
             r.actor = "quick_mask";
             r.session = "/color_tag";
             return r;
         }(), 24},
        {"plain layer value", one_cell("/layers/0/name", value_cell(R"("Photo")")), 24},
        {"quick mask object", one_cell("/quick_mask", Cell{}), 33},
        {"quick mask field", one_cell("/quick_mask/opacity", value_cell("0.5")), 33},
        {"retained source entry", one_cell("/sources/0", source), 24},
        {"retained sources list", one_cell("/sources", sources), 24},
        {"removed retained source", one_write("/sources/0", std::nullopt), 24},
        {"clipped layer", one_cell("/layers/0/clipped", value_cell("true")), 35},
        {"unclipped layer", one_cell("/layers/0/clipped", value_cell("false")), 24},
        {"layer value holding a clipped key", one_cell("/layers/0", value_cell(R"({"clipped":true})")), 35},
        {"saved spot channel", one_cell("/saved_channels/0/spot", value_cell("null")), 37},
        {"font axes of a span", one_cell("/layers/0/spans/0/font_variations/0", value_cell("1")), 34},
        {"expressions", one_cell("/motion/expressions", value_cell(R"(["x"])")), 25},
        {"held easing variant", one_cell("/motion/tracks/0/keys/0/ease", variant), 26},
        {"deep live pixels", one_cell("/layers/0/kind/Raster/pixels", pixels), 24},
        {"removed colour tag", one_write("/color_tag", std::nullopt), 40},
        {"removed span axes", one_write("/layers/0/font_variations", std::nullopt), 24},
        {"removed axis", one_write("/layers/0/font_variations/0", std::nullopt), 34},
        {"pending quick mask write", one_write("/quick_mask", value_cell(R"({"opacity":0.5})")), 33},
        {"pending clipped write", one_write("/layers/0/clipped", value_cell("true")), 35},
        // The file holds these as tagged cells, which reopening rates as present values.
        {"empty scene object", one_cell("/motion/scene3d", Cell{}), 27},
        {"null scene value", one_cell("/motion/scene3d", value_cell("null")), 27},
        {"too many compositions", one_cell("/layers/0", value_cell(too_many.c_str())), 41},
    };
    for (const Case& c : cases) {
        Document d = blank();
        d.collaboration = c.live;
        EXPECT_EQ(project::document_format_revision(d), c.expected) << c.name;
        if (c.expected > project::kNewestRevision) {
            EXPECT_FALSE(project::encode_project(d).has_value()) << c.name;
            continue;
        }
        const std::string text = encoded_text(d);
        EXPECT_TRUE(text.starts_with("{\"version\":" + std::to_string(c.expected) + ",")) << c.name;
        auto back = decode(text);
        EXPECT_TRUE(back.has_value()) << c.name << ": " << (back ? "" : back.error());
    }
}

TEST(FormatRevision, StoredLayoutAndSceneRecordsSaveTheSameBytes) {
    auto doc = schema::from_text<Document>(tsr::testing::held::stored_document());
    ASSERT_TRUE(doc) << doc.error();
    // A baseline-aligned stack with grid tracks needs 28; the scene alone would need 27.
    EXPECT_EQ(project::required_format_version(*doc), 28u);
    const std::string text = encoded_text(*doc);
    EXPECT_NE(text.find(R"("version":28)"), std::string::npos);
    EXPECT_NE(text.find(tsr::testing::held::kScene), std::string::npos);
    auto decoded = project::decode_project(text);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(encoded_text(*decoded), text);
}

TEST(FormatRevision, NineNestedCompositionsCannotBeSaved) {
    const Document root = test_support::with_nested_compositions(blank(), 9);
    EXPECT_EQ(project::required_format_version(root), 41u);
    auto encoded = project::encode_project(root);
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error(), "CompositionDepth: at most eight nested compositions");
}

TEST(FormatRevision, KeyTable) {
    struct Case {
        const char* key;
        const char* value;
        std::uint32_t expected;
    } cases[] = {
        {"layers/0/clipped", "false", 1},
        {"layers/0/clipped", "true", 35},
        {"spans/font_variations", "null", 1},
        {"font_variations/wght", "null", 34},
        {"grid", R"({"row":null,"column":null,"row_span":1,"column_span":1})", 1},
        {"grid", R"({"row":null,"column":null,"row_span":1,"column_span":2})", 28},
        {"breakpoints", R"([{"align":"Baseline"}])", 28},
        {"Main", R"({"properties":"List"})", 1},
        {"Main", R"({"properties":{"a":1}})", 28},
        {"model", R"("Cmyk")", 20},
        {"depth", R"("U8")", 1},
        {"depth", R"("F32")", 19},
        {"sources", "[]", 1},
        {"sources", "[1]", 18},
        {"layout-span", "1", 1},
        {"layout-span", "2", 28},
        {"/saved_channels/0/spot", "null", 37},
        {"color_tag", "null", 40},
        {"anything", "{}", 1},
    };
    for (const Case& c : cases) {
        auto summary = scan_features_text(c.value, project::revision_rules());
        ASSERT_TRUE(summary.has_value()) << c.value;
        EXPECT_EQ(project::required_format_revision(c.key, *summary), c.expected) << c.key << " " << c.value;
    }
}

TEST(AtomicSave, FailuresKeepTheOldFileAndLeaveNoTemporaryFile) {
    TempDir dir("tsr-project");
    const fsys::path target = dir.path / "p.tsr";
    write_file(target, "old");
    const Document deep = test_support::with_nested_compositions(blank(), 9);
    EXPECT_FALSE(project::save_project_file(deep, target).has_value());

    Document nan = blank();
    nan.active_selection = Plane{1, 1, {1, 0, 0, 1, 0, 0}, Shared(std::vector<float>{std::nanf("")})};
    auto refused = project::save_project_file(nan, target);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Channel coverage must be finite and between zero and one");
    EXPECT_EQ(read_file(target), "old");

    fsys::create_directory(dir.path / "folder.tsr");
    auto onto_folder = project::save_project_file(blank(), dir.path / "folder.tsr");
    ASSERT_FALSE(onto_folder.has_value());
    EXPECT_EQ(onto_folder.error(), "Is a directory");
    EXPECT_TRUE(fsys::is_directory(dir.path / "folder.tsr"));

    auto no_folder = project::save_project_file(blank(), dir.path / "missing" / "p.tsr");
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error(), "No such file or directory");

    // The temporary name is never reused over an existing file: creation is exclusive.
    EXPECT_EQ(read_file(target), "old");
    EXPECT_FALSE(has_temp_files(dir.path));
}

TEST(AtomicSave, NeverOverwritesALeftoverTemporaryFile) {
    TempDir dir("tsr-project");
    const Document doc = blank();
    document::detail::reset_object_id_generator(77);
    const std::uint64_t id = document::next_object_id();
    document::detail::reset_object_id_generator(77);
    const fsys::path leftover = dir.path / (".tsr-save-" + std::to_string(::getpid()) + "-" + std::to_string(id) + ".tmp");
    write_file(leftover, "leftover");
    auto saved = project::save_project_file(doc, dir.path / "p.tsr");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "File exists");
    EXPECT_EQ(read_file(leftover), "leftover");
    EXPECT_FALSE(fsys::exists(dir.path / "p.tsr"));
}

TEST(AtomicSave, KeepsTheModeAndReplacesALink) {
    TempDir dir("tsr-project");
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(project::save_project_file(blank(), dir.path / "new.tsr").has_value());
    struct stat fresh {};
    ASSERT_EQ(::stat((dir.path / "new.tsr").c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 07777, 0666u & ~mask);

    const fsys::path target = dir.path / "p.tsr";
    write_file(target, "old");
    ::chmod(target.c_str(), 0600);
    ASSERT_TRUE(project::save_project_file(blank(), target).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const fsys::path real = dir.path / "real.tsr", link = dir.path / "link.tsr";
    write_file(real, "old");
    ::chmod(real.c_str(), 0640);
    fsys::create_symlink(real, link);
    ASSERT_TRUE(project::save_project_file(blank(), link).has_value());
    EXPECT_FALSE(fsys::is_symlink(link));
    EXPECT_EQ(read_file(real), "old");
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(project::load_project_file(link).has_value());
}

TEST(NativeProjectFile, UnreadableFileFailsWithTheSystemText) {
    TempDir dir("tsr-project");
    auto missing = project::load_project_file(dir.path / "none.tsr");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
    write_file(dir.path / "bad.tsr", "\xff\xfe");
    EXPECT_EQ(project::load_project_file(dir.path / "bad.tsr").error(), "invalid UTF-8 sequence");
    // Its metadata says 0 bytes, yet reading yields more: as if the file grew meanwhile.
    EXPECT_EQ(project::load_project_file("/proc/self/status").error(),
              "Project changed while reading; reopen it again");
}

TEST(ResourceFolders, RootSearchAndEmptyFolderRemoval) {
    TempDir dir("tsr-project");
    const fsys::path b = dir.path / "a" / "b";
    fsys::create_directories(b);
    EXPECT_EQ(project::resource_root(b), b);
    fsys::create_directory(b / ".tsrtype");  // a folder, not a package
    EXPECT_EQ(project::resource_root(b), b);
    fsys::create_directory(dir.path / "a" / ".tsrbrand");
    EXPECT_EQ(project::resource_root(b), dir.path / "a");
    write_file(b / ".tsrcolors", "c");
    EXPECT_EQ(project::resource_root(b), b);

    const fsys::path folder = dir.path / "swp";
    fsys::create_directories(folder / ".tsrbrand" / "fonts");
    write_file(folder / "p.tsr", "x");
    project::remove_empty_resource_folders(folder);
    EXPECT_FALSE(fsys::exists(folder / ".tsrbrand"));
    EXPECT_TRUE(fsys::exists(folder / "p.tsr"));
    fsys::remove(folder / "p.tsr");
    project::remove_empty_resource_folders(folder);
    EXPECT_FALSE(fsys::exists(folder));
}

TEST(NativeProjectFile, ShapeListKeepsOrderAndRefusesOtherValues) {
    const std::vector<Shape> shapes{rect_shape(1), pattern_shape("<p/>"), rect_shape(3)};
    auto parsed = project::parse_shape_list(schema::to_text(shapes));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_TRUE(*parsed == shapes);
    EXPECT_FALSE(project::parse_shape_list("{}").has_value());
    EXPECT_EQ(project::parse_shape_list("[] x").error().substr(0, 19), "trailing characters");
    EXPECT_EQ(project::parse_shape_list(std::string(200, '[') + std::string(200, ']')).error().substr(0, 24),
              "recursion limit exceeded");
}
