#include "ui/welcome/json_stream.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tsr::welcome {
namespace {

// Checks UTF-8 one byte at a time, as json::valid_utf8 checks a whole text.
class Utf8Check {
public:
    void feed(unsigned char b) {
        if (need_ == 0) {
            if (b < 0x80) return;
            lo_ = 0x80;
            hi_ = 0xBF;
            if (b >= 0xC2 && b <= 0xDF) need_ = 1;
            else if (b == 0xE0) { need_ = 2; lo_ = 0xA0; }
            else if (b == 0xED) { need_ = 2; hi_ = 0x9F; }
            else if (b >= 0xE1 && b <= 0xEF) need_ = 2;
            else if (b == 0xF0) { need_ = 3; lo_ = 0x90; }
            else if (b >= 0xF1 && b <= 0xF3) need_ = 3;
            else if (b == 0xF4) { need_ = 3; hi_ = 0x8F; }
            else bad_ = true;
            return;
        }
        if (b < lo_ || b > hi_) bad_ = true;
        --need_;
        lo_ = 0x80;
        hi_ = 0xBF;
    }
    bool valid() const { return !bad_ && need_ == 0; }

private:
    int need_ = 0;
    unsigned char lo_ = 0x80, hi_ = 0xBF;
    bool bad_ = false;
};

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int utf8_encode(std::uint32_t cp, unsigned char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// Digits kept of a long number: more than any correctly rounded double needs.
constexpr std::size_t kKeptDigits = 800;

}  // namespace

bool JsonStream::fill() {
    if (eof_ || failed_) return false;
    auto n = source_.read(buf_.data(), buf_.size());
    if (!n) {
        failed_ = true;
        error_ = std::move(n.error());
        return false;
    }
    pos_ = 0;
    len_ = *n;
    if (len_ == 0) eof_ = true;
    return len_ > 0;
}

int JsonStream::peek_raw() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
}

int JsonStream::peek() {
    for (;;) {
        const int c = peek_raw();
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            bump();
            continue;
        }
        return c;
    }
}

void JsonStream::bump() {
    if (pos_ == len_ && !fill()) return;
    if (buf_[pos_] == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    ++pos_;
}

bool JsonStream::fail_here(std::string msg) {
    if (failed_) return false;  // a failed read keeps its own error
    failed_ = true;
    error_ = std::move(msg) + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
    return false;
}

bool JsonStream::fail_peek(std::string msg) {
    if (peek_raw() >= 0) bump();
    return fail_here(std::move(msg));
}

bool JsonStream::enter() {
    if (--depth_ == 0) return fail_here("recursion limit exceeded");
    return true;
}

bool JsonStream::read_ident(const char* rest) {
    for (; *rest; ++rest) {
        const int c = peek_raw();
        if (c < 0) return fail_here("EOF while parsing a value");
        bump();
        if (c != static_cast<unsigned char>(*rest)) return fail_here("expected ident");
    }
    return true;
}

bool JsonStream::read_colon() {
    const int c = peek();
    if (c == ':') {
        bump();
        return true;
    }
    if (c < 0) return fail_here("EOF while parsing an object");
    return fail_peek("expected `:`");
}

bool JsonStream::finish() {
    if (peek() >= 0) return fail_peek("trailing characters");
    return !failed_;
}

bool JsonStream::read_hex4(std::uint32_t& out) {
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
        const int c = peek_raw();
        if (c < 0) return fail_here("EOF while parsing a string");
        bump();
        const int h = hex_value(c);
        if (h < 0) return fail_here("invalid escape");
        n = (n << 4) | static_cast<std::uint32_t>(h);
    }
    out = n;
    return true;
}

bool JsonStream::read_string(std::string* out, std::size_t keep, bool* escaped, bool* cut) {
    bump();  // opening quote
    if (out) out->clear();
    if (escaped) *escaped = false;
    if (cut) *cut = false;
    Utf8Check utf8;
    auto put = [&](unsigned char b) {
        utf8.feed(b);
        if (!out) return;
        if (out->size() < keep) out->push_back(static_cast<char>(b));
        else if (cut) *cut = true;
    };
    for (;;) {
        // A run of plain bytes inside the buffer at a time.
        if (pos_ == len_ && !fill()) return fail_here("EOF while parsing a string");
        const unsigned char c = static_cast<unsigned char>(buf_[pos_]);
        if (c == '"') {
            bump();
            break;
        }
        if (c < 0x20) {
            bump();
            return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c != '\\') {
            ++pos_;
            ++column_;
            put(c);
            continue;
        }
        bump();
        if (escaped) *escaped = true;
        const int e = peek_raw();
        if (e < 0) return fail_here("EOF while parsing a string");
        bump();
        unsigned char enc[4];
        int n = 1;
        switch (e) {
            case '"': enc[0] = '"'; break;
            case '\\': enc[0] = '\\'; break;
            case '/': enc[0] = '/'; break;
            case 'b': enc[0] = '\b'; break;
            case 'f': enc[0] = '\f'; break;
            case 'n': enc[0] = '\n'; break;
            case 'r': enc[0] = '\r'; break;
            case 't': enc[0] = '\t'; break;
            case 'u': {
                std::uint32_t n1;
                if (!read_hex4(n1)) return false;
                if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
                std::uint32_t cp = n1;
                if (n1 >= 0xD800 && n1 <= 0xDBFF) {
                    for (const char want : {'\\', 'u'}) {
                        const int s = peek_raw();
                        if (s < 0) return fail_here("EOF while parsing a string");
                        bump();
                        if (s != want) return fail_here("unexpected end of hex escape");
                    }
                    std::uint32_t n2;
                    if (!read_hex4(n2)) return false;
                    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
                    cp = (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
                }
                n = utf8_encode(cp, enc);
                break;
            }
            default: return fail_here("invalid escape");
        }
        for (int k = 0; k < n; ++k) put(enc[k]);
    }
    if (!utf8.valid()) return fail_here("invalid unicode code point");
    return true;
}

bool JsonStream::read_number(json::Number& out) {
    // For the float conversion only the significant digits are kept, at most kKeptDigits of
    // them; leading zeros and the digits past the kept ones only move the exponent.
    std::string sig;
    std::int64_t shift = 0;
    auto integer_digit = [&](int c) {
        if (sig.empty() && c == '0') return;
        if (sig.size() < kKeptDigits) sig.push_back(static_cast<char>(c));
        else ++shift;
    };
    auto fraction_digit = [&](int c) {
        if (sig.empty() && c == '0') {
            --shift;
        } else if (sig.size() < kKeptDigits) {
            sig.push_back(static_cast<char>(c));
            --shift;
        }
    };
    bool neg = false;
    int c = peek_raw();
    if (c == '-') {
        neg = true;
        bump();
        c = peek_raw();
        if (c < 0) return fail_here("EOF while parsing a value");
    }
    if (c < '0' || c > '9') return fail_peek("invalid number");
    std::uint64_t mant = 0;
    bool overflow = false;
    if (c == '0') {
        bump();
        const int n = peek_raw();
        if (n >= '0' && n <= '9') return fail_peek("invalid number");
    } else {
        while ((c = peek_raw()) >= '0' && c <= '9') {
            const unsigned d = static_cast<unsigned>(c - '0');
            if (mant > (UINT64_MAX - d) / 10) overflow = true;
            else mant = mant * 10 + d;
            integer_digit(c);
            bump();
        }
    }
    bool is_float = overflow;
    if (peek_raw() == '.') {
        is_float = true;
        bump();
        c = peek_raw();
        if (c < 0) return fail_here("EOF while parsing a value");
        if (c < '0' || c > '9') return fail_peek("invalid number");
        while ((c = peek_raw()) >= '0' && c <= '9') {
            fraction_digit(c);
            bump();
        }
    }
    std::int64_t exp = 0;
    c = peek_raw();
    if (c == 'e' || c == 'E') {
        is_float = true;
        bump();
        bool exp_neg = false;
        c = peek_raw();
        if (c == '+' || c == '-') {
            exp_neg = c == '-';
            bump();
        }
        c = peek_raw();
        if (c < 0) return fail_here("EOF while parsing a value");
        if (c < '0' || c > '9') return fail_peek("invalid number");
        while ((c = peek_raw()) >= '0' && c <= '9') {
            if (exp < 1'000'000'000) exp = exp * 10 + (c - '0');
            bump();
        }
        if (exp_neg) exp = -exp;
    }
    if (!is_float) {
        if (!neg) {
            out.kind = json::Number::Kind::PosInt;
            out.u = mant;
            return true;
        }
        if (mant != 0 && mant <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            out.kind = json::Number::Kind::NegInt;
            out.i = static_cast<std::int64_t>(0 - mant);
            return true;
        }
    }
    std::string text = neg ? "-" : "";
    text += sig.empty() ? "0" : sig;
    text += 'e';
    text += std::to_string(sig.empty() ? 0 : exp + shift);
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec == std::errc::result_out_of_range) v = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(v)) return fail_here("number out of range");
    out.kind = json::Number::Kind::Float;
    out.f = v;
    return true;
}

bool JsonStream::skip_value(bool count_levels) {
    // Open containers: true for an array. A level is one bit.
    std::vector<bool> stack;
    json::Number num;
    int c;
    auto open = [&](bool array) {
        bump();
        if (count_levels && !enter()) return false;
        stack.push_back(array);
        return true;
    };
    auto close = [&] {
        bump();
        stack.pop_back();
        if (count_levels) leave();
    };
value:
    c = peek();
    switch (c) {
        case -1: return fail_here("EOF while parsing a value");
        case '"':
            if (!read_string(nullptr, 0)) return false;
            goto after;
        case 't':
            bump();
            if (!read_ident("rue")) return false;
            goto after;
        case 'f':
            bump();
            if (!read_ident("alse")) return false;
            goto after;
        case 'n':
            bump();
            if (!read_ident("ull")) return false;
            goto after;
        case '[':
            if (!open(true)) return false;
            c = peek();
            if (c < 0) return fail_here("EOF while parsing a list");
            if (c == ']') {
                close();
                goto after;
            }
            goto value;
        case '{':
            if (!open(false)) return false;
            c = peek();
            if (c < 0) return fail_here("EOF while parsing an object");
            if (c == '}') {
                close();
                goto after;
            }
            if (c != '"') return fail_peek("key must be a string");
            if (!read_string(nullptr, 0) || !read_colon()) return false;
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
    if (stack.back()) {
        if (c < 0) return fail_here("EOF while parsing a list");
        if (c == ']') {
            close();
            goto after;
        }
        if (c != ',') return fail_peek("expected `,` or `]`");
        bump();
        c = peek();
        if (c < 0) return fail_here("EOF while parsing a value");
        if (c == ']') return fail_peek("trailing comma");
        goto value;
    }
    if (c < 0) return fail_here("EOF while parsing an object");
    if (c == '}') {
        close();
        goto after;
    }
    if (c != ',') return fail_peek("expected `,` or `}`");
    bump();
    c = peek();
    if (c < 0) return fail_here("EOF while parsing a value");
    if (c == '}') return fail_peek("trailing comma");
    if (c != '"') return fail_peek("key must be a string");
    if (!read_string(nullptr, 0) || !read_colon()) return false;
    goto value;
}

}  // namespace tsr::welcome
