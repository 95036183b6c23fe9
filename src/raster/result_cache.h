#pragma once
// Bookkeeping shared by the per-thread result caches: use counts that age, and admission that
// evicts least recently used entries only for a key looked up more often than they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tsr {

// A saturating 8-bit use count per key, all counts halved every 1024 touches.
class FrequencyCounter {
public:
    void touch(std::uint64_t key) {
        if (touches_ >= 1024) {
            for (auto it = counts_.begin(); it != counts_.end();) {
                if (it->second < 2) {
                    it = counts_.erase(it);
                } else {
                    it->second = static_cast<std::uint8_t>(it->second >> 1);
                    ++it;
                }
            }
            touches_ = 0;
        }
        ++touches_;
        auto& c = counts_[key];
        if (c < 255) ++c;
    }
    std::uint8_t count(std::uint64_t key) const {
        auto it = counts_.find(key);
        return it == counts_.end() ? 0 : it->second;
    }

private:
    std::unordered_map<std::uint64_t, std::uint8_t> counts_;
    std::uint64_t touches_ = 0;
};

// Removes the entry under `key`, then makes room for `cost` within the limits. Entries (with
// `last_used` and `cost` fields) are evicted oldest first while each was used less often than the
// key; meeting one used at least as often refuses the admission and evicts nothing.
template <class Entry>
bool admit_entry(std::unordered_map<std::uint64_t, Entry>& entries, std::uint64_t& total,
                 const FrequencyCounter& frequency, std::uint64_t key, std::uint64_t cost, std::uint64_t limit,
                 std::size_t max_entries) {
    if (auto it = entries.find(key); it != entries.end()) {
        total -= std::min(total, it->second.cost);
        entries.erase(it);
    }
    if (cost > limit) return false;
    if (total + cost <= limit && entries.size() < max_entries) return true;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> order;  // last_used, key
    order.reserve(entries.size());
    for (const auto& [k, e] : entries) order.emplace_back(e.last_used, k);
    std::sort(order.begin(), order.end());
    const std::uint8_t f = frequency.count(key);
    std::uint64_t running = total;
    std::size_t remaining = entries.size();
    std::vector<std::uint64_t> victims;
    for (const auto& [used, k] : order) {
        if (frequency.count(k) >= f) return false;
        victims.push_back(k);
        running -= std::min(running, entries.at(k).cost);
        --remaining;
        if (running + cost <= limit && remaining < max_entries) break;
    }
    for (const std::uint64_t k : victims) entries.erase(k);
    total = running;
    return true;
}

}  // namespace tsr
