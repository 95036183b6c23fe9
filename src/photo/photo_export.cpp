#include "photo/photo_export.h"

#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "export/export.h"
#include "fs/atomic_write.h"
#include "photo/develop.h"
#include "photo/optics.h"
#include "resources/leased_output.h"
#include "resources/pixel_budget.h"

namespace tsr {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kEncoderHeadroom = 32 * kMiB;

enum class Format { Png, Tiff, Jpeg };

std::optional<Format> format_of(std::string_view extension) {
    std::string ext(extension);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (ext == "png") return Format::Png;
    if (ext == "tif" || ext == "tiff") return Format::Tiff;
    if (ext == "jpg" || ext == "jpeg") return Format::Jpeg;
    return std::nullopt;
}

std::uint32_t crop_side(std::uint32_t side, float from, float to) {
    const float v = std::round(static_cast<float>(side) * (to - from));
    if (!(v >= 1)) return 1;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// The develop's own cancellation text, as every develop reports it.
photo::DevelopCancel develop_cancel(const JobControl& job) {
    return [job]() -> std::expected<void, std::string> {
        if (job.cancel_flag().load()) return std::unexpected(std::string("Cancelled"));
        return {};
    };
}

std::expected<void, std::string> encode(Format format, const export_::ExportImage& image,
                                        resources::LeasedOutput& output) {
    switch (format) {
        case Format::Png: return export_::encode_png(image, output, {});
        case Format::Tiff: return export_::encode_tiff(image, output, {}, std::nullopt);
        case Format::Jpeg: return export_::encode_jpeg(image, output, std::nullopt);
    }
    return std::unexpected(std::string("Export the developed photo as PNG, TIFF or JPEG"));
}

}  // namespace

namespace raw_photo {

std::expected<MemoryLease, std::string> reserve_develop_memory(std::uint32_t source_width,
                                                               std::uint32_t source_height,
                                                               std::uint32_t output_width,
                                                               std::uint32_t output_height,
                                                               std::uint64_t output_planes,
                                                               const DevelopParams& params, const JobControl& job,
                                                               bool preview) {
    std::uint64_t per_pixel = 0;
    if (std::abs(params.clarity) > 0.001f) per_pixel = optics::is_active(params.optics) ? 28 : 24;
    if (preview) per_pixel += 6;
    const unsigned __int128 total = static_cast<unsigned __int128>(source_width) * source_height * per_pixel +
                                    static_cast<unsigned __int128>(output_planes) * 4 * output_width * output_height +
                                    (preview ? 8 * kMiB : 96 * kMiB);
    if (total > std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(std::string("Photo development memory demand overflow"));
    const auto bytes = static_cast<std::uint64_t>(total);
    return preview ? MemoryLease::acquire_cancellable(bytes, job) : MemoryLease::acquire_waiting(bytes, job);
}

std::expected<EncodedPhoto, std::string> encode_entry(const PhotoEntry& entry, std::string_view extension,
                                                      const JobControl& job) {
    const auto format = format_of(extension);
    if (!format) return std::unexpected(std::string("Export the developed photo as PNG, TIFF or JPEG"));
    DevelopParams settings = entry.develop;
    if (entry.raw) settings.exposure += entry.raw->metadata.baseline_exposure;

    DevelopSource source;
    if (entry.raw) {
        if (entry.raw->pixels) source.rgb16 = *entry.raw->pixels;
        source.width = entry.raw->width;
        source.height = entry.raw->height;
    } else if (entry.source) {
        source.rgba8 = entry.source->bytes;
        source.width = entry.source->width;
        source.height = entry.source->height;
    }
    const bool turned = settings.rotate == 90 || settings.rotate == 270;
    std::uint32_t out_w = turned ? source.height : source.width;
    std::uint32_t out_h = turned ? source.width : source.height;
    if (settings.crop) {
        const auto& k = *settings.crop;
        out_w = crop_side(out_w, k[0], k[2]);
        out_h = crop_side(out_h, k[1], k[3]);
    }
    const unsigned __int128 max_size = static_cast<unsigned __int128>(out_w) * out_h * 9 + kMiB;
    if (max_size > std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(std::string("Photo encoded size overflow"));
    const bool sixteen = entry.raw && *format != Format::Jpeg;
    auto run = reserve_develop_memory(source.width, source.height, out_w, out_h, sixteen ? 2 : 1, settings, job,
                                           false);
    if (!run) return std::unexpected(std::move(run.error()));
    auto output = resources::LeasedOutput::with_capacity(0);
    if (!output) return std::unexpected(std::move(output.error()));

    if (sixteen) {
        auto developed = photo::develop_rgba16(source, settings, develop_cancel(job));
        if (!developed) return std::unexpected(std::move(developed.error()));
        const std::uint32_t w = developed->width;
        const std::uint32_t h = developed->height;
        if (auto set = PixelBudget::admit_waiting(*run, std::uint64_t{w} * h * 8, job, true); !set)
            return std::unexpected(std::move(set.error()));
        auto samples = resources::LeasedBuffer<std::uint16_t>::from_u16_vec_with_lease(std::move(developed->samples),
                                                                                      std::move(*run));
        if (!samples) return std::unexpected(std::move(samples.error()));
        auto encoding = MemoryLease::acquire_waiting(std::uint64_t{w} * 32 + kEncoderHeadroom, job);
        if (!encoding) return std::unexpected(std::move(encoding.error()));
        const auto encoded =
            *format == Format::Png
                ? encode_rgba16_png((*samples)->samples(), w, h, *output, job)
                : export_::encode_tiff({w, h, (*samples)->samples()}, *output, {}, std::nullopt);
        if (!encoded) return std::unexpected(encoded.error());
    } else {
        auto developed = photo::develop_rgba8(source, settings, develop_cancel(job));
        if (!developed) return std::unexpected(std::move(developed.error()));
        const std::uint32_t w = developed->width;
        const std::uint32_t h = developed->height;
        if (auto set = PixelBudget::admit_waiting(*run, developed->samples.capacity(), job, true); !set)
            return std::unexpected(std::move(set.error()));
        auto bytes =
            resources::LeasedBuffer<std::uint8_t>::from_vec_with_lease(std::move(developed->samples), std::move(*run));
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto encoding = MemoryLease::acquire_waiting(std::uint64_t{w} * 16 + kEncoderHeadroom, job);
        if (!encoding) return std::unexpected(std::move(encoding.error()));
        if (auto ok = photo::check_open_cancelled(job); !ok) return std::unexpected(std::move(ok.error()));
        if (auto ok = encode(*format, {w, h, bytes->bytes()}, *output); !ok)
            return std::unexpected(std::move(ok.error()));
    }
    if (output->samples().size() > static_cast<std::uint64_t>(max_size))
        return std::unexpected(std::string("Photo encoder exceeded its admitted output size"));
    if (auto ok = photo::check_open_cancelled(job); !ok) return std::unexpected(std::move(ok.error()));
    auto [encoded, lease] = std::move(*output).into_shared();
    return EncodedPhoto{std::move(encoded), std::move(lease)};
}

std::expected<void, std::string> export_entry_to_file(const PhotoEntry& entry, const std::filesystem::path& path) {
    if (entry.photo_path) {
        std::error_code ec;
        const auto target = std::filesystem::canonical(path, ec);
        if (!ec && target == *entry.photo_path) {
            return std::unexpected(std::string("Choose a separate export file to preserve the camera original"));
        }
    }
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    auto encoded = encode_entry(entry, extension, JobControl::create());
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    return fs::write_file_atomically(path, std::span<const std::uint8_t>(encoded->bytes));
}

}  // namespace raw_photo
}  // namespace tsr
