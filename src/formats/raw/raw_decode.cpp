#include "formats/raw/raw_decode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "formats/raw/raw_shim.h"
#include "resources/pixel_budget.h"

namespace tsr::raw_photo {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kWorkLease = 64 * kMiB;
constexpr std::uint64_t kRetainedHeadroom = 40 * kMiB;
constexpr std::size_t kCopyPiece = 4 * kMiB;
constexpr std::size_t kGreyCheckEvery = 65'536;
constexpr auto kLockPoll = std::chrono::milliseconds(2);

constexpr const char* kCancelled = "Photo opening cancelled.";
constexpr const char* kUncovered = "RAW input is not covered by its memory reservation";
constexpr const char* kEmpty = "RAW input must not be empty";
constexpr const char* kInvalidBuffer = "The RAW decoder returned an invalid pixel buffer";
constexpr const char* kRetainFailed = "Not enough memory to retain the 16-bit RAW image";

constexpr std::array<std::string_view, 36> kRawExtensions = {
    "3fr", "arw", "bay", "cap", "cr2", "cr3", "crw", "dcr", "dcs", "dng", "drf", "erf",
    "fff", "iiq", "k25", "kdc", "mdc", "mef", "mos", "mrw", "nef", "nrw", "orf", "pef",
    "ptx", "pxn", "raf", "raw", "rw2", "rwl", "rwz", "sr2", "srf", "srw", "sti", "x3f"};

// Guards no data, only the right to run a decode; polled so a queued decode can be cancelled.
std::mutex& raw_decode_lock() {
    static std::mutex lock;
    return lock;
}

struct MemorySlot {
    JobControl job;
    const MemoryLease* lease = nullptr;
    std::mutex mutex;
    std::optional<std::string> refusal;
};

bool cancelled(const JobControl& job) { return job.cancel_flag().load(); }

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Code points of the bytes; each maximal invalid subpart becomes one U+FFFD.
std::vector<char32_t> decode_lossy(std::span<const std::uint8_t> s) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < len && i + k < s.size(); ++k) {
            const std::uint8_t b = s[i + k];
            const std::uint8_t min = k == 1 ? lo : 0x80;
            const std::uint8_t max = k == 1 ? hi : 0xBF;
            if (b < min || b > max) break;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (k == len) {
            out.push_back(cp);
        } else {
            out.push_back(0xFFFD);
        }
        i += k;
    }
    return out;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

float positive_or_zero(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

RawMetadata metadata_of(const raw_shim::RawShimOutput& out) {
    RawMetadata m;
    m.make = metadata_text(out.make);
    m.model = metadata_text(out.model);
    m.lens = metadata_text(out.lens);
    m.iso = positive_or_zero(out.iso_speed);
    m.shutter = positive_or_zero(out.shutter);
    m.aperture = positive_or_zero(out.aperture);
    m.focal_length = positive_or_zero(out.focal_len);
    m.orientation = out.flip;
    for (std::size_t i = 0; i < 4; ++i) m.camera_wb[i] = positive_or_zero(out.cam_mul[i]);
    const float baseline = out.baseline_exposure;
    m.baseline_exposure = std::isfinite(baseline) && baseline >= -16.0f && baseline <= 16.0f ? baseline : 0.0f;
    m.timestamp = out.timestamp;
    return m;
}

std::vector<std::string> warnings_of(const raw_shim::RawShimOutput& out) {
    std::vector<std::string> w;
    if ((out.warnings & 4u) != 0) {
        w.emplace_back("Camera white balance is missing or invalid; daylight balance was used.");
    }
    if ((out.warnings & 8u) != 0) w.emplace_back("This RAW file does not include complete camera metadata.");
    if ((out.warnings & ((1u << 26) | (1u << 27))) != 0) {
        w.emplace_back("Some DNG processing instructions were not applied by the decoder.");
    } else if (out.dng_opcodes != 0) {
        w.emplace_back(
            "This DNG includes processing instructions; lens corrections and some DNG effects may differ from the "
            "camera preview.");
    }
    if (out.raw_count > 1) {
        w.push_back("This file contains " + std::to_string(out.raw_count) +
                    " RAW frames; the first frame was opened.");
    }
    return w;
}

// The shim's record, its image block freed on every exit.
struct ShimResult {
    raw_shim::RawShimOutput out{};
    ShimResult() = default;
    ShimResult(const ShimResult&) = delete;
    ShimResult& operator=(const ShimResult&) = delete;
    ~ShimResult() { release(); }
    void release() {
        raw_shim::free_output(out.image);
        out.image = nullptr;
        out.pixels = nullptr;
    }
};

// Copies the developed samples as RGB; grey sensors repeat each sample three times.
std::expected<std::vector<std::uint16_t>, std::string> copy_samples(const raw_shim::RawShimOutput& out,
                                                                    const JobControl& job) {
    const std::size_t pixels = static_cast<std::size_t>(out.width) * out.height;
    std::vector<std::uint16_t> samples;
    try {
        samples.reserve(pixels * 3);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string(kRetainFailed));
    } catch (const std::length_error&) {
        return std::unexpected(std::string(kRetainFailed));
    }
    if (out.colors == 3) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.pixels);
        const std::size_t total = pixels * 3 * sizeof(std::uint16_t);
        samples.resize(pixels * 3);
        auto* target = reinterpret_cast<std::uint8_t*>(samples.data());
        for (std::size_t at = 0; at < total; at += kCopyPiece) {
            if (cancelled(job)) return std::unexpected(std::string(kCancelled));
            std::memcpy(target + at, bytes + at, std::min(kCopyPiece, total - at));
        }
    } else {
        for (std::size_t i = 0; i < pixels; ++i) {
            if (i % kGreyCheckEvery == 0 && cancelled(job)) return std::unexpected(std::string(kCancelled));
            const std::uint16_t v = out.pixels[i];
            samples.push_back(v);
            samples.push_back(v);
            samples.push_back(v);
        }
    }
    return samples;
}

bool valid_result(const raw_shim::RawShimOutput& out) {
    const std::uint64_t pixels = std::uint64_t{out.width} * out.height;
    if (pixels == 0 || pixels > std::numeric_limits<std::uint64_t>::max() / 6) return false;
    if (pixels * 6 > std::numeric_limits<std::size_t>::max()) return false;
    if (out.bits != 16 || (out.colors != 1 && out.colors != 3)) return false;
    return out.data_size == pixels * out.colors * 2 && out.pixels != nullptr;
}

}  // namespace

bool is_raw_extension(std::string_view ext) {
    return std::any_of(kRawExtensions.begin(), kRawExtensions.end(), [&](std::string_view known) {
        if (known.size() != ext.size()) return false;
        for (std::size_t i = 0; i < ext.size(); ++i) {
            char c = ext[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != known[i]) return false;
        }
        return true;
    });
}

std::string metadata_text(std::span<const char> field) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(field.data());
    const std::size_t n = std::find(field.begin(), field.end(), '\0') - field.begin();
    std::vector<char32_t> chars = decode_lossy({begin, n});
    std::erase_if(chars, is_control);
    std::size_t first = 0;
    std::size_t last = chars.size();
    while (first < last && is_white_space(chars[first])) ++first;
    while (last > first && is_white_space(chars[last - 1])) --last;
    std::string text;
    for (std::size_t i = first; i < last; ++i) append_utf8(text, chars[i]);
    return text;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string text;
    for (char32_t c : decode_lossy({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
        append_utf8(text, c);
    return text;
}

int decode_cancel_requested(void* job) {
    return static_cast<const JobControl*>(job)->cancel_flag().load() ? 1 : 0;
}

void record_decode_stage(void* job, int stage, int, int) {
    static_cast<const JobControl*>(job)->stage().store(stage);
}

int admit_decode_memory(void* slot_ptr, std::uint64_t bytes) {
    auto* slot = static_cast<MemorySlot*>(slot_ptr);
    slot->job.memory_estimate().store(bytes);
    auto admitted = PixelBudget::admit_waiting(*slot->lease, bytes, slot->job, true);
    if (admitted) return 0;
    std::lock_guard guard(slot->mutex);
    slot->refusal = std::move(admitted.error());
    return 1;
}

std::expected<RawImage, std::string> decode_raw(std::span<const std::uint8_t> bytes, const JobControl& job,
                                                const MemoryLease& input_lease) {
    if (cancelled(job)) return std::unexpected(std::string(kCancelled));
    if (input_lease.admitted() < bytes.size()) return std::unexpected(std::string(kUncovered));
    if (bytes.empty()) return std::unexpected(std::string(kEmpty));

    std::unique_lock<std::mutex> decode_lock(raw_decode_lock(), std::defer_lock);
    if (cancelled(job)) return std::unexpected(std::string(kCancelled));
    while (!decode_lock.try_lock()) {
        std::this_thread::sleep_for(kLockPoll);
        if (cancelled(job)) return std::unexpected(std::string(kCancelled));
    }

    auto lease = MemoryLease::acquire_waiting(kWorkLease, job);
    if (!lease) return std::unexpected(std::move(lease.error()));

    MemorySlot slot{job, &*lease, {}, {}};
    const std::uint64_t limit = PixelBudget::global()->capacity();

    ShimResult shim;
    JobControl callback_job = job;
    job.native_decoding().store(true);
    const int rc = raw_shim::decode_raw_file(bytes.data(), bytes.size(), &shim.out, &decode_cancel_requested,
                                             &callback_job, &record_decode_stage, &admit_decode_memory, &slot,
                                             limit);
    job.native_decoding().store(false);

    if (cancelled(job)) return std::unexpected(std::string(kCancelled));
    {
        std::lock_guard guard(slot.mutex);
        if (slot.refusal) return std::unexpected(std::move(*slot.refusal));
    }
    if (rc != 0) {
        return std::unexpected("Could not decode camera RAW: " + metadata_text(shim.out.message));
    }
    if (!valid_result(shim.out)) return std::unexpected(std::string(kInvalidBuffer));

    auto samples = copy_samples(shim.out, job);
    if (!samples) return std::unexpected(std::move(samples.error()));
    std::vector<std::string> warnings = warnings_of(shim.out);
    if (cancelled(job)) return std::unexpected(std::string(kCancelled));

    RawImage image;
    image.width = shim.out.width;
    image.height = shim.out.height;
    image.pixels = std::make_shared<const std::vector<std::uint16_t>>(std::move(*samples));
    image.metadata = metadata_of(shim.out);
    image.warnings = std::move(warnings);

    shim.release();
    decode_lock.unlock();

    const std::uint64_t retained = std::uint64_t{image.width} * image.height * 6 + kRetainedHeadroom;
    if (auto admitted = PixelBudget::admit_waiting(*lease, retained, job, true); !admitted) {
        return std::unexpected(std::move(admitted.error()));
    }
    lease->budget()->register_holder(std::weak_ptr<const void>(image.pixels), *lease);
    image.lease = std::move(*lease);
    return image;
}

}  // namespace tsr::raw_photo
