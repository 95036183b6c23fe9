#include <cerrno>
#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "json/emitter.h"

namespace tsr::json {

bool ChunkBuffer::write_slow(const char* data, std::size_t n) {
    for (;;) {
        std::size_t room = static_cast<std::size_t>(cap_ - cur_);
        std::size_t k = n < room ? n : room;
        if (k) {
            std::memcpy(cur_, data, k);
            cur_ += k;
            data += k;
            n -= k;
        }
        if (n == 0) return true;
        if (!chunks_.empty()) chunks_.back().used = static_cast<std::size_t>(cur_ - chunks_.back().bytes.get());
        // Chunks double from 4 KiB up to 4 MiB.
        std::size_t size = chunks_.empty() ? 4096 : std::min<std::size_t>(std::size_t{4} << 20, (cap_ - chunks_.back().bytes.get()) * 2);
        chunks_.push_back({std::unique_ptr<char[]>(new char[size]), 0});
        cur_ = chunks_.back().bytes.get();
        cap_ = cur_ + size;
    }
}

std::size_t ChunkBuffer::size() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < chunks_.size(); ++i) n += chunks_[i].used;
    if (!chunks_.empty()) n += static_cast<std::size_t>(cur_ - chunks_.back().bytes.get());
    return n;
}

std::string ChunkBuffer::str() const {
    std::string out;
    std::size_t total = size();
    out.resize_and_overwrite(total, [&](char* p, std::size_t) {
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            std::size_t used = i + 1 < chunks_.size() ? chunks_[i].used : static_cast<std::size_t>(cur_ - chunks_[i].bytes.get());
            std::memcpy(p, chunks_[i].bytes.get(), used);
            p += used;
        }
        return total;
    });
    return out;
}

bool FileSink::write_through(const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd_, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        if (w == 0) {
            error = "failed to write whole buffer";
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool FileSink::write(const char* data, std::size_t n) {
    if (n > kBuffer - used_) {
        if (!flush()) return false;
        if (n >= kBuffer) return write_through(data, n);
    }
    std::memcpy(buf_ + used_, data, n);
    used_ += n;
    return true;
}

bool FileSink::flush() {
    if (used_ == 0) return true;
    bool ok = write_through(buf_, used_);
    used_ = 0;
    return ok;
}

bool LibraryBuffer::write(const char* data, std::size_t n) {
    if (n == 0) return true;
    if (n > kCap - bytes_.size()) {
        error = "Preset library exceeds 4 MiB";
        return false;
    }
    std::size_t need = bytes_.size() + n;
    if (need > bytes_.capacity()) {
        std::size_t cap = bytes_.capacity() * 2;
        if (cap < need) cap = need;
        if (cap < 8) cap = 8;
        bytes_.reserve(cap);
    }
    bytes_.append(data, n);
    return true;
}

namespace project {
bool SizedBufferWriter::write(const char* data, std::size_t n) {
    if (n > left_) {
        error = "Project changed during encoding";
        return false;
    }
    copy_small(out_, data, n);
    out_ += n;
    left_ -= n;
    return true;
}

bool SizedBufferWriter::finish() {
    if (left_ != 0) {
        error = "Project changed during encoding";
        return false;
    }
    return true;
}
}  // namespace project

}  // namespace tsr::json
