#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "formats/codec.h"

namespace tsr::formats::codec {
namespace {

// Real progressive files use about ten scans; thousands only make decoding slow.
constexpr int kMaxScans = 1000;

// libjpeg's error manager first, so that cinfo->err can be cast back to it.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    const char* fixed_message = nullptr;
    // Entropy data ran out before the image did.
    bool data_error = false;
    char data_message[JMSG_LENGTH_MAX] = {};
};

extern "C" {

static void jpeg_report_error(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (errors->fixed_message != nullptr) {
        std::snprintf(errors->message, sizeof errors->message, "%s", errors->fixed_message);
    } else {
        (*cinfo->err->format_message)(cinfo, errors->message);
    }
    std::longjmp(errors->jump, 1);
}

static void jpeg_note_message(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    // Warnings only; a missing end marker alone is harmless, running out of data is not.
    if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER && !errors->data_error) {
        errors->data_error = true;
        (*cinfo->err->format_message)(cinfo, errors->data_message);
    }
}

static void jpeg_silence(j_common_ptr) {}

static void jpeg_limit_scans(j_common_ptr cinfo) {
    if (cinfo->is_decompressor == 0) return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxScans) {
        reinterpret_cast<JpegErrors*>(cinfo->err)->fixed_message = "too many progressive scans";
        (*cinfo->err->error_exit)(cinfo);
    }
}

}  // extern "C"

// Runs body, which must only call libjpeg and touch plain data: libjpeg reports errors by
// jumping back here, past the body's frames.
template <class Body>
bool guarded(JpegErrors& errors, Body&& body) {
    if (setjmp(errors.jump)) return false;
    body();
    return true;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return product > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(product);
}

std::uint64_t round_up(std::uint64_t value, std::uint64_t step) {
    return step == 0 ? value : (value + step - 1) / step * step;
}

class JpegDecoder final : public Decoder {
public:
    JpegDecoder(std::span<const std::uint8_t> bytes, std::uint64_t limit)
        : bytes_(bytes), memory_(limit) {
        std::memset(&cinfo_, 0, sizeof cinfo_);
        cinfo_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = jpeg_report_error;
        errors_.manager.emit_message = jpeg_note_message;
        errors_.manager.output_message = jpeg_silence;
        progress_.progress_monitor = jpeg_limit_scans;
    }
    ~JpegDecoder() override { jpeg_destroy_decompress(&cinfo_); }

    std::expected<void, std::string> open() {
        const bool ok = guarded(errors_, [this] {
            jpeg_create_decompress(&cinfo_);
            cinfo_.mem->max_memory_to_use = memory_limit_value();
            cinfo_.progress = &progress_;
            jpeg_mem_src(&cinfo_, bytes_.data(), static_cast<unsigned long>(bytes_.size()));
            jpeg_save_markers(&cinfo_, JPEG_APP0 + 2, 0xFFFF);
            jpeg_read_header(&cinfo_, TRUE);
            switch (cinfo_.jpeg_color_space) {
                case JCS_GRAYSCALE:
                    cinfo_.out_color_space = JCS_GRAYSCALE;
                    break;
                case JCS_CMYK:
                case JCS_YCCK:
                    cinfo_.out_color_space = JCS_CMYK;
                    break;
                default:
                    cinfo_.out_color_space = JCS_RGB;
                    break;
            }
            jpeg_calc_output_dimensions(&cinfo_);
            if (jpeg_has_multiple_scans(&cinfo_)) coefficient_bytes_ = coefficient_bytes();
        });
        if (!ok) return fail(errors_.message);
        cmyk_ = cinfo_.out_color_space == JCS_CMYK;
        header_.width = cinfo_.output_width;
        header_.height = cinfo_.output_height;
        header_.color = cinfo_.out_color_space == JCS_GRAYSCALE ? ColorType::L8 : ColorType::Rgb8;
        header_.working_bytes = coefficient_bytes_;
        return {};
    }

    const Header& header() const override { return header_; }

    std::expected<void, std::string> set_allocation_limit(std::uint64_t bytes) override {
        memory_.set_limit(bytes);
        cinfo_.mem->max_memory_to_use = memory_limit_value();
        return {};
    }

    std::expected<std::vector<std::uint8_t>, std::string> icc_profile() override {
        // CMYK pixels are turned into RGB here, so a CMYK profile no longer describes them.
        if (cmyk_) return std::vector<std::uint8_t>();
        JOCTET* data = nullptr;
        unsigned int length = 0;
        const bool ok = guarded(errors_, [&] {
            if (!jpeg_read_icc_profile(&cinfo_, &data, &length)) {
                data = nullptr;
                length = 0;
            }
        });
        std::vector<std::uint8_t> profile;
        if (ok && data != nullptr) profile.assign(data, data + length);
        std::free(data);
        if (!ok) return fail(errors_.message);
        return profile;
    }

    std::expected<void, std::string> decode(std::span<std::uint8_t> out) override {
        const int components = cmyk_ ? 4 : channel_count(header_.color);
        const std::size_t stride = std::size_t{header_.width} * channel_count(header_.color);
        ScratchBuffer cmyk_row;
        std::uint8_t* scratch = nullptr;
        if (cmyk_) {
            auto row = cmyk_row.allocate(memory_, std::uint64_t{header_.width} * 4);
            if (!row) return fail(row.error());
            scratch = row->data();
        }
        if (out.size() != stride * header_.height) return fail("unexpected output size");
        std::uint8_t* const base = out.data();
        const bool inverted = cinfo_.saw_Adobe_marker != 0;
        bool layout_ok = true;
        const bool ok = guarded(errors_, [&] {
            jpeg_start_decompress(&cinfo_);
            if (cinfo_.output_components != components || cinfo_.output_width != header_.width ||
                cinfo_.output_height != header_.height) {
                layout_ok = false;
                return;
            }
            while (cinfo_.output_scanline < cinfo_.output_height && !errors_.data_error) {
                std::uint8_t* target = base + std::size_t{cinfo_.output_scanline} * stride;
                JSAMPROW row = cmyk_ ? scratch : target;
                if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) break;
                if (cmyk_) cmyk_to_rgb(scratch, target, header_.width, inverted);
            }
        });
        if (!ok) return fail(errors_.message);
        if (!layout_ok) return fail("unexpected output layout");
        if (errors_.data_error) return fail(errors_.data_message);
        if (cinfo_.output_scanline < cinfo_.output_height) return fail("image data ended early");
        return {};
    }

private:
    static std::unexpected<std::string> fail(std::string_view text) {
        return std::unexpected("JPEG: " + std::string(text));
    }

    long memory_limit_value() const {
        return memory_.limit() > static_cast<std::uint64_t>(LONG_MAX)
                   ? LONG_MAX
                   : static_cast<long>(memory_.limit());
    }

    // The whole-image coefficient store that multi-scan files need (whole blocks of 64 shorts).
    std::uint64_t coefficient_bytes() const {
        std::uint64_t total = 0;
        for (int i = 0; i < cinfo_.num_components; ++i) {
            const jpeg_component_info& component = cinfo_.comp_info[i];
            const std::uint64_t blocks =
                saturating_mul(round_up(component.width_in_blocks,
                                        static_cast<std::uint64_t>(component.h_samp_factor)),
                               round_up(component.height_in_blocks,
                                        static_cast<std::uint64_t>(component.v_samp_factor)));
            const std::uint64_t bytes = saturating_mul(blocks, sizeof(JBLOCK));
            total = total > UINT64_MAX - bytes ? UINT64_MAX : total + bytes;
        }
        return total;
    }

    static void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width,
                            bool inverted) {
        for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
            const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
                rgb[c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
            }
        }
    }

    std::span<const std::uint8_t> bytes_;
    AllocationLimit memory_;
    JpegErrors errors_;
    jpeg_progress_mgr progress_{};
    jpeg_decompress_struct cinfo_;
    Header header_;
    std::uint64_t coefficient_bytes_ = 0;
    bool cmyk_ = false;
};

}  // namespace

DecoderResult open_jpeg(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    auto decoder = std::make_unique<JpegDecoder>(bytes, limit);
    if (auto opened = decoder->open(); !opened) return std::unexpected(std::move(opened.error()));
    return decoder;
}

}  // namespace tsr::formats::codec
