#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "document/replica.h"
#include "document/document.h"
#include "document/schema/schema.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "project/native_file.h"
#include "project/swap_archive.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"
#include "support/temp_dir.h"
#include "nested_compositions.h"
#include "support/scoped_env.h"

using namespace tsr;
namespace fsys = std::filesystem;

namespace {

using test_support::TempDir;
using test_support::read_file;
using test_support::write_file;
using test_support::names_in;


Document painted_document() {
    Document doc = Document::create("Doc", false, 1, false, 64, 48, 72, false);
    auto raster = Layer::new_blank_raster("Paint", 3, 2);
    EXPECT_TRUE(raster.has_value());
    auto px = raster->kind.raster()->pixels.rgba_samples_mut();
    for (std::size_t i = 0; i < px->size(); ++i) (*px)[i] = static_cast<std::uint8_t>(i * 7);
    raster->kind.raster()->pixels.invalidate_cache();
    doc.layers.push_back(std::move(*raster));
    return doc;
}

project::SwapArchive archive_of(Document doc, std::string id = "3fa9") {
    return {std::move(id), std::nullopt, "Doc", 7, std::move(doc)};
}

// The archive's document read back through the native container reader.
Document document_in(const std::string& text) {
    auto tree = json::parse(text);
    EXPECT_TRUE(tree.has_value());
    std::string project = "{\"version\":" + tree->find("version")->to_text() + ",\"doc\":" + tree->find("doc")->to_text();
    if (const json::Value* sources = tree->find("svg_sources")) project += ",\"svg_sources\":" + sources->to_text();
    project += "}";
    auto doc = project::decode_project(project);
    EXPECT_TRUE(doc.has_value()) << doc.error();
    return doc ? std::move(*doc) : Document{};
}

const std::string kStale = "0123456789abcdefABCDEF0123456789";

}  // namespace

TEST(SwapArchive, WritesPrivatelyIntoANewFolderAndCommitsDurably) {
    TempDir dir("tsr-swap");
    const fsys::path target = dir.path / "data" / "3fa9.tsr.swp";
    const Document doc = painted_document();
    auto write = project::write_swap_archive(archive_of(doc), target);
    ASSERT_TRUE(write.has_value()) << write.error();
    // The temporary file lies beside the target, named from the id and the unique token.
    const std::string temp = write->temporary_path().filename().string();
    EXPECT_EQ(write->temporary_path().parent_path(), target.parent_path());
    EXPECT_TRUE(temp.starts_with("3fa9.tsr.") && temp.ends_with(".tmp")) << temp;
    EXPECT_EQ(temp.size(), std::string("3fa9.tsr.").size() + 32 + 4);
    EXPECT_FALSE(fsys::exists(target));

    struct stat st {};
    ASSERT_EQ(::stat(write->temporary_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(project::commit_swap_write(std::move(*write)).has_value());
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"3fa9.tsr.swp"});
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string text = read_file(target);
    EXPECT_TRUE(text.starts_with("{\"id\":\"3fa9\",\"original\":null,\"name\":\"Doc\",\"saved_at\":7,\"doc\":{"))
        << text.substr(0, 80);
    EXPECT_TRUE(text.ends_with("},\"version\":5}")) << text.substr(text.size() - 40);
    EXPECT_EQ(text.find("svg_sources"), std::string::npos);
    EXPECT_NE(text.find("\"data\":[105,86,66,79,"), std::string::npos);  // the pixels as base64 PNG text
    EXPECT_TRUE(document_in(text) == doc);
}

TEST(SwapArchive, SourcesAndOriginalAreWritten) {
    TempDir dir("tsr-swap");
    Document doc = painted_document();
    Style style;
    SvgPattern pattern;
    pattern.definitions = Shared<std::string>(std::string("<pattern id='p'/>"));
    pattern.id = "p";
    style.fill.v = pattern;
    doc.layers[1].kind.vector()->shapes.push_back(Shape::create(Geom{geom::Ellipse{{5, 5}, {4, 3}}}, style));
    project::SwapArchive archive = archive_of(doc);
    archive.original = dir.path / "art.tsr";
    const fsys::path target = dir.path / "a.tsr.swp";
    auto write = project::write_swap_archive(std::move(archive), target);
    ASSERT_TRUE(write.has_value()) << write.error();
    ASSERT_TRUE(project::commit_swap_write(std::move(*write)).has_value());
    const std::string text = read_file(target);
    EXPECT_NE(text.find("\"original\":\"" + (dir.path / "art.tsr").string() + "\""), std::string::npos);
    EXPECT_TRUE(text.ends_with(",\"version\":16,\"svg_sources\":{\"@tsr-svg-source-0\":\"<pattern id='p'/>\"}}"));
    EXPECT_TRUE(document_in(text) == doc);
}

TEST(SwapArchive, FailedWritesLeaveTheOldSwapFileAndNothingElse) {
    TempDir dir("tsr-swap");
    const fsys::path target = dir.path / "3fa9.tsr.swp";
    write_file(target, "old");

    // Refused before anything is created: a document this build cannot write.
    Document root = test_support::with_nested_compositions(painted_document(), 9);
    const fsys::path fresh = dir.path / "new" / "x.tsr.swp";
    auto refused = project::write_swap_archive(archive_of(std::move(root)), fresh);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "CompositionDepth: at most eight nested compositions");
    EXPECT_FALSE(fsys::exists(fresh.parent_path()));

    // Refused after the temporary file exists: it is removed again.
    project::SwapArchive bad_path = archive_of(painted_document());
    bad_path.original = fsys::path("/x/\xff.tsr");
    auto invalid = project::write_swap_archive(std::move(bad_path), target);
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), "path contains invalid UTF-8 characters");

    // A linked fonts folder is never followed.
    fsys::create_directory(dir.path / "elsewhere");
    fsys::create_directory_symlink(dir.path / "elsewhere", dir.path / "3fa9.tsr.swp-fonts");
    auto linked = project::write_swap_archive(archive_of(painted_document()), target);
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error(), "Linked recovery font folders are not followed");
    fsys::remove(dir.path / "3fa9.tsr.swp-fonts");
    fsys::remove(dir.path / "elsewhere");

    // Dropped without a commit.
    { auto dropped = project::write_swap_archive(archive_of(painted_document()), target); }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"3fa9.tsr.swp"});
    EXPECT_EQ(read_file(target), "old");
}

TEST(SwapArchive, MotionAndLivePixelChecksRunBeforeAnythingIsCreated) {
    TempDir dir;
    const fsys::path target = dir.path / "new" / "3fa9.tsr.swp";

    Document motion = painted_document();
    motion.motion.duration = 0;
    auto refused = project::write_swap_archive(archive_of(std::move(motion)), target);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "MotionRange: invalid duration or frame rate");
    EXPECT_FALSE(fsys::exists(target.parent_path()));

    // A nested document's live state is checked too.
    collaboration::Replica live;
    Cell cell;
    cell.v = Cell::Pixels{0, 4, "", std::nullopt};
    live.base["/layers/0/pixels"] = cell;
    Document root = painted_document();
    Composition comp;
    comp.id = 77;
    comp.end = 1;
    *comp.document = painted_document();
    comp.document->collaboration = live;
    root.motion.compositions.push_back(std::move(comp));
    auto live_refused = project::write_swap_archive(archive_of(root), target);
    ASSERT_FALSE(live_refused.has_value());
    EXPECT_EQ(live_refused.error(), "Live pixel dimensions exceed the decode budget");
    EXPECT_FALSE(fsys::exists(target.parent_path()));

    live.base["/layers/0/pixels"].v = Cell::Pixels{4, 4, "", std::nullopt};
    root.motion.compositions[0].document->collaboration = live;
    EXPECT_TRUE(project::write_swap_archive(archive_of(std::move(root)), target).has_value());
}

TEST(SwapArchive, CommitPrunesStaleFontsAndEmptyFolders) {
    TempDir dir("tsr-swap");
    const fsys::path target = dir.path / "3fa9.tsr.swp";
    const fsys::path fonts = dir.path / "3fa9.tsr.swp-fonts" / ".tsrbrand" / "fonts";
    fsys::create_directories(fonts);
    write_file(fonts / kStale, "font");
    write_file(fonts / "notes.txt", "kept");

    // Dropping a write keeps fonts it did not create.
    { auto dropped = project::write_swap_archive(archive_of(painted_document()), target); }
    EXPECT_EQ(names_in(fonts), (std::vector<std::string>{kStale, "notes.txt"}));

    auto write = project::write_swap_archive(archive_of(painted_document()), target);
    ASSERT_TRUE(write.has_value());
    ASSERT_TRUE(project::commit_swap_write(std::move(*write)).has_value());
    EXPECT_EQ(names_in(fonts), std::vector<std::string>{"notes.txt"});

    fsys::remove(fonts / "notes.txt");
    write_file(fonts / kStale, "font");
    auto second = project::write_swap_archive(archive_of(painted_document()), target);
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(project::commit_swap_write(std::move(*second)).has_value());
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"3fa9.tsr.swp"});
}

TEST(SwapArchive, RemovingAndDiscarding) {
    TempDir dir("tsr-swap");
    tsr::test_support::ScopedEnv env{{"XDG_DATA_HOME", dir.path.c_str()}};
    const fsys::path data = dir.path / "tessarine";
    EXPECT_EQ(*project::swap_file_path("3fa9"), data / "3fa9.tsr.swp");
    EXPECT_EQ(project::swap_fonts_folder(data / "3fa9.tsr.swp"), data / "3fa9.tsr.swp-fonts");

    // No swap file, but a fonts folder: the folder still goes.
    fsys::create_directories(data / "3fa9.tsr.swp-fonts" / ".tsrbrand" / "fonts");
    write_file(data / "3fa9.tsr.swp-fonts" / ".tsrbrand" / "fonts" / kStale, "font");
    project::discard_swap_file("3fa9");
    EXPECT_TRUE(fsys::is_empty(data));

    // A regular file where the fonts folder belongs: removal fails, discarding ignores it.
    write_file(data / "b.tsr.swp", "swap");
    write_file(data / "b.tsr.swp-fonts", "not a folder");
    auto removed = project::remove_swap_files(data / "b.tsr.swp");
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), "Not a directory");
    EXPECT_FALSE(fsys::exists(data / "b.tsr.swp"));
    project::discard_swap_file("b");
    EXPECT_TRUE(fsys::exists(data / "b.tsr.swp-fonts"));

    // A link in place of the fonts folder is removed, not followed.
    fsys::create_directory(dir.path / "target");
    write_file(dir.path / "target" / kStale, "font");
    fsys::create_directory_symlink(dir.path / "target", data / "c.tsr.swp-fonts");
    ASSERT_TRUE(project::remove_swap_files(data / "c.tsr.swp").has_value());
    EXPECT_FALSE(fsys::exists(fsys::symlink_status(data / "c.tsr.swp-fonts")));
    EXPECT_TRUE(fsys::exists(dir.path / "target" / kStale));
}

TEST(SwapArchive, UniqueTokensAreHexAndDistinct) {
    const std::string a = project::unique_token(), b = project::unique_token();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Reading swap files

namespace {

// A swap file's text around a document given as a native project text ({"version":..,"doc":..}).
std::string swap_text(const std::string& project_text, const std::string& entries) {
    return "{" + entries + "," + project_text.substr(1);
}
std::string project_text_of(const Document& doc) {
    auto out = project::encode_project(doc);
    EXPECT_TRUE(out.has_value()) << out.error();
    const auto b = out->samples();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}
// The document object of a small project, for hand-written swap texts.
std::string plain_doc() {
    auto tree = json::parse(project_text_of(Document::create("Doc", false, 1, false, 64, 48, 72, false)));
    return tree->find("doc")->to_text();
}

}  // namespace

TEST(SwapArchive, KeyTableHoldsTheFiveEntryKeys) {
    const schema::RecordDesc& d = describe(schema::tag<project::SwapArchive>{});
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < d.count; ++i) names.push_back(d.fields[i].name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"id", "original", "name", "saved_at", "doc"}));
    EXPECT_EQ(d.find("version"), -1);
    EXPECT_EQ(d.find("svg_sources"), -1);
    EXPECT_EQ(d.find("Name"), -1);
    EXPECT_EQ(d.find("saved_at"), 3);
}

TEST(SwapArchive, WrittenArchiveReadsBackWhole) {
    TempDir dir("tsr-swap");
    Document doc = painted_document();
    Style style;
    SvgPattern pattern;
    pattern.definitions = Shared<std::string>(std::string("<pattern id='p'/>"));
    pattern.id = "p";
    style.fill.v = pattern;
    doc.layers[1].kind.vector()->shapes.push_back(Shape::create(Geom{geom::Ellipse{{5, 5}, {4, 3}}}, style));
    project::SwapArchive archive{"3fa9", dir.path / "art.tsr", "Art \"one\"", 1'700'000'000, doc.clone()};
    const fsys::path target = dir.path / "3fa9.tsr.swp";
    auto write = project::write_swap_archive(std::move(archive), target);
    ASSERT_TRUE(write.has_value()) << write.error();
    ASSERT_TRUE(project::commit_swap_write(std::move(*write)).has_value());

    // "version" and "svg_sources" stand beside the five entry keys and both are taken.
    auto parsed = project::parse_swap_archive(read_file(target));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->version, 16u);

    auto back = project::read_swap_archive(target);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->id, "3fa9");
    EXPECT_EQ(back->original, dir.path / "art.tsr");
    EXPECT_EQ(back->name, "Art \"one\"");
    EXPECT_EQ(back->saved_at, 1'700'000'000u);
    EXPECT_TRUE(back->doc == doc);
    // Reading leaves the file as it was.
    EXPECT_TRUE(fsys::exists(target));

    // Written again, the archive gives the same bytes.
    const std::string first = read_file(target);
    auto again = project::write_swap_archive(std::move(*back), target);
    ASSERT_TRUE(again.has_value()) << again.error();
    ASSERT_TRUE(project::commit_swap_write(std::move(*again)).has_value());
    EXPECT_EQ(read_file(target), first);
}

TEST(SwapArchive, ParsingKeysAndVersions) {
    const std::string doc = plain_doc();
    const std::string head = R"({"id":"a","original":null,"name":"n","saved_at":3,"doc":)" + doc;
    struct Case {
        std::string text;
        std::string error;  // empty: reads
    };
    const std::vector<Case> cases{
        {head + "}", ""},
        {head + R"(,"version":null})", ""},
        {head + R"(,"version":5})", ""},
        {head + R"(,"extra":{"deep":[[{"a":1}],2]},"more":null})", ""},
        {R"({"saved_at":3,"doc":)" + doc + R"(,"version":5,"name":"n","id":"a"})", ""},
        {head + R"(,"version":41})", "Unsupported tessarine project version"},
        {head + R"(,"version":0})", "Unsupported tessarine project version"},
        {head + R"(,"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column "},
        {head + R"(,"version":5,"version":5})", "duplicate field `version` at line 1 column "},
        {head + R"(,"svg_sources":{},"svg_sources":{}})", "duplicate field `svg_sources` at line 1 column "},
        {head + R"(,"id":"b"})", "duplicate field `id` at line 1 column "},
        {head + R"(,"original":null})", "duplicate field `original` at line 1 column "},
        {R"({"id":"a","saved_at":3})", "missing field `name` at line 1 column 23"},
        {R"({"name":"n","saved_at":3,"doc":)" + doc + "}", "missing field `id` at line 1 column "},
        {R"({"id":"a","name":"n","doc":)" + doc + "}", "missing field `saved_at` at line 1 column "},
        {R"({"id":"a","name":"n","saved_at":-3,"doc":)" + doc + "}", "invalid value: integer `-3`, expected u64"},
        {R"({"id":"a","name":"n","saved_at":3,"original":7,"doc":)" + doc + "}",
         "invalid type: integer `7`, expected a string at line 1 column "},
        {R"(["a",null,"n",3,)" + doc + "]", "invalid type: sequence, expected struct SwapArchive at line 1 column 0"},
        {R"("a")", "invalid type: string \"a\", expected struct SwapArchive at line 1 column 3"},
        {head + "} x", "trailing characters at line 1 column "},
        {head + ",}", "trailing comma at line 1 column "},
        {head, "EOF while parsing an object at line 1 column "},
        {head + R"(,"version":5,"svg_sources":{"@tsr-svg-source-0":"<p/>"}})",
         "Project declares version 5, but its editable data requires version 16"},
        {head + R"(,"svg_sources":[]})", "invalid type: sequence, expected a map at line 1 column "},
    };
    for (const Case& c : cases) {
        auto r = project::parse_swap_archive(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.text << " -> " << r.error();
            EXPECT_EQ(r->archive.id, "a");
            EXPECT_FALSE(r->archive.original.has_value());
            EXPECT_EQ(r->version, 5u);
            continue;
        }
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_TRUE(r.error().starts_with(c.error)) << c.text << " -> " << r.error();
    }

    // Without a declared version, stored sources count towards the computed one.
    auto computed = project::parse_swap_archive(head + R"(,"svg_sources":{"@tsr-svg-source-0":"<p/>"}})");
    ASSERT_TRUE(computed.has_value()) << computed.error();
    EXPECT_EQ(computed->version, 16u);

    // "original" absent, null or a path.
    auto with_path = project::parse_swap_archive(R"({"id":"a","original":"/p/art.tsr","name":"n","saved_at":3,"doc":)" +
                                                 doc + "}");
    ASSERT_TRUE(with_path.has_value()) << with_path.error();
    EXPECT_EQ(with_path->archive.original, fsys::path("/p/art.tsr"));
    auto without = project::parse_swap_archive(R"({"id":"a","name":"n","saved_at":18446744073709551615,"doc":)" + doc + "}");
    ASSERT_TRUE(without.has_value()) << without.error();
    EXPECT_FALSE(without->archive.original.has_value());
    EXPECT_EQ(without->archive.saved_at, 18446744073709551615u);

    // Nesting deeper than the reader allows, inside an unknown key.
    std::string deep = head + R"(,"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
    auto too_deep = project::parse_swap_archive(deep);
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_TRUE(too_deep.error().starts_with("recursion limit exceeded")) << too_deep.error();
}

TEST(SwapArchive, AdoptionChecksVersionAndSources) {
    Document doc = painted_document();
    Style style;
    SvgPattern pattern;
    pattern.definitions = Shared<std::string>(std::string("<pattern id='p'/>"));
    pattern.id = "p";
    style.fill.v = pattern;
    doc.layers[1].kind.vector()->shapes.push_back(Shape::create(Geom{geom::Ellipse{{5, 5}, {4, 3}}}, style));
    std::string text = project_text_of(doc);
    const std::string entries = R"("id":"a","original":null,"name":"n","saved_at":3)";
    auto fine = project::parse_swap_archive(swap_text(text, entries));
    ASSERT_TRUE(fine.has_value()) << fine.error();
    EXPECT_EQ(fine->version, 16u);

    // A declared version below what the editable content needs.
    std::string low = text;
    low.replace(0, std::string(R"({"version":16)").size(), R"({"version":15)");
    auto refused = project::parse_swap_archive(swap_text(low, entries));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Project declares version 15, but its editable data requires version 16");

    // A reference without its text.
    const std::string sources = R"(,"svg_sources":{"@tsr-svg-source-0":"<pattern id='p'/>"})";
    std::string missing = text;
    missing.replace(missing.find(sources), sources.size(), "");
    auto lost = project::parse_swap_archive(swap_text(missing, entries));
    ASSERT_FALSE(lost.has_value());
    EXPECT_EQ(lost.error(), "Missing vector source @tsr-svg-source-0");
}

TEST(SwapArchive, HostileFilesAreRefused) {
    TempDir dir("tsr-swap");
    const fsys::path target = dir.path / "x.tsr.swp";
    const std::string doc = plain_doc();

    auto none = project::read_swap_archive(target);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "No such file or directory");

    // Bytes that are no UTF-8 fail before any JSON is looked at.
    for (const auto& [bytes, error] : std::vector<std::pair<std::string, std::string>>{
             {"{\"id\":\"a\xff\"", "invalid utf-8 sequence of 1 bytes from index 8"},
             {"[\xe2\x82", "incomplete utf-8 byte sequence from index 1"},
             {"[\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 1"},
             {"[\xed\xa0\x80]", "invalid utf-8 sequence of 1 bytes from index 1"},
             {"[\xf0\x9f\x98]", "invalid utf-8 sequence of 3 bytes from index 1"},
         }) {
        write_file(target, bytes);
        auto r = project::read_swap_archive(target);
        ASSERT_FALSE(r.has_value()) << bytes;
        EXPECT_EQ(r.error(), error);
    }

    write_file(target, R"({"id":"a","saved_at":3,"version":41})");
    EXPECT_EQ(project::read_swap_archive(target).error(), "Unsupported tessarine project version");
    write_file(target, R"({"id":"a","saved_at":3})");
    EXPECT_TRUE(project::read_swap_archive(target).error().starts_with("missing field `name` at line 1 column"));
    write_file(target, R"([{"id":"a","name":"n","saved_at":3,"doc":)" + doc + "}]");
    EXPECT_FALSE(project::read_swap_archive(target).has_value());

    // A file larger than the pixel budget still has room for is refused with the budget's text.
    write_file(target, R"({"id":"a","name":"n","saved_at":3,"doc":)" + doc + "}");
    ASSERT_TRUE(project::read_swap_archive(target).has_value());
    const auto budget = PixelBudget::global();
    const auto snap = budget->snapshot();
    auto hold = MemoryLease::acquire(budget, snap.budget - snap.reserved - 64);
    if (!hold) GTEST_SKIP() << "the machine has less memory available than the budget: " << hold.error();
    auto big = project::read_swap_archive(target);
    ASSERT_FALSE(big.has_value());
    EXPECT_TRUE(big.error().starts_with("This operation needs an estimated ") ||
                big.error().starts_with("Not enough free memory for this operation ("))
        << big.error();
}
