// Libraries, library entries, linked styles, publishing, cell maps, resources, restart
// session entries, thread messages, component properties, the generic record writers and
// the fixed-length number lists.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/library_checks.h"
#include "document/library_files.h"
#include "document/psd_data.h"
#include "document/records_libs.h"
#include "document/records_schema.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "json/text_writer.h"
#include "json/value.h"

using namespace tsr;

namespace {

// Expected outcome per source; none: the read succeeds, "-": not checked for that source.
using Outcome = std::optional<std::string>;
constexpr std::nullopt_t ok = std::nullopt;
const std::string skip = "-";

struct Case {
    std::string in;
    Outcome text, tree, content;
};

template <class T>
void check(const std::expected<T, std::string>& got, const Outcome& want, const char* source, const std::string& in,
           bool positioned) {
    if (want == skip) return;
    if (!want) {
        EXPECT_TRUE(got.has_value()) << source << ": " << in << " -> " << (got ? std::string() : got.error());
        return;
    }
    ASSERT_FALSE(got.has_value()) << source << ": " << in;
    if (positioned) {
        EXPECT_TRUE(got.error().starts_with(*want + " at line ")) << source << ": " << in << " -> " << got.error();
    } else {
        EXPECT_EQ(got.error(), *want) << source << ": " << in;
    }
}

// Every case through JSON text, a parsed value tree and buffered content.
template <class T>
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        check(schema::from_text<T>(c.in), c.text, "text", c.in, true);
        if (auto v = json::parse(c.in)) check(schema::from_value<T>(*v), c.tree, "tree", c.in, false);
        if (auto b = json::parse_content(c.in)) check(schema::from_content<T>(*b), c.content, "content", c.in, false);
    }
}
// The same outcome everywhere.
Case all(std::string in, Outcome o) { return Case{std::move(in), o, o, o}; }

template <class T>
T read_text(const std::string& in) {
    auto r = schema::from_text<T>(in);
    EXPECT_TRUE(r.has_value()) << in << " -> " << (r ? std::string() : r.error());
    return r ? std::move(*r) : T{};
}

template <class T>
void round_trip(const T& v) {
    const std::string text = schema::to_text(v);
    auto back = schema::from_text<T>(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, v) << text;
    auto tree = schema::from_value<T>(schema::to_value(v));
    ASSERT_TRUE(tree.has_value()) << tree.error();
    EXPECT_EQ(*tree, v);
    auto content = json::parse_content(text);
    ASSERT_TRUE(content.has_value());
    auto from_content = schema::from_content<T>(*content);
    ASSERT_TRUE(from_content.has_value()) << from_content.error();
    EXPECT_EQ(*from_content, v);
    // Both passes of a save agree with the compact text.
    auto size = schema::count_project_size(v);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, text.size());
    std::string filled(text.size(), '\0');
    ASSERT_TRUE(schema::write_sized(v, filled.data(), filled.size()).has_value());
    EXPECT_EQ(filled, text);
}

const std::string kAppearance =
    R"({"style":{"fill":"None","stroke":null},"filters":{"enabled":true,"items":[]},"opacity":1,"fill_opacity":1,)"
    R"("blend":"Normal","blend_interior":false,"image":null})";

Rgba rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return Rgba{r, g, b, a}; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Value-tree writers and the text pieces of a save

TEST(RecordWriters, StyleTrees) {
    Style plain;
    plain.fill.v = rgba(1, 2, 3, 4);
    EXPECT_EQ(schema::to_value(plain).to_text(), R"({"fill":{"Solid":{"a":4,"b":3,"g":2,"r":1}},"stroke":null})");

    Style stroked;
    stroked.stroke = Stroke{};
    stroked.stroke->width = 0.1f;
    json::Value tree = schema::to_value(stroked);
    const json::Value* s = tree.find("stroke");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->find("gradient"), nullptr);
    ASSERT_NE(s->find("dash"), nullptr);
    EXPECT_TRUE(s->find("dash")->is_null());
    EXPECT_EQ(s->find("width")->as_f64(), 0.10000000149011612);
    EXPECT_EQ(s->to_text(),
              R"({"alignment":"Center","cap":"Butt","color":{"a":0,"b":0,"g":0,"r":0},"dash":null,)"
              R"("dash_offset":0.0,"join":"Miter","width":0.10000000149011612})");

    stroked.stroke->width = std::numeric_limits<float>::quiet_NaN();
    stroked.stroke->dash = std::array<float, 2>{4, 2};
    stroked.stroke->gradient = Gradient{};
    tree = schema::to_value(stroked);
    s = tree.find("stroke");
    EXPECT_TRUE(s->find("width")->is_null());
    EXPECT_EQ(s->find("dash")->to_text(), "[4.0,2.0]");
    EXPECT_NE(s->find("gradient"), nullptr);
}

TEST(RecordWriters, FilterStackChannelAndListTrees) {
    FilterStack stack;
    EXPECT_EQ(schema::to_value(stack).to_text(), R"({"enabled":true,"items":[]})");
    stack.legacy_composite = true;
    stack.enabled = false;
    stack.items.push_back(Fx{Fx::Blur{2}});
    EXPECT_EQ(schema::to_value(stack).to_text(), R"({"enabled":false,"items":[{"Blur":{"std":2.0}}],"legacy_composite":true})");

    Channel spot;
    spot.id = 7;
    spot.name = "Ink";
    spot.plane.width = spot.plane.height = 1;
    spot.plane.samples = Shared<std::vector<float>>(std::vector<float>{0.5f});
    spot.spot = Spot{{1, 0, 0.5f}, 0.25f};
    json::Value ch = schema::to_value(spot);
    EXPECT_EQ(ch.find("id")->as_u64(), 7u);
    EXPECT_EQ(ch.find("spot")->to_text(), R"({"ink":[1.0,0.0,0.5],"solidity":0.25})");

    // Contour lists: arrays of arrays of points; three-number vectors: plain arrays.
    std::vector<std::vector<Pt>> contours{{Pt{1, 2}, Pt{3, 4}}, {}};
    EXPECT_EQ(schema::to_value(contours).to_text(), R"([[{"x":1.0,"y":2.0},{"x":3.0,"y":4.0}],[]])");
    EXPECT_EQ(schema::to_value(std::array<float, 3>{0.1f, 0, -1}).to_text(), "[0.10000000149011612,0.0,-1.0]");
    std::vector<Shape> shapes(2);
    EXPECT_EQ(schema::to_value(shapes).as_array().size(), 2u);
}

TEST(RecordWriters, TextPieces) {
    // Colour variant: the name, then r, g, b, a in this order.
    Fill solid;
    solid.v = rgba(255, 0, 9, 128);
    EXPECT_EQ(schema::to_text(solid), R"({"Solid":{"r":255,"g":0,"b":9,"a":128}})");
    EXPECT_EQ(*schema::count_project_size(solid), schema::to_text(solid).size());
    // Number variant: shortest form with ".0", null when not finite.
    ExportResolution res;
    res.v.emplace<ExportResolution::Width>(1.0);
    EXPECT_EQ(schema::to_text(res), R"({"Width":1.0})");
    for (const auto& [x, text] : std::vector<std::pair<double, std::string>>{
             {0.25, "0.25"}, {1e30, "1e+30"}, {1.5e-7, "1.5e-7"}, {std::numeric_limits<double>::infinity(), "null"}}) {
        res.v.emplace<ExportResolution::Ppi>(x);
        EXPECT_EQ(schema::to_text(res), R"({"Ppi":)" + text + "}");
    }
    // Byte lists.
    const std::vector<std::uint8_t> bytes{255, 0, 9, 10, 99};
    EXPECT_EQ(schema::to_text(bytes), "[255,0,9,10,99]");
    EXPECT_EQ(*schema::count_project_size(bytes), 15u);
    EXPECT_EQ(*schema::count_project_size(std::vector<std::uint8_t>{}), 2u);
    std::string filled(15, '\0');
    ASSERT_TRUE(schema::write_sized(bytes, filled.data(), filled.size()));
    EXPECT_EQ(filled, "[255,0,9,10,99]");
    // Strings: escapes and their measured length.
    const std::string s = std::string("a\"b\n") + char(1);
    EXPECT_EQ(schema::to_text(s), "\"a\\\"b\\n\\u0001\"");
    EXPECT_EQ(*schema::count_project_size(s), 14u);
    const std::string kept = "\x7f\xc3\xa9\t\\";
    EXPECT_EQ(schema::to_text(kept), "\"\x7f\xc3\xa9\\t\\\\\"");
    EXPECT_EQ(*schema::count_project_size(kept), schema::to_text(kept).size());
}

TEST(RecordWriters, ChangedBetweenPassesFails) {
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    const std::size_t n = *schema::count_project_size(bytes);
    for (const std::size_t room : {n - 1, n + 1}) {  // the text grew, or shrank
        std::string buffer(room, '\0');
        auto r = schema::write_sized(bytes, buffer.data(), buffer.size());
        ASSERT_FALSE(r.has_value()) << room;
        EXPECT_EQ(r.error(), "Project changed during encoding");
    }
}

// ---------------------------------------------------------------------------------------
// Fixed-length number lists

TEST(SequenceReaders, SmartObjectLists) {
    using L2 = std::array<double, 2>;
    using L8 = std::array<double, 8>;
    EXPECT_EQ(read_text<L2>("[1, 2]"), (L2{1.0, 2.0}));
    EXPECT_EQ(*schema::from_value<L2>(*json::parse("[1,2]")), (L2{1.0, 2.0}));
    EXPECT_EQ(*schema::from_content<L2>(*json::parse_content("[1,-2]")), (L2{1.0, -2.0}));
    run<L2>({
        all("[]", "invalid length 0, expected an array of length 2"),
        all("[5]", "invalid length 1, expected an array of length 2"),
        {"[1, 2, 3]", "trailing characters", "invalid length 3, expected fewer elements in array",
         "invalid length 3, expected 2 elements in sequence"},
        {"[1, 2,]", "trailing comma", skip, skip},
        {"[1 2]", "expected `,` or `]`", skip, skip},
        {"[1,", "EOF while parsing a value", skip, skip},
        {"[1", "EOF while parsing a list", skip, skip},
        {"", "EOF while parsing a value", skip, skip},
        all(R"({"x":1})", "invalid type: map, expected an array of length 2"),
        all("[1,\"2\"]", "invalid type: string \"2\", expected f64"),
    });
    run<L8>({
        all("[1,2,3,4,null,6,7,8]", "invalid type: null, expected f64"),
        all("{}", "invalid type: map, expected an array of length 8"),
        all("[1,2,3,4,5,6,7,8]", ok),
    });
    // Inside the smart object, by key.
    auto so = schema::from_text<SmartObject>(
        R"({"descriptor":{"name":"","class":"null","fields":[]},"quad":[0,0,1,0,1,1,0,1],"size":[1],)"
        R"("preview_transform":[1,0,0,1,0,0]})");
    ASSERT_FALSE(so.has_value());
    EXPECT_TRUE(so.error().starts_with("invalid length 1, expected an array of length 2 at line 1")) << so.error();
}

TEST(SequenceReaders, ColorMatrixValues) {
    auto values = [](int n, const std::string& extra = "") {
        std::string s = "[";
        for (int i = 0; i < n; ++i) s += (i ? ",1" : "1");
        return s + extra + "]";
    };
    auto read = [](const std::string& v) { return schema::from_text<Fx>(R"({"ColorMatrix":{"values":)" + v + "}}"); };
    auto good = read(values(19, ",1e300"));
    ASSERT_TRUE(good.has_value()) << good.error();
    EXPECT_TRUE(std::isinf(std::get<Fx::ColorMatrix>(good->v).values[19]));
    auto arrayform = schema::from_text<Fx>(R"({"ColorMatrix":[)" + values(20) + "]}");
    ASSERT_TRUE(arrayform.has_value()) << arrayform.error();
    for (const auto& [in, err] : std::vector<std::pair<std::string, std::string>>{
             {values(19), "invalid length 19, expected an array of length 20"},
             {values(19, ",\"x\""), "invalid type: string \"x\", expected f32"},
             {values(21), "trailing characters"},
         }) {
        auto r = read(in);
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_TRUE(r.error().starts_with(err + " at line 1")) << r.error();
    }
}

// ---------------------------------------------------------------------------------------
// Linked styles

TEST(LinkedStyleRecord, FormsAndErrors) {
    const std::string a = kAppearance;
    auto style = read_text<LinkedStyle>(R"({"name":"N","appearance":)" + a + R"(,"id":18446744073709551615,"x":[{}]})");
    EXPECT_EQ(style.id, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(style.members.empty());
    EXPECT_EQ(schema::to_text(style).substr(0, 33), R"({"id":18446744073709551615,"name")");
    EXPECT_TRUE(schema::to_text(style).ends_with(R"(,"members":[]})"));
    EXPECT_TRUE(read_text<LinkedStyle>("[1,\"N\"," + a + "]").members.empty());
    EXPECT_EQ(read_text<LinkedStyle>("[1,\"N\"," + a + ",[5,3]]").members, (std::vector<std::uint64_t>{5, 3}));
    run<LinkedStyle>({
        all("[1,\"N\"]", "invalid length 2, expected struct LinkedStyle with 4 elements"),
        {"[1,\"N\"," + a + ",[],0]", "trailing characters", "invalid length 5, expected fewer elements in array",
         "invalid length 5, expected 4 elements in sequence"},
        all(R"({"id":1,"name":"N","appearance":)" + a + R"(,"members":null})", "invalid type: null, expected a sequence"),
        all(R"({"id":1,"name":"N","appearance":)" + a + R"(,"members":[-1]})", "invalid value: integer `-1`, expected u64"),
        all(R"({"id":1,"name":"N","appearance":)" + a + R"(,"members":[2.5]})",
            "invalid type: floating point `2.5`, expected u64"),
        {R"({"id":1,"id":1})", "duplicate field `id`", skip, skip},
        all(R"({"appearance":)" + a + "}", "missing field `id`"),
        all(R"({"id":1,"appearance":)" + a + "}", "missing field `name`"),
        all(R"({"id":1,"name":"N"})", "missing field `appearance`"),
        all("5", "invalid type: integer `5`, expected struct LinkedStyle"),
    });
    // Buffered content selects fields by number; a larger number is an unknown key.
    json::Content c = *json::parse_content(R"({"id":1,"name":"N","appearance":)" + a + "}");
    c.items[0] = json::Content::from_value(json::Value::u64(9));
    auto by_number = schema::from_content<LinkedStyle>(c);
    ASSERT_FALSE(by_number.has_value());
    EXPECT_EQ(by_number.error(), "missing field `id`");
    c.items[0] = json::Content::from_value(json::Value::u64(0));
    EXPECT_TRUE(schema::from_content<LinkedStyle>(c).has_value());
}

TEST(LinkedStyleRecord, DocumentList) {
    Document doc;
    EXPECT_EQ(schema::to_text(doc).find("linked_styles"), std::string::npos);
    EXPECT_EQ(schema::to_value(doc).find("linked_styles"), nullptr);
    LinkedStyle s{3, "Accent", {}, {9, 1}};
    doc.linked_styles = {s, s};  // the reader does not check identities
    const std::string text = schema::to_text(doc);
    auto back = schema::from_text<Document>(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->linked_styles, doc.linked_styles);
    round_trip(s);
}

// ---------------------------------------------------------------------------------------
// Export assets and graphic-style library entries

TEST(AssetsAndEntries, FormsAndErrors) {
    EXPECT_EQ(schema::to_text(ExportObject{4, 0}), R"({"layer":4,"shape":0})");
    EXPECT_EQ(read_text<ExportObject>(R"({"shape":0,"layer":4})"), (ExportObject{4, 0}));
    ExportAsset asset{1, "icon", {}};
    EXPECT_EQ(schema::to_text(asset), R"({"id":1,"name":"icon","objects":[]})");
    round_trip(ExportAsset{2, "b", {{1, 0}, {1, 5}}});
    run<ExportObject>({
        all(R"({"layer":4})", "missing field `shape`"),
        all("[4]", "invalid length 1, expected struct Object with 2 elements"),
        {"[4,0,1]", "trailing characters", "invalid length 3, expected fewer elements in array",
         "invalid length 3, expected 2 elements in sequence"},
    });
    run<ExportAsset>({
        all(R"({"id":1,"name":"a","objects":null})", "invalid type: null, expected a sequence"),
        all(R"({"id":1,"name":"a"})", "missing field `objects`"),
        all(R"([1,"a"])", "invalid length 2, expected struct Asset with 3 elements"),
        all(R"({"id":-1,"name":"a","objects":[]})", "invalid value: integer `-1`, expected u64"),
    });
    const std::string a = kAppearance;
    GraphicStyle entry = read_text<GraphicStyle>(R"({"id":3,"name":"Bold","appearance":)" + a + R"(,"note":1})");
    EXPECT_EQ(entry.id, 3u);
    EXPECT_TRUE(schema::to_text(entry).starts_with(R"({"id":3,"name":"Bold","appearance":{)"));
    run<GraphicStyle>({
        all(R"({"id":3,"name":"Bold"})", "missing field `appearance`"),
        all(R"([3,"Bold"])", "invalid length 2, expected struct Entry with 3 elements"),
        all("true", "invalid type: boolean `true`, expected struct Entry"),
    });
}

TEST(EntryLibrary, BothFiles) {
    auto styles = library_files::read_graphic_styles(R"({"version":1,"library":{"entries":[],"next":1,"x":0}})");
    ASSERT_TRUE(styles.has_value()) << styles.error();
    EXPECT_TRUE(styles->library.entries.empty());
    EXPECT_EQ(styles->library.next, 1u);
    auto pair = library_files::read_actions(R"({"version":1,"library":[[],7]})");
    ASSERT_TRUE(pair.has_value()) << pair.error();
    EXPECT_EQ(pair->library.next, 7u);
    using L = Library<GraphicStyle>;
    for (const auto& [in, err] : std::vector<std::pair<std::string, std::string>>{
             {R"({"entries":[]})", "missing field `next`"},
             {"{}", "missing field `entries`"},
             {R"({"entries":[],"next":3.0})", "invalid type: floating point `3.0`, expected u64"},
             {R"({"entries":[],"next":-1})", "invalid value: integer `-1`, expected u64"},
             {R"({"entries":null,"next":1})", "invalid type: null, expected a sequence"},
             {R"({"entries":[],"next":null})", "invalid type: null, expected u64"},
             {"[]", "invalid length 0, expected struct Library with 2 elements"},
             {"[[]]", "invalid length 1, expected struct Library with 2 elements"},
             {"[[],1,2]", "trailing characters"},
             {R"({"next":1,"next":1})", "duplicate field `next`"},
         }) {
        auto r = schema::from_text<L>(in);
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_TRUE(r.error().starts_with(err + " at line 1")) << in << " -> " << r.error();
    }
    // Entries keep their order and ids through a write.
    GraphicStylesFile file;
    file.library.entries = {GraphicStyle{9, "b", {}}, GraphicStyle{2, "a", {}}};
    file.library.next = 9;
    auto text = library_files::write_graphic_styles(file);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with(R"({"version":1,"library":{"entries":[{"id":9,"name":"b",)"));
    EXPECT_TRUE(text->ends_with(R"(],"next":9}})"));
    EXPECT_EQ(*library_files::read_graphic_styles(*text), file);
    ActionsFile actions;
    actions.library.entries = {RecordedAction{4, "Run", {}}};
    actions.library.next = 4;
    auto atext = library_files::write_actions(actions);
    ASSERT_TRUE(atext.has_value());
    EXPECT_EQ(*atext, R"({"version":1,"library":{"entries":[{"id":4,"name":"Run","steps":[]}],"next":4}})");
}

// ---------------------------------------------------------------------------------------
// Document lists and optional values

TEST(DocumentListReaders, ListsAndOptionals) {
    const std::string head = R"({"name":"d","width":1,"height":1,"dpi":72,"guides":[],"grid":[false,false,8,1])";
    Document empty = read_text<Document>(head + R"(,"layers":[]})");
    EXPECT_TRUE(empty.layers.empty());
    EXPECT_TRUE(empty.saved_channels.empty());
    auto doc_error = [&](const std::string& rest) {
        auto r = schema::from_text<Document>(head + rest + "}");
        return r ? std::string() : r.error();
    };
    EXPECT_TRUE(doc_error(R"(,"layers":null)").starts_with("invalid type: null, expected a sequence at line 1"));
    EXPECT_TRUE(doc_error("").starts_with("missing field `layers` at line 1"));
    EXPECT_TRUE(doc_error(R"(,"layers":[],"saved_channels":null)")
                    .starts_with("invalid type: null, expected a sequence at line 1"));
    EXPECT_EQ(read_text<Document>(head + R"(,"layers":[],"workspace":"pixel"})").workspace, Studio::Pixel);
    EXPECT_EQ(read_text<Document>(head + R"(,"layers":[],"workspace":{"pixel":null}})").workspace, Studio::Pixel);
    EXPECT_FALSE(read_text<Document>(head + R"(,"layers":[],"workspace":null,"active_selection":null})").workspace);
    EXPECT_TRUE(doc_error(R"(,"layers":[],"workspace":"Pixel")")
                    .starts_with("unknown variant `Pixel`, expected one of `design`, `pixel`, `photo`, `motion`, "
                                 "`layout` at line 1"));
    run<LayerKind>({
        {R"({"Vector":{}})", "missing field `shapes`", skip, "missing field `shapes`"},
        {R"({"Vector":{"shapes":[]}})", ok, skip, ok},
    });
    // The first failing layer fails the whole document with its own error.
    Document three = empty;
    three.layers = {Layer::with_name("a"), Layer::with_name("b"), Layer::with_name("c")};
    std::string text = schema::to_text(three);
    const std::size_t second = text.find(R"("name":"b")");
    ASSERT_NE(second, std::string::npos);
    text.replace(second, 10, R"("name":7)");
    auto broken = schema::from_text<Document>(text);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().starts_with("invalid type: integer `7`, expected a string at line 1")) << broken.error();
    auto broken_tree = schema::from_value<Document>(*json::parse(text));
    ASSERT_FALSE(broken_tree.has_value());
    EXPECT_EQ(broken_tree.error(), "invalid type: integer `7`, expected a string");
    // The studio is written by its lower-case name, and left out when none.
    Document photo = empty;
    photo.workspace = Studio::Photo;
    EXPECT_NE(schema::to_text(photo).find(R"("workspace":"photo")"), std::string::npos);
    EXPECT_EQ(schema::to_text(empty).find("workspace"), std::string::npos);

    run<std::optional<ColorTag>>({
        all("\"Lab\"", ok),
        all("null", ok),
        {R"({"Gray":null,"Lab":null})", skip, "invalid value: map, expected map with a single key", skip},
        {"1", skip, "invalid type: integer `1`, expected string or map", skip},
        all("\"lab\"", "unknown variant `lab`, expected `Gray` or `Lab`"),
    });
    EXPECT_EQ(*schema::from_value<std::optional<ColorTag>>(*json::parse("\"Lab\"")), ColorTag::Lab);
}

TEST(DocumentListReaders, PaletteColorsAndMatrix) {
    auto palette = read_text<Palette>(R"({"name":"P","colors":[{"r":255,"g":0,"b":0,"a":128,"hex":"x"},[1,2,3,4]]})");
    EXPECT_EQ(palette.colors, (std::vector<Rgba>{rgba(255, 0, 0, 128), rgba(1, 2, 3, 4)}));
    const auto p = [](const std::string& color) { return R"({"name":"P","colors":[)" + color + "]}"; };
    for (const auto& [in, err] : std::vector<std::pair<std::string, std::string>>{
             {p(R"({"r":256,"g":0,"b":0,"a":0})"), "invalid value: integer `256`, expected u8"},
             {p(R"({"r":-1,"g":0,"b":0,"a":0})"), "invalid value: integer `-1`, expected u8"},
             {p(R"({"r":1.5,"g":0,"b":0,"a":0})"), "invalid type: floating point `1.5`, expected u8"},
             {p(R"({"r":1,"g":0,"b":0})"), "missing field `a`"},
             {p(R"({"r":1,"r":0})"), "duplicate field `r`"},
             {p("[1,2,3]"), "invalid length 3, expected struct Rgba with 4 elements"},
             {p("[1,2,3,4,5]"), "trailing characters"},
             {p("\"red\""), "invalid type: string \"red\", expected struct Rgba"},
             {R"({"name":"P"})", "missing field `colors`"},
             {R"({"name":"P","colors":null})", "invalid type: null, expected a sequence"},
             {"[\"P\"]", "invalid length 1, expected struct Palette with 2 elements"},
         }) {
        auto r = schema::from_text<Palette>(in);
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_TRUE(r.error().starts_with(err + " at line 1")) << in << " -> " << r.error();
    }
    // A model node's optional 4 × 4 matrix.
    EXPECT_FALSE(read_text<ModelNode>(R"({"matrix":null})").matrix);
    auto node = read_text<ModelNode>(R"({"matrix":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[2,3,4,1.5]]})");
    ASSERT_TRUE(node.matrix);
    EXPECT_EQ((*node.matrix)[3], (std::array<double, 4>{2, 3, 4, 1.5}));
    run<ModelNode>({
        all(R"({"matrix":[[1,0,0,0],[0,1,0,0],[0,0,1,0]]})", "invalid length 3, expected an array of length 4"),
        all(R"({"matrix":[[1,0,0,0],[0,1,0],[0,0,1,0],[0,0,0,1]]})", "invalid length 3, expected an array of length 4"),
    });
}

TEST(DocumentListReaders, PixelCellNative) {
    auto cell = read_text<Cell>(R"({"Pixels":{"w":1,"h":1,"data":"","native":{"a":[1,{"b":[]}]}}})");
    const auto& px = std::get<Cell::Pixels>(cell.v);
    ASSERT_TRUE(px.native.has_value());
    EXPECT_EQ(px.native->to_text(), R"({"a":[1,{"b":[]}]})");
    auto none = read_text<Cell>(R"({"Pixels":{"w":1,"h":1,"data":"","native":null}})");
    EXPECT_FALSE(std::get<Cell::Pixels>(none.v).native.has_value());
}

// ---------------------------------------------------------------------------------------
// Collaboration cell maps

TEST(CellMapRecord, ReadsAndWrites) {
    auto map = collaboration::read_cell_map(R"( {"/b":"Object","":"List","/b":"List","/a/b":{"Value":null},)"
                                            R"("/a":{"Variant":"Raster"},"/p":{"Pixels":[2,1,""]}} )");
    ASSERT_TRUE(map.has_value()) << map.error();
    EXPECT_EQ(map->size(), 5u);
    EXPECT_EQ(map->at("/b").v.index(), 1u);
    EXPECT_TRUE(std::get<json::Value>(map->at("/a/b").v).is_null());
    EXPECT_EQ(collaboration::write_cell_map(*map),
              R"({"":"List","/a":{"Variant":"Raster"},"/a/b":{"Value":null},"/b":"List",)"
              R"("/p":{"Pixels":{"w":2,"h":1,"data":""}}})");
    EXPECT_TRUE(collaboration::read_cell_map("{}")->empty());
    for (const auto& [in, err] : std::vector<std::pair<std::string, std::string>>{
             {"[]", "invalid type: sequence, expected a map"},
             {"{} {}", "trailing characters"},
             {R"({"a":{"Object":1}})", "invalid type: integer `1`, expected unit"},
             {R"({"a":"object"})", "unknown variant `object`, expected one of `Object`, `List`, `Variant`, `Pixels`, `Value`"},
             {R"({"a":"Pixels"})", "invalid type: unit variant, expected struct variant"},
             {R"({"a":"Value"})", "invalid type: unit variant, expected newtype variant"},
             {R"({"a":{"Variant":5}})", "invalid type: integer `5`, expected a string"},
             {R"({"a":{"Pixels":"x"}})", "invalid type: string \"x\", expected struct variant Cell::Pixels"},
             {R"({"a":{"Pixels":[2,1]}})", "invalid length 2, expected struct variant Cell::Pixels with 4 elements"},
             {R"({"a":{"Pixels":[2,1,"",null,5]}})", "trailing characters"},
             {R"({"a":{"Pixels":{"w":1,"h":1,"data":"","x":0}}})",
              "unknown field `x`, expected one of `w`, `h`, `data`, `native`"},
             {R"({"a":{"Pixels":{"w":1,"h":1,"data":"","native":1,"native":2}}})", "duplicate field `native`"},
             {R"({"a":{"Pixels":{"w":4294967296,"h":1,"data":""}}})", "invalid value: integer `4294967296`, expected u32"},
             {R"({"a":{"Pixels":{"w":-1,"h":1,"data":""}}})", "invalid value: integer `-1`, expected u32"},
             {R"({"a":{"Pixels":{"w":1.5,"h":1,"data":""}}})", "invalid type: floating point `1.5`, expected u32"},
             {R"({"a":{"Pixels":{"h":1,"data":""}}})", "missing field `w`"},
         }) {
        auto r = collaboration::read_cell_map(in);
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_TRUE(r.error().starts_with(err + " at line 1")) << in << " -> " << r.error();
    }
    EXPECT_TRUE(collaboration::read_cell_map(R"({"a":{"Pixels":{"w":4294967295,"h":0,"data":""}}})").has_value());
    // Buffered content may name fields of Pixels by position; 4 and above are refused.
    json::Content c = *json::parse_content(R"({"Pixels":{"w":1,"h":1,"data":""}})");
    c.items[1].items[0] = json::Content::from_value(json::Value::u64(4));
    auto bad = schema::from_content<Cell>(c);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "invalid value: integer `4`, expected field index 0 <= i < 4");
    // Into a value tree: the same values.
    CellMap cells;
    cells["/x"].v = Cell::Pixels{3, 4, "d", json::Value::u64(1)};
    EXPECT_EQ(schema::to_value(cells).to_text(), R"({"/x":{"Pixels":{"data":"d","h":4,"native":1,"w":3}}})");
}

// ---------------------------------------------------------------------------------------
// Publishing and its retained blocks

TEST(PublishingRecord, DefaultsFormsAndErrors) {
    const std::string defaults =
        R"({"facing_pages":false,"swatches":{},"bleed":[0.0,0.0,0.0,0.0],"styles":[],"masters":[],)"
        R"("master_stories":{},"master_layers":{},"master_assets":{},"page_sides":{},"page_masters":{},"links":{},)"
        R"("inherited_layers":[],"inherited_fingerprints":{},"inherited_pages":{}})";
    EXPECT_EQ(schema::to_text(read_text<Publishing>("{}")), defaults);
    EXPECT_EQ(schema::to_text(read_text<Publishing>("[]")), defaults);
    auto two = read_text<Publishing>(R"([true,{"a":[1,2,3,4],"a":[5,6,7,8]}])");
    EXPECT_TRUE(two.facing_pages);
    EXPECT_EQ(two.swatches.at("a"), rgba(5, 6, 7, 8));
    EXPECT_EQ(read_text<Publishing>(R"({"page_sides":{"12":"left"}})").page_sides.at(12), "left");
    const std::string key_error = "invalid value: expected key to be a number in quotes";
    run<Publishing>({
        all(R"({"bleed":[1,2,3]})", "invalid length 3, expected an array of length 4"),
        {R"({"bleed":[1,2,3,4,5]})", "trailing characters", "invalid length 5, expected fewer elements in array",
         "invalid length 5, expected 4 elements in sequence"},
        {R"({"page_sides":{"12a":"x"}})", "expected `\"`", skip, skip},
        {R"({"page_sides":{"ab":"x"}})", key_error, skip, skip},
        {R"({"page_sides":{"":"x"}})", key_error, skip, skip},
        {R"({"page_sides":{"-1":"x"}})", "invalid value: integer `-1`, expected u64", skip, skip},
        all(R"({"links":{"1":5}})", "invalid type: integer `5`, expected a string"),
        all(R"({"styles":[{"id":"s","name":"n","kind":"k"}]})", "missing field `attributes`"),
        all(R"({"styles":[["s","n","k"]]})", "invalid length 3, expected struct PublishingStyle with 4 elements"),
        all(R"({"masters":[{"id":"m","name":"n"}]})", "missing field `xml`"),
        all(R"({"master_assets":{"a":[256]}})", "invalid value: integer `256`, expected u8"),
        all("5", "invalid type: integer `5`, expected struct Publishing"),
        {"[false,{},[0,0,0,0],[],[],{},{},{},{},{},{},[],{},{},1]", "trailing characters",
         "invalid length 15, expected fewer elements in array", "invalid length 15, expected 14 elements in sequence"},
    });
    EXPECT_EQ(read_text<PublishingStyle>(R"({"id":"s","name":"n","kind":"k","attributes":{},"x":1})").id, "s");
}

TEST(PublishingRecord, RetainedBlocks) {
    Publishing p;
    p.masters.push_back(MasterSpread{"m1", "A-Master", "<spread a=\"1\">\n</spread>"});
    p.master_assets["logo"] = {0, 127, 255};
    p.inherited_pages = {{9, 1}, {10, 2}};
    p.page_masters = {{9, "A"}, {10, "B"}};
    const std::string text = schema::to_text(p);
    EXPECT_NE(text.find(R"("masters":[{"id":"m1","name":"A-Master","xml":"<spread a=\"1\">\n</spread>"}])"),
              std::string::npos);
    EXPECT_NE(text.find(R"("master_assets":{"logo":[0,127,255]})"), std::string::npos);
    EXPECT_NE(text.find(R"("inherited_pages":{"9":1,"10":2}})"), std::string::npos);
    EXPECT_NE(text.find(R"("page_masters":{"9":"A","10":"B"})"), std::string::npos);
    const json::Value tree = schema::to_value(p);
    EXPECT_EQ(tree.find("inherited_pages")->to_text(), R"({"10":2,"9":1})");
    EXPECT_EQ(tree.find("page_masters")->to_text(), R"({"10":"B","9":"A"})");
    round_trip(p);
}

// ---------------------------------------------------------------------------------------
// Text wrap

TEST(TextWrapRecord, FormsAndErrors) {
    EXPECT_EQ(read_text<TextWrap>("{}"), TextWrap{});
    EXPECT_EQ(read_text<TextWrap>("[]"), TextWrap{});
    EXPECT_EQ(read_text<TextWrap>(R"({"other":1})"), TextWrap{});
    EXPECT_EQ(read_text<TextWrap>(R"(["BoundingBox"])").mode, TextWrapMode::BoundingBox);
    EXPECT_EQ(read_text<TextWrap>(R"({"mode":"JumpObject"})").mode, TextWrapMode::JumpObject);
    EXPECT_EQ(read_text<TextWrap>(R"({"mode":{"ObjectShape":null}})").mode, TextWrapMode::ObjectShape);
    EXPECT_EQ(read_text<TextWrap>(R"({"offset":[1,2,3,4]})").offset, (std::array<float, 4>{1, 2, 3, 4}));
    run<TextWrap>({
        all(R"({"mode":"jumpObject"})",
            "unknown variant `jumpObject`, expected one of `None`, `BoundingBox`, `ObjectShape`, `JumpObject`"),
        {R"({"mode":true})", "expected value", "invalid type: boolean `true`, expected string or map",
         "invalid type: boolean `true`, expected string or map"},
        {R"({"mode":5})", "expected value", "invalid type: integer `5`, expected string or map",
         "invalid type: integer `5`, expected string or map"},
        all(R"({"offset":[1,2,3]})", "invalid length 3, expected an array of length 4"),
        {R"({"offset":[1,2,3,4,5]})", "trailing characters", "invalid length 5, expected fewer elements in array",
         "invalid length 5, expected 4 elements in sequence"},
        all(R"({"offset":null})", "invalid type: null, expected an array of length 4"),
        all(R"({"offset":[1,2,"3",4]})", "invalid type: string \"3\", expected f32"),
        all(R"({"invert":null})", "invalid type: null, expected a boolean"),
        {R"({"mode":"None","mode":"None"})", "duplicate field `mode`", skip, skip},
        {"[\"None\",[0,0,0,0],false,false,1]", "trailing characters", "invalid length 5, expected fewer elements in array",
         "invalid length 5, expected 4 elements in sequence"},
        all("1", "invalid type: integer `1`, expected struct TextWrap"),
    });
    EXPECT_EQ(schema::to_text(TextWrap{}), R"({"mode":"None","offset":[0.0,0.0,0.0,0.0],"invert":false,"ignore_locked":false})");
}

TEST(TextWrapRecord, HoldersLeaveOutModeNone) {
    Layer layer;
    layer.text_wrap = TextWrap{TextWrapMode::None, {5, 5, 5, 5}, true, false};
    EXPECT_EQ(schema::to_text(layer).find("text_wrap"), std::string::npos);
    EXPECT_EQ(schema::to_value(layer).find("text_wrap"), nullptr);
    layer.text_wrap->mode = TextWrapMode::BoundingBox;
    const std::string text = schema::to_text(layer);
    EXPECT_NE(text.find(R"("text_wrap":{"mode":"BoundingBox","offset":[5.0,5.0,5.0,5.0],"invert":true,)"),
              std::string::npos);
    auto back = schema::from_text<Layer>(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->text_wrap, layer.text_wrap);
    Shape shape;
    shape.text_wrap.offset = {5, 5, 5, 5};
    auto shape_back = schema::from_text<Shape>(schema::to_text(shape));
    ASSERT_TRUE(shape_back.has_value()) << shape_back.error();
    EXPECT_EQ(shape_back->text_wrap, TextWrap{});
}

// ---------------------------------------------------------------------------------------
// Document resource entries

TEST(ResourceEntries, WrittenForms) {
    Document doc;
    const std::string bare = schema::to_text(doc);
    for (const char* key : {"\"workspace\"", "\"sources\"", "\"cloud\"", "\"layout_tokens\""})
        EXPECT_EQ(bare.find(key), std::string::npos) << key;

    SourceAttachment empty{"id", "n", "psd", "h", Shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{})};
    EXPECT_EQ(schema::to_text(empty), R"({"id":"id","name":"n","format":"psd","sha256":"h","data":""})");
    SourceAttachment four = empty;
    four.data = Shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0xFB, 0xFF, 0x00, 0x01});
    EXPECT_EQ(schema::to_value(four).find("data")->as_string(), "+/8AAQ==");

    CloudLink link;
    link.project_id = "p";
    link.document_id = "d";
    EXPECT_EQ(schema::to_text(link), R"({"project_id":"p","document_id":"d","enabled":false,"published":false})");
    link.collaborators = {"a@x", "b@x"};
    link.gallery_id = "g";
    EXPECT_EQ(schema::to_text(link), R"({"project_id":"p","document_id":"d","enabled":false,)"
                                     R"("collaborators":["a@x","b@x"],"published":false,"gallery_id":"g"})");
    EXPECT_EQ(schema::to_value(link).to_text(),
              R"({"collaborators":["a@x","b@x"],"document_id":"d","enabled":false,"gallery_id":"g",)"
              R"("project_id":"p","published":false})");

    DesignToken number{1, "gap", {}};
    number.value.v.emplace<1>(12.0f);
    EXPECT_EQ(schema::to_text(number), R"({"id":1,"name":"gap","value":{"Number":12.0}})");
    DesignToken color{2, "ink", {}};
    color.value.v.emplace<0>(rgba(1, 2, 3, 255));
    EXPECT_EQ(schema::to_text(color), R"({"id":2,"name":"ink","value":{"Color":{"r":1,"g":2,"b":3,"a":255}}})");

    doc.workspace = Studio::Photo;
    doc.sources = {four};
    doc.cloud = link;
    doc.layout_tokens = {number, color};
    const std::string full = schema::to_text(doc);
    EXPECT_NE(full.find(R"("workspace":"photo")"), std::string::npos);
    EXPECT_NE(full.find(R"("cloud":{"project_id":"p")"), std::string::npos);
    const json::Value tree = schema::to_value(doc);
    EXPECT_EQ(tree.find("workspace")->as_string(), "photo");
    EXPECT_EQ(tree.find("layout_tokens")->as_array().size(), 2u);
    auto back = schema::from_text<Document>(full);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->sources, doc.sources);
    EXPECT_EQ(back->cloud, doc.cloud);
    EXPECT_EQ(back->layout_tokens, doc.layout_tokens);
}

// ---------------------------------------------------------------------------------------
// Nested entry writers

TEST(EntryWriters, ValueForms) {
    FrameLayout frame;
    frame.constraint_x = FrameConstraint::Scale;
    frame.width = FrameSizing::Hug;
    frame.grid.column = 2;
    const json::Value tree = schema::to_value(frame);
    EXPECT_EQ(tree.find("constraint_x")->as_string(), "Scale");
    EXPECT_EQ(tree.find("width")->as_string(), "Hug");
    ASSERT_NE(tree.find("grid"), nullptr);
    EXPECT_EQ(tree.find("grid")->to_text(), R"({"column":2,"column_span":1,"row_span":1})");

    std::vector<collaboration::Id> undo;
    EXPECT_EQ(schema::to_value(undo).to_text(), "[]");
    undo.push_back({"a", 7});
    EXPECT_EQ(schema::to_text(undo), R"([{"actor":"a","seq":7}])");
    EXPECT_EQ(schema::to_value(undo).to_text(), R"([{"actor":"a","seq":7}])");
    round_trip(undo);

    Camera camera;
    camera.position = {0, 0, 0};
    EXPECT_NE(schema::to_text(camera).find(R"("position":[0.0,0.0,0.0])"), std::string::npos);

    std::optional<double> range;
    EXPECT_EQ(schema::to_value(range).to_text(), "null");
    range = 10;
    EXPECT_EQ(schema::to_value(range).to_text(), "10.0");

    Document doc;
    doc.grid = Grid{true, false, 8, 4};
    EXPECT_EQ(schema::to_value(doc).find("grid")->to_text(), R"({"size":8.0,"snap":false,"subdivisions":4,"visible":true})");
    EXPECT_EQ(schema::to_value(doc).find("ruler")->find("unit")->as_string(), "Pixels");
}

// ---------------------------------------------------------------------------------------
// Restart session: tool and photos

TEST(RestartSessionEntries, WritesToolAndPhotos) {
    std::string out;
    json::ByteBuffer sink(out);
    json::TextWriter<json::ByteBuffer> w(sink);
    RestartPhotos photos;
    photos.view_offset = {0, 0};
    ASSERT_TRUE(w.begin_object());
    ASSERT_TRUE(restart::write_tool_entry(w, Tool::BezierLasso));
    ASSERT_TRUE(restart::write_photos_entry(w, photos).has_value());
    ASSERT_TRUE(w.end_object());
    EXPECT_EQ(out, R"({"tool":"BezierLasso","photos":{"images":[],"selected":null,"selection":[],"folder":"",)"
                   R"("files":[],"view_scale":1.0,"view_offset":[0.0,0.0]}})");

    RestartPhoto known;
    known.name = "a.jpg";
    known.saved.exposure = -1;
    known.source = "/p/a.jpg";
    known.identity = SourceIdentity{10, 20, 30};
    known.notes = {"n"};
    RestartPhoto unknown = known;
    unknown.identity.reset();
    unknown.source.reset();
    photos.images = {known, unknown};
    photos.selection = {3, 1, 2};
    photos.selected = 1;
    photos.files = {{"a.jpg", "/p/a.jpg"}};
    const std::string text = schema::to_text(photos);
    const std::string develop = schema::to_text(DevelopParams{});
    const std::string saved = schema::to_text(known.saved);
    EXPECT_TRUE(saved.starts_with(R"({"exposure":-1.0,"temperature":0.0,)")) << saved;
    EXPECT_EQ(text, R"({"images":[{"name":"a.jpg","raw":false,"develop":)" + develop + R"(,"saved":)" + saved +
                        R"(,"source":"/p/a.jpg",)"
                    R"("identity":{"size_bytes":10,"modified_seconds":20,"modified_nanos":30},"settings":null,"notes":["n"]},)"
                    R"({"name":"a.jpg","raw":false,"develop":)" + develop + R"(,"saved":)" + saved +
                        R"(,"source":null,"identity":null,)"
                    R"("settings":null,"notes":["n"]}],"selected":1,"selection":[1,2,3],"folder":"",)"
                    R"("files":[["a.jpg","/p/a.jpg"]],"view_scale":1.0,"view_offset":[0.0,0.0]})");
    EXPECT_EQ(*schema::from_text<RestartPhotos>(text), photos);

    photos.images[1].settings = std::string("/p/\xff.xmp");
    std::string failed;
    json::ByteBuffer sink2(failed);
    json::TextWriter<json::ByteBuffer> w2(sink2);
    auto r = restart::write_photos_entry(w2, photos);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
    EXPECT_TRUE(failed.empty());
}

TEST(RestartSessionEntries, Reading) {
    const std::string minimal =
        R"({"images":[],"selection":[2,0,2],"folder":"","files":[],"view_scale":1.0,"view_offset":[0.0,0.0]})";
    auto photos = read_text<RestartPhotos>(minimal);
    EXPECT_FALSE(photos.selected);
    EXPECT_EQ(photos.selection, (std::set<std::uint64_t>{0, 2}));
    EXPECT_EQ(read_text<RestartPhotos>(R"({"selected":3,)" + minimal.substr(1)).selected, 3u);
    EXPECT_EQ(read_text<Tool>("\"Frame\""), Tool::Frame);
    const std::string develop = schema::to_text(DevelopParams{});
    for (const auto& [in, err] : std::vector<std::pair<std::string, std::string>>{
             {R"({"images":[]})", "missing field `selection`"},
             {R"({"selected":-1})", "invalid value: integer `-1`, expected usize"},
             {R"({"selection":[1.5]})", "invalid type: floating point `1.5`, expected usize"},
             {R"({"files":[["a"]]})", "invalid length 1, expected a tuple of size 2"},
             {R"({"files":[["a","b","c"]]})", "trailing characters"},
             {R"({"view_offset":[1]})", "invalid length 1, expected an array of length 2"},
             {R"({"images":{}})", "invalid type: map, expected a sequence"},
             {R"([[],null,[],"",[],1.0])", "invalid length 6, expected struct RestartPhotos with 7 elements"},
             {"5", "invalid type: integer `5`, expected struct RestartPhotos"},
             {R"({"images":[{"name":"a","raw":1}]})", "invalid type: integer `1`, expected a boolean"},
             {R"({"images":[["a",false,)" + develop + "," + develop + R"(,null,null]]})",
              "invalid length 6, expected struct RestartPhoto with 8 elements"},
             {R"({"images":[["a",false,{},)" + develop + R"(,null,null,null,[]]]})", "missing field `exposure`"},
         }) {
        auto r = schema::from_text<RestartPhotos>(in);
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_TRUE(r.error().starts_with(err + " at line 1")) << in << " -> " << r.error();
    }
    auto unknown_tool = schema::from_text<Tool>("\"Knife\"");
    ASSERT_FALSE(unknown_tool.has_value());
    EXPECT_TRUE(unknown_tool.error().starts_with("unknown variant `Knife`, expected one of `Select`, `Node`"));
}

// ---------------------------------------------------------------------------------------
// Agent thread messages

TEST(ThreadMessages, ReadAndWrite) {
    auto list = thread_messages::read(R"([{"role":"user","text":"hi","at":123},["agent","ok"]])");
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0], (ThreadEntry{"user", "hi", "", "", {}}));
    EXPECT_EQ((*list)[1].role, "agent");
    EXPECT_TRUE(thread_messages::read("[]")->empty());
    const std::string att = R"({"id":"a1","kind":"Image","mime":"image/png","name":"x.png","size":5,"source":"/x.png"})";
    auto with = thread_messages::read(R"([{"role":"user","text":"t","attachments":[)" + att + "]}]");
    ASSERT_TRUE(with.has_value()) << with.error();
    const Attachment& a = (*with)[0].attachments.at(0);
    EXPECT_EQ(a.kind, AttachmentKind::Image);
    EXPECT_FALSE(a.dimensions);
    EXPECT_FALSE(a.preview);
    EXPECT_EQ(schema::to_text(a), R"({"id":"a1","kind":"Image","mime":"image/png","name":"x.png","size":5,)"
                                  R"("source":"/x.png","dimensions":null,"delivery":"","preview":null})");
    auto at = [&](const std::string& extra) {
        return R"([{"role":"u","text":"t","attachments":[{"id":"a","kind":"Image","mime":"m","name":"n","size":1,)"
               R"("source":"s")" + extra + "}]}]";
    };
    EXPECT_EQ((*thread_messages::read(at(R"(,"dimensions":[1920,1080])")))[0].attachments[0].dimensions,
              (std::array<std::uint32_t, 2>{1920, 1080}));
    for (const auto& [in, err] : std::vector<std::pair<std::string, std::string>>{
             {R"([{"role":"u"}])", "missing field `text`"},
             {R"([{"id":"x"}])", "missing field `role`"},
             {R"([["u"]])", "invalid length 1, expected struct Entry with 5 elements"},
             {R"([["u","t","","",[],1]])", "trailing characters"},
             {R"([{"role":1,"text":"t"}])", "invalid type: integer `1`, expected a string"},
             {R"([{"role":"u","text":"t","attachments":null}])", "invalid type: null, expected a sequence"},
             {R"([5])", "invalid type: integer `5`, expected struct Entry"},
             {"null", "invalid type: null, expected a sequence"},
             {at(R"(,"dimensions":[1920])"), "invalid length 1, expected a tuple of size 2"},
             {at(R"(,"dimensions":[1920,1080,1])"), "trailing characters"},
             {at(R"(,"size":-1)"), "duplicate field `size`"},
             {R"([{"role":"u","text":"t","attachments":[{"id":"a","kind":"image"}]}])",
              "unknown variant `image`, expected one of `Text`, `Image`, `Svg`, `Video`, `Audio`, `File`, `Objects`"},
             {R"([{"role":"u","text":"t","attachments":[["a","Text","m","n",1]]}])",
              "invalid length 5, expected struct Attachment with 9 elements"},
         }) {
        auto r = thread_messages::read(in);
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_TRUE(r.error().starts_with(err + " at line ")) << in << " -> " << r.error();
    }

    std::vector<ThreadEntry> messages{{"user", "hi", "m1", "done", {a}}, {"agent", "ok", "", "", {}}};
    auto pretty = thread_messages::write_pretty(messages);
    ASSERT_TRUE(pretty.has_value());
    EXPECT_NE(pretty->find("\n    \"role\": \"user\",\n    \"text\": \"hi\",\n    \"id\": \"m1\""), std::string::npos)
        << *pretty;
    EXPECT_EQ(*thread_messages::read(*pretty), messages);
    messages[0].attachments[0].preview = std::string("\xc3(");
    auto bad = thread_messages::write_pretty(messages);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

// ---------------------------------------------------------------------------------------
// Component properties

TEST(ComponentProperties, WrittenListAndReading) {
    std::string out;
    json::ByteBuffer sink(out);
    json::TextWriter<json::ByteBuffer> w(sink);
    const std::vector<ComponentProperty> props{{7, "Title", 3, ComponentPropertyKind::Text},
                                               {18446744073709551615ull, "a\"b\x01", 0, ComponentPropertyKind::Variant}};
    ASSERT_TRUE(w.begin_object() && w.key("family") && w.string("f"));
    ASSERT_TRUE(component_properties::write_field(w, props));
    ASSERT_TRUE(w.end_object());
    EXPECT_EQ(out, R"({"family":"f","properties":[{"id":7,"name":"Title","slot":3,"kind":"Text"},)"
                   R"({"id":18446744073709551615,"name":"a\"b\u0001","slot":0,"kind":"Variant"}]})");
    // The save's two passes agree with it.
    json::ProjectSizeCounter counter;
    json::TextWriter<json::ProjectSizeCounter> cw(counter);
    ASSERT_TRUE(cw.begin_object() && cw.key("family") && cw.string("f") &&
                component_properties::write_field(cw, props) && cw.end_object());
    EXPECT_EQ(counter.count(), out.size());

    for (const ComponentProperty& p : props) round_trip(p);
    EXPECT_EQ(read_text<ComponentProperty>(R"([1,"n",2,{"Fill":null}])").kind, ComponentPropertyKind::Fill);
    EXPECT_EQ(schema::from_content<ComponentProperty>(*json::parse_content(R"({"id":1,"name":"n","slot":2,"kind":3})"))
                  .error(),
              "invalid type: integer `3`, expected string or map");
    run<ComponentProperty>({
        all(R"({"id":1,"name":"n","kind":"Text"})", "missing field `slot`"),
        all(R"({"id":1,"name":"n","slot":2,"kind":"Stroke"})",
            "unknown variant `Stroke`, expected one of `Text`, `Visibility`, `Fill`, `Opacity`, `Variant`"),
        all(R"([1,"n",2])", "invalid length 3, expected struct ComponentProperty with 4 elements"),
        {R"({"id":1,"name":"n","slot":2,"kind":"Text","x":[1]})", ok, ok, ok},
    });
}

// ---------------------------------------------------------------------------------------
// Checks of linked styles, the graphic-style library and style appearances

namespace {
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
std::string error_of(const std::expected<void, std::string>& r) { return r ? std::string() : r.error(); }
}  // namespace

TEST(LibraryChecks, LinkedStyles) {
    const std::string names = "Name linked styles with 1 to 256 characters";
    const std::string ids = "Linked styles must have unique identities";
    auto with = [](std::vector<std::pair<std::uint64_t, std::string>> list) {
        std::vector<LinkedStyle> out;
        for (auto& [id, name] : list) out.push_back(LinkedStyle{id, std::move(name), {}, {}});
        return error_of(linked_styles::validate_linked_styles(out));
    };
    EXPECT_EQ(with({{1, repeat("é", 256)}, {0, " " + repeat("x", 255)}}), "");
    EXPECT_EQ(with({{1, repeat("x", 257)}}), names);
    EXPECT_EQ(with({{1, "   "}}), names);
    EXPECT_EQ(with({{1, ""}}), names);
    EXPECT_EQ(with({{1, "a"}, {1, "b"}}), ids);
    EXPECT_EQ(with({{1, "a"}, {2, " "}, {1, "c"}}), names);
    LinkedStyle dim{1, "a", {}, {99}};  // members naming nothing stay
    dim.appearance.fill_opacity = 1.5f;
    EXPECT_EQ(error_of(linked_styles::validate_linked_styles(std::vector{dim})),
              "Graphic style opacity must be between zero and one");
}

TEST(LibraryChecks, GraphicStyleLibrary) {
    const std::string full = "Graphic style library is full";
    const std::string bad = "Graphic styles need unique IDs and printable names of at most 64 characters";
    auto check = [](std::vector<std::pair<std::uint64_t, std::string>> list, std::uint64_t next) {
        Library<GraphicStyle> lib;
        for (auto& [id, name] : list) lib.entries.push_back(GraphicStyle{id, std::move(name), {}});
        lib.next = next;
        return error_of(graphic_styles::validate_library(lib));
    };
    std::vector<std::pair<std::uint64_t, std::string>> many;
    for (std::uint64_t i = 1; i <= 256; ++i) many.emplace_back(i, "s" + std::to_string(i));
    EXPECT_EQ(check(many, 256), "");
    many.emplace_back(257, "s257");
    EXPECT_EQ(check(many, 257), full);
    EXPECT_EQ(check({}, std::numeric_limits<std::uint64_t>::max()), full);
    EXPECT_EQ(check({{3, "a"}}, 2), bad);
    EXPECT_EQ(check({{0, "a"}}, 2), bad);
    EXPECT_EQ(check({{1, "a"}, {1, "b"}}, 2), bad);
    EXPECT_EQ(check({{1, "Bold"}, {2, "bOLD"}}, 2), bad);
    EXPECT_EQ(check({{1, "ÉTÉ"}, {2, "été"}}, 2), bad);
    EXPECT_EQ(check({{1, repeat("x", 64)}}, 1), "");
    EXPECT_EQ(check({{1, repeat("x", 65)}}, 1), bad);
    EXPECT_EQ(check({{1, "a\tb"}}, 1), bad);
    EXPECT_EQ(check({{1, "a\xc2\x85"}}, 1), bad);
    EXPECT_EQ(check({{1, " "}}, 1), bad);
}

TEST(LibraryChecks, StyleMarkup) {
    Appearance a;
    EXPECT_EQ(error_of(graphic_styles::parse_style_markup(a)), "");
    a.opacity = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(error_of(graphic_styles::parse_style_markup(a)).starts_with("Invalid graphic style: invalid type: null"));
    a.opacity = -0.5f;
    EXPECT_EQ(error_of(graphic_styles::parse_style_markup(a)), "Graphic style opacity must be between zero and one");
    a.opacity = 1;
    SvgPattern p;
    p.id = "dots";
    p.definitions = Shared<std::string>(std::string(R"(<pattern id="dots" width="4" height="4"/>)"));
    a.style.fill.v = p;
    EXPECT_EQ(error_of(graphic_styles::parse_style_markup(a)), "");
    for (const char* id : {"", "a b", "a\"", "a&b", "x'", "<y"}) {
        p.id = id;
        a.style.fill.v = p;
        EXPECT_EQ(error_of(graphic_styles::parse_style_markup(a)), "The graphic style has an invalid pattern reference") << id;
    }
    p.id = "stripes";
    a.style.fill.v = p;
    EXPECT_EQ(error_of(graphic_styles::parse_style_markup(a)), "The graphic style's pattern definition is missing");
    p.definitions = Shared<std::string>(std::string("<pattern id=\"stripes\">"));
    a.style.fill.v = p;
    EXPECT_TRUE(error_of(graphic_styles::parse_style_markup(a)).starts_with("Invalid graphic style pattern: "));
}
