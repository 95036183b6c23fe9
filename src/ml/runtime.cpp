#include "ml/runtime.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "ml/user_data.h"
#include "onnxruntime_c_api.h"
#include "resources/progress_sink.h"

#ifndef TSR_SOURCE_ROOT
#define TSR_SOURCE_ROOT ""
#endif

namespace tsr::ml::runtime {
namespace {

using CpuProviderFn = OrtStatus* (*)(OrtSessionOptions*, int);

struct Loaded {
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;
    CpuProviderFn cpu_provider = nullptr;
};

// Filled once by ensure_runtime; the library stays open until the process ends.
Loaded g_loaded;

const OrtApi& api() { return *g_loaded.api; }

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::string dl_error() {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string("unknown loader error");
}

std::expected<Loaded, std::string> load_library(const std::filesystem::path& path) {
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(kCannotLoad + dl_error());
    using GetApiBaseFn = const OrtApiBase* (*)();
    auto get_base = reinterpret_cast<GetApiBaseFn>(::dlsym(handle, "OrtGetApiBase"));
    if (get_base == nullptr) {
        std::string text = dl_error();
        ::dlclose(handle);
        return fail(kCannotLoad + text);
    }
    const OrtApiBase* base = get_base();
    const OrtApi* api = base != nullptr ? base->GetApi(ORT_API_VERSION) : nullptr;
    if (api == nullptr) {
        const char* version = base != nullptr ? base->GetVersionString() : nullptr;
        std::string text = path.string() + ": ONNX Runtime " + (version != nullptr ? version : "of unknown version") +
                           " does not offer API version " + std::to_string(ORT_API_VERSION);
        ::dlclose(handle);
        return fail(kCannotLoad + text);
    }
    Loaded loaded;
    loaded.api = api;
    // Looked up by name: older or trimmed builds may lack it, and then sessions keep the
    // runtime's default provider.
    loaded.cpu_provider =
        reinterpret_cast<CpuProviderFn>(::dlsym(handle, "OrtSessionOptionsAppendExecutionProvider_CPU"));
    if (OrtStatus* status = api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, kEnvironmentName, &loaded.env)) {
        const std::string text = api->GetErrorMessage(status);
        api->ReleaseStatus(status);
        return fail(text);
    }
    return loaded;
}

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace

LookupPlaces current_lookup_places() {
    LookupPlaces places;
    if (const char* value = std::getenv("TESSARINE_ORT_LIBRARY"); value != nullptr) places.variable = value;
    places.executable_dir = executable_dir();
    if (auto dir = user_data_dir()) places.user_data_dir = *dir;
    places.source_root = TSR_SOURCE_ROOT;
    return places;
}

std::vector<std::filesystem::path> candidates(const LookupPlaces& places) {
    std::vector<std::filesystem::path> list;
    if (places.executable_dir) {
        list.push_back(*places.executable_dir / "lib" / kLibraryName);
        list.push_back(*places.executable_dir / "../share/tessarine/lib" / kLibraryName);
    }
    if (places.user_data_dir) list.push_back(*places.user_data_dir / "lib" / kLibraryName);
    // Source builds: scripts/prepare-ml-runtime.sh puts the library here.
    if (!places.source_root.empty()) {
        list.push_back(places.source_root / "target/ml-downloads/onnxruntime-linux-x64-1.30.0/lib" / kLibraryName);
    }
    return list;
}

std::expected<std::filesystem::path, std::string> find_library(const LookupPlaces& places) {
    if (places.variable) return std::filesystem::path(*places.variable);
    for (const auto& candidate : candidates(places)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return fail(kMissing);
}

std::expected<void, std::string> ensure_runtime() {
    static std::once_flag once;
    static std::expected<void, std::string> outcome;
    std::call_once(once, [] {
        auto path = find_library(current_lookup_places());
        if (!path) {
            outcome = fail(std::move(path.error()));
            return;
        }
        auto loaded = load_library(*path);
        if (!loaded) {
            outcome = fail(std::move(loaded.error()));
            return;
        }
        g_loaded = *loaded;
    });
    return outcome;
}

unsigned intra_threads_for(unsigned reported_processors) {
    if (reported_processors == 0) return 2;
    return std::min(reported_processors, 4u);
}

unsigned intra_threads() { return intra_threads_for(std::thread::hardware_concurrency()); }

std::string error_text(OrtStatus* status) {
    if (status == nullptr) return {};
    std::string text = api().GetErrorMessage(status);
    api().ReleaseStatus(status);
    return text;
}

Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        if (session_ != nullptr) api().ReleaseSession(session_);
        session_ = std::exchange(other.session_, nullptr);
    }
    return *this;
}

Session::~Session() {
    if (session_ != nullptr) api().ReleaseSession(session_);
}

std::expected<SessionBuilder, std::string> SessionBuilder::create() {
    if (auto ok = ensure_runtime(); !ok) return fail(std::move(ok.error()));
    OrtSessionOptions* options = nullptr;
    if (OrtStatus* status = api().CreateSessionOptions(&options)) return fail(error_text(status));
    return SessionBuilder(options);
}

SessionBuilder::~SessionBuilder() {
    if (options_ != nullptr) api().ReleaseSessionOptions(options_);
}

std::expected<void, std::string> SessionBuilder::set_intra_threads(unsigned threads) {
    if (OrtStatus* status = api().SetIntraOpNumThreads(options_, static_cast<int>(threads))) {
        return fail(error_text(status));
    }
    return {};
}

std::expected<void, std::string> SessionBuilder::disable_memory_pattern() {
    if (OrtStatus* status = api().DisableMemPattern(options_)) return fail(error_text(status));
    return {};
}

bool SessionBuilder::append_cpu_provider() {
    if (g_loaded.cpu_provider == nullptr) return false;
    if (OrtStatus* status = g_loaded.cpu_provider(options_, 0)) {
        api().ReleaseStatus(status);
        return false;
    }
    return true;
}

std::expected<Session, std::string> SessionBuilder::commit_from_memory(std::span<const std::uint8_t> model) {
    OrtSession* session = nullptr;
    if (OrtStatus* status = api().CreateSessionFromArray(g_loaded.env, model.data(), model.size(), options_, &session)) {
        return fail(error_text(status));
    }
    return Session(session);
}

SessionBuilder& with_cpu_provider(SessionBuilder& builder) {
    builder.append_cpu_provider();
    return builder;
}

}  // namespace tsr::ml::runtime

namespace tsr::ml {
namespace {

using runtime::api;
using runtime::error_text;

template <class T, void (*Release)(T*)>
struct Releaser {
    void operator()(T* p) const {
        if (p != nullptr) Release(p);
    }
};

void release_value(OrtValue* v) { api().ReleaseValue(v); }
void release_memory_info(OrtMemoryInfo* v) { api().ReleaseMemoryInfo(v); }
void release_run_options(OrtRunOptions* v) { api().ReleaseRunOptions(v); }
void release_shape_info(OrtTensorTypeAndShapeInfo* v) { api().ReleaseTensorTypeAndShapeInfo(v); }

using ValuePtr = std::unique_ptr<OrtValue, Releaser<OrtValue, release_value>>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, Releaser<OrtMemoryInfo, release_memory_info>>;
using RunOptionsPtr = std::unique_ptr<OrtRunOptions, Releaser<OrtRunOptions, release_run_options>>;
using ShapeInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo, Releaser<OrtTensorTypeAndShapeInfo, release_shape_info>>;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// A name the runtime allocated, freed with its allocator.
class OrtName {
public:
    OrtName(OrtAllocator* allocator, char* name) : allocator_(allocator), name_(name) {}
    OrtName(const OrtName&) = delete;
    OrtName& operator=(const OrtName&) = delete;
    ~OrtName() {
        if (name_ != nullptr) {
            if (OrtStatus* status = api().AllocatorFree(allocator_, name_)) api().ReleaseStatus(status);
        }
    }
    const char* get() const { return name_; }

private:
    OrtAllocator* allocator_;
    char* name_;
};

std::expected<std::vector<float>, std::string> read_output(OrtValue* output, const Shape4& expected) {
    int is_tensor = 0;
    if (OrtStatus* status = api().IsTensor(output, &is_tensor)) return fail(error_text(status));
    if (is_tensor == 0) return fail("Model output is not a tensor");
    OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    if (OrtStatus* status = api().GetTensorTypeAndShape(output, &raw_info)) return fail(error_text(status));
    const ShapeInfoPtr info(raw_info);
    ONNXTensorElementDataType type{};
    if (OrtStatus* status = api().GetTensorElementType(info.get(), &type)) return fail(error_text(status));
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return fail("Model output is not a 32-bit float tensor");
    std::size_t rank = 0;
    if (OrtStatus* status = api().GetDimensionsCount(info.get(), &rank)) return fail(error_text(status));
    if (rank != 4) return fail(kInvalidImageData);
    Shape4 dims{};
    if (OrtStatus* status = api().GetDimensions(info.get(), dims.data(), 4)) return fail(error_text(status));
    if (dims != expected) return fail(kInvalidImageData);
    std::size_t count = 1;
    for (const std::int64_t d : dims) count *= static_cast<std::size_t>(d);
    void* data = nullptr;
    if (OrtStatus* status = api().GetTensorMutableData(output, &data)) return fail(error_text(status));
    const auto* values = static_cast<const float*>(data);
    if (count > 0 && values == nullptr) return fail(kInvalidImageData);
    std::vector<float> out(values, values + count);
    for (const float v : out) {
        if (!std::isfinite(v)) return fail(kInvalidImageData);
    }
    return out;
}

}  // namespace

std::expected<std::vector<float>, std::string> run_model(runtime::Session& session, std::vector<float> input,
                                                         const Shape4& input_shape, const Shape4& output_shape,
                                                         ProgressSink& progress) {
    if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
    if (auto ok = runtime::ensure_runtime(); !ok) return fail(std::move(ok.error()));

    OrtMemoryInfo* raw_memory = nullptr;
    if (OrtStatus* status = api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory)) {
        return fail(error_text(status));
    }
    const MemoryInfoPtr memory(raw_memory);
    // The tensor reads `input` in place; it lives until this call returns.
    OrtValue* raw_tensor = nullptr;
    if (OrtStatus* status = api().CreateTensorWithDataAsOrtValue(
            memory.get(), input.data(), input.size() * sizeof(float), input_shape.data(), input_shape.size(),
            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_tensor)) {
        return fail(error_text(status));
    }
    const ValuePtr tensor(raw_tensor);

    OrtAllocator* allocator = nullptr;
    if (OrtStatus* status = api().GetAllocatorWithDefaultOptions(&allocator)) return fail(error_text(status));
    char* raw_input_name = nullptr;
    if (OrtStatus* status = api().SessionGetInputName(session.get(), 0, allocator, &raw_input_name)) {
        return fail(error_text(status));
    }
    const OrtName input_name(allocator, raw_input_name);
    char* raw_output_name = nullptr;
    if (OrtStatus* status = api().SessionGetOutputName(session.get(), 0, allocator, &raw_output_name)) {
        return fail(error_text(status));
    }
    const OrtName output_name(allocator, raw_output_name);

    OrtRunOptions* raw_options = nullptr;
    if (OrtStatus* status = api().CreateRunOptions(&raw_options)) return fail(error_text(status));
    const RunOptionsPtr run_options(raw_options);

    // The watcher turns a cancellation into the runtime's terminate request while Run blocks.
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread watcher;
    try {
        watcher = std::thread([&] {
            std::unique_lock lock(mutex);
            while (!done) {
                if (progress.is_cancelled()) {
                    if (OrtStatus* status = api().RunOptionsSetTerminate(run_options.get())) api().ReleaseStatus(status);
                    return;
                }
                wake.wait_for(lock, std::chrono::milliseconds(20));
            }
        });
    } catch (const std::system_error& e) {
        return fail(std::string("Could not start the model run watcher: ") + e.what());
    }

    const char* input_names[] = {input_name.get()};
    const char* output_names[] = {output_name.get()};
    const OrtValue* inputs[] = {tensor.get()};
    OrtValue* raw_output = nullptr;
    OrtStatus* run_status =
        api().Run(session.get(), run_options.get(), input_names, inputs, 1, output_names, 1, &raw_output);
    const ValuePtr output(raw_output);
    std::expected<std::vector<float>, std::string> result =
        run_status != nullptr ? fail(error_text(run_status)) : read_output(output.get(), output_shape);

    {
        std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_all();
    watcher.join();

    // A run the runtime stopped on our request reports the cancellation, not its own text.
    if (auto ok = progress.check_cancelled(); !ok) return fail(std::move(ok.error()));
    return result;
}

}  // namespace tsr::ml
