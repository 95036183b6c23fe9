#pragma once
// Pull reader over JSON text held in memory. Errors keep the reader's own wording and
// the place where reading stopped (line from 1, column = bytes consumed on that line).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tsr::json {

class Value;
struct Content;

struct Number {
    enum class Kind : std::uint8_t { PosInt, NegInt, Float } kind = Kind::PosInt;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

class TextReader {
public:
    static constexpr int kDepthBudget = 128;

    explicit TextReader(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

    // Skips white space; returns the next byte without consuming it, or -1 at the end.
    int peek() {
        while (p_ < end_) {
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                ++p_;
                continue;
            }
            return c;
        }
        return -1;
    }
    void bump() { ++p_; }
    // The next byte as it stands (no white space skipped), or -1 at the end.
    int peek_raw() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    bool at_end() const { return p_ >= end_; }

    // Strings: the reader stands on the opening quote. The view points into the text when
    // the string has no escapes, else into `scratch`.
    bool read_string(std::string_view& out, std::string& scratch);
    bool read_string(std::string& out);
    // Numbers: the reader stands on '-' or a digit.
    bool read_number(Number& out);
    // The rest of a literal whose first byte was consumed ("rue" after 't').
    bool read_ident(const char* rest);
    // Names the value under the reader as error texts do: a scalar is read ("integer `5`",
    // "string \"a\"", "null"), a container is named unread ("sequence", "map"). Fails with
    // "expected value" when no value starts here.
    bool describe_value_here(std::string& found, std::string& scratch);
    // After a list element (`close` is ']') or an object member ('}'): a comma leads to the
    // next one (`more`), which must not be the closing byte; otherwise the closing byte must
    // follow, and is left unread.
    bool next_in_container(char close, bool& more);
    // Reads over any value, at any depth, without recursion.
    bool skip_value();
    // Reads one value into a tree or into buffered content (depth-limited).
    bool read_value(Value& out);
    bool read_content(Content& out);
    // After the top value: only white space may follow.
    bool finish();
    // After a key: white space and the colon.
    bool read_colon();

    // Nesting budget shared by every container read into typed values or trees.
    bool enter() {
        if (--depth_ == 0) return fail_here("recursion limit exceeded");
        return true;
    }
    void leave() { ++depth_; }

    // Failure at the current place (everything read so far consumed).
    bool fail_here(std::string msg) { return fail_at(std::move(msg), offset()); }
    // Failure on the byte just looked at (counted as consumed).
    bool fail_peek(std::string msg) { return fail_at(std::move(msg), offset() < size() ? offset() + 1 : offset()); }
    bool fail_at(std::string msg, std::size_t pos) {
        error_ = std::move(msg);
        error_pos_ = pos;
        failed_ = true;
        return false;
    }
    bool failed() const { return failed_; }
    const std::string& error_text() const { return error_; }
    // The message with " at line L column C" appended.
    std::string error_message() const;

private:
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    bool read_escape(std::string& out);
    bool read_hex4(std::uint32_t& out);

    const char* p_;
    const char* begin_;
    const char* end_;
    int depth_ = kDepthBudget;
    bool failed_ = false;
    std::string error_;
    std::size_t error_pos_ = 0;
};

// Whole-text helpers: exactly one value, white space around it.
std::expected<Value, std::string> parse(std::string_view text);
std::expected<Content, std::string> parse_content(std::string_view text);

bool valid_utf8(std::string_view s);
// Appends the UTF-8 bytes of a code point.
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace tsr::json
