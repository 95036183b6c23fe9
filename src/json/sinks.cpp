#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "json/emitter.h"

namespace tsr::json {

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
    std::memcpy(out_, data, n);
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
