// Stand-ins for a runtime library the program cannot use: built once without the API entry and
// once as a library whose API table is too old.
#include <cstdint>

#ifdef TSR_FAKE_ORT_OLD_API
extern "C" {
struct FakeApiBase {
    const void* (*GetApi)(std::uint32_t);
    const char* (*GetVersionString)();
};
static const void* no_api(std::uint32_t) { return nullptr; }
static const char* old_version() { return "1.2.3"; }
static const FakeApiBase kBase{&no_api, &old_version};
__attribute__((visibility("default"))) const FakeApiBase* OrtGetApiBase() { return &kBase; }
}
#else
extern "C" __attribute__((visibility("default"))) int tsr_fake_runtime_marker() { return 0; }
#endif
