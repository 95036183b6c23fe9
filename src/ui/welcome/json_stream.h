#pragma once
// A pull reader of JSON text from a byte stream, for readers that look at a file without
// holding it: only the caller's buffer, the values a reader keeps and the open nesting
// levels take memory. Error texts and positions are those of json::TextReader.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "json/text_reader.h"

namespace tsr::welcome {

// Where the bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `n` bytes into `buf`; 0 at the end of the stream.
    virtual std::expected<std::size_t, std::string> read(char* buf, std::size_t n) = 0;
};

class JsonStream {
public:
    static constexpr std::size_t kBufferSize = 8192;
    static constexpr int kDepthBudget = json::TextReader::kDepthBudget;

    explicit JsonStream(ByteSource& source) : source_(source), buf_(kBufferSize) {}

    // Skips white space; the next byte without consuming it, or -1 at the end (or after a
    // failed read, which has then set the error).
    int peek();
    // The next byte as it stands, or -1.
    int peek_raw();
    void bump();

    // The reader stands on the opening quote. At most `keep` bytes of the decoded text go
    // to `out` (when given); `escaped` tells whether the text held escapes and `cut`
    // whether it was longer than `keep`.
    bool read_string(std::string* out, std::size_t keep, bool* escaped = nullptr, bool* cut = nullptr);
    bool read_number(json::Number& out);
    bool read_ident(const char* rest);
    bool read_colon();
    // Over any value. Skipping counts no nesting levels unless `count_levels`.
    bool skip_value(bool count_levels = false);
    // Only white space may follow.
    bool finish();

    bool enter();
    void leave() { ++depth_; }

    bool fail_here(std::string msg);
    bool fail_peek(std::string msg);
    bool failed() const { return failed_; }
    // The failure: a message with its position, or the stream's own error.
    const std::string& error() const { return error_; }

private:
    bool fill();
    bool read_hex4(std::uint32_t& out);

    ByteSource& source_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
    std::uint64_t line_ = 1, column_ = 0;
    int depth_ = kDepthBudget;
    bool failed_ = false;
    std::string error_;
};

}  // namespace tsr::welcome
