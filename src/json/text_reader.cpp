#include "json/text_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "json/content.h"
#include "json/number.h"
#include "json/value.h"

namespace tsr::json {

bool valid_utf8(std::string_view s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= end) break;
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        if (end - p <= n) return false;
        for (int k = 1; k <= n; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += n + 1;
    }
    return true;
}

std::string TextReader::error_message() const {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < error_pos_; ++i) {
        if (begin_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return error_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Table of bytes that stop the fast string scan: quote, backslash, control bytes.
struct StopTable {
    bool stop[256] = {};
    constexpr StopTable() {
        for (int i = 0; i < 0x20; ++i) stop[i] = true;
        stop[static_cast<int>('"')] = true;
        stop[static_cast<int>('\\')] = true;
    }
};
constexpr StopTable kStop;
}  // namespace

bool TextReader::read_hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) {
        p_ = end_;
        return fail_here("EOF while parsing a string");
    }
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
        int h = hex_value(static_cast<unsigned char>(*p_));
        ++p_;
        if (h < 0) return fail_here("invalid escape");
        n = (n << 4) | static_cast<std::uint32_t>(h);
    }
    out = n;
    return true;
}

bool TextReader::read_escape(std::string& out) {
    // The backslash is consumed.
    if (p_ >= end_) return fail_here("EOF while parsing a string");
    char c = *p_++;
    switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return fail_here("invalid escape");
    }
    std::uint32_t n1;
    if (!read_hex4(n1)) return false;
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (n1 >= 0xD800 && n1 <= 0xDBFF) {
        if (p_ >= end_) return fail_here("EOF while parsing a string");
        if (*p_ != '\\') {
            ++p_;
            return fail_here("unexpected end of hex escape");
        }
        ++p_;
        if (p_ >= end_) return fail_here("EOF while parsing a string");
        if (*p_ != 'u') {
            ++p_;
            return fail_here("unexpected end of hex escape");
        }
        ++p_;
        std::uint32_t n2;
        if (!read_hex4(n2)) return false;
        if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
        std::uint32_t cp = (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
        append_utf8(out, cp);
        return true;
    }
    append_utf8(out, n1);
    return true;
}

bool TextReader::read_string(std::string_view& out, std::string& scratch) {
    ++p_;  // opening quote
    const char* start = p_;
    while (p_ < end_ && !kStop.stop[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ < end_ && *p_ == '"') {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        if (!valid_utf8(out)) return fail_here("invalid unicode code point");
        return true;
    }
    scratch.assign(start, static_cast<std::size_t>(p_ - start));
    for (;;) {
        if (p_ >= end_) return fail_here("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            break;
        }
        if (c == '\\') {
            ++p_;
            if (!read_escape(scratch)) return false;
            continue;
        }
        if (c < 0x20) {
            ++p_;
            return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        }
        const char* run = p_;
        while (p_ < end_ && !kStop.stop[static_cast<unsigned char>(*p_)]) ++p_;
        scratch.append(run, static_cast<std::size_t>(p_ - run));
    }
    if (!valid_utf8(scratch)) return fail_here("invalid unicode code point");
    out = scratch;
    return true;
}

bool TextReader::read_string(std::string& out) {
    std::string_view v;
    std::string scratch;
    if (!read_string(v, scratch)) return false;
    if (v.data() == scratch.data()) {
        out = std::move(scratch);
    } else {
        out.assign(v);
    }
    return true;
}

bool TextReader::read_number(Number& out) {
    const char* start = p_;
    bool neg = false;
    if (*p_ == '-') {
        neg = true;
        ++p_;
        if (p_ >= end_) return fail_here("EOF while parsing a value");
    }
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c < '0' || c > '9') return fail_peek("invalid number");
    std::uint64_t mant = 0;
    bool overflow = false;
    if (c == '0') {
        ++p_;
        if (p_ < end_ && *p_ >= '0' && *p_ <= '9') return fail_peek("invalid number");
    } else {
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            unsigned d = static_cast<unsigned>(*p_ - '0');
            if (mant > (UINT64_MAX - d) / 10) overflow = true;
            else mant = mant * 10 + d;
            ++p_;
        }
    }
    bool is_float = overflow;
    if (p_ < end_ && *p_ == '.') {
        is_float = true;
        ++p_;
        if (p_ >= end_) return fail_here("EOF while parsing a value");
        if (*p_ < '0' || *p_ > '9') return fail_peek("invalid number");
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        is_float = true;
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ >= end_) return fail_here("EOF while parsing a value");
        if (*p_ < '0' || *p_ > '9') return fail_peek("invalid number");
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (!is_float) {
        if (!neg) {
            out.kind = Number::Kind::PosInt;
            out.u = mant;
            return true;
        }
        // "-0" is a float, like any negative integer beyond the signed range.
        if (mant != 0 && mant <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            out.kind = Number::Kind::NegInt;
            out.i = static_cast<std::int64_t>(0 - mant);
            return true;
        }
    }
    double v = 0;
    auto res = std::from_chars(start, p_, v);
    if (res.ec == std::errc::result_out_of_range) {
        // Distinguish overflow from underflow to zero.
        std::string copy(start, p_);
        v = std::strtod(copy.c_str(), nullptr);
    }
    if (!std::isfinite(v)) return fail_here("number out of range");
    out.kind = Number::Kind::Float;
    out.f = v;
    return true;
}

bool TextReader::next_in_container(char close, bool& more) {
    const bool list = close == ']';
    int c = peek();
    if (c < 0) return fail_here(list ? "EOF while parsing a list" : "EOF while parsing an object");
    more = false;
    if (c == close) return true;
    if (c != ',') return fail_peek(list ? "expected `,` or `]`" : "expected `,` or `}`");
    bump();
    c = peek();
    if (c < 0) return fail_here("EOF while parsing a value");
    if (c == close) return fail_peek("trailing comma");
    more = true;
    return true;
}

bool TextReader::describe_value_here(std::string& found, std::string& scratch) {
    const int c = peek();
    switch (c) {
        case 'n':
            bump();
            if (!read_ident("ull")) return false;
            found = "null";
            return true;
        case 't':
            bump();
            if (!read_ident("rue")) return false;
            found = "boolean `true`";
            return true;
        case 'f':
            bump();
            if (!read_ident("alse")) return false;
            found = "boolean `false`";
            return true;
        case '"': {
            std::string_view sv;
            if (!read_string(sv, scratch)) return false;
            found = "string " + quote_for_message(sv);
            return true;
        }
        case '[': found = "sequence"; return true;
        case '{': found = "map"; return true;
        default: break;
    }
    if (c != '-' && (c < '0' || c > '9')) return fail_peek("expected value");
    Number n;
    if (!read_number(n)) return false;
    switch (n.kind) {
        case Number::Kind::PosInt: found = "integer `" + std::to_string(n.u) + "`"; break;
        case Number::Kind::NegInt: found = "integer `" + std::to_string(n.i) + "`"; break;
        case Number::Kind::Float: found = "floating point `" + describe_float(n.f) + "`"; break;
    }
    return true;
}

bool TextReader::read_ident(const char* rest) {
    for (; *rest; ++rest) {
        if (p_ >= end_) return fail_here("EOF while parsing a value");
        if (*p_ != *rest) {
            ++p_;
            return fail_here("expected ident");
        }
        ++p_;
    }
    return true;
}

bool TextReader::read_colon() {
    int c = peek();
    if (c == ':') {
        ++p_;
        return true;
    }
    if (c < 0) return fail_here("EOF while parsing an object");
    return fail_peek("expected `:`");
}

bool TextReader::finish() {
    if (peek() >= 0) return fail_peek("trailing characters");
    return true;
}

bool TextReader::skip_value() {
    std::vector<char> stack;
    std::string scratch;
    std::string_view sv;
    Number num;
    int c;
value:
    c = peek();
    switch (c) {
        case -1: return fail_here("EOF while parsing a value");
        case '"':
            if (!read_string(sv, scratch)) return false;
            goto after;
        case 't':
            ++p_;
            if (!read_ident("rue")) return false;
            goto after;
        case 'f':
            ++p_;
            if (!read_ident("alse")) return false;
            goto after;
        case 'n':
            ++p_;
            if (!read_ident("ull")) return false;
            goto after;
        case '[':
            ++p_;
            stack.push_back('[');
            c = peek();
            if (c < 0) return fail_here("EOF while parsing a list");
            if (c == ']') {
                ++p_;
                stack.pop_back();
                goto after;
            }
            goto value;
        case '{':
            ++p_;
            stack.push_back('{');
            c = peek();
            if (c < 0) return fail_here("EOF while parsing an object");
            if (c == '}') {
                ++p_;
                stack.pop_back();
                goto after;
            }
            if (c != '"') return fail_peek("key must be a string");
            if (!read_string(sv, scratch) || !read_colon()) return false;
            goto value;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                if (!read_number(num)) return false;
                goto after;
            }
            return fail_peek("expected value");
    }
after:
    if (stack.empty()) return true;
    c = peek();
    if (stack.back() == '[') {
        if (c < 0) return fail_here("EOF while parsing a list");
        if (c == ']') {
            ++p_;
            stack.pop_back();
            goto after;
        }
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++p_;
        c = peek();
        if (c < 0) return fail_here("EOF while parsing a value");
        if (c == ']') return fail_peek("trailing comma");
        goto value;
    }
    if (c < 0) return fail_here("EOF while parsing an object");
    if (c == '}') {
        ++p_;
        stack.pop_back();
        goto after;
    }
    if (c != ',') return fail_peek("expected `,` or `}`");
    ++p_;
    c = peek();
    if (c < 0) return fail_here("EOF while parsing a value");
    if (c == '}') return fail_peek("trailing comma");
    if (c != '"') return fail_peek("key must be a string");
    if (!read_string(sv, scratch) || !read_colon()) return false;
    goto value;
}

// Shared walk of arrays and objects for the tree readers. `Elem` reads one element.
namespace {
template <class Reader, class Elem>
bool walk_array(Reader& r, Elem&& elem) {
    int c = r.peek();
    if (c < 0) return r.fail_here("EOF while parsing a list");
    if (c == ']') {
        r.bump();
        return true;
    }
    for (;;) {
        if (!elem()) return false;
        c = r.peek();
        if (c < 0) return r.fail_here("EOF while parsing a list");
        if (c == ']') {
            r.bump();
            return true;
        }
        if (c != ',') return r.fail_peek("expected `,` or `]`");
        r.bump();
        c = r.peek();
        if (c < 0) return r.fail_here("EOF while parsing a value");
        if (c == ']') return r.fail_peek("trailing comma");
    }
}

template <class Reader, class Member>
bool walk_object(Reader& r, Member&& member) {
    int c = r.peek();
    if (c < 0) return r.fail_here("EOF while parsing an object");
    if (c == '}') {
        r.bump();
        return true;
    }
    for (;;) {
        if (c != '"') return r.fail_peek("key must be a string");
        std::string key;
        if (!r.read_string(key) || !r.read_colon()) return false;
        if (!member(std::move(key))) return false;
        c = r.peek();
        if (c < 0) return r.fail_here("EOF while parsing an object");
        if (c == '}') {
            r.bump();
            return true;
        }
        if (c != ',') return r.fail_peek("expected `,` or `}`");
        r.bump();
        c = r.peek();
        if (c < 0) return r.fail_here("EOF while parsing a value");
        if (c == '}') return r.fail_peek("trailing comma");
    }
}

// How each tree kind stores what the reader finds.
struct ValueTree {
    using Node = Value;
    static void null(Node& o) { o = Value(); }
    static void boolean(Node& o, bool b) { o = Value::boolean(b); }
    static void string(Node& o, std::string s) { o = Value::string(std::move(s)); }
    static void number(Node& o, const Number& n) {
        if (n.kind == Number::Kind::PosInt) o = Value::u64(n.u);
        else if (n.kind == Number::Kind::NegInt) o = Value::i64(n.i);
        else o = Value::f64(n.f);
    }
    static void array(Node& o) { o = Value::array(); }
    static Node& push(Node& a) { return a.as_array().emplace_back(); }
    static void object(Node& o) { o = Value::object(); }
    // A repeated key keeps the later value.
    static Node& member(Node& o, std::string key) { return o.as_object().insert_or_assign(std::move(key), Value()).first->second; }
};

struct ContentTree {
    using Node = Content;
    static void null(Node& o) { o = Content::unit(); }
    static void boolean(Node& o, bool b) { o = Content::boolean(b); }
    static void string(Node& o, std::string s) { o = Content::string(std::move(s)); }
    static void number(Node& o, const Number& n) {
        if (n.kind == Number::Kind::PosInt) o = Content::uint(Content::Kind::U64, n.u);
        else if (n.kind == Number::Kind::NegInt) o = Content::sint(Content::Kind::I64, n.i);
        else o = Content::f64(n.f);
    }
    static void array(Node& o) { o = Content::seq(); }
    static Node& push(Node& a) { return a.items.emplace_back(); }
    static void object(Node& o) { o = Content::map(); }
    // Keeps input order and repeated keys.
    static Node& member(Node& o, std::string key) {
        o.items.push_back(Content::string(std::move(key)));
        return o.items.emplace_back();
    }
};

template <class Tree>
bool read_tree(TextReader& r, typename Tree::Node& out) {
    int c = r.peek();
    switch (c) {
        case -1: return r.fail_here("EOF while parsing a value");
        case 'n': r.bump(); Tree::null(out); return r.read_ident("ull");
        case 't': r.bump(); Tree::boolean(out, true); return r.read_ident("rue");
        case 'f': r.bump(); Tree::boolean(out, false); return r.read_ident("alse");
        case '"': {
            std::string s;
            if (!r.read_string(s)) return false;
            Tree::string(out, std::move(s));
            return true;
        }
        case '[': {
            r.bump();
            if (!r.enter()) return false;
            Tree::array(out);
            bool ok = walk_array(r, [&] { return read_tree<Tree>(r, Tree::push(out)); });
            r.leave();
            return ok;
        }
        case '{': {
            r.bump();
            if (!r.enter()) return false;
            Tree::object(out);
            bool ok = walk_object(r, [&](std::string key) { return read_tree<Tree>(r, Tree::member(out, std::move(key))); });
            r.leave();
            return ok;
        }
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                Number n;
                if (!r.read_number(n)) return false;
                Tree::number(out, n);
                return true;
            }
            return r.fail_peek("expected value");
    }
}

}  // namespace

bool TextReader::read_value(Value& out) { return read_tree<ValueTree>(*this, out); }
bool TextReader::read_content(Content& out) { return read_tree<ContentTree>(*this, out); }

std::expected<Value, std::string> parse(std::string_view text) {
    TextReader r(text);
    Value v;
    if (!r.read_value(v) || !r.finish()) return std::unexpected(r.error_message());
    return v;
}

std::expected<Content, std::string> parse_content(std::string_view text) {
    TextReader r(text);
    Content v;
    if (!r.read_content(v) || !r.finish()) return std::unexpected(r.error_message());
    return v;
}

}  // namespace tsr::json
