#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "resources/job_control.h"
#include "resources/leased_output.h"

namespace tsr::resources {

// Seekable output sink of the photo encoders: leased bytes up to an admitted limit, observing the
// job's cancel flag. Errors are I/O error texts for the encoder.
class PhotoEncoderOutput {
public:
    static std::expected<PhotoEncoderOutput, std::string> create(
        JobControl job, std::uint64_t limit, std::size_t initial_capacity,
        const std::shared_ptr<PixelBudget>& budget = PixelBudget::global());

    // Writes at the current position; returns the count written.
    std::expected<std::size_t, std::string> write(std::span<const std::uint8_t> bytes);
    std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);
    // A later write past the current length fills the gap with zeros.
    void seek(std::uint64_t position) { position_ = position; }

    std::uint64_t position() const { return position_; }
    std::uint64_t limit() const { return limit_; }
    std::span<const std::uint8_t> bytes() const { return output_.samples(); }
    std::size_t capacity() const { return output_.capacity(); }
    const MemoryLease& lease() const { return output_.lease(); }

    std::pair<std::vector<std::uint8_t>, MemoryLease> into_shared() && {
        return std::move(output_).into_shared();
    }

private:
    PhotoEncoderOutput(LeasedOutput output, JobControl job, std::uint64_t limit)
        : output_(std::move(output)), job_(std::move(job)), limit_(limit) {}

    std::expected<void, std::string> grow_to_fit(std::uint64_t end);

    LeasedOutput output_;
    JobControl job_;
    std::uint64_t position_ = 0;
    std::uint64_t limit_;
};

}  // namespace tsr::resources
