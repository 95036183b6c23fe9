#include "upscale/models.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "json/text_reader.h"
#include "json/value.h"
#include "ml/models/download.h"
#include "ml/models/store.h"
#include "resources/progress_sink.h"

#ifndef TSR_UPSCALE_MODEL_BASE_URL
#define TSR_UPSCALE_MODEL_BASE_URL ""
#endif

namespace tsr::upscale {
namespace {

constexpr std::array<ModelInfo, kModelCount> kModels{{
    {"General · fast · bundled", 4, 40},
    {"Photo · high quality ×4", 4, 64},
    {"Photo · native ×2", 2, 64},
    {"Illustration · ×4", 4, 64},
}};

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

bool built_in(UpscaleModel model) { return model == UpscaleModel::General; }

[[noreturn]] void manifest_defect() {
    std::fputs("pinned model manifest\n", stderr);
    std::abort();
}

std::vector<ManifestEntry> parse_manifest() {
    auto root = json::parse(manifest_text());
    if (!root) manifest_defect();
    const json::Value* models = root->find("models");
    if (models == nullptr || models->kind() != json::Value::Kind::Array) manifest_defect();
    std::vector<ManifestEntry> entries;
    for (const json::Value& m : models->as_array()) {
        const json::Value* filename = m.find("filename");
        const json::Value* size = m.find("size");
        const json::Value* sha256 = m.find("sha256");
        if (filename == nullptr || filename->kind() != json::Value::Kind::String || size == nullptr ||
            size->kind() != json::Value::Kind::PosInt || sha256 == nullptr ||
            sha256->kind() != json::Value::Kind::String) {
            manifest_defect();
        }
        entries.push_back({filename->as_string(), sha256->as_string(), size->as_u64()});
    }
    if (entries.size() != kModelCount) manifest_defect();
    return entries;
}

std::mutex g_source_mutex;
ModelBytesSource g_source;

}  // namespace

const ModelInfo& model_info(UpscaleModel model) { return kModels.at(static_cast<std::size_t>(model)); }

const std::vector<ManifestEntry>& manifest() {
    static const std::vector<ManifestEntry> entries = parse_manifest();
    return entries;
}

std::expected<std::filesystem::path, std::string> model_path(UpscaleModel model) {
    const ManifestEntry& entry = manifest().at(static_cast<std::size_t>(model));
    auto dir = ml::models::models_dir();
    if (!dir) return fail(std::move(dir.error()));
    return *dir / entry.filename;
}

bool model_available(UpscaleModel model) {
    if (built_in(model)) return true;
    auto path = model_path(model);
    return path && ml::models::is_regular_file(*path);
}

std::expected<std::vector<std::uint8_t>, std::string> load_model_bytes(UpscaleModel model, ProgressSink& progress) {
    const ManifestEntry& entry = manifest().at(static_cast<std::size_t>(model));
    const bool bundled = built_in(model);
    return ml::models::load_verified(bundled, ml::models::bundled_upscale_model(),
                                     bundled ? std::expected<std::filesystem::path, std::string>() : model_path(model),
                                     entry.size, entry.sha256, kDownloadFirst, progress);
}

std::expected<void, std::string> download_model_from(const std::string& base_url, UpscaleModel model,
                                                     ProgressSink& progress) {
    if (built_in(model)) return {};
    if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
    const ManifestEntry& entry = manifest().at(static_cast<std::size_t>(model));
    if (base_url.empty()) return fail("Model downloads are not configured in this build");
    auto body = ml::models::http_get(base_url + "/releases/download/upscale-models-v1/" + entry.filename);
    if (!body) return fail(std::move(body.error()));
    // The folder is resolved only once the server has answered.
    auto target = model_path(model);
    if (!target) return fail(std::move(target.error()));
    return ml::models::download_verified(**body, *target, entry.size, entry.sha256, progress);
}

std::expected<void, std::string> download_model(UpscaleModel model, ProgressSink& progress) {
    return download_model_from(TSR_UPSCALE_MODEL_BASE_URL, model, progress);
}

void replace_model_bytes_source(ModelBytesSource source) {
    std::lock_guard lock(g_source_mutex);
    g_source = std::move(source);
}

std::expected<std::vector<std::uint8_t>, std::string> job_model_bytes(UpscaleModel model, ProgressSink& progress) {
    ModelBytesSource source;
    {
        std::lock_guard lock(g_source_mutex);
        source = g_source;
    }
    return source ? source(model, progress) : load_model_bytes(model, progress);
}

}  // namespace tsr::upscale
