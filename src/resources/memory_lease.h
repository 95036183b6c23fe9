#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "resources/pixel_budget.h"

namespace tsr {

// Created for each leased buffer; a lease refers to it weakly to know whether its buffer lives.
struct OwnerToken {};

// A shared handle to an admission of a PixelBudget. The last handle returns the admission.
class MemoryLease {
public:
    static std::expected<MemoryLease, std::string> acquire(
        const std::shared_ptr<PixelBudget>& budget, std::uint64_t bytes);
    // On the process-wide budget, admitted through PixelBudget::admit_with.
    static std::expected<MemoryLease, std::string> acquire_with_hook(std::uint64_t bytes,
                                                                     const AdmitHook& hook);
    // On the process-wide budget through PixelBudget::admit_waiting, waiting for room or not.
    static std::expected<MemoryLease, std::string> acquire_waiting(std::uint64_t bytes,
                                                                   const JobControl& job);
    static std::expected<MemoryLease, std::string> acquire_cancellable(std::uint64_t bytes,
                                                                       const JobControl& job);

    // Records the storage the lease covers: capacity and filled length in elements of the given
    // size. Repeated whenever a buffer's length or capacity changes.
    static std::expected<void, std::string> bind_storage(
        PixelBudget& budget, std::uint64_t capacity, std::uint64_t length, std::size_t element_size,
        const MemoryLease& lease, const std::shared_ptr<OwnerToken>& token);
    // 1-byte elements.
    static std::expected<void, std::string> bind_buffer(PixelBudget& budget, std::uint64_t capacity,
                                                        std::uint64_t length,
                                                        const MemoryLease& lease,
                                                        const std::shared_ptr<OwnerToken>& token);
    // 2-byte elements.
    static std::expected<void, std::string> bind_initialized_buffer(
        PixelBudget& budget, std::uint64_t capacity, std::uint64_t length, const MemoryLease& lease,
        const std::shared_ptr<OwnerToken>& token);
    // Forgets the bound buffer; clear also drops the covered capacity.
    static void unbind(const PixelBudget::Lock& lock, const MemoryLease& lease,
                       const std::shared_ptr<OwnerToken>& token, bool clear);

    const std::shared_ptr<PixelBudget>& budget() const;
    std::uint64_t admitted() const;
    std::uint64_t in_use() const;
    std::uint64_t owned_capacity() const;
    // Number of handles to this lease.
    long use_count() const { return record_.use_count(); }

private:
    friend class PixelBudget;
    struct Record;

    explicit MemoryLease(std::shared_ptr<Record> record) : record_(std::move(record)) {}

    std::shared_ptr<Record> record_;
};

namespace resources {

// Binding for 4-byte elements.
std::expected<void, std::string> init_leased_storage(PixelBudget& budget, std::uint64_t capacity,
                                                     std::uint64_t length, const MemoryLease& lease,
                                                     const std::shared_ptr<OwnerToken>& token);

}  // namespace resources
}  // namespace tsr
