#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "document/document.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "project/native_file.h"
#include "project/swap_archive.h"

using namespace tsr;
namespace fsys = std::filesystem;

namespace {

struct TempDir {
    fsys::path path;
    TempDir() {
        std::string t = (fsys::temp_directory_path() / "tsr-swap-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        fsys::remove_all(path, ec);
    }
};

std::string read_file(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void write_file(const fsys::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
std::vector<std::string> names_in(const fsys::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fsys::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
    TempDir dir;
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
    TempDir dir;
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
    TempDir dir;
    const fsys::path target = dir.path / "3fa9.tsr.swp";
    write_file(target, "old");

    // Refused before anything is created: a document this build cannot write.
    Document root = painted_document();
    Document* at = &root;
    for (int i = 0; i < 9; ++i) {
        at->motion.compositions.emplace_back();
        at = &*at->motion.compositions.back().document;
    }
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

TEST(SwapArchive, CommitPrunesStaleFontsAndEmptyFolders) {
    TempDir dir;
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
    TempDir dir;
    const std::string saved_data = ::getenv("XDG_DATA_HOME") ? ::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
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

    if (saved_data.empty()) ::unsetenv("XDG_DATA_HOME");
    else ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
}

TEST(SwapArchive, UniqueTokensAreHexAndDistinct) {
    const std::string a = project::unique_token(), b = project::unique_token();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}
