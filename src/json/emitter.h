#pragma once
// The token interface every record writer speaks, and the byte sinks of the text writers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

namespace tsr::json {

// Receives one JSON value as a stream of tokens. Every call returns false once the
// output has failed; error() then holds the failure's text.
class Emitter {
public:
    virtual ~Emitter() = default;
    virtual bool begin_object() = 0;
    virtual bool key(std::string_view k) = 0;
    virtual bool end_object() = 0;
    virtual bool begin_array() = 0;
    virtual bool end_array() = 0;
    virtual bool null() = 0;
    virtual bool boolean(bool v) = 0;
    virtual bool u64(std::uint64_t v) = 0;
    virtual bool i64(std::int64_t v) = 0;
    virtual bool f32(float v) = 0;
    virtual bool f64(double v) = 0;
    virtual bool string(std::string_view s) = 0;
    // A string produced in pieces (streamed encoders). Pieces are raw text that needs no
    // escaping; the caller guarantees that.
    virtual bool begin_string() = 0;
    virtual bool string_piece(std::string_view raw) = 0;
    virtual bool end_string() = 0;
    virtual const std::string& error() const = 0;
};

// A byte sink: writes a run wholly or fails, leaving the failure's text in `error`.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(const char* data, std::size_t n) = 0;
    std::string error;
};

// Appends to a growable string (families G and P).
class ByteBuffer final : public Sink {
public:
    explicit ByteBuffer(std::string& out) : out_(out) {}
    bool write(const char* data, std::size_t n) override {
        out_.append(data, n);
        return true;
    }

private:
    std::string& out_;
};

// Most pieces of JSON text are a few bytes long; fixed-size moves beat a library call.
inline void copy_small(char* dst, const char* src, std::size_t n) {
    if (n <= 16) {
        if (n >= 8) {
            __builtin_memcpy(dst, src, 8);
            __builtin_memcpy(dst + n - 8, src + n - 8, 8);
        } else if (n >= 4) {
            __builtin_memcpy(dst, src, 4);
            __builtin_memcpy(dst + n - 4, src + n - 4, 4);
        } else if (n > 0) {
            dst[0] = src[0];
            dst[n / 2] = src[n / 2];
            dst[n - 1] = src[n - 1];
        }
        return;
    }
    __builtin_memcpy(dst, src, n);
}

// A growable byte buffer made of chunks, so growing never moves what was written; the
// text is gathered once at the end. The common small write is one bounds check and a copy.
class ChunkBuffer final : public Sink {
public:
    ChunkBuffer() = default;
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;
    bool write(const char* data, std::size_t n) override {
        if (n > static_cast<std::size_t>(cap_ - cur_)) return write_slow(data, n);
        copy_small(cur_, data, n);
        cur_ += n;
        return true;
    }
    std::size_t size() const;
    std::string str() const;

private:
    bool write_slow(const char* data, std::size_t n);
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t used = 0;
    };
    std::vector<Chunk> chunks_;
    char* cur_ = nullptr;
    char* cap_ = nullptr;
};

// Buffered writes into an open file descriptor (family A). The caller owns the descriptor
// and must call flush() at the end.
class FileSink final : public Sink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override = default;
    bool write(const char* data, std::size_t n) override;
    bool flush();

private:
    bool write_through(const char* data, std::size_t n);
    static constexpr std::size_t kBuffer = 64 * 1024;
    int fd_;
    std::size_t used_ = 0;
    char buf_[kBuffer];
};

// Counts bytes without storing them; fails when the 64-bit count would overflow.
class CountingSink : public Sink {
public:
    explicit CountingSink(const char* overflow) : overflow_(overflow) {}
    bool write(const char*, std::size_t n) final {
        if (n == 0) return true;
        if (count_ > UINT64_MAX - n) {
            error = overflow_;
            return false;
        }
        count_ += n;
        return true;
    }
    std::uint64_t count() const { return count_; }

private:
    const char* overflow_;
    std::uint64_t count_ = 0;
};

// The measuring pass of the native save (family B).
class ProjectSizeCounter final : public CountingSink {
public:
    ProjectSizeCounter() : CountingSink("Project size overflows") {}
};

// Library files are capped at 4 MiB (family 0).
class LibraryBuffer final : public Sink {
public:
    static constexpr std::size_t kCap = 4u * 1024u * 1024u;
    bool write(const char* data, std::size_t n) override;
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

namespace project {
// Fills a buffer that a previous ProjectSizeCounter pass sized exactly (family C).
class SizedBufferWriter final : public Sink {
public:
    SizedBufferWriter(char* buffer, std::size_t allowance) : out_(buffer), left_(allowance) {}
    bool write(const char* data, std::size_t n) override;
    // Fails when the allowance was not used up exactly.
    bool finish();
    std::size_t left() const { return left_; }

private:
    char* out_;
    std::size_t left_;
};
}  // namespace project

namespace idml {
// The sizing pass of the IDML writer (family I).
class ByteCounter final : public CountingSink {
public:
    ByteCounter() : CountingSink("IDML layout size overflow") {}
};
}  // namespace idml

}  // namespace tsr::json

namespace tsr {
// The documented names live at namespace level too.
using json::LibraryBuffer;
using json::ProjectSizeCounter;
namespace project { using json::project::SizedBufferWriter; }
namespace idml { using json::idml::ByteCounter; }
}  // namespace tsr
