#pragma once
// The data-parallel pool: parallel runs over index ranges and over fixed-size chunks of a buffer.
// A run splits its range in halves while each half keeps at least one item, adapting the splits to
// the thread count; each piece is processed in index order by whichever thread takes it.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace tsr::parallel {

// Called from pool threads, so it must be safe to call from any thread.
using CancelCheck = std::function<std::expected<void, std::string>()>;

// Items whose global index is a multiple of this call the cancel check (index 0 included).
inline constexpr std::size_t kCancelInterval = 4096;

inline constexpr const char* kZeroChunkSize = "Chunk size must be positive";

// Threads that runs started from the calling thread may use.
std::size_t thread_count();

// Caps the threads of runs started from this thread while it lives (a cap of 0 counts as 1).
// Caps nest and are destroyed on their own thread, innermost first; each restores the previous
// one. Results never depend on the cap.
class ThreadCap {
public:
    explicit ThreadCap(std::size_t threads);
    ~ThreadCap();
    ThreadCap(const ThreadCap&) = delete;
    ThreadCap& operator=(const ThreadCap&) = delete;

    // Opaque outside the pool's own source.
    struct Arena;

private:
    std::unique_ptr<Arena> arena_;
    Arena* previous_;
};

// Set once, read after every item by all pieces of a run.
class StopFlag {
public:
    void set() { stopped_.store(true, std::memory_order_release); }
    bool is_set() const { return stopped_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> stopped_{false};
};

// Keeps the first error recorded by any thread; later ones are dropped.
class FirstError {
public:
    // True when this call's text was kept.
    bool record(std::string text);
    bool has_error() const { return state_.load(std::memory_order_acquire) == kSet; }
    // The kept text; call once every recording thread is done.
    std::optional<std::string> take();

private:
    static constexpr int kEmpty = 0;
    static constexpr int kWriting = 1;
    static constexpr int kSet = 2;
    std::atomic<int> state_{kEmpty};
    std::string text_;
};

namespace detail {

// A non-owning reference to a callable taking a piece [begin, end).
class PieceRef {
public:
    template <class F>
    explicit PieceRef(F& f)
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, std::size_t b, std::size_t e) { (*static_cast<F*>(o))(b, e); }) {}
    void operator()(std::size_t begin, std::size_t end) const { call_(object_, begin, end); }

private:
    void* object_;
    void (*call_)(void*, std::size_t, std::size_t);
};

// Runs body over pieces covering [0, n) and returns when all are done. The pieces catch what they
// throw; the first exception is rethrown here after the run, and it stops the remaining pieces.
void run_pieces(std::size_t n, StopFlag& stop, PieceRef body);

// Runs item(i) for every index with the cancel check and the first-error rule.
template <class Item>
std::expected<void, std::string> run_items(std::size_t n, const CancelCheck& cancel, Item& item) {
    StopFlag stop;
    FirstError error;
    auto piece = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && !stop.is_set(); ++i) {
            if (cancel && i % kCancelInterval == 0) {
                if (auto checked = cancel(); !checked) {
                    error.record(std::move(checked.error()));
                    stop.set();
                    return;
                }
            }
            std::expected<void, std::string> done;
            if constexpr (std::is_void_v<std::invoke_result_t<Item&, std::size_t>>) {
                item(i);
            } else {
                done = item(i);
            }
            if (!done) {
                error.record(std::move(done.error()));
                stop.set();
                return;
            }
        }
    };
    run_pieces(n, stop, PieceRef(piece));
    if (auto text = error.take()) return std::unexpected(std::move(*text));
    return {};
}

}  // namespace detail

// body(begin, end) for pieces covering [0, n); pieces are disjoint.
template <class Body>
void for_range(std::size_t n, Body&& body) {
    StopFlag stop;
    detail::run_pieces(n, stop, detail::PieceRef(body));
}

// item(i) for every i in [0, n); item returns void or std::expected<void, std::string>. The first
// error (of an item or of the cancel check) stops all pieces and is the result.
template <class Item>
std::expected<void, std::string> for_each_index(std::size_t n, Item&& item,
                                                const CancelCheck& cancel = {}) {
    return detail::run_items(n, cancel, item);
}

// body(index, chunk) for consecutive chunks of chunk_size elements (the last may be shorter), as
// items of for_each_index. A chunk size of zero is refused.
template <class T, class Body>
std::expected<void, std::string> for_each_chunk(std::span<T> data, std::size_t chunk_size,
                                                Body&& body, const CancelCheck& cancel = {}) {
    if (chunk_size == 0) return std::unexpected(std::string(kZeroChunkSize));
    const std::size_t chunks = (data.size() + chunk_size - 1) / chunk_size;
    auto item = [&](std::size_t i) -> std::expected<void, std::string> {
        const std::size_t begin = i * chunk_size;
        const auto chunk = data.subspan(begin, std::min(chunk_size, data.size() - begin));
        if constexpr (std::is_void_v<decltype(body(i, chunk))>) {
            body(i, chunk);
            return {};
        } else {
            return body(i, chunk);
        }
    };
    return detail::run_items(chunks, cancel, item);
}

}  // namespace tsr::parallel
