#pragma once
// Process-wide object ids: unique across every document open in the process.

#include <cstdint>

namespace tsr::document {

// A fresh id in 1 .. 2^53 - 1, never returned or registered before.
std::uint64_t next_object_id();

// Marks an id (any value) as used, so that next_object_id() never returns it.
void register_object_id(std::uint64_t id);

namespace detail {
// Test hook: forgets every id and restarts the generator as if unused, seeding
// it with `seed` on its next use instead of the random device.
void reset_object_id_generator(std::uint64_t seed);
}  // namespace detail

}  // namespace tsr::document
