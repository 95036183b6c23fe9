#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/content.h"
#include "json/emitter.h"
#include "json/number.h"
#include "json/text_reader.h"
#include "json/text_writer.h"
#include "json/value.h"

using namespace tsr::json;

namespace {
std::string f32_text(float v) {
    char b[kNumberBufferSize];
    return std::string(b, format_f32(v, b));
}
std::string f64_text(double v) {
    char b[kNumberBufferSize];
    return std::string(b, format_f64(v, b));
}
}  // namespace

TEST(NumberText, F32Forms) {
    struct Case {
        float v;
        const char* text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : std::initializer_list<Case>{
             {1.0f, "1.0"}, {0.5f, "0.5"}, {100.0f, "100.0"}, {0.1f, "0.1"}, {120.0f, "120.0"},
             {16777216.0f, "16777216.0"}, {1e12f, "1000000000000.0"}, {1e13f, "1e+13"}, {1e-6f, "0.000001"},
             {1.5e-7f, "1.5e-7"}, {1e-7f, "1e-7"}, {0.05f, "0.05"}, {123456.7f, "123456.7"}, {-0.0f, "-0.0"},
             {0.0f, "0.0"}, {-2.5f, "-2.5"}, {3.4028235e38f, "3.4028235e+38"}, {1e-45f, "1e-45"}, {2.25e13f, "2.25e+13"},
             {1e30f, "1e+30"}, {std::nanf(""), "null"}, {inf, "null"}, {-inf, "null"}}) {
        EXPECT_EQ(f32_text(c.v), c.text) << c.text;
    }
}

TEST(NumberText, F64Forms) {
    struct Case {
        double v;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{{1e16, "1e+16"}, {1e15, "1000000000000000.0"}, {0.00001, "0.00001"},
                                                     {1e-6, "1e-6"}, {0.1, "0.1"}, {0.10000000149011612, "0.10000000149011612"},
                                                     {-1.5, "-1.5"}, {std::nan(""), "null"}}) {
        EXPECT_EQ(f64_text(c.v), c.text) << c.text;
    }
    EXPECT_EQ(f64_text(static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(NumberText, FloatsInMessages) {
    EXPECT_EQ(describe_float(1.5), "1.5");
    EXPECT_EQ(describe_float(7.0), "7.0");
    EXPECT_EQ(describe_float(1e21), "1000000000000000000000.0");
    EXPECT_EQ(describe_float(1e-7), "0.0000001");
}

TEST(StringText, EscapesAndLengths) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::initializer_list<Case>{{"", "\"\""},
                                                     {"a\"b", "\"a\\\"b\""},
                                                     {std::string("\x01", 1), "\"\\u0001\""},
                                                     {"\"\\\t\x1f", "\"\\\"\\\\\\t\\u001f\""},
                                                     {"/\x7f\xc3\xa9", "\"/\x7f\xc3\xa9\""},
                                                     {"\b\f\n\r", "\"\\b\\f\\n\\r\""}}) {
        std::string s;
        append_escaped(s, c.in);
        EXPECT_EQ(s, c.out);
        EXPECT_EQ(escaped_length(c.in), c.out.size());
    }
}

// Syntax errors: the reader's wording and the place where it stopped.
TEST(TextReader, SyntaxErrors) {
    struct Case {
        std::string in, error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", "EOF while parsing a value at line 1 column 0"},
             {"   ", "EOF while parsing a value at line 1 column 3"},
             {"[1,2,]", "trailing comma at line 1 column 6"},
             {"{\"a\":1,}", "trailing comma at line 1 column 8"},
             {"[1 2]", "expected `,` or `]` at line 1 column 4"},
             {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
             {"{\"a\" 1}", "expected `:` at line 1 column 6"},
             {"{1:2}", "key must be a string at line 1 column 2"},
             {"[", "EOF while parsing a list at line 1 column 1"},
             {"[1", "EOF while parsing a list at line 1 column 2"},
             {"[1,", "EOF while parsing a value at line 1 column 3"},
             {"{", "EOF while parsing an object at line 1 column 1"},
             {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
             {"\"abc", "EOF while parsing a string at line 1 column 4"},
             {"tru", "EOF while parsing a value at line 1 column 3"},
             {"trux", "expected ident at line 1 column 4"},
             {"x", "expected value at line 1 column 1"},
             {"1 2", "trailing characters at line 1 column 3"},
             {"\n\n  }", "expected value at line 3 column 3"},
             {"\"\\x\"", "invalid escape at line 1 column 3"},
             {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
             {"-", "EOF while parsing a value at line 1 column 1"},
             {"-a", "invalid number at line 1 column 2"},
             {"01", "invalid number at line 1 column 2"},
             {"1.", "EOF while parsing a value at line 1 column 2"},
             {"1.e5", "invalid number at line 1 column 3"},
             {"1e", "EOF while parsing a value at line 1 column 2"},
             {"1e400", "number out of range at line 1 column 5"},
             {std::string("\"a\x01\""), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
             {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
             {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
             {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
             {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
         }) {
        auto r = parse(c.in);
        ASSERT_FALSE(r.has_value()) << c.in;
        EXPECT_EQ(r.error(), c.error) << c.in;
    }
}

TEST(TextReader, NumbersKeepTheirKinds) {
    auto v = parse("[0,18446744073709551615,18446744073709551616,-1,-9223372036854775808,-9223372036854775809,-0,1.5,1e2]");
    ASSERT_TRUE(v);
    const auto& a = v->as_array();
    EXPECT_EQ(a[0].kind(), Value::Kind::PosInt);
    EXPECT_EQ(a[1].as_u64(), UINT64_MAX);
    EXPECT_EQ(a[2].kind(), Value::Kind::Float);
    EXPECT_EQ(a[3].as_i64(), -1);
    EXPECT_EQ(a[4].as_i64(), INT64_MIN);
    EXPECT_EQ(a[5].kind(), Value::Kind::Float);
    EXPECT_EQ(a[6].kind(), Value::Kind::Float);
    EXPECT_TRUE(std::signbit(a[6].as_f64()));
    EXPECT_EQ(a[7].as_f64(), 1.5);
    EXPECT_EQ(a[8].kind(), Value::Kind::Float);
}

TEST(TextReader, EscapesDecode) {
    auto v = parse("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uD83D\\uDE00\"");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->as_string(), "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(TextReader, NestingLimit) {
    auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(parse(nested(127)));
    auto deep = parse(nested(128));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 128");
    // Far deeper input fails cleanly instead of exhausting the stack.
    EXPECT_FALSE(parse(nested(100000)));
}

TEST(TextReader, SkipsAnyDepthWithoutRecursion) {
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    TextReader r(deep);
    EXPECT_TRUE(r.skip_value());
    EXPECT_TRUE(r.finish());
    std::string bad = "{\"a\":[1,{\"b\":}]}";
    TextReader r2(bad);
    EXPECT_FALSE(r2.skip_value());
    EXPECT_EQ(r2.error_message(), "expected value at line 1 column 14");
}

TEST(ValueTree, ObjectsSortKeysAndLaterKeyWins) {
    auto v = parse("{\"b\":1,\"a\":2,\"\xc3\xa9\":3,\"B\":4,\"a\":5}");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->to_text(), "{\"B\":4,\"a\":5,\"b\":1,\"\xc3\xa9\":3}");
}

TEST(ValueTree, BuilderWidensF32AndNullsNonFinite) {
    ValueBuilder b;
    b.begin_object();
    b.key("z");
    b.f32(0.1f);
    b.key("a");
    b.f64(std::nan(""));
    b.key("m");
    b.begin_array();
    b.i64(-3);
    b.u64(3);
    b.end_array();
    b.end_object();
    EXPECT_EQ(b.take().to_text(), "{\"a\":null,\"m\":[-3,3],\"z\":0.10000000149011612}");
}

TEST(TextWriter, PrettyLayout) {
    auto v = parse("{\"a\":1,\"b\":[2],\"c\":[],\"d\":{}}");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->to_pretty_text(), "{\n  \"a\": 1,\n  \"b\": [\n    2\n  ],\n  \"c\": [],\n  \"d\": {}\n}");
}

TEST(Sinks, CountersAgreeWithBytesAndFailOnOverflow) {
    auto v = parse("{\"s\":\"a\\u0001\\\"\",\"n\":[1e30,-0.0,null,true,false],\"k\":{\"x\":[]}}");
    ASSERT_TRUE(v);
    ProjectSizeCounter counter;
    TextWriter<ProjectSizeCounter> w(counter);
    ASSERT_TRUE(v->emit(w));
    EXPECT_EQ(counter.count(), v->to_text().size());

    idml::ByteCounter idml;
    EXPECT_TRUE(idml.write("x", 0));
    EXPECT_TRUE(idml.write("abc", 3));
    EXPECT_EQ(idml.count(), 3u);
}

TEST(Sinks, LibraryBufferCap) {
    LibraryBuffer lib;
    std::string chunk(LibraryBuffer::kCap - 1, 'x');
    EXPECT_TRUE(lib.write(chunk.data(), chunk.size()));
    EXPECT_TRUE(lib.write("y", 1));  // exactly 4 MiB
    EXPECT_TRUE(lib.write("", 0));
    EXPECT_FALSE(lib.write("z", 1));
    EXPECT_EQ(lib.error, "Preset library exceeds 4 MiB");
    EXPECT_EQ(lib.bytes().size(), LibraryBuffer::kCap);
}

TEST(Sinks, SizedBufferWriterNeedsTheExactAllowance) {
    char buf[4];
    project::SizedBufferWriter over(buf, 4);
    EXPECT_TRUE(over.write("abc", 3));
    EXPECT_FALSE(over.write("de", 2));
    EXPECT_EQ(over.error, "Project changed during encoding");

    project::SizedBufferWriter under(buf, 4);
    EXPECT_TRUE(under.write("abc", 3));
    EXPECT_FALSE(under.finish());
    EXPECT_EQ(under.error, "Project changed during encoding");
}

TEST(Content, CapturesKeepOrderRepeatsAndWidths) {
    auto c = parse_content("{\"b\":1,\"a\":-2,\"b\":2.5,\"s\":\"x\",\"n\":null}");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->map_size(), 5u);
    EXPECT_EQ(c->items[0].str, "b");
    EXPECT_EQ(c->items[1].kind, Content::Kind::U64);
    EXPECT_EQ(c->items[3].kind, Content::Kind::I64);
    EXPECT_EQ(c->items[5].kind, Content::Kind::F64);
    EXPECT_EQ(c->items[9].kind, Content::Kind::Unit);
}
