#include "ml/models/store.h"

#include <fstream>
#include <system_error>

#include "ml/user_data.h"
#include "ml/verify.h"
#include "resources/progress_sink.h"

// The built-in model files, assembled into the executable (bundled_models.S).
extern "C" {
extern const std::uint8_t tsr_bundled_background_model[];
extern const std::uint8_t tsr_bundled_background_model_end[];
extern const std::uint8_t tsr_bundled_upscale_model[];
extern const std::uint8_t tsr_bundled_upscale_model_end[];
}

namespace tsr::ml::models {
namespace {

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

std::span<const std::uint8_t> bundled_background_model() {
    return {tsr_bundled_background_model, tsr_bundled_background_model_end};
}

std::span<const std::uint8_t> bundled_upscale_model() {
    return {tsr_bundled_upscale_model, tsr_bundled_upscale_model_end};
}

std::expected<std::filesystem::path, std::string> models_dir() {
    auto data = user_data_dir();
    if (!data) return fail(std::move(data.error()));
    return *data / "models";
}

bool is_regular_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::expected<std::vector<std::uint8_t>, std::string> load_verified(
    bool built_in, std::span<const std::uint8_t> built_in_bytes,
    const std::expected<std::filesystem::path, std::string>& path, std::uint64_t pinned_size,
    std::string_view pinned_sha256, const char* missing, ProgressSink& progress) {
    if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
    std::vector<std::uint8_t> bytes;
    if (built_in) {
        bytes.assign(built_in_bytes.begin(), built_in_bytes.end());
    } else {
        if (!path) return fail(path.error());
        std::error_code ec;
        const auto length = std::filesystem::file_size(*path, ec);
        if (ec) return fail(missing);
        // A file of another length is never read.
        if (length != pinned_size) return fail(kSizeMismatch);
        std::ifstream in(*path, std::ios::binary);
        if (!in) return fail(std::system_category().message(errno));
        bytes.resize(length);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
        if (in.gcount() != static_cast<std::streamsize>(length)) {
            return fail("Could not read " + path->string() + ": the file ended early");
        }
    }
    if (auto ok = verify_model_bytes(bytes, pinned_size, pinned_sha256); !ok) return fail(std::move(ok.error()));
    if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
    return bytes;
}

}  // namespace tsr::ml::models
