#include "photo/raw_photo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>

#include "formats/decode_image.h"
#include "parallel/pool.h"
#include "photo/develop.h"
#include "photo/settings_file.h"
#include "resources/pixel_budget.h"

namespace tsr::raw_photo {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kMaxRasterBytes = 512 * kMiB;
constexpr std::size_t kReadChunk = 262'144;
constexpr std::uint64_t kRawHeadroom = 41'943'040;
constexpr std::uint64_t kPreviewDevelopHeadroom = 8'388'608;
constexpr std::uint64_t kThumbnailLease = 192 * 192 * 4;

constexpr const char* kCancelled = "Photo opening cancelled.";
constexpr const char* kNoMemory = "Not enough memory to develop this photo";
constexpr const char* kChanged = "The photo changed while it was opening. Open it again.";

std::string system_text(int err) { return std::generic_category().message(err); }

std::uint32_t clamp_side(double v) {
    const double r = std::round(v);
    if (!(r >= 1)) return 1;
    if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

std::string extension_of(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return ext;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads exactly `size` bytes; a file that grows or shrinks meanwhile is refused.
std::expected<std::vector<std::uint8_t>, std::string> read_whole(int fd, std::uint64_t size, const JobControl& job) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        return std::unexpected(std::string("Not enough memory to read the photo"));
    }
    for (;;) {
        if (auto ok = photo::check_open_cancelled(job); !ok) return std::unexpected(std::move(ok.error()));
        const std::size_t at = bytes.size();
        // One byte past the expected size shows a file that grew.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, size - at + 1));
        bytes.resize(at + want);
        const ssize_t got = ::read(fd, bytes.data() + at, want);
        if (got < 0) {
            if (errno == EINTR) {
                bytes.resize(at);
                continue;
            }
            return std::unexpected(system_text(errno));
        }
        bytes.resize(at + static_cast<std::size_t>(got));
        if (bytes.size() > size) return std::unexpected(std::string(kChanged));
        if (got == 0) break;
    }
    if (bytes.size() != size) return std::unexpected(std::string(kChanged));
    return bytes;
}

// Keeps a shared image's lease alive exactly as long as the image.
std::shared_ptr<const RgbaImage> share_registered(RgbaImage image, const MemoryLease& lease) {
    auto shared = std::make_shared<const RgbaImage>(std::move(image));
    lease.budget()->register_holder(std::weak_ptr<const void>(shared), lease);
    return shared;
}

}  // namespace

TriangleWeights triangle_weights(std::size_t n, std::size_t m, std::size_t i) {
    const float ratio = static_cast<float>(n) / static_cast<float>(m);
    const float centre = (static_cast<float>(i) + 0.5f) * ratio;
    const float support = std::max(ratio, 1.0f);
    const float lo = std::floor(centre - support);
    const std::size_t first = static_cast<std::size_t>(std::clamp(lo, 0.0f, static_cast<float>(n - 1)));
    const float hi = std::ceil(centre + support);
    const std::size_t end = static_cast<std::size_t>(
        std::clamp(hi, static_cast<float>(first + 1), static_cast<float>(n)));
    TriangleWeights w;
    w.first = first;
    float sum = 0;
    for (std::size_t j = first; j < end; ++j) {
        const float v = std::max(0.0f, 1.0f - std::abs((static_cast<float>(j) - (centre - 0.5f)) / support));
        w.weights.push_back(v);
        sum += v;
    }
    if (sum > 0) {
        for (float& v : w.weights) v /= sum;
    }
    return w;
}

std::expected<LinearPreview, std::string> linear_preview(std::uint32_t width, std::uint32_t height,
                                                         std::span<const std::uint16_t> samples,
                                                         std::uint32_t longest, const JobControl& job) {
    if (auto ok = photo::check_open_cancelled(job); !ok) return std::unexpected(std::move(ok.error()));
    if (width == 0 || height == 0 || samples.size() / 3 != std::uint64_t{width} * height ||
        samples.size() % 3 != 0) {
        return std::unexpected(std::string("Invalid linear preview source"));
    }
    const double s = std::min(static_cast<double>(std::max<std::uint32_t>(longest, 1)) /
                                  static_cast<double>(std::max(width, height)),
                              1.0);
    const std::uint32_t nw = clamp_side(width * s);
    const std::uint32_t nh = clamp_side(height * s);
    const std::uint64_t out_bytes = std::uint64_t{nw} * nh * 6;
    const std::uint64_t estimate = out_bytes + (parallel::thread_count() * 12 + 32) * std::uint64_t{width} +
                                   kPreviewDevelopHeadroom;
    auto lease = MemoryLease::acquire_cancellable(estimate, job);
    if (!lease) return std::unexpected(std::move(lease.error()));

    std::vector<std::uint16_t> out;
    try {
        out.assign(std::size_t{nw} * nh * 3, 0);
    } catch (const std::exception&) {
        return std::unexpected(std::string(kNoMemory));
    }
    if (nw == width && nh == height) {
        std::copy(samples.begin(), samples.end(), out.begin());
    } else {
        std::vector<TriangleWeights> columns;
        columns.reserve(nw);
        for (std::uint32_t x = 0; x < nw; ++x) columns.push_back(triangle_weights(width, nw, x));
        auto rows = parallel::for_each_index(nh, [&](std::size_t y) -> std::expected<void, std::string> {
            if (auto ok = photo::check_open_cancelled(job); !ok) return ok;
            const TriangleWeights vertical = triangle_weights(height, nh, y);
            std::vector<double> acc;
            try {
                acc.assign(std::size_t{width} * 3, 0.0);
            } catch (const std::exception&) {
                return std::unexpected(std::string(kNoMemory));
            }
            for (std::size_t x = 0; x < width; ++x) {
                if (x % 1024 == 0) {
                    if (auto ok = photo::check_open_cancelled(job); !ok) return ok;
                }
                for (std::size_t k = 0; k < vertical.weights.size(); ++k) {
                    const std::uint16_t* px = samples.data() + ((vertical.first + k) * width + x) * 3;
                    const double wv = vertical.weights[k];  // widened once per sample row
                    for (int c = 0; c < 3; ++c) acc[x * 3 + c] += wv * px[c];
                }
            }
            std::uint16_t* dst = out.data() + y * nw * 3;
            for (std::size_t x = 0; x < nw; ++x) {
                const TriangleWeights& h = columns[x];
                for (int c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (std::size_t k = 0; k < h.weights.size(); ++k) sum += h.weights[k] * acc[(h.first + k) * 3 + c];
                    dst[x * 3 + c] = static_cast<std::uint16_t>(std::clamp(std::round(sum), 0.0, 65535.0));
                }
            }
            return {};
        });
        if (!rows) return std::unexpected(std::move(rows.error()));
    }
    if (auto set = PixelBudget::admit_waiting(*lease, std::uint64_t{out.capacity()} * 2, job, false); !set)
        return std::unexpected(std::move(set.error()));
    auto adopted = resources::LeasedBuffer<std::uint16_t>::from_u16_vec_with_lease(std::move(out), std::move(*lease));
    if (!adopted) return std::unexpected(std::move(adopted.error()));
    return LinearPreview{nw, nh, std::move(*adopted)};
}

std::expected<PhotoEntry, std::string> entry_from_raw(std::string name, RawImage raw, const JobControl& job) {
    if (!raw.lease) {
        const std::uint64_t pixels = std::uint64_t{raw.width} * raw.height;
        const bool overflow = raw.height != 0 && pixels / raw.height != raw.width;
        if (pixels == 0 || overflow || pixels > std::numeric_limits<std::uint64_t>::max() / 3 || !raw.pixels ||
            raw.pixels->size() != pixels * 3) {
            return std::unexpected(std::string("Invalid linear RAW samples"));
        }
        const auto budget = PixelBudget::global();
        if (auto existing = budget->lease_of_shared_buffer(raw.pixels)) {
            raw.lease = std::move(*existing);
        } else {
            if (pixels > (std::numeric_limits<std::uint64_t>::max() - kRawHeadroom) / 6)
                return std::unexpected(std::string("RAW memory demand overflow"));
            auto lease = MemoryLease::acquire_waiting(pixels * 6 + kRawHeadroom, job);
            if (!lease) return std::unexpected(std::move(lease.error()));
            budget->register_holder(std::weak_ptr<const void>(raw.pixels), *lease);
            raw.lease = std::move(*lease);
        }
    }
    const std::span<const std::uint16_t> samples =
        raw.pixels ? std::span<const std::uint16_t>(*raw.pixels) : std::span<const std::uint16_t>();
    auto linear = linear_preview(raw.width, raw.height, samples, kPreviewSide, job);
    if (!linear) return std::unexpected(std::move(linear.error()));

    auto develop_lease = MemoryLease::acquire_waiting(
        std::uint64_t{linear->width} * linear->height * 20 + kPreviewDevelopHeadroom, job);
    if (!develop_lease) return std::unexpected(std::move(develop_lease.error()));
    DevelopParams defaults;
    defaults.exposure = raw.metadata.baseline_exposure;
    DevelopSource source;
    source.rgb16 = linear->samples->samples();
    source.width = linear->width;
    source.height = linear->height;
    auto developed = photo::develop_rgba8(source, defaults, [&job] { return photo::check_open_cancelled(job); });
    if (!developed) return std::unexpected(std::move(developed.error()));
    RgbaImage preview{developed->width, developed->height, std::move(developed->samples), std::nullopt};
    if (auto set = PixelBudget::admit_waiting(*develop_lease, preview.bytes.capacity(), job, false); !set)
        return std::unexpected(std::move(set.error()));

    auto thumb_lease = MemoryLease::acquire_cancellable(kThumbnailLease, job);
    if (!thumb_lease) return std::unexpected(std::move(thumb_lease.error()));
    RgbaImage thumbnail = photo::resize_to_fit(preview, kThumbnailSide);
    if (auto set = PixelBudget::admit_waiting(*thumb_lease, thumbnail.bytes.capacity(), job, false); !set)
        return std::unexpected(std::move(set.error()));

    PhotoEntry entry;
    entry.name = std::move(name);
    entry.warnings = raw.warnings;
    entry.preview = share_registered(std::move(preview), *develop_lease);
    entry.source = entry.preview;
    entry.thumbnail = share_registered(std::move(thumbnail), *thumb_lease);
    entry.raw = std::make_shared<const RawImage>(std::move(raw));
    entry.linear_preview = std::make_shared<const LinearPreview>(std::move(*linear));
    return entry;
}

std::expected<PhotoEntry, std::string> entry_from_raw_detached(std::string name, RawImage raw) {
    return entry_from_raw(std::move(name), std::move(raw), JobControl::create());
}

bool is_settings_path(const std::filesystem::path& path) { return photo::is_settings_file(path); }

std::expected<PhotoEntry, std::string> load_photo(const std::filesystem::path& path, const JobControl& job) {
    if (auto ok = photo::check_open_cancelled(job); !ok) return std::unexpected(std::move(ok.error()));
    std::error_code ec;
    std::optional<std::filesystem::path> opened_settings;
    std::filesystem::path given = path;
    if (is_settings_path(path)) {
        opened_settings = std::filesystem::canonical(path, ec);
        if (ec) return std::unexpected("Could not open photo settings: " + ec.message());
        auto original = photo::original_for_settings_file(*opened_settings);
        if (!original) return std::unexpected(std::move(original.error()));
        given = std::move(*original);
    }

    const std::filesystem::path photo_path = std::filesystem::canonical(given, ec);
    if (ec) return std::unexpected("Could not open photo: " + ec.message());
    auto first = source_identity::from_path(photo_path);
    if (!first) return std::unexpected(std::move(first.error()));
    // An opened settings file must belong to this very version of the photo.
    std::optional<DevelopParams> opened_develop;
    if (opened_settings) {
        auto read = photo::read_settings_file(*opened_settings, *first);
        if (!read) return std::unexpected(std::move(read.error()));
        opened_develop = std::move(*read);
    }

    Fd file;
    file.fd = ::open(photo_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) return std::unexpected(system_text(errno));
    const bool raw = is_raw_extension(extension_of(photo_path));
    if (!raw) {
        struct stat info {};
        if (::fstat(file.fd, &info) != 0) return std::unexpected(system_text(errno));
        if (static_cast<std::uint64_t>(info.st_size) > kMaxRasterBytes)
            return std::unexpected(std::string("Choose a photo smaller than 512 MiB"));
    }
    auto input_lease = MemoryLease::acquire_waiting(first->size_bytes, job);
    if (!input_lease) return std::unexpected(std::move(input_lease.error()));
    auto bytes = read_whole(file.fd, first->size_bytes, job);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    std::string name = lossy_utf8(photo_path.filename().string());

    std::expected<PhotoEntry, std::string> entry;
    if (raw) {
        auto decoded = decode_raw(*bytes, job, *input_lease);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        entry = entry_from_raw(std::move(name), std::move(*decoded), job);
    } else {
        auto decoded = formats::decode_image(*bytes);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        const Pixels& pixels = decoded->pixels;
        const auto rgba = pixels.rgba.bytes();
        auto image = RgbaImage::from_raw(pixels.width, pixels.height, {rgba.begin(), rgba.end()});
        if (!image) return std::unexpected(std::string("Invalid image"));
        entry = photo::entry_from_decoded(std::move(name), std::move(*image));
    }
    if (!entry) return entry;
    if (auto ok = photo::check_open_cancelled(job); !ok) return std::unexpected(std::move(ok.error()));
    auto second = source_identity::from_path(photo_path);
    if (!second || *second != *first) return std::unexpected(std::string(kChanged));

    if (opened_develop) {
        entry->develop = std::move(*opened_develop);
        entry->settings_path = *opened_settings;
    } else {
        // A sidecar that cannot be used never fails the open; the photo keeps its defaults.
        auto sidecar = photo::read_settings_for_photo(photo_path, *first);
        if (!sidecar) {
            entry->warnings.push_back("Saved photo settings were not loaded: " + sidecar.error());
        } else if (*sidecar) {
            entry->develop = std::move(**sidecar);
        }
        entry->settings_path = photo::settings_sidecar_path(photo_path);
    }
    entry->photo_path = photo_path;
    entry->identity = *first;
    if (auto ok = photo::check_open_cancelled(job); !ok) return std::unexpected(std::move(ok.error()));
    return entry;
}

std::expected<PhotoEntry, std::string> load_photo_detached(const std::filesystem::path& path) {
    return load_photo(path, JobControl::create());
}

}  // namespace tsr::raw_photo
