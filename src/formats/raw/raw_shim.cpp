#include "formats/raw/raw_shim.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace tsr::raw_shim {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kDecodeHeadroom = 64 * kMiB;
constexpr std::uint32_t kMaxSide = 65'535;
constexpr auto kWatchdogPass = std::chrono::nanoseconds(2'000'000);

constexpr const char* kEmpty = "RAW input must not be empty";
constexpr const char* kTimeLimit = "RAW decoding exceeded the two-minute processing limit";
constexpr const char* kBadSensor = "RAW sensor dimensions are invalid";
constexpr const char* kBadAspect = "The RAW image has an invalid pixel aspect ratio";
constexpr const char* kAspectRange = "RAW pixel-aspect correction exceeds the decoder dimension range";
constexpr const char* kRefused = "Not enough shared memory for this RAW sensor and output geometry";
constexpr const char* kNoFrame = "This file does not contain a supported camera RAW image";
constexpr const char* kDamaged = "RAW sensor data is truncated or damaged";
constexpr const char* kBadDeveloped = "Developed RAW dimensions are invalid";
constexpr const char* kBadLayout = "The RAW decoder returned an unsupported pixel layout";
constexpr const char* kOutOfMemory = "Not enough memory to decode this RAW image";
constexpr const char* kUnreadable = "The camera RAW decoder could not read this file";

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reaches LibRaw's protected decoder state without owning the instance.
struct Peek : LibRaw {
    static const libraw_internal_data_t& internal(const LibRaw& raw) {
        return raw.*(&Peek::libraw_internal_data);
    }
    // This LibRaw keeps the second-stage opcode list per IFD and drops the other two.
    static bool has_stage2_opcodes(const LibRaw& raw) {
        const unsigned n = std::min<unsigned>(internal(raw).identify_data.tiff_nifds, LIBRAW_IFD_MAXCOUNT);
        const auto& ifds = raw.*(&Peek::tiff_ifd);
        for (unsigned i = 0; i < n; ++i) {
            if (ifds[i].opcode2_offset != 0) return true;
        }
        return false;
    }
};

struct CallbackContext {
    std::int64_t start_ns = 0;
    bool data_error = false;
    RawCancelFn cancel = nullptr;
    void* user = nullptr;
    RawProgressFn progress = nullptr;

    bool cancelled() const { return cancel != nullptr && cancel(user) != 0; }
    bool over_time() const { return now_ns() - start_ns > kDecodeLimitNs; }
};

struct Watchdog {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

void set_message(RawShimOutput* out, const char* text) {
    std::memset(out->message, 0, sizeof out->message);
    std::strncpy(out->message, text, sizeof out->message - 1);
}

void set_failure_message(RawShimOutput* out, int code) {
    set_message(out, code == LIBRAW_CANCELLED_BY_CALLBACK ? kTimeLimit : libraw_strerror(code));
}

// Copies a fixed-size text field up to its first NUL, keeping room for the terminator.
template <std::size_t N, std::size_t M>
void copy_text(char (&to)[N], const char (&from)[M]) {
    const std::size_t limit = std::min(N - 1, M);
    std::size_t n = 0;
    while (n < limit && from[n] != '\0') ++n;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void on_data_error(void* data, const char*, const int) {
    static_cast<CallbackContext*>(data)->data_error = true;
}

int on_progress(void* data, enum LibRaw_progress stage, int iteration, int expected) {
    const auto* ctx = static_cast<CallbackContext*>(data);
    if (ctx->progress != nullptr) ctx->progress(ctx->user, static_cast<int>(stage), iteration, expected);
    if (ctx->cancelled()) return 1;
    return ctx->over_time() ? 1 : 0;
}

void watchdog_main(Watchdog* dog, const CallbackContext* ctx, LibRaw* raw) {
    std::unique_lock lock(dog->mutex);
    while (!dog->stop) {
        if (ctx->cancelled() || ctx->over_time()) raw->setCancelFlag();
        dog->wake.wait_until(lock, std::chrono::steady_clock::now() + kWatchdogPass,
                             [&] { return dog->stop; });
    }
}

// Runs from the creation of the LibRaw instance on; exceptions are the caller's to catch.
int decode_steps(const std::uint8_t* data, std::size_t len, RawShimOutput* out, CallbackContext& ctx,
                 RawMemoryFn memory, void* memory_user, std::uint64_t memory_limit_bytes, LibRaw& raw) {
    raw.set_dataerror_handler(&on_data_error, &ctx);
    raw.set_progress_handler(&on_progress, &ctx);

    libraw_output_params_t& params = raw.imgdata.params;
    params.max_raw_memory_mb = static_cast<unsigned>(
        std::min<std::uint64_t>(memory_limit_bytes >> 20, std::numeric_limits<unsigned>::max()));
    params.use_rawspeed = 0;
    params.use_dngsdk = 0;
    params.raw_processing_options |= LIBRAW_PROCESSING_CAMERAWB_FALLBACK_TO_DAYLIGHT;
    params.use_camera_wb = 1;
    params.use_auto_wb = 0;
    params.highlight = 0;
    params.half_size = 0;
    params.output_color = 1;
    params.output_bps = 16;
    params.gamm[0] = 1.0;
    params.gamm[1] = 1.0;
    params.user_qual = 3;
    params.no_auto_bright = 1;

    if (const int rc = raw.open_buffer(const_cast<std::uint8_t*>(data), len); rc != LIBRAW_SUCCESS) {
        set_failure_message(out, rc);
        return 1;
    }

    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    if (sizes.height == 0 || sizes.width == 0 || sizes.raw_height == 0 || sizes.raw_width == 0) {
        set_message(out, kBadSensor);
        return 1;
    }
    const double aspect = sizes.pixel_aspect;
    if (!std::isfinite(aspect) || aspect <= 0) {
        set_message(out, kBadAspect);
        return 1;
    }
    const double stretched_w = std::ceil(std::max(aspect, 1.0) * sizes.width);
    const double stretched_h = std::ceil(sizes.height / std::min(aspect, 1.0));
    if (stretched_w > kMaxSide || stretched_h > kMaxSide) {
        set_message(out, kAspectRange);
        return 1;
    }
    const auto out_w = static_cast<std::uint32_t>(stretched_w);
    const auto out_h = static_cast<std::uint32_t>(stretched_h);

    std::uint64_t estimate = estimate_unpacked_memory(raw, out_w, out_h);
    if (estimate == 0) {
        estimate = std::uint64_t{out_w} * out_h * 32 +
                   std::uint64_t{sizes.raw_width} * sizes.raw_height * 8 + kDecodeHeadroom;
    }
    if (memory == nullptr || memory(memory_user, estimate) != 0) {
        set_message(out, kRefused);
        return 1;
    }
    if (raw.imgdata.idata.raw_count == 0) {
        set_message(out, kNoFrame);
        return 1;
    }

    copy_text(out->make, raw.imgdata.idata.make);
    copy_text(out->model, raw.imgdata.idata.model);
    copy_text(out->lens, raw.imgdata.lens.Lens);
    out->flip = sizes.flip;
    out->raw_count = raw.imgdata.idata.raw_count;
    out->iso_speed = raw.imgdata.other.iso_speed;
    out->shutter = raw.imgdata.other.shutter;
    out->aperture = raw.imgdata.other.aperture;
    out->focal_len = raw.imgdata.other.focal_len;
    out->timestamp = static_cast<std::int64_t>(raw.imgdata.other.timestamp);
    for (int i = 0; i < 4; ++i) out->cam_mul[i] = raw.imgdata.color.cam_mul[i];
    out->baseline_exposure = raw.imgdata.color.dng_levels.baseline_exposure;
    out->dng_opcodes = Peek::has_stage2_opcodes(raw) ? 2u : 0u;

    std::uint32_t extra_warnings = 0;
    const float first_mul = out->cam_mul[0];
    if (!std::isfinite(first_mul) || first_mul <= 0.00001f) {
        params.use_camera_wb = 0;
        extra_warnings = kWarnCameraWbUnusable;
    }

    if (const int rc = raw.unpack(); rc != LIBRAW_SUCCESS) {
        set_failure_message(out, rc);
        return 1;
    }
    if (ctx.data_error) {
        set_message(out, kDamaged);
        return 1;
    }
    if (const int rc = raw.dcraw_process(); rc != LIBRAW_SUCCESS) {
        set_failure_message(out, rc);
        return 1;
    }
    if (ctx.data_error) {
        set_message(out, kDamaged);
        return 1;
    }
    if (raw.imgdata.sizes.iwidth == 0 || raw.imgdata.sizes.iheight == 0) {
        set_message(out, kBadDeveloped);
        return 1;
    }

    int code = LIBRAW_SUCCESS;
    libraw_processed_image_t* image = raw.dcraw_make_mem_image(&code);
    if (image == nullptr) {
        set_failure_message(out, code);
        return 1;
    }
    const std::uint64_t expected_size =
        std::uint64_t{image->colors} * 2 * std::uint64_t{image->width} * image->height;
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 16 ||
        (image->colors != 1 && image->colors != 3) || image->width == 0 || image->height == 0 ||
        image->data_size != expected_size) {
        LibRaw::dcraw_clear_mem(image);
        set_message(out, kBadLayout);
        return 1;
    }
    out->image = image;
    out->pixels = reinterpret_cast<const std::uint16_t*>(image->data);
    out->data_size = image->data_size;
    out->width = image->width;
    out->height = image->height;
    out->colors = image->colors;
    out->bits = 16;
    out->warnings = raw.imgdata.process_warnings | extra_warnings;
    return 0;
}

}  // namespace

int decode_raw_file(const std::uint8_t* data, std::size_t len, RawShimOutput* out, RawCancelFn cancel,
                    void* user, RawProgressFn progress, RawMemoryFn memory, void* memory_user,
                    std::uint64_t memory_limit_bytes) {
    if (out == nullptr) return 1;
    std::memset(out, 0, sizeof *out);
    if (data == nullptr || len == 0) {
        set_message(out, kEmpty);
        return 1;
    }
    CallbackContext ctx;
    ctx.start_ns = now_ns();
    ctx.cancel = cancel;
    ctx.user = user;
    ctx.progress = progress;

    std::unique_ptr<LibRaw> raw;
    Watchdog dog;
    // Stops and joins the watchdog, then destroys LibRaw, on every exit.
    const auto clean_up = [&] {
        if (dog.thread.joinable()) {
            {
                std::lock_guard lock(dog.mutex);
                dog.stop = true;
            }
            dog.wake.notify_all();
            dog.thread.join();
        }
        raw.reset();
    };
    int result = 1;
    try {
        raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
        dog.thread = std::thread(&watchdog_main, &dog, &ctx, raw.get());
        result = decode_steps(data, len, out, ctx, memory, memory_user, memory_limit_bytes, *raw);
    } catch (const std::bad_alloc&) {
        set_message(out, kOutOfMemory);
        result = 1;
    } catch (...) {
        set_message(out, kUnreadable);
        result = 1;
    }
    if (result != 0 && out->image != nullptr) {
        free_output(out->image);
        out->image = nullptr;
        out->pixels = nullptr;
    }
    clean_up();
    return result;
}

void free_output(void* image) {
    if (image != nullptr) LibRaw::dcraw_clear_mem(static_cast<libraw_processed_image_t*>(image));
}

std::uint64_t estimate_unpacked_memory(LibRaw& libraw, std::uint32_t out_w, std::uint32_t out_h) {
    libraw_decoder_info_t info{};
    if (libraw.get_decoder_info(&info) != LIBRAW_SUCCESS || info.decoder_name == nullptr ||
        std::strcmp(info.decoder_name, "unpacked_load_raw()") != 0) {
        return 0;
    }
    const auto& idata = libraw.imgdata.idata;
    const auto& sizes = libraw.imgdata.sizes;
    const auto& internal = Peek::internal(libraw);
    if (idata.filters <= 1000 || idata.colors != 3 || idata.is_foveon != 0 || idata.raw_count != 1 ||
        sizes.pixel_aspect != 1.0 || internal.internal_output_params.fuji_width != 0 ||
        internal.unpacker_data.fuji_layout != 0 || internal.unpacker_data.meta_length > 33'554'432 ||
        (sizes.raw_pitch != 0 && sizes.raw_pitch != 2u * sizes.raw_width) || out_w > sizes.raw_width ||
        out_h > sizes.raw_height) {
        return 0;
    }
    const std::uint64_t w = out_w;
    const std::uint64_t h = out_h;
    const std::uint64_t working = (w * 8 + 16) * (h + 2) + w * h * 6 +
                                  std::uint64_t{sizes.raw_width} * 2 * (std::uint64_t{sizes.raw_height} + 8);
    return std::max(w * h * 12, working) + kDecodeHeadroom;
}

const char* decoder_name() {
    static const std::string name = [] {
        const int v = LibRaw::versionNumber();
        return "LibRaw " + std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." +
               std::to_string(v & 0xFF);
    }();
    return name.c_str();
}

}  // namespace tsr::raw_shim
