#pragma once
// ONNX Runtime, opened at run time: finding and loading the library once per process, building
// sessions from verified model bytes, and running one image tensor through a session.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct OrtStatus;
struct OrtSessionOptions;
struct OrtSession;

namespace tsr {
class ProgressSink;
}

namespace tsr::ml::runtime {

inline constexpr const char* kLibraryName = "libonnxruntime.so.1";
inline constexpr const char* kEnvironmentName = "Tessarine offline models";
inline constexpr const char* kMissing =
    "ONNX Runtime is missing. Reinstall the complete Tessarine package (source builds: run "
    "scripts/prepare-ml-runtime.sh).";
inline constexpr const char* kCannotLoad = "Cannot load ONNX Runtime: ";

// Where the library is looked for; a missing place is skipped.
struct LookupPlaces {
    std::optional<std::string> variable;  // TESSARINE_ORT_LIBRARY, used unchanged when set
    std::optional<std::filesystem::path> executable_dir;
    std::optional<std::filesystem::path> user_data_dir;
    std::filesystem::path source_root;  // the checkout this program was built from
};
LookupPlaces current_lookup_places();
// The candidates in the order they are tried (without the variable).
std::vector<std::filesystem::path> candidates(const LookupPlaces& places);
// The variable's value, else the first candidate that is a regular file (links followed).
std::expected<std::filesystem::path, std::string> find_library(const LookupPlaces& places);

// The first call finds and loads the library and creates the process-wide environment; every
// later call returns the same outcome without searching again.
std::expected<void, std::string> ensure_runtime();

// Intra-op threads for a new session: the processors the system reports, at most 4; 2 when
// the count is unknown (0).
unsigned intra_threads_for(unsigned reported_processors);
unsigned intra_threads();

// The runtime's message for a failed call; releases the status.
std::string error_text(OrtStatus* status);

// One inference session; the first input is the image input.
class Session {
public:
    Session(Session&& other) noexcept : session_(std::exchange(other.session_, nullptr)) {}
    Session& operator=(Session&& other) noexcept;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();
    OrtSession* get() const { return session_; }

private:
    friend class SessionBuilder;
    explicit Session(OrtSession* session) : session_(session) {}
    OrtSession* session_ = nullptr;
};

// Session options, built step by step; each failing step reports the runtime's text.
class SessionBuilder {
public:
    // Needs a loaded runtime (its error otherwise).
    static std::expected<SessionBuilder, std::string> create();
    SessionBuilder(SessionBuilder&& other) noexcept : options_(std::exchange(other.options_, nullptr)) {}
    SessionBuilder(const SessionBuilder&) = delete;
    SessionBuilder& operator=(const SessionBuilder&) = delete;
    SessionBuilder& operator=(SessionBuilder&&) = delete;
    ~SessionBuilder();

    std::expected<void, std::string> set_intra_threads(unsigned threads);
    std::expected<void, std::string> disable_memory_pattern();
    // The CPU execution provider without its memory arena; false when it could not be added.
    bool append_cpu_provider();
    // Models always come as bytes the model store verified, never from a path.
    std::expected<Session, std::string> commit_from_memory(std::span<const std::uint8_t> model);

private:
    explicit SessionBuilder(OrtSessionOptions* options) : options_(options) {}
    OrtSessionOptions* options_ = nullptr;
};

// Registers the CPU provider; a failed registration leaves the runtime's default provider.
SessionBuilder& with_cpu_provider(SessionBuilder& builder);

}  // namespace tsr::ml::runtime

namespace tsr::ml {

using Shape4 = std::array<std::int64_t, 4>;

inline constexpr const char* kInvalidImageData = "Model returned invalid image data";

// One run: `input` (f32, row-major, `input_shape`) into the session's first input; the first
// output must be a finite f32 tensor of exactly `output_shape`. A watcher asks the runtime to
// stop when the job is cancelled; a cancelled run reports "Cancelled".
std::expected<std::vector<float>, std::string> run_model(runtime::Session& session, std::vector<float> input,
                                                         const Shape4& input_shape, const Shape4& output_shape,
                                                         ProgressSink& progress);

}  // namespace tsr::ml
