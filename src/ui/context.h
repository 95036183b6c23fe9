#pragma once
// The interface context: the toolkit's context, the typed per-id memory that panels, dialogs
// and jobs keep between frames, and the repaint requests that any thread may make.
#include <any>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

struct ImGuiContext;

namespace tsr::ui {

// Typed values under string ids. A lookup finds an entry only when both the id and the type
// match, so values of different types under one id are separate entries. Not locked itself:
// reach it through `Context::read` and `Context::write`.
class Memory {
public:
    template <class T>
    const T* find(std::string_view id) const {
        auto it = entries_.find(Key{std::string(id), typeid(T)});
        return it == entries_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <class T>
    T* find(std::string_view id) {
        auto it = entries_.find(Key{std::string(id), typeid(T)});
        return it == entries_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    // Stores the value, replacing an entry of the same id and type.
    template <class T>
    void put(std::string_view id, T value) {
        entries_.insert_or_assign(Key{std::string(id), typeid(T)}, std::any(std::move(value)));
    }
    // True when an entry was there.
    template <class T>
    bool remove(std::string_view id) {
        return entries_.erase(Key{std::string(id), typeid(T)}) > 0;
    }

private:
    struct Key {
        std::string id;
        std::type_index type;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::string>{}(k.id) ^ (k.type.hash_code() * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_map<Key, std::any, KeyHash> entries_;
};

// Repaint requests: job threads hold this to wake the frame loop; it outlives the context.
class RepaintSignal {
public:
    void request();
    // Another frame after the delay at the latest.
    void request_after(std::chrono::milliseconds delay);
    // Requests made so far.
    std::uint64_t count() const;
    // Waits until more than `seen` requests were made; false on timeout.
    bool wait_beyond(std::uint64_t seen, std::chrono::milliseconds timeout) const;
    // The earliest delayed request not yet taken, removed.
    std::optional<std::chrono::steady_clock::time_point> take_deadline();
    // Called on every request, on the requesting thread (the window layer posts an event).
    void set_waker(std::function<void()> waker);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::uint64_t count_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::function<void()> waker_;
};

class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    ImGuiContext* imgui() const { return imgui_; }
    // Makes this context the toolkit's current one.
    void make_current() const;

    // One access to the memory under the shared lock. `f` must not call back into the context.
    template <class F>
    decltype(auto) read(F&& f) const {
        std::shared_lock lock(mutex_);
        return std::forward<F>(f)(static_cast<const Memory&>(memory_));
    }
    // One access to the memory under the exclusive lock.
    template <class F>
    decltype(auto) write(F&& f) {
        std::unique_lock lock(mutex_);
        return std::forward<F>(f)(memory_);
    }

    // Single lookups: a copy of the value, or nothing.
    template <class T>
    std::optional<T> get(std::string_view id) const {
        return read([&](const Memory& m) -> std::optional<T> {
            const T* v = m.find<T>(id);
            return v ? std::optional<T>(*v) : std::nullopt;
        });
    }
    template <class T>
    bool contains(std::string_view id) const {
        return read([&](const Memory& m) { return m.find<T>(id) != nullptr; });
    }
    template <class T>
    void put(std::string_view id, T value) {
        write([&](Memory& m) { m.put<T>(id, std::move(value)); });
    }
    template <class T>
    bool remove(std::string_view id) {
        return write([&](Memory& m) { return m.remove<T>(id); });
    }

    const std::shared_ptr<RepaintSignal>& repaint() const { return repaint_; }
    void request_repaint() const { repaint_->request(); }
    void request_repaint_after(std::chrono::milliseconds delay) const { repaint_->request_after(delay); }

private:
    ImGuiContext* imgui_ = nullptr;
    mutable std::shared_mutex mutex_;
    Memory memory_;
    std::shared_ptr<RepaintSignal> repaint_ = std::make_shared<RepaintSignal>();
};

}  // namespace tsr::ui
