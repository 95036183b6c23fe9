#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/text_reader.h"
#include "ui/welcome/header_probe.h"
#include "ui/welcome/json_stream.h"

using namespace tsr;
using namespace tsr::welcome;

namespace {

// Hands a text over in small pieces, so that every value crosses buffer refills.
class TextSource final : public ByteSource {
public:
    explicit TextSource(std::string text, std::size_t piece = 7) : text_(std::move(text)), piece_(piece) {}
    std::expected<std::size_t, std::string> read(char* buf, std::size_t n) override {
        const std::size_t k = std::min({n, piece_, text_.size() - at_});
        std::memcpy(buf, text_.data() + at_, k);
        at_ += k;
        return k;
    }

private:
    std::string text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// A text made on the fly: a head, `n` filler bytes and a tail, never held whole.
class LongSource final : public ByteSource {
public:
    LongSource(std::string head, std::size_t n, char fill, std::string tail)
        : head_(std::move(head)), n_(n), fill_(fill), tail_(std::move(tail)) {}
    std::expected<std::size_t, std::string> read(char* buf, std::size_t n) override {
        std::size_t k = 0;
        while (k < n) {
            if (at_ < head_.size()) buf[k++] = head_[at_];
            else if (at_ < head_.size() + n_) buf[k++] = fill_;
            else if (at_ < head_.size() + n_ + tail_.size()) buf[k++] = tail_[at_ - head_.size() - n_];
            else break;
            ++at_;
        }
        return k;
    }

private:
    std::string head_;
    std::size_t n_;
    char fill_;
    std::string tail_;
    std::size_t at_ = 0;
};

class FailingSource final : public ByteSource {
public:
    std::expected<std::size_t, std::string> read(char* buf, std::size_t n) override {
        if (sent_) return std::unexpected(std::string("Input/output error"));
        sent_ = true;
        const std::string head = R"({"version":3,"doc":{"width":)";
        std::memcpy(buf, head.data(), std::min(n, head.size()));
        return std::min(n, head.size());
    }

private:
    bool sent_ = false;
};

std::expected<DocHeader, std::string> probe(const std::string& doc) {
    TextSource src(doc);
    JsonStream in(src);
    DocHeader h;
    if (!read_doc_header(in, h) || !in.finish()) return std::unexpected(in.error());
    return h;
}

std::string strip_position(const std::string& e) {
    const auto at = e.rfind(" at line ");
    return at == std::string::npos ? e : e.substr(0, at);
}

std::string doc(const std::string& extra) { return R"({"width":100,"height":50)" + extra + "}"; }

}  // namespace

TEST(DocHeaderProbe, DefaultsAndKeptFacts) {
    auto plain = probe(doc(""));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->width, 100.0f);
    EXPECT_FALSE(plain->workspace);
    EXPECT_TRUE(plain->layers.empty());
    EXPECT_TRUE(std::holds_alternative<ArtboardsHeader::Missing>(plain->artboards.v));
    EXPECT_TRUE(plain->motion.tracks.empty());
    EXPECT_EQ(plain->layout_tokens, 0u);

    auto full = probe(
        R"({"name":"D","dpi":72,"width":10.5,"height":2,"workspace":"layout","grid":{"size":[1,[2,{"a":3}]]},)"
        R"("layers":[{"id":1,"name":"Back","kind":{"Vector":{"shapes":[{"geom":{"Rect":{}},"layout":{"frame":true,"parent":42,"stack":{"gap":1}}},{"id":2}]}},"opacity":1},)"
        R"({"kind":{"Raster":{"pixels":"not pixels at all","origin":5}}},{"name":"Empty","kind":{"Vector":{}}},["Arr",{"Raster":[{"w":1}]}]],)"
        R"("artboards":[{"id":1,"name":"A","origin":{"x":0,"y":0},"size":[10,20]},[2,"B",[1,1],{"x":3,"y":4,"z":0},0.5]],)"
        R"("motion":{"duration":2,"tracks":[{"keys":[1,{"t":0},[]]},{"shape":3},[[]]]},"layout_tokens":[{"id":"a"},{},[1]]})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->workspace, Studio::Layout);
    ASSERT_EQ(full->layers.size(), 4u);
    EXPECT_EQ(full->layers[0].name, "Back");
    const auto& shapes = std::get<KindHeader::Vector>(full->layers[0].kind.v).shapes;
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].layout, (LayoutHeader{true, 42}));
    EXPECT_EQ(shapes[1].layout, LayoutHeader{});
    EXPECT_EQ(full->layers[1].name, "");
    EXPECT_TRUE(std::holds_alternative<KindHeader::Raster>(full->layers[1].kind.v));
    EXPECT_TRUE(std::get<KindHeader::Vector>(full->layers[2].kind.v).shapes.empty());
    EXPECT_EQ(full->layers[3].name, "Arr");
    const auto& boards = std::get<std::vector<Artboard>>(full->artboards.v);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].size, (Pt{10, 20}));
    EXPECT_EQ(boards[1].name, "B");
    EXPECT_EQ(boards[1].size, (Pt{3, 4}));
    EXPECT_EQ(boards[1].rotation, 0.5f);
    ASSERT_EQ(full->motion.tracks.size(), 3u);
    EXPECT_EQ(full->motion.tracks[0].keys, 3u);
    EXPECT_EQ(full->motion.tracks[1].keys, 0u);
    EXPECT_EQ(full->motion.tracks[2].keys, 0u);
    EXPECT_EQ(full->layout_tokens, 3u);

    auto pair = probe("[3,4]");
    ASSERT_TRUE(pair) << pair.error();
    EXPECT_EQ(pair->height, 4.0f);
}

TEST(DocHeaderProbe, Artboards) {
    const struct {
        std::string value;
        int kind;  // 0 list, 1 count, 2 missing, -1 no match
    } cases[] = {
        {"3", 1}, {"4294967295", 1}, {"null", 2}, {"[]", 0}, {R"("x")", -1}, {"-1", -1}, {"1.5", -1},
        {"4294967296", -1}, {"{}", -1}, {R"([{"id":1}])", -1}, {R"([[1,"a",[0,0]]])", -1},
        {R"([[1,"a",[0,0],[1,1],0,9]])", -1}, {R"([{"id":-1,"name":"a","origin":[0,0],"size":[1,1]}])", -1},
        {R"([{"id":1,"name":"a","origin":[0,0],"size":[1,1],"id":2}])", -1}, {"true", -1},
        {R"([{"id":1,"name":"a","origin":[0,0],"size":[1,1]},7])", -1},
    };
    for (const auto& c : cases) {
        auto h = probe(doc(R"(,"artboards":)" + c.value));
        if (c.kind < 0) {
            ASSERT_FALSE(h) << c.value;
            EXPECT_EQ(strip_position(h.error()), "data did not match any variant of untagged enum ArtboardsHeader")
                << c.value;
            continue;
        }
        ASSERT_TRUE(h) << c.value << ": " << h.error();
        EXPECT_EQ(static_cast<int>(h->artboards.v.index()), c.kind) << c.value;
    }
    // The failure stands where the value ends.
    EXPECT_EQ(probe(R"({"artboards":[{"id":1}],"width":1,"height":1})").error(),
              "data did not match any variant of untagged enum ArtboardsHeader at line 1 column 23");
    // Nesting inside `artboards` counts; nesting in skipped values does not.
    const std::string deep = std::string(140, '[') + std::string(140, ']');
    EXPECT_EQ(strip_position(probe(doc(R"(,"artboards":)" + deep)).error()), "recursion limit exceeded");
    EXPECT_TRUE(probe(doc(R"(,"grid":)" + deep)));
    EXPECT_TRUE(probe(doc(R"(,"layout_tokens":[)" + deep + "]")));
    EXPECT_TRUE(probe(doc(R"(,"layers":[{"kind":{"Raster":{"pixels":)" + deep + "}}}]")));
}

TEST(DocHeaderProbe, Errors) {
    const struct {
        std::string text, error;
    } cases[] = {
        {R"({"height":1})", "missing field `width`"},
        {"{}", "missing field `width`"},
        {R"({"width":1})", "missing field `height`"},
        {"[1]", "invalid length 1, expected struct DocHeader with 7 elements"},
        {"[]", "invalid length 0, expected struct DocHeader with 7 elements"},
        {"7", "invalid type: integer `7`, expected struct DocHeader"},
        {doc(R"(,"width":1)"), "duplicate field `width`"},
        {doc(R"(,"workspace":"Design")"),
         "unknown variant `Design`, expected one of `design`, `pixel`, `photo`, `motion`, `layout`"},
        {doc(R"(,"layers":null)"), "invalid type: null, expected a sequence"},
        {doc(R"(,"layers":[5])"), "invalid type: integer `5`, expected struct LayerHeader"},
        {doc(R"(,"layers":[{"name":"x"}])"), "missing field `kind`"},
        {doc(R"(,"layers":[["x"]])"), "invalid length 1, expected struct LayerHeader with 2 elements"},
        {doc(R"(,"layers":[[]])"), "invalid length 1, expected struct LayerHeader with 2 elements"},
        {doc(R"(,"layers":[{"kind":"Vector"}])"), "invalid type: unit variant, expected struct variant"},
        {doc(R"(,"layers":[{"kind":{"vector":{}}}])"), "unknown variant `vector`, expected `Vector` or `Raster`"},
        {doc(R"(,"layers":[{"kind":{"Vector":{},"Raster":{}}}])"), "expected value"},
        {doc(R"(,"layers":[{"kind":{"Raster":3}}])"), "invalid type: integer `3`, expected struct variant KindHeader::Raster"},
        {doc(R"(,"layers":[{"kind":{"Raster":[{},{"x":0,"y":0}]}}])"), "trailing characters"},
        {doc(R"(,"layers":[{"kind":{"Raster":{"pixels":1,"pixels":2}}}])"), "duplicate field `pixels`"},
        {doc(R"(,"layers":[{"kind":{"Vector":{"shapes":[{"layout":null}]}}}])"),
         "invalid type: null, expected struct LayoutHeader"},
        {doc(R"(,"layers":[{"kind":{"Vector":{"shapes":[{"layout":{"parent":-1}}]}}}])"),
         "invalid value: integer `-1`, expected u64"},
        {doc(R"(,"layers":[{"kind":{"Vector":{"shapes":[{"layout":{"frame":1}}]}}}])"),
         "invalid type: integer `1`, expected a boolean"},
        {doc(R"(,"motion":null)"), "invalid type: null, expected struct MotionHeader"},
        {doc(R"(,"motion":{"tracks":[{"keys":3}]})"), "invalid type: integer `3`, expected a sequence"},
        {doc(R"(,"layout_tokens":{})"), "invalid type: map, expected a sequence"},
        {doc(R"(,"layers":[{"kind":{"Raster":{"pixels":[1,]}}}])"), "trailing comma"},
        {R"({"width":1,"height":2,"x":"abc)", "EOF while parsing a string"},
    };
    for (const auto& c : cases) {
        auto h = probe(c.text);
        ASSERT_FALSE(h) << c.text;
        EXPECT_NE(h.error().find(" at line "), std::string::npos) << h.error();
        EXPECT_EQ(strip_position(h.error()), c.error) << c.text;
    }
    EXPECT_EQ(probe(R"({"width":1})").error(), "missing field `height` at line 1 column 11");
}

TEST(DocHeaderProbe, SkippedValuesFailLikeTheTextReader) {
    // Malformed values under an unknown key fail with the text reader's message and place.
    for (const std::string bad : {R"("\u12G")", "tru", "01", "1.", "-", "[1,]", R"({"a" 1})", "\"a\x01\"", "1e999",
                                  "\"\xff\"", "[1 2]", R"({"a":1,})", R"("\ud800x")", "[", R"("\q")", "1e+", "{1:2}"}) {
        const std::string text = R"({"width":1,"height":2,"skip":)" + bad + "}";
        json::TextReader r(text);
        std::string_view key;
        std::string scratch;
        // Walk the reader to the unknown key's value, then skip it.
        ASSERT_EQ(r.peek(), '{');
        r.bump();
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(r.peek(), '"');
            ASSERT_TRUE(r.read_string(key, scratch));
            ASSERT_TRUE(r.read_colon());
            if (i == 2) break;
            ASSERT_TRUE(r.skip_value());
            ASSERT_EQ(r.peek(), ',');
            r.bump();
        }
        bool ok = r.skip_value();
        if (ok) ok = r.peek() == '}' || (r.fail_peek("expected `,` or `}`"), false);
        ASSERT_FALSE(ok) << bad;
        auto h = probe(text);
        ASSERT_FALSE(h) << bad;
        EXPECT_EQ(h.error(), r.error_message()) << bad;
    }
}

TEST(DocHeaderProbe, LongSkippedValuesStream) {
    // Eight MiB of pixel text and a long unknown key pass through the stream's buffer.
    LongSource src(R"({"width":1,"height":2,"layers":[{"name":"R","kind":{"Raster":{"pixels":{"data":")", 8 << 20, 'A',
                   R"("}}}}],")" + std::string(100'000, 'k') + R"(":[1],"layout_tokens":[1,2]})");
    JsonStream in(src);
    DocHeader h;
    ASSERT_TRUE(read_doc_header(in, h) && in.finish()) << in.error();
    ASSERT_EQ(h.layers.size(), 1u);
    EXPECT_EQ(h.layers[0].name, "R");
    EXPECT_EQ(h.layout_tokens, 2u);
}

TEST(ProjectHeader, ReadsVersionNameAndDocument) {
    TextSource ok(R"({"version":30,"svg_sources":{"a":"<svg/>"},"name":"Poster","doc":{"width":8,"height":6}})");
    auto h = read_header(ok);
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->version, 30u);
    EXPECT_EQ(h->name, "Poster");
    EXPECT_EQ(h->doc.width, 8.0f);

    TextSource too_new(R"({"version":41,"name":"P","doc":{"width":8,"height":6}})");
    EXPECT_EQ(read_header(too_new).error(), "Unsupported tessarine project version");
    TextSource trailing(R"({"version":1,"name":"P","doc":{"width":8,"height":6}} x)");
    EXPECT_EQ(strip_position(read_header(trailing).error()), "trailing characters");
    TextSource no_doc(R"({"version":1,"name":"P"})");
    EXPECT_EQ(strip_position(read_header(no_doc).error()), "missing field `doc`");
    FailingSource failing;
    EXPECT_EQ(read_header(failing).error(), "Input/output error");

    const auto path = std::filesystem::path(::testing::TempDir()) / ("header_probe_test-" + std::to_string(::getpid()) + ".tsr");
    {
        std::ofstream f(path, std::ios::binary);
        f << R"({"version":12,"name":"File","doc":{"width":3,"height":4,"layout_tokens":[{}]}})";
    }
    auto from_file = read_header_file(path);
    ASSERT_TRUE(from_file) << from_file.error();
    EXPECT_EQ(from_file->doc.layout_tokens, 1u);
    std::filesystem::remove(path);
    EXPECT_FALSE(read_header_file(path));
}

TEST(JsonStreamNumbers, LongNumbersReadAsTheTextReaderReadsThem) {
    const std::string zeros(900, '0');
    const std::string digits = [] {
        std::string s;
        for (int i = 0; i < 1200; ++i) s += static_cast<char>('1' + i % 9);
        return s;
    }();
    for (const std::string& n : {"1" + zeros, "1" + zeros + "e-895", "0." + zeros + "1e890", digits + "e-1190",
                                 "-" + digits + "." + digits + "e-1195", std::string("18446744073709551616"),
                                 std::string("-9223372036854775809"), std::string("2.5e-1"), "1e" + zeros + "5"}) {
        const std::string text = R"({"width":)" + n + R"(,"height":1})";
        json::TextReader r(text);
        r.peek();
        r.bump();
        std::string_view key;
        std::string scratch;
        ASSERT_TRUE(r.read_string(key, scratch) && r.read_colon());
        r.peek();
        json::Number want;
        const bool want_ok = r.read_number(want);
        auto got = probe(text);
        ASSERT_EQ(got.has_value(), want_ok) << n.substr(0, 40) << (got ? "" : got.error());
        if (want_ok) {
            const double v = want.kind == json::Number::Kind::Float ? want.f
                             : want.kind == json::Number::Kind::PosInt ? static_cast<double>(want.u)
                                                                        : static_cast<double>(want.i);
            EXPECT_EQ(got->width, static_cast<float>(v)) << n.substr(0, 40);
        } else {
            EXPECT_EQ(got.error(), r.error_message()) << n.substr(0, 40);
        }
    }
}
