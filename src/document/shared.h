#pragma once
// Immutable data shared by every copy of the record that holds it (texts, sample lists,
// retained bytes). Copies share one buffer; equality compares the contents.
#include <memory>
#include <utility>

namespace tsr {

template <class T>
class Shared {
public:
    Shared() = default;
    Shared(T value) : ptr_(std::make_shared<const T>(std::move(value))) {}

    // Takes over a buffer that is already shared, for storage that keeps more alive with
    // the value (such as its pixel-budget lease).
    static Shared adopt(std::shared_ptr<const T> ptr) {
        Shared s;
        s.ptr_ = std::move(ptr);
        return s;
    }

    // An unset handle reads as an empty value.
    const T& get() const { return ptr_ ? *ptr_ : empty(); }
    const T* operator->() const { return &get(); }
    const T& operator*() const { return get(); }
    // Whether both handles point at one buffer.
    bool shares_with(const Shared& o) const { return ptr_ && ptr_ == o.ptr_; }

    friend bool operator==(const Shared& a, const Shared& b) { return a.ptr_ == b.ptr_ || a.get() == b.get(); }

private:
    static const T& empty() {
        static const T value{};
        return value;
    }
    std::shared_ptr<const T> ptr_;
};

}  // namespace tsr
