// The stored forms of a live replica, its changes and their edits, through every reader and
// writer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/records_schema.h"
#include "document/replica.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "json/value.h"

using namespace tsr::collaboration;
using tsr::Cell;
namespace json = tsr::json;
namespace schema = tsr::schema;

namespace {

// Expected outcome per reader: none reads, a text fails with it ("-": not checked). Text
// errors carry a position after the message.
using Outcome = std::optional<std::string>;
constexpr std::nullopt_t reads = std::nullopt;
const std::string unchecked = "-";
struct Case {
    std::string in;
    Outcome text, tree, content;
};
Case all(std::string in, Outcome o) { return Case{std::move(in), o, o, o}; }

template <class T>
void expect(const std::expected<T, std::string>& got, const Outcome& want, const char* reader, const std::string& in,
            bool positioned) {
    if (want == unchecked) return;
    if (!want) {
        EXPECT_TRUE(got.has_value()) << reader << ": " << in << " -> " << (got ? "" : got.error());
        return;
    }
    ASSERT_FALSE(got.has_value()) << reader << ": " << in;
    if (positioned)
        EXPECT_TRUE(got.error().starts_with(*want + " at line ")) << reader << ": " << in << " -> " << got.error();
    else
        EXPECT_EQ(got.error(), *want) << reader << ": " << in;
}

template <class T>
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        expect(schema::from_text<T>(c.in), c.text, "text", c.in, true);
        if (auto v = json::parse(c.in)) expect(schema::from_value<T>(*v), c.tree, "tree", c.in, false);
        if (auto b = json::parse_content(c.in)) expect(schema::from_content<T>(*b), c.content, "content", c.in, false);
    }
}

template <class T>
T read(const std::string& in) {
    auto r = schema::from_text<T>(in);
    EXPECT_TRUE(r.has_value()) << in << " -> " << (r ? "" : r.error());
    return r ? std::move(*r) : T{};
}

// Every writer gives the same text, and every reader gives the record back.
template <class T>
void round_trip(const T& v, const std::string& text) {
    EXPECT_EQ(schema::to_text(v), text);
    EXPECT_EQ(read<T>(text), v);
    auto tree = schema::from_value<T>(schema::to_value(v));
    ASSERT_TRUE(tree.has_value()) << tree.error();
    EXPECT_EQ(*tree, v);
    auto content = schema::from_content<T>(*json::parse_content(text));
    ASSERT_TRUE(content.has_value()) << content.error();
    EXPECT_EQ(*content, v);
    auto size = schema::count_project_size(v);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, text.size());
    std::string sized(text.size(), '\0');
    ASSERT_TRUE(schema::write_sized(v, sized.data(), sized.size()).has_value());
    EXPECT_EQ(sized, text);
}

const std::string kMinimal = R"({"session":"s","actor":"a","base":{},"changes":[]})";
const std::string kDefaults = R"({"session":"s","actor":"a","project":"","base":{},"changes":[],"pending":[],)"
                              R"("cursor":0,"device":"","paused":false,"undo":[],"redo":[]})";

std::string replica_with(const std::string& extra) { return kMinimal.substr(0, kMinimal.size() - 1) + "," + extra + "}"; }

}  // namespace

TEST(ReplicaRecord, KeyTableInDeclarationOrder) {
    const schema::RecordDesc& d = describe(schema::tag<Replica>{});
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < d.count; ++i) names.push_back(d.fields[i].name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"session", "actor", "project", "base", "changes", "pending",
                                                    "cursor", "device", "paused", "undo", "redo"}));
    EXPECT_EQ(d.find("Cursor"), -1);
    EXPECT_EQ(d.find("redo"), 10);
}

TEST(ReplicaRecord, DefaultsAndWrittenForm) {
    const Replica minimal = read<Replica>(kMinimal);
    EXPECT_EQ(minimal, (Replica{.session = "s", .actor = "a"}));
    round_trip(minimal, kDefaults);

    Replica full;
    full.session = "s\"1";
    full.actor = "a";
    full.project = "p";
    full.base["/b"].v = Cell::List{};
    full.base["/a"].v = std::string("Raster");
    Change write{{"a", 1}, 1, {{"b", 3}, {"B", 1}}, Edit{Edit::Write{{{"/a", Cell{json::Value::u64(5)}}, {"/b", std::nullopt}}}}};
    Change toggle{{"b", 2}, 18446744073709551615u, {}, Edit{Edit::Toggle{{"a", 1}, false}}};
    full.changes = {write, toggle};
    full.pending = {{"b", 1}, {"a", 10}, {"a", 2}};
    full.cursor = 18446744073709551615u;
    full.device = "d";
    full.paused = true;
    full.undo = {{"a", 1}, {"a", 1}};
    full.redo = {{"b", 2}};
    round_trip(full,
               R"({"session":"s\"1","actor":"a","project":"p","base":{"/a":{"Variant":"Raster"},"/b":"List"},)"
               R"("changes":[{"id":{"actor":"a","seq":1},"clock":1,"seen":{"B":1,"b":3},"edit":{"type":"write",)"
               R"("writes":[{"path":"/a","value":{"Value":5}},{"path":"/b","value":null}]}},)"
               R"({"id":{"actor":"b","seq":2},"clock":18446744073709551615,"seen":{},"edit":{"type":"toggle",)"
               R"("target":{"actor":"a","seq":1},"enabled":false}}],)"
               R"("pending":[{"actor":"a","seq":2},{"actor":"a","seq":10},{"actor":"b","seq":1}],)"
               R"("cursor":18446744073709551615,"device":"d","paused":true,)"
               R"("undo":[{"actor":"a","seq":1},{"actor":"a","seq":1}],"redo":[{"actor":"b","seq":2}]})");
    // The value tree keeps its members in key order.
    EXPECT_TRUE(schema::to_value(minimal).to_text().starts_with(R"({"actor":"a","base":{},"changes":[],"cursor":0,)"));
}

TEST(ReplicaRecord, ReadingRules) {
    // A set of ids collapses repeats and keeps id order; the lists keep theirs.
    const Replica sets = read<Replica>(replica_with(
        R"("pending":[{"actor":"b","seq":1},{"seq":2,"actor":"a"},["a",10],{"actor":"a","seq":2}],"undo":[["a",1],["a",1]])"));
    EXPECT_EQ(std::vector<Id>(sets.pending.begin(), sets.pending.end()), (std::vector<Id>{{"a", 2}, {"a", 10}, {"b", 1}}));
    EXPECT_EQ(sets.undo.size(), 2u);
    EXPECT_EQ(read<Replica>(replica_with(R"("x":[[1,{"y":[]}]],"device":"d")")).device, "d");
    EXPECT_EQ(read<Replica>(R"(["s","a","",{},[]])"), (Replica{.session = "s", .actor = "a"}));

    run<Replica>({
        all(R"({"actor":"a","base":{},"changes":[]})", "missing field `session`"),
        all(R"({"session":"s","base":{}})", "missing field `actor`"),
        all(R"({"session":"s","actor":"a","changes":[]})", "missing field `base`"),
        // A value tree holds one member per key.
        {replica_with(R"("cursor":1,"cursor":1)"), "duplicate field `cursor`", reads, "duplicate field `cursor`"},
        all(replica_with(R"("paused":null)"), "invalid type: null, expected a boolean"),
        all(replica_with(R"("cursor":null)"), "invalid type: null, expected u64"),
        all(replica_with(R"("project":null)"), "invalid type: null, expected a string"),
        all(replica_with(R"("cursor":-1)"), "invalid value: integer `-1`, expected u64"),
        all(replica_with(R"("cursor":1.5)"), "invalid type: floating point `1.5`, expected u64"),
        all(R"({"session":"s","actor":"a","base":[],"changes":[]})", "invalid type: sequence, expected a map"),
        all(replica_with(R"("pending":{})"), "invalid type: map, expected a sequence"),
        all(R"(["s","a"])", "invalid length 3, expected struct Replica with 11 elements"),
        all(R"(["s","a","",{}])", "invalid length 4, expected struct Replica with 11 elements"),
        all(R"("s")", "invalid type: string \"s\", expected struct Replica"),
        all(R"(true)", "invalid type: boolean `true`, expected struct Replica"),
        {R"(["s","a","",{},[],[],0,"",false,[],[],1])", "trailing characters", "invalid length 12, expected fewer elements in array",
         "invalid length 12, expected 11 elements in sequence"},
    });

    // Buffered content also takes a field's position as its key; 11 and above are skipped.
    using C = json::Content;
    C pos = *json::parse_content(kMinimal);
    pos.items.push_back(C::uint(C::Kind::U64, 6));
    pos.items.push_back(C::uint(C::Kind::U64, 42));
    pos.items.push_back(C::uint(C::Kind::U64, 11));
    pos.items.push_back(C::string("ignored"));
    auto by_position = schema::from_content<Replica>(pos);
    ASSERT_TRUE(by_position.has_value()) << by_position.error();
    EXPECT_EQ(by_position->cursor, 42u);
    pos.items.push_back(C::boolean(true));
    pos.items.push_back(C::unit());
    EXPECT_EQ(schema::from_content<Replica>(pos).error(), "invalid type: boolean `true`, expected field identifier");
}

TEST(ChangeRecord, FormsAndErrors) {
    const std::string edit = R"({"type":"toggle","target":{"actor":"a","seq":1},"enabled":true})";
    const Change c = read<Change>(R"({"edit":)" + edit + R"(,"seen":{"b":1,"a":2,"b":4},"clock":0,"id":{"seq":3,"actor":"b"}})");
    EXPECT_EQ(c.id, (Id{"b", 3}));
    EXPECT_EQ(c.seen, (std::map<std::string, std::uint64_t, std::less<>>{{"a", 2}, {"b", 4}}));
    EXPECT_EQ(schema::to_text(c), R"({"id":{"actor":"b","seq":3},"clock":0,"seen":{"a":2,"b":4},"edit":)" + edit + "}");
    // Through a value tree the keys come in byte order.
    EXPECT_TRUE(schema::to_value(c).to_text().starts_with(R"({"clock":0,"edit":{"enabled":true,"target":)"));
    run<Change>({
        all(R"({"edit":)" + edit + "}", "missing field `id`"),
        all(R"({"id":["a",1],"clock":1,"edit":)" + edit + "}", "missing field `seen`"),
        all(R"([["a",1],1,{}])", "invalid length 3, expected struct Change with 4 elements"),
        all(R"({"id":["a"]})", "invalid length 1, expected struct Id with 2 elements"),
        all(R"({"id":{"actor":"a","seq":"1"}})", "invalid type: string \"1\", expected u64"),
        all(R"({"clock":1e3})", "invalid type: floating point `1000.0`, expected u64"),
        all(R"(5)", "invalid type: integer `5`, expected struct Change"),
    });
}

TEST(EditRecord, InternallyTaggedForms) {
    const Edit empty = read<Edit>(R"({"writes":[],"type":"write"})");
    round_trip(empty, R"({"type":"write","writes":[]})");
    const Edit removals = read<Edit>(R"({"type":"write","writes":[{"path":"/a"},{"value":null,"path":"/b"},["/c",null]]})");
    EXPECT_EQ(schema::to_text(removals),
              R"({"type":"write","writes":[{"path":"/a","value":null},{"path":"/b","value":null},{"path":"/c","value":null}]})");
    const Edit toggle = read<Edit>(R"({"enabled":false,"extra":{"x":[1]},"target":{"actor":"a","seq":2},"type":"toggle"})");
    round_trip(toggle, R"({"type":"toggle","target":{"actor":"a","seq":2},"enabled":false})");
    EXPECT_EQ(schema::to_value(toggle).to_text(), R"({"enabled":false,"target":{"actor":"a","seq":2},"type":"toggle"})");
    EXPECT_EQ(read<Edit>(R"(["toggle",{"actor":"a","seq":2},false])"), toggle);
    EXPECT_EQ(read<Edit>(R"(["write",[]])"), empty);
    const Edit wrapped = read<Edit>(R"({"type":"write","writes":[{"path":"/n","value":{"Value":5}}]})");
    EXPECT_EQ(std::get<Edit::Write>(wrapped.v).writes.at(0).value, Cell{json::Value::u64(5)});

    run<Edit>({
        all(R"({"writes":[]})", "missing field `type`"),
        all(R"([])", "missing field `type`"),
        all(R"({"type":"Write","writes":[]})", "unknown variant `Write`, expected `write` or `toggle`"),
        {R"({"type":"write","type":"write","writes":[]})", "duplicate field `type`", reads, "duplicate field `type`"},
        all(R"({"type":"toggle","target":["a",1],"enabled":1})", "invalid type: integer `1`, expected a boolean"),
        all(R"({"type":"toggle","target":["a",1],"enabled":"true"})", "invalid type: string \"true\", expected a boolean"),
        all(R"({"type":"toggle","target":["a",1]})", "missing field `enabled`"),
        all(R"({"type":"write"})", "missing field `writes`"),
        all(R"({"type":"write","writes":{}})", "invalid type: map, expected a sequence"),
        all(R"(["write"])", "invalid length 0, expected struct variant Edit::Write with 1 element"),
        all(R"(["toggle",["a",1]])", "invalid length 1, expected struct variant Edit::Toggle with 2 elements"),
        all(R"({"type":"write","writes":[["/a"]]})", "invalid length 1, expected struct Write with 2 elements"),
        all(R"({"type":"write","writes":[{"value":null}]})", "missing field `path`"),
        all(R"({"type":"write","writes":[{"path":"/a","value":5}]})", "invalid type: integer `5`, expected string or map"),
        all(R"({"type":"write","writes":["/a"]})", "invalid type: string \"/a\", expected struct Write"),
        all(R"(null)", "invalid type: null, expected internally tagged enum Edit"),
        all(R"("write")", "invalid type: string \"write\", expected internally tagged enum Edit"),
        all(R"({"type":true,"writes":[]})", "invalid type: boolean `true`, expected variant identifier"),
        // A tag given by position counts only in buffered content.
        {R"({"type":0,"writes":[]})", "invalid type: integer `0`, expected variant identifier",
         "invalid type: integer `0`, expected variant identifier", reads},
        {R"({"type":2,"writes":[]})", "invalid type: integer `2`, expected variant identifier",
         "invalid type: integer `2`, expected variant identifier",
         "invalid value: integer `2`, expected variant index 0 <= i < 2"},
    });
    EXPECT_EQ(*schema::from_content<Edit>(*json::parse_content(R"({"writes":[],"type":0})")), empty);
    EXPECT_EQ(*schema::from_content<Edit>(*json::parse_content(R"([1,["a",2],false])")), toggle);

    // A text error inside the kind's fields stands at the end of the edit's object.
    auto late = schema::from_text<Edit>(R"({"type":"write","writes":{}} )");
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), "invalid type: map, expected a sequence at line 1 column 28");
}

TEST(ReplicaRecord, DocumentsWriteTheReplicaInDeclaredOrder) {
    // A replica stored with sorted keys (as older files have it) is written back in the
    // record's own order, every key present.
    const std::string sorted = R"({"actor":"a","base":{},"changes":[],"cursor":0,"device":"","paused":false,)"
                               R"("pending":[],"project":"","redo":[],"session":"s","undo":[]})";
    tsr::Document doc = tsr::Document::create("Doc", false, 1, false, 64, 48, 72, false);
    doc.collaboration = read<Replica>(sorted);
    const std::string text = schema::to_text(doc);
    EXPECT_TRUE(text.ends_with(R"("collaboration":)" + kDefaults + "}")) << text;
    EXPECT_EQ(text.find(sorted), std::string::npos);
    auto back = schema::from_text<tsr::Document>(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(*back == doc);
    EXPECT_EQ(schema::to_text(*back), text);
}
