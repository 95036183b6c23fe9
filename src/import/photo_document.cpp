#include "import/photo_document.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "deep_color/color_pixels.h"
#include "deep_color/document/float_document.h"
#include "deep_color/pixels/document_pixels.h"
#include "deep_color/storage.h"
#include "import/new_document.h"
#include "photo/entry_develop.h"
#include "resources/leased_buffer.h"
#include "resources/pixel_budget.h"

namespace tsr::import {
namespace {

using Failure = std::unexpected<std::string>;

constexpr std::size_t kChunkSamples = 65'536;

bool cancelled(const JobControl& job) { return job.cancel_flag().load(); }

struct Developed {
    Pixels pixels;
    DocumentColor color;
};

std::expected<Developed, std::string> develop_8bit(const PhotoEntry& entry, const JobControl& job) {
    auto developed = photo::develop_entry_full(entry, job);
    if (!developed) return Failure(std::move(developed.error()));
    const std::uint32_t w = developed->pixels.width;
    const std::uint32_t h = developed->pixels.height;
    auto storage = resources::LeasedBuffer<std::uint8_t>::from_vec_with_lease(std::move(developed->pixels.samples),
                                                                              std::move(developed->lease));
    if (!storage) return Failure(std::move(storage.error()));
    auto pixels = Pixels::from_rgba_bytes(w, h, PixelBuffer(std::move(*storage)));
    if (!pixels) return Failure(std::move(pixels.error()));
    return Developed{std::move(*pixels), DocumentColor{ColorModel::Rgb, SampleDepth::U8, {}, 0}};
}

std::expected<Developed, std::string> develop_float(const PhotoEntry& entry, const JobControl& job) {
    auto developed = photo::develop_entry_full_float(entry, job);
    if (!developed) return Failure(std::move(developed.error()));
    if (cancelled(job)) return Failure(kPhotoOpeningCancelled);
    const std::uint32_t w = developed->pixels.width;
    const std::uint32_t h = developed->pixels.height;
    // The samples stay charged for as long as any pixel record shares them.
    auto samples = std::make_shared<const std::vector<float>>(std::move(developed->pixels.samples));
    developed->lease.budget()->register_holder(std::weak_ptr<const void>(samples), developed->lease);

    if (w == 0 || h == 0) return Failure("Pixel dimensions must be positive");
    const std::uint64_t pixel_count = std::uint64_t{w} * h;
    if (pixel_count >= (std::uint64_t{1} << 59)) return Failure("Pixel dimensions overflow addressable memory");
    if (samples->size() != pixel_count * 4 ||
        !std::all_of(samples->begin(), samples->end(), [](float v) { return deep_color::is_finite_sample(v); })) {
        return Failure("Invalid native pixel samples");
    }
    auto display = resources::LeasedBuffer<std::uint8_t>::zeroed_bytes(static_cast<std::size_t>(pixel_count * 4), job,
                                                                       false);
    if (!display) return Failure(std::move(display.error()));
    const std::span<std::uint8_t> bytes = display->samples_mut();
    const float* in = samples->data();
    for (std::size_t start = 0; start < samples->size(); start += kChunkSamples) {
        if (cancelled(job)) return Failure(kPhotoOpeningCancelled);
        const std::size_t end = std::min(samples->size(), start + kChunkSamples);
        for (std::size_t i = start; i < end; ++i) bytes[i] = deep_color::float_to_byte(in[i]);
    }
    auto pixels = Pixels::from_rgba_bytes(w, h, PixelBuffer(SampleStorage(std::move(*display))));
    if (!pixels) return Failure(std::move(pixels.error()));
    NativePixels native;
    native.depth = SampleDepth::F32;
    native.intent = 1;
    native.samples = Shared<std::vector<float>>::adopt(samples);
    pixels->native = std::move(native);

    if (cancelled(job)) return Failure(kPhotoOpeningCancelled);
    const deep_color::ColorSettings target{{}, 1, false, deep_color::SampleDepth::F32};
    auto raster = deep_color::raster_of(*pixels);
    if (!raster) return Failure(std::move(raster.error()));
    auto converted = deep_color::convert_color(*raster, target);
    if (!converted) return Failure(std::move(converted.error()));
    auto result = deep_color::pixels_from_raster(std::move(*converted));
    if (!result) return Failure(std::move(result.error()));
    return Developed{std::move(*result), DocumentColor{ColorModel::Rgb, SampleDepth::F32, {}, 1}};
}

}  // namespace

std::expected<Document, std::string> open_photo_as_document(const PhotoEntry& entry, const JobControl& job) {
    if (cancelled(job)) return Failure(kPhotoOpeningCancelled);
    auto developed = entry.raw ? develop_float(entry, job) : develop_8bit(entry, job);
    if (!developed) return Failure(std::move(developed.error()));
    if (cancelled(job)) return Failure(kPhotoOpeningCancelled);
    const float width = static_cast<float>(developed->pixels.width);
    const float height = static_cast<float>(developed->pixels.height);
    Document doc = document::new_document(entry.name, width, height, 72);
    doc.color = developed->color;
    doc.layers.clear();
    doc.layers.push_back(layer::new_raster_borrowed_name(entry.name, std::move(developed->pixels), 0, 0, width, height));
    doc.import_notes = entry.warnings;
    if (entry.raw) doc.import_notes.emplace_back(kRawDocumentNotice);
    return doc;
}

}  // namespace tsr::import
