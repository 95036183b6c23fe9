// Model downloads over HTTP(S) through libcurl's multi interface, so that the body can be
// pulled piece by piece by the streaming writer instead of being pushed at it.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "ml/models/download.h"

namespace tsr::ml::models {
namespace {

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class HttpBody final : public ByteReader {
public:
    HttpBody() : easy_(curl_easy_init()), multi_(curl_multi_init()) { error_[0] = '\0'; }
    HttpBody(const HttpBody&) = delete;
    HttpBody& operator=(const HttpBody&) = delete;
    ~HttpBody() override {
        if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
        if (easy_ != nullptr) curl_easy_cleanup(easy_);
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
    }

    std::expected<void, std::string> start(const std::string& url) {
        if (easy_ == nullptr || multi_ == nullptr) return fail("Could not start the HTTP client");
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 15L);
        // The read time-out: the transfer fails when fewer than one byte arrives in 15 seconds.
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, 15L);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, "Tessarine model download");
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpBody::on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpBody::on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        if (CURLMcode code = curl_multi_add_handle(multi_, easy_); code != CURLM_OK) {
            return fail(curl_multi_strerror(code));
        }
        // The request has been answered once a success status's headers are complete.
        if (auto ok = pump([this] { return response_started_ || !pending_.empty(); }); !ok) return ok;
        if (finished_ && result_ != CURLE_OK) return fail(error_message());
        return {};
    }

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer) override {
        if (pending_.size() == offset_) {
            pending_.clear();
            offset_ = 0;
            if (auto ok = pump([this] { return !pending_.empty(); }); !ok) return fail(std::move(ok.error()));
            if (pending_.empty()) {
                if (result_ != CURLE_OK) return fail(error_message());
                return 0;
            }
        }
        const std::size_t n = std::min(buffer.size(), pending_.size() - offset_);
        std::memcpy(buffer.data(), pending_.data() + offset_, n);
        offset_ += n;
        return n;
    }

private:
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto* body = static_cast<HttpBody*>(self);
        body->pending_.insert(body->pending_.end(), data, data + size * count);
        return size * count;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto* body = static_cast<HttpBody*>(self);
        const std::size_t n = size * count;
        // The blank line closes one response's headers; redirects and error statuses go on.
        if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
            long status = 0;
            curl_easy_getinfo(body->easy_, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200 && status < 300) body->response_started_ = true;
        }
        return n;
    }

    template <class Ready>
    std::expected<void, std::string> pump(Ready ready) {
        while (!ready() && !finished_) {
            int running = 0;
            if (CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
                return fail(curl_multi_strerror(code));
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    finished_ = true;
                    result_ = message->data.result;
                }
            }
            if (ready() || finished_) break;
            if (CURLMcode code = curl_multi_poll(multi_, nullptr, 0, 100, nullptr); code != CURLM_OK) {
                return fail(curl_multi_strerror(code));
            }
        }
        return {};
    }

    std::string error_message() const {
        if (error_[0] != '\0') return error_;
        return curl_easy_strerror(result_);
    }

    CURL* easy_;
    CURLM* multi_;
    char error_[CURL_ERROR_SIZE];
    std::vector<std::uint8_t> pending_;
    std::size_t offset_ = 0;
    bool response_started_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
};

}  // namespace

std::expected<std::unique_ptr<ByteReader>, std::string> http_get(const std::string& url) {
    init_curl_once();
    auto body = std::make_unique<HttpBody>();
    if (auto ok = body->start(url); !ok) return fail(std::move(ok.error()));
    return body;
}

}  // namespace tsr::ml::models
