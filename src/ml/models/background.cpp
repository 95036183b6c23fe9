#include "ml/models/background.h"

#include <array>

#include "ml/models/download.h"
#include "ml/models/store.h"
#include "resources/progress_sink.h"

#ifndef TSR_BACKGROUND_MODEL_BASE_URL
#define TSR_BACKGROUND_MODEL_BASE_URL ""
#endif

namespace tsr::background_removal {
namespace {

// The digests of the published files are not known to this build yet; an empty pin matches no
// file, so downloaded and built-in copies are refused until they are filled in.
constexpr std::string_view kUnpinned = "";

constexpr std::array<PinnedModel, 3> kModels{{
    {"u2netp.onnx", 4574861, kUnpinned, true},
    {"u2net.onnx", 175997641, kUnpinned, false},
    {"isnet-general-use.onnx", 178648008, kUnpinned, false},
}};

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

const PinnedModel& pinned(BackgroundModel model) { return kModels.at(static_cast<std::size_t>(model)); }

std::expected<std::filesystem::path, std::string> model_path(BackgroundModel model) {
    auto dir = ml::models::models_dir();
    if (!dir) return fail(std::move(dir.error()));
    return *dir / pinned(model).file_name;
}

bool model_available(BackgroundModel model) {
    if (pinned(model).built_in) return true;
    auto path = model_path(model);
    return path && ml::models::is_regular_file(*path);
}

std::expected<std::vector<std::uint8_t>, std::string> load_model_bytes(BackgroundModel model, ProgressSink& progress) {
    const PinnedModel& pin = pinned(model);
    return ml::models::load_verified(pin.built_in, ml::models::bundled_background_model(),
                                     pin.built_in ? std::expected<std::filesystem::path, std::string>() : model_path(model),
                                     pin.size, pin.sha256, kDownloadFirst, progress);
}

std::expected<void, std::string> download_model(BackgroundModel model, ProgressSink& progress) {
    const PinnedModel& pin = pinned(model);
    if (pin.built_in) return {};
    auto target = model_path(model);
    if (!target) return fail(std::move(target.error()));
    const std::string url =
        std::string(TSR_BACKGROUND_MODEL_BASE_URL) + "/releases/download/v0.0.0/" + std::string(pin.file_name);
    if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
    auto body = ml::models::http_get(url);
    if (!body) return fail(std::move(body.error()));
    return ml::models::download_verified(**body, *target, pin.size, pin.sha256, progress);
}

}  // namespace tsr::background_removal
