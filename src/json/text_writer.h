#pragma once
// JSON text writer over a byte sink. The same code drives every sink, so a counting sink
// sees exactly the pieces a buffer would receive.
#include <cstring>
#include <string>
#include <vector>

#include "json/emitter.h"
#include "json/number.h"

namespace tsr::json {

template <class S, bool Pretty = false>
class TextWriter final : public Emitter {
public:
    explicit TextWriter(S& sink) : sink_(sink) {}

    bool begin_object() override { return open('{'); }
    bool end_object() override { return close('}'); }
    bool begin_array() override { return open('['); }
    bool end_array() override { return close(']'); }

    bool key(std::string_view k) override {
        if (!separate()) return false;
        if (!write_string(k)) return false;
        after_key_ = true;
        if constexpr (Pretty) return put(": ", 2);
        return put(":", 1);
    }

    bool null() override { return value("null", 4); }
    bool boolean(bool v) override { return v ? value("true", 4) : value("false", 5); }
    bool u64(std::uint64_t v) override {
        char buf[kNumberBufferSize];
        return value(buf, format_u64(v, buf));
    }
    bool i64(std::int64_t v) override {
        char buf[kNumberBufferSize];
        return value(buf, format_i64(v, buf));
    }
    bool f32(float v) override {
        char buf[kNumberBufferSize];
        return value(buf, format_f32(v, buf));
    }
    bool f64(double v) override {
        char buf[kNumberBufferSize];
        return value(buf, format_f64(v, buf));
    }
    bool string(std::string_view s) override { return separate() && write_string(s); }
    bool begin_string() override { return separate() && put("\"", 1); }
    bool string_piece(std::string_view raw) override { return raw.empty() || put(raw.data(), raw.size()); }
    bool end_string() override { return put("\"", 1); }
    const std::string& error() const override { return sink_.error; }

private:
    bool put(const char* p, std::size_t n) { return sink_.write(p, n); }

    // Writes what stands before a value or key: a comma, and in pretty mode the layout.
    bool separate() {
        if (after_key_) {
            after_key_ = false;
            return true;
        }
        if (depth_ == 0) return true;
        bool first = !wrote_[depth_ - 1];
        wrote_[depth_ - 1] = true;
        if constexpr (Pretty) {
            if (!put(first ? "\n" : ",\n", first ? 1 : 2)) return false;
            return indent(depth_);
        } else {
            return first || put(",", 1);
        }
    }

    bool indent(std::size_t levels) {
        static constexpr char spaces[] = "                                ";
        std::size_t n = levels * 2;
        while (n > 0) {
            std::size_t k = n < 32 ? n : 32;
            if (!put(spaces, k)) return false;
            n -= k;
        }
        return true;
    }

    bool value(const char* p, std::size_t n) { return separate() && put(p, n); }

    bool open(char c) {
        if (!separate() || !put(&c, 1)) return false;
        if (depth_ == wrote_.size()) wrote_.push_back(false);
        wrote_[depth_++] = false;
        return true;
    }

    bool close(char c) {
        --depth_;
        if constexpr (Pretty) {
            if (wrote_[depth_] && (!put("\n", 1) || !indent(depth_))) return false;
        }
        return put(&c, 1);
    }

    bool write_string(std::string_view s) {
        const char* p = s.data();
        const char* end = p + s.size();
        if (!put("\"", 1)) return false;
        const char* run = p;
        for (; p < end; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (!needs_escape(c)) continue;
            if (p > run && !put(run, static_cast<std::size_t>(p - run))) return false;
            char esc[6];
            if (!put(esc, escape_of(c, esc))) return false;
            run = p + 1;
        }
        if (end > run && !put(run, static_cast<std::size_t>(end - run))) return false;
        return put("\"", 1);
    }

    S& sink_;
    std::vector<char> wrote_;
    std::size_t depth_ = 0;
    bool after_key_ = false;
};

}  // namespace tsr::json
