#include "photo/entry_develop.h"

#include <cmath>
#include <limits>
#include <optional>

#include "photo/photo_export.h"
#include "photo/raw_photo.h"
#include "resources/pixel_budget.h"

namespace tsr::photo {
namespace {

using Failure = std::unexpected<std::string>;

// Settings are stored relative to the camera's baseline exposure.
DevelopParams settings_for(const PhotoEntry& entry) {
    DevelopParams settings = entry.develop;
    if (entry.raw) settings.exposure += entry.raw->metadata.baseline_exposure;
    return settings;
}

std::uint32_t crop_side(std::uint32_t side, float from, float to) {
    const float v = std::round(static_cast<float>(side) * (to - from));
    if (!(v >= 1)) return 1;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

struct OutputSize {
    std::uint32_t width;
    std::uint32_t height;
};

OutputSize expected_output(std::uint32_t width, std::uint32_t height, const DevelopParams& settings) {
    const bool turned = settings.rotate == 90 || settings.rotate == 270;
    OutputSize out{turned ? height : width, turned ? width : height};
    if (settings.crop) {
        const auto& k = *settings.crop;
        out.width = crop_side(out.width, k[0], k[2]);
        out.height = crop_side(out.height, k[1], k[3]);
    }
    return out;
}

DevelopSource source_of(const RgbaImage& image) {
    DevelopSource source;
    source.rgba8 = image.bytes;
    source.width = image.width;
    source.height = image.height;
    return source;
}

DevelopSource source_of(const LinearPreview& linear) {
    DevelopSource source;
    if (linear.samples) source.rgb16 = linear.samples->samples();
    source.width = linear.width;
    source.height = linear.height;
    return source;
}

// Full RAW samples when the entry has them, else its full decoded image.
std::expected<DevelopSource, std::string> full_source(const PhotoEntry& entry) {
    if (entry.raw) {
        DevelopSource source;
        if (entry.raw->pixels) source.rgb16 = *entry.raw->pixels;
        source.width = entry.raw->width;
        source.height = entry.raw->height;
        return source;
    }
    if (!entry.source) return Failure("Invalid photo dimensions");
    return source_of(*entry.source);
}

DevelopCancel cancel_of(const JobControl& job) {
    return [job]() -> std::expected<void, std::string> {
        if (job.cancel_flag().load()) return std::unexpected(std::string("Cancelled"));
        return {};
    };
}

// Charges the run, develops 8-bit output and sets the lease to the result's capacity.
std::expected<DevelopedImage, std::string> develop8(const DevelopSource& source, const DevelopParams& settings,
                                                    const JobControl& job, bool preview) {
    const OutputSize out = expected_output(source.width, source.height, settings);
    auto lease = raw_photo::reserve_develop_memory(source.width, source.height, out.width, out.height, 1, settings,
                                                   job, preview);
    if (!lease) return Failure(std::move(lease.error()));
    auto developed = develop_rgba8(source, settings, cancel_of(job));
    if (!developed) return Failure(std::move(developed.error()));
    if (auto set = PixelBudget::admit_waiting(*lease, developed->samples.capacity(), job, !preview); !set)
        return Failure(std::move(set.error()));
    return DevelopedImage{std::move(*developed), std::move(*lease)};
}

// The preview the entry keeps for development: the linear one of a RAW, else the display one.
struct PreviewSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const LinearPreview* linear = nullptr;
    const RgbaImage* display = nullptr;
};

std::expected<PreviewSource, std::string> preview_of(const PhotoEntry& entry) {
    if (entry.linear_preview) {
        return PreviewSource{entry.linear_preview->width, entry.linear_preview->height, entry.linear_preview.get(),
                             nullptr};
    }
    if (entry.preview) return PreviewSource{entry.preview->width, entry.preview->height, nullptr, entry.preview.get()};
    return Failure("Invalid photo dimensions");
}

}  // namespace

std::expected<DevelopedImage, std::string> render_entry_at_size(const PhotoEntry& entry, std::uint32_t n) {
    const JobControl job = JobControl::create();
    const DevelopParams settings = settings_for(entry);
    auto preview = preview_of(entry);
    if (!preview) return Failure(std::move(preview.error()));
    const std::uint32_t wanted = std::max<std::uint32_t>(n, 1);
    if (preview->linear) {
        auto samples = preview->linear->samples;
        if (!samples) return Failure("Invalid linear preview source");
        auto reduced = raw_photo::linear_preview(preview->width, preview->height, samples->samples(), wanted, job);
        if (!reduced) return Failure(std::move(reduced.error()));
        return develop8(source_of(*reduced), settings, job, true);
    }
    const RgbaImage reduced = resize_to_fit(*preview->display, wanted);
    return develop8(source_of(reduced), settings, job, true);
}

std::expected<DevelopedImage, std::string> develop_entry_preview(const PhotoEntry& entry) {
    const JobControl job = JobControl::create();
    auto preview = preview_of(entry);
    if (!preview) return Failure(std::move(preview.error()));
    const DevelopSource source = preview->linear ? source_of(*preview->linear) : source_of(*preview->display);
    return develop8(source, settings_for(entry), job, true);
}

std::expected<DevelopedImage, std::string> develop_entry_full(const PhotoEntry& entry, const JobControl& job) {
    auto source = full_source(entry);
    if (!source) return Failure(std::move(source.error()));
    return develop8(*source, settings_for(entry), job, false);
}

std::expected<DevelopedFloatImage, std::string> develop_entry_full_float(const PhotoEntry& entry,
                                                                        const JobControl& job) {
    const DevelopParams settings = settings_for(entry);
    auto source = full_source(entry);
    if (!source) return Failure(std::move(source.error()));
    const OutputSize out = expected_output(source->width, source->height, settings);
    auto lease = raw_photo::reserve_develop_memory(source->width, source->height, out.width, out.height, 4, settings,
                                                   job, false);
    if (!lease) return Failure(std::move(lease.error()));
    auto developed = develop_rgba_f32(*source, settings, job);
    if (!developed) return Failure(std::move(developed.error()));
    const std::uint64_t bytes = std::uint64_t{developed->samples.size()} * 4;
    if (auto set = PixelBudget::admit_waiting(*lease, bytes, job, true); !set) return Failure(std::move(set.error()));
    return DevelopedFloatImage{std::move(*developed), std::move(*lease)};
}

}  // namespace tsr::photo
