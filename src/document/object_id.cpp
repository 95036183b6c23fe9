#include "document/object_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace tsr::document {

namespace {

// Odd, so the counter runs through all 2^53 values before repeating.
constexpr std::uint64_t kStep = 0x1379B97F4A7C15;
constexpr std::uint64_t kMask = (std::uint64_t{1} << 53) - 1;

std::optional<std::uint64_t> random_seed() {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    unsigned char b[8];
    std::size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::read(fd, b + got, sizeof b - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got < sizeof b) return std::nullopt;
    std::uint64_t seed = 0;
    for (int i = 7; i >= 0; --i) seed = seed << 8 | b[i];
    return seed;
}

std::uint64_t fallback_seed() {
    timespec now{};
    std::uint64_t time = 0;
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec >= 0) {
        time = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
    }
    return time ^ static_cast<std::uint64_t>(::getpid());
}

struct Generator {
    // std::lock_guard releases the lock during unwinding, and a failed insert
    // leaves the set unchanged, so a holder that threw leaves a usable lock.
    std::mutex lock;
    bool seeded = false;
    std::optional<std::uint64_t> seed_override;
    std::uint64_t counter = 0;
    std::unordered_set<std::uint64_t> used;

    void seed_if_needed() {
        if (seeded) return;
        std::optional<std::uint64_t> seed = seed_override ? seed_override : random_seed();
        counter = seed ? *seed : fallback_seed();
        seeded = true;
    }

    std::uint64_t draw() {
        for (;;) {
            counter = ((counter & kMask) + kStep) & kMask;
            if (counter != 0 && used.insert(counter).second) return counter;
        }
    }
};

Generator& generator() {
    static Generator g;
    return g;
}

}  // namespace

std::uint64_t next_object_id() {
    Generator& g = generator();
    std::lock_guard guard(g.lock);
    g.seed_if_needed();
    return g.draw();
}

void register_object_id(std::uint64_t id) {
    Generator& g = generator();
    std::lock_guard guard(g.lock);
    // A generator created by a registration consumes one draw, as if it had
    // been created by next_object_id().
    if (!g.seeded) {
        g.seed_if_needed();
        g.draw();
    }
    g.used.insert(id);
}

namespace detail {

void reset_object_id_generator(std::uint64_t seed) {
    Generator& g = generator();
    std::lock_guard guard(g.lock);
    g.seeded = false;
    g.seed_override = seed;
    g.counter = 0;
    g.used.clear();
}

}  // namespace detail

}  // namespace tsr::document
