#include "formats/psd/records.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "compositor/scene_pixels.h"
#include "deep_color/color_pixels.h"
#include "deep_color/document/float_document.h"
#include "document/document.h"
#include "formats/psd/psd.h"
#include "formats/psd/smart.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"
#include "svg/scene.h"

namespace tsr::psd {
namespace {

using Failure = std::unexpected<std::string>;
Failure fail(std::string text) { return Failure(std::move(text)); }

constexpr std::uint32_t kMaxDepth = 64;
constexpr std::uint64_t kPixelLimit = std::uint64_t{1} << 59;
constexpr const char* kRasterNote =
    "Transformed pixels, mismatched masks, and native filters are rendered into their Photoshop layer pixels.";
constexpr const char* kVectorNote =
    "Vector artwork and text are rasterized individually in Photoshop export; save .tsr to retain native editing.";
constexpr const char* kGroupFilterNote =
    "Filters on groups are not encoded as Photoshop effects; the compatibility composite retains their appearance.";
constexpr const char* kFractionalMaskNote =
    "Fractional group mask bounds were rounded to Photoshop pixel coordinates.";

bool filters_active(const FilterStack& filters) { return filters.enabled && !filters.items.empty(); }

bool is_text(const Shape& shape) { return std::holds_alternative<geom::Text>(shape.geom.kind); }

std::int32_t saturating_i32(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

std::uint32_t saturating_u32(double v) {
    const double r = std::round(v);
    if (!(r >= 0)) return 0;
    if (r >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

std::int32_t saturating_add(std::int32_t a, std::uint32_t b) {
    const std::int64_t v = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

deep_color::SampleDepth depth_of(SampleDepth d) {
    switch (d) {
        case SampleDepth::U8: return deep_color::SampleDepth::U8;
        case SampleDepth::U16: return deep_color::SampleDepth::U16;
        case SampleDepth::F32: return deep_color::SampleDepth::F32;
    }
    return deep_color::SampleDepth::U8;
}

deep_color::ColorSettings settings_of(const Document& document) {
    return deep_color::ColorSettings{document.color.icc_profile, document.color.intent,
                                     document.color.model == ColorModel::Cmyk, depth_of(document.color.depth)};
}

bool plain_rgb(const Document& document) {
    return document.color.model != ColorModel::Cmyk && document.color.icc_profile.empty();
}

std::expected<SampleStorage, std::string> shared_bytes(resources::LeasedOutput output) {
    auto [list, lease] = std::move(output).into_shared();
    auto storage = resources::LeasedBuffer<std::uint8_t>::from_vec_with_lease(std::move(list), std::move(lease));
    if (!storage) return fail(std::move(storage.error()));
    return std::move(*storage);
}

bool is_deep(const Pixels& p) { return p.native && p.native->depth != SampleDepth::U8; }

// A canvas-sized render of the document: 8-bit compositing when the document has nothing the
// 8-bit compositor would lose, else the float compositor.
std::expected<FileImage, std::string> render_canvas(const Document& document, bool force_float,
                                                    std::uint32_t width, std::uint32_t height,
                                                    const char* wrong_size) {
    if (force_float || svg::has_native_samples(document)) {
        auto rendered = deep_color::render_native_float(document, 1, [] { return std::expected<void, std::string>(); });
        if (!rendered) return fail(std::move(rendered.error()));
        if (rendered->w != width || rendered->h != height) return fail(wrong_size);
        return file_image(std::move(*rendered), document);
    }
    auto image = compositor::render_scene_pixels(document, {1.0f, width, height});
    if (!image) return fail(std::move(image.error()));
    if (image->width() != width || image->height() != height) return fail(wrong_size);
    auto pixels = Pixels::from_pixmap(width, height, image->data());
    if (!pixels) return fail(std::move(pixels.error()));
    return file_image(*pixels, document);
}

// Linear resampling of RGBA samples (bytes or floats) to another size.
template <class T>
std::vector<T> resample(std::span<const T> src, std::uint32_t sw, std::uint32_t sh, std::uint32_t dw,
                        std::uint32_t dh) {
    std::vector<T> out(std::size_t{dw} * dh * 4);
    const double fx = static_cast<double>(sw) / dw, fy = static_cast<double>(sh) / dh;
    for (std::uint32_t y = 0; y < dh; ++y) {
        const double v = std::clamp((y + 0.5) * fy - 0.5, 0.0, static_cast<double>(sh - 1));
        const auto y0 = static_cast<std::uint32_t>(v);
        const std::uint32_t y1 = std::min(y0 + 1, sh - 1);
        const double ty = v - y0;
        for (std::uint32_t x = 0; x < dw; ++x) {
            const double u = std::clamp((x + 0.5) * fx - 0.5, 0.0, static_cast<double>(sw - 1));
            const auto x0 = static_cast<std::uint32_t>(u);
            const std::uint32_t x1 = std::min(x0 + 1, sw - 1);
            const double tx = u - x0;
            for (int c = 0; c < 4; ++c) {
                const auto at = [&](std::uint32_t xx, std::uint32_t yy) {
                    return static_cast<double>(src[(std::size_t{yy} * sw + xx) * 4 + c]);
                };
                const double top = at(x0, y0) * (1 - tx) + at(x1, y0) * tx;
                const double bottom = at(x0, y1) * (1 - tx) + at(x1, y1) * tx;
                const double value = top * (1 - ty) + bottom * ty;
                if constexpr (std::is_same_v<T, std::uint8_t>) {
                    out[(std::size_t{y} * dw + x) * 4 + c] = static_cast<T>(std::clamp(std::round(value), 0.0, 255.0));
                } else {
                    out[(std::size_t{y} * dw + x) * 4 + c] = static_cast<T>(value);
                }
            }
        }
    }
    return out;
}

struct LayerPixels {
    FileImage image;
    Rect rect;
    std::optional<Pixels> mask;
};

bool stored_pixels_fit(const Layer& layer, const layer_kind::Raster& raster, bool overlay_taken) {
    const Pixels& p = raster.pixels;
    const bool unset = std::fabs(raster.size.x) <= 0.5f && std::fabs(raster.size.y) <= 0.5f;
    const bool natural = std::fabs(raster.size.x - static_cast<float>(p.width)) <= 0.001f &&
                         std::fabs(raster.size.y - static_cast<float>(p.height)) <= 0.001f;
    const auto whole = [](float v) { return std::fabs(v - std::round(v)) <= 0.001f; };
    // A sheared placement cannot be a plain pixel rectangle either.
    return (unset || natural) && layer.fill_opacity >= 1 && std::fabs(raster.rotation) <= 1e-5f &&
           std::fabs(raster.shear) <= 1e-5f &&
           whole(raster.origin.x) && whole(raster.origin.y) && (overlay_taken || !filters_active(layer.filters));
}

std::expected<LayerPixels, std::string> layer_pixels(RecordBuilder& builder, const Layer& layer, bool overlay_taken) {
    const Document& doc = builder.document;
    if (const auto* raster = layer.kind.raster(); raster != nullptr && stored_pixels_fit(layer, *raster, overlay_taken)) {
        const Pt o = raster->origin;
        if (!std::isfinite(o.x) || !std::isfinite(o.y) || std::fabs(o.x) > 1'000'000 || std::fabs(o.y) > 1'000'000) {
            return fail("Invalid Photoshop layer position");
        }
        const Pixels& p = raster->pixels;
        const std::uint64_t count = std::uint64_t{p.width} * p.height;
        if (p.width == 0 || p.height == 0 || p.rgba.size() != count * 4 ||
            (p.native && p.native->samples.get().size() != count * 4)) {
            return fail("Invalid native raster buffer");
        }
        if (count >= kPixelLimit) return fail(kDimensionsOverflow);
        Rect rect;
        rect.top = saturating_i32(o.y);
        rect.left = saturating_i32(o.x);
        rect.bottom = saturating_add(rect.top, p.height);
        rect.right = saturating_add(rect.left, p.width);
        if (!layer.mask || (layer.mask->width == p.width && layer.mask->height == p.height)) {
            auto image = file_image(p, doc);
            if (!image) return fail(std::move(image.error()));
            return LayerPixels{std::move(*image), rect, layer.mask};
        }
    }

    const auto* vector = layer.kind.vector();
    const bool has_artwork =
        vector != nullptr && std::any_of(vector->shapes.begin(), vector->shapes.end(),
                                         [](const Shape& s) { return !is_text(s); });
    push_note(builder.notes, has_artwork ? kVectorNote : kRasterNote);

    const std::uint32_t width = saturating_u32(doc.width), height = saturating_u32(doc.height);
    Document single = Document::create("Photoshop layer", true, 1, false, doc.width, doc.height, doc.dpi, false);
    single.width = doc.width;
    single.height = doc.height;
    single.dpi = doc.dpi;
    single.color = doc.color;
    single.artboards = doc.artboards;
    Layer copy = layer;
    copy.parent.reset();
    copy.visible = true;
    copy.opacity = 1;
    copy.blend = BlendMode::Normal;
    // The file's clipping flag does the clipping; alone on the canvas the layer has no base.
    copy.clipped = false;
    if (overlay_taken) copy.filters = FilterStack{};
    single.layers.clear();
    single.layers.push_back(std::move(copy));
    const bool deep = std::any_of(doc.layers.begin(), doc.layers.end(), [](const Layer& l) {
        const auto* r = l.kind.raster();
        return r != nullptr && is_deep(r->pixels);
    });
    auto image = render_canvas(single, deep, width, height, "Invalid layer render");
    if (!image) return fail(std::move(image.error()));
    return LayerPixels{std::move(*image), Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX)),
                                               static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX))},
                       std::nullopt};
}

// The mask of a group, placed and sized in canvas pixels.
std::expected<void, std::string> group_mask(RecordBuilder& builder, PsdExportRecord& record, const Layer& layer) {
    const Pixels& mask = *layer.mask;
    const std::uint64_t count = std::uint64_t{mask.width} * mask.height;
    if (mask.width == 0 || mask.height == 0 || mask.rgba.size() != count * 4 ||
        (mask.native && mask.native->samples.get().size() != count * 4)) {
        return fail("Invalid native group mask buffer");
    }
    if (count >= kPixelLimit) return fail(kDimensionsOverflow);
    Pt origin{0, 0};
    Pt size{static_cast<float>(mask.width), static_cast<float>(mask.height)};
    if (layer.mask_size.x > 0 && layer.mask_size.y > 0) {
        origin = layer.mask_origin;
        size = layer.mask_size;
    }
    const auto origin_ok = [](float v) { return std::isfinite(v) && std::fabs(v) <= 1'000'000; };
    const auto size_ok = [](float v) { return std::isfinite(v) && std::fabs(v) <= 300'000; };
    if (!origin_ok(origin.x) || !origin_ok(origin.y) || !size_ok(size.x) || !size_ok(size.y)) {
        return fail("Invalid Photoshop group mask position or size");
    }
    const std::uint32_t w = std::max<std::uint32_t>(1, saturating_u32(size.x));
    const std::uint32_t h = std::max<std::uint32_t>(1, saturating_u32(size.y));
    if (std::uint64_t{w} * h >= kPixelLimit) return fail(kDimensionsOverflow);
    const std::int32_t x = saturating_i32(origin.x), y = saturating_i32(origin.y);
    if (static_cast<double>(w) != size.x || static_cast<double>(h) != size.y || static_cast<double>(x) != origin.x ||
        static_cast<double>(y) != origin.y) {
        push_note(builder.notes, kFractionalMaskNote);
    }
    Pixels placed = mask;
    if (w != mask.width || h != mask.height) {
        if (mask.native) {
            auto samples = resample<float>(mask.native->samples.get(), mask.width, mask.height, w, h);
            auto bytes = resample<std::uint8_t>(mask.rgba.bytes(), mask.width, mask.height, w, h);
            auto resized = Pixels::from_rgba_vec(w, h, std::move(bytes));
            if (!resized) return fail("Invalid resized group mask");
            NativePixels native = *mask.native;
            native.cmyk.reset();
            native.samples = Shared<std::vector<float>>(std::move(samples));
            resized->native = std::move(native);
            placed = std::move(*resized);
        } else {
            if (mask.rgba.size() < count * 4) return fail("Invalid native group mask");
            auto resized = Pixels::from_rgba_vec(w, h, resample<std::uint8_t>(mask.rgba.bytes(), mask.width,
                                                                               mask.height, w, h));
            if (!resized) return fail("Invalid resized group mask");
            placed = std::move(*resized);
        }
    }
    const Rect rect{y, x, saturating_add(y, h), saturating_add(x, w)};
    const std::uint64_t length = std::uint64_t{w} * h * (builder.depth_bits / 8);
    if (length > std::numeric_limits<std::uint64_t>::max() - builder.pixel_total) {
        return fail("Photoshop mask export size overflow");
    }
    builder.pixel_total += length;
    return encode_mask_channel(record, placed, rect, builder.depth_bits);
}

}  // namespace

float FileImage::sample(std::size_t i, std::uint32_t c) const {
    if (floats) return floats->values()[i * components + c];
    return static_cast<float>(bytes.bytes()[i * 4 + c]) / 255.0f;
}

std::expected<FileImage, std::string> file_image(deep_color::Raster raster, const Document& document) {
    FileImage out;
    out.width = raster.w;
    out.height = raster.h;
    if (!raster.native && plain_rgb(document)) {
        auto bytes = PixelBuffer::copy_of(raster.data.values());
        if (!bytes) return fail(std::move(bytes.error()));
        out.bytes = std::move(*bytes);
        return out;
    }
    const auto settings = settings_of(document);
    auto converted = deep_color::convert_color(raster, settings);
    if (!converted) return fail(std::move(converted.error()));
    if (!converted->native) return fail("Missing native export samples");
    if (settings.cmyk) {
        if (!converted->native->cmyk) return fail("Missing native export samples");
        out.floats = *converted->native->cmyk;
        out.components = 5;
    } else {
        out.floats = converted->native->samples;
    }
    if (out.floats->size() < std::size_t{out.width} * out.height * out.components) {
        return fail("Missing native export samples");
    }
    return out;
}

std::expected<FileImage, std::string> file_image(const Pixels& pixels, const Document& document) {
    if (!pixels.native && plain_rgb(document)) {
        FileImage out;
        out.width = pixels.width;
        out.height = pixels.height;
        out.bytes = pixels.rgba;
        return out;
    }
    auto raster = deep_color::raster_of(pixels);
    if (!raster) return fail(std::move(raster.error()));
    return file_image(std::move(*raster), document);
}

std::expected<resources::LeasedBuffer<std::uint8_t>, std::string> merged_plane(const FileImage& image,
                                                                             std::uint32_t component,
                                                                             std::uint32_t depth_bits, bool invert,
                                                                             bool flatten_white) {
    const std::size_t n = std::size_t{image.width} * image.height;
    const std::size_t per = depth_bits / 8;
    auto plane = resources::LeasedBuffer<std::uint8_t>::zeroed_samples(n * per);
    if (!plane) return fail(std::move(plane.error()));
    std::uint8_t* out = plane->samples_mut().data();
    const std::uint32_t alpha = image.components - 1;
    if (!image.floats && depth_bits == 8 && !invert && !flatten_white) {
        const auto bytes = image.bytes.bytes();
        for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i * 4 + component];
        return std::move(*plane);
    }
    for (std::size_t i = 0; i < n; ++i) {
        double v = image.sample(i, component);
        if (flatten_white) {
            const double a = image.sample(i, alpha);
            v = 1 - a + v * a;
        }
        if (invert) v = 1 - v;
        if (depth_bits == 32) {
            const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
            for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<std::uint8_t>(bits >> (24 - 8 * k));
            continue;
        }
        const double clamped = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
        if (depth_bits == 16) {
            const auto word = static_cast<std::uint16_t>(std::round(clamped * 65535.0));
            out[i * 2] = static_cast<std::uint8_t>(word >> 8);
            out[i * 2 + 1] = static_cast<std::uint8_t>(word);
        } else {
            out[i] = static_cast<std::uint8_t>(std::round(clamped * 255.0));
        }
    }
    return std::move(*plane);
}

std::expected<SampleStorage, std::string> deflate_channel(std::span<const std::uint8_t> plane) {
    auto lease = MemoryLease::acquire(PixelBudget::global(), 64 * 1024);
    if (!lease) return fail(std::move(lease.error()));
    auto output = resources::LeasedOutput::with_capacity(std::min<std::size_t>(plane.size() / 4 + 64, 1 << 20));
    if (!output) return fail("Could not encode Photoshop channel: " + output.error());
    const std::uint8_t code[2] = {0, 2};
    if (auto ok = output->extend_from_slice(code); !ok) return fail("Could not encode Photoshop channel: " + ok.error());
    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) return fail("Could not encode Photoshop channel: zlib could not start");
    struct End {
        z_stream* s;
        ~End() { deflateEnd(s); }
    } end{&stream};
    std::vector<std::uint8_t> chunk(32 * 1024);
    std::size_t offset = 0;
    int status = Z_OK;
    do {
        // zlib counts input in 32-bit units.
        const std::size_t take = std::min<std::size_t>(plane.size() - offset, 1u << 30);
        stream.next_in = const_cast<Bytef*>(plane.data() + offset);
        stream.avail_in = static_cast<uInt>(take);
        offset += take;
        const int flush = offset == plane.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                return fail(std::string(flush == Z_FINISH ? "Could not finish Photoshop channel: "
                                                          : "Could not encode Photoshop channel: ") +
                            "zlib stream error");
            }
            const std::size_t produced = chunk.size() - stream.avail_out;
            if (auto ok = output->extend_from_slice(std::span<const std::uint8_t>(chunk.data(), produced)); !ok) {
                return fail("Could not encode Photoshop channel: " + ok.error());
            }
        } while (stream.avail_out == 0);
    } while (offset < plane.size());
    if (status != Z_STREAM_END) return fail("Could not finish Photoshop channel: zlib stream did not end");
    return shared_bytes(std::move(*output));
}

std::expected<void, std::string> encode_layer_channels(PsdExportRecord& record, const FileImage& image,
                                                       std::uint32_t depth_bits) {
    const bool cmyk = image.components == 5;
    const std::int16_t last = cmyk ? 3 : 2;
    for (std::int16_t id = -1; id <= last; ++id) {
        const std::uint32_t component = id < 0 ? image.components - 1 : static_cast<std::uint32_t>(id);
        auto plane = merged_plane(image, component, depth_bits, cmyk && id >= 0, false);
        if (!plane) return fail(std::move(plane.error()));
        auto data = deflate_channel(plane->samples());
        if (!data) return fail(std::move(data.error()));
        record.channels.push_back({id, std::move(*data)});
    }
    return {};
}

std::expected<void, std::string> encode_mask_channel(PsdExportRecord& record, const Pixels& mask, Rect rect,
                                                     std::uint32_t depth_bits) {
    const std::size_t n = std::size_t{mask.width} * mask.height;
    const bool native = mask.native.has_value();
    if ((native ? mask.native->samples.get().size() : mask.rgba.size()) != n * 4) {
        return fail("Invalid native pixel mask buffer");
    }
    const std::size_t per = depth_bits / 8;
    auto plane = resources::LeasedBuffer<std::uint8_t>::zeroed_samples(n * per);
    if (!plane) return fail(std::move(plane.error()));
    std::uint8_t* out = plane->samples_mut().data();
    const std::uint8_t* bytes = mask.rgba.bytes().data();
    const float* floats = native ? mask.native->samples.get().data() : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        double px[4];
        for (int c = 0; c < 4; ++c) px[c] = native ? double{floats[i * 4 + c]} : bytes[i * 4 + c] / 255.0;
        const double luminance =
            px[0] == px[1] && px[1] == px[2] ? px[0] : 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
        const double v = px[3] * luminance;
        const double clamped = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
        if (depth_bits == 32) {
            const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(clamped));
            for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<std::uint8_t>(bits >> (24 - 8 * k));
        } else if (depth_bits == 16) {
            const auto word = static_cast<std::uint16_t>(std::round(clamped * 65535.0));
            out[i * 2] = static_cast<std::uint8_t>(word >> 8);
            out[i * 2 + 1] = static_cast<std::uint8_t>(word);
        } else {
            out[i] = static_cast<std::uint8_t>(std::round(clamped * 255.0));
        }
    }
    auto data = deflate_channel(plane->samples());
    if (!data) return fail(std::move(data.error()));
    record.channels.push_back({-2, std::move(*data)});
    record.has_mask = true;
    record.mask_rect = rect;
    return {};
}

std::array<char, 4> blend_key(std::uint8_t blend_mode, bool pass_through) {
    if (pass_through) return {'p', 'a', 's', 's'};
    static constexpr const char* kKeys[16] = {"norm", "mul ", "scrn", "over", "dark", "lite", "div ", "idiv",
                                              "hLit", "sLit", "diff", "smud", "hue ", "sat ", "colr", "lum "};
    const char* key = blend_mode < 16 ? kKeys[blend_mode] : kKeys[0];
    return {key[0], key[1], key[2], key[3]};
}

std::expected<void, std::string> build_layer_records(RecordBuilder& builder, std::optional<std::uint64_t> parent,
                                                     std::uint32_t depth) {
    if (depth > kMaxDepth) return fail("Photoshop export exceeds the 64 level group nesting limit");
    const Document& doc = builder.document;
    for (const Layer& layer : doc.layers) {
        if (layer.parent != parent) continue;
        if (!builder.visited.insert(layer.id).second) return fail("Duplicate Photoshop layer ID or group cycle");
        if (layer.is_group) {
            PsdExportRecord end;
            end.name = "</Layer group>";
            end.section_type = 3;
            builder.records.push_back(std::move(end));
            if (auto ok = build_layer_records(builder, layer.id, depth + 1); !ok) return ok;
        }
        PsdExportRecord record;
        record.blend_key = blend_key(static_cast<std::uint8_t>(layer.blend), layer.is_group && layer.pass_through);
        double opacity = layer.opacity;
        if (layer.is_group && !filters_active(layer.filters)) opacity *= layer.fill_opacity;
        opacity = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
        record.opacity = static_cast<std::uint8_t>(std::round(opacity * 255));
        const auto overlay = overlay_of(layer.filters);
        if (overlay) record.overlay = *overlay;
        record.name = layer.name;
        record.clipping = layer.clipped ? 1 : 0;
        record.flags = static_cast<std::uint8_t>((layer.locked ? 1 : 0) | (layer.visible ? 0 : 2) | 8);
        record.section_type = layer.is_group ? 1 : 0;

        if (layer.psd_smart) {
            auto placed = write_placed_block(layer);
            if (!placed) return fail(std::move(placed.error()));
            record.placed_data = std::move(*placed);
            for (const RetainedBlock& block : layer.psd_smart->retained_blocks) {
                record.extra_blocks.push_back({block.key, block.data});
            }
        }

        const auto* vector = layer.kind.vector();
        if (layer.is_group) {
            if (filters_active(layer.filters) && !overlay) push_note(builder.notes, kGroupFilterNote);
            if (layer.mask) {
                if (auto ok = group_mask(builder, record, layer); !ok) return ok;
            }
        } else if (layer.is_raster() || (vector != nullptr && !vector->shapes.empty()) || layer.mask ||
                   filters_active(layer.filters)) {
            auto pixels = layer_pixels(builder, layer, overlay.has_value());
            if (!pixels) return fail(std::move(pixels.error()));
            const FileImage& image = pixels->image;
            const std::uint64_t per = image.floats ? 4 : 1;
            const std::uint64_t count = std::uint64_t{image.width} * image.height;
            if (count > std::numeric_limits<std::int64_t>::max() / (image.components * per)) {
                return fail("Photoshop export layer size overflow");
            }
            const std::uint64_t length = count * image.components * per;
            if (length > (std::numeric_limits<std::uint64_t>::max() - builder.pixel_total) / 2) {
                return fail("Photoshop export size overflow");
            }
            builder.pixel_total += 2 * length;
            record.rect = pixels->rect;
            if (auto ok = encode_layer_channels(record, image, builder.depth_bits); !ok) return ok;
            if (pixels->mask) {
                if (auto ok = encode_mask_channel(record, *pixels->mask, pixels->rect, builder.depth_bits); !ok) {
                    return ok;
                }
            }
        }
        builder.records.push_back(std::move(record));
    }
    return {};
}

namespace {

void put_block(ByteList& out, std::string_view key, std::span<const std::uint8_t> data) {
    put_text(out, "8BIM");
    put_text(out, key);
    put_u32(out, static_cast<std::uint32_t>(data.size() + data.size() % 2));
    put_bytes(out, data);
    if (data.size() % 2 != 0) put_u8(out, 0);
}

bool block_fits(std::size_t size) { return size + size % 2 <= 0xFFFFFFFFu; }

}  // namespace

std::expected<void, std::string> write_layer_record(resources::LeasedOutput& out, const PsdExportRecord& record,
                                                    bool psb) {
    ByteList head;
    put_i32(head, record.rect.top);
    put_i32(head, record.rect.left);
    put_i32(head, record.rect.bottom);
    put_i32(head, record.rect.right);
    put_u16(head, static_cast<std::uint16_t>(record.channels.size()));
    for (const ExportChannel& channel : record.channels) {
        put_i16(head, channel.id);
        if (psb) {
            put_u64(head, channel.data.size());
        } else {
            if (channel.data.size() > 0xFFFFFFFFu) return fail(kSectionLimit);
            put_u32(head, static_cast<std::uint32_t>(channel.data.size()));
        }
    }
    put_text(head, "8BIM");
    put_bytes(head, std::span(reinterpret_cast<const std::uint8_t*>(record.blend_key.data()), 4));
    put_u8(head, record.opacity);
    put_u8(head, record.clipping);
    put_u8(head, record.flags);
    put_u8(head, 0);

    ByteList extra;
    if (record.has_mask) {
        put_u32(extra, 20);
        put_i32(extra, record.mask_rect.top);
        put_i32(extra, record.mask_rect.left);
        put_i32(extra, record.mask_rect.bottom);
        put_i32(extra, record.mask_rect.right);
        put_u8(extra, 0);  // default colour
        put_u8(extra, 0);  // flags
        put_u16(extra, 0);
    } else {
        put_u32(extra, 0);
    }
    put_u32(extra, 0);  // blending ranges
    const auto points = code_points(record.name);
    const std::size_t n = std::min<std::size_t>(points.size(), 255);
    put_u8(extra, static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) put_u8(extra, points[i] > 127 ? '?' : static_cast<std::uint8_t>(points[i]));
    for (std::size_t pad = (4 - (1 + n) % 4) % 4; pad > 0; --pad) put_u8(extra, 0);

    ByteList luni;
    auto units = utf16_units(record.name);
    if (units.size() > 32768) units.resize(32768);
    put_u32(luni, static_cast<std::uint32_t>(units.size()));
    for (std::uint16_t u : units) put_u16(luni, u);
    put_block(extra, "luni", luni);
    if (record.flags & 1) {
        ByteList lspf;
        put_u32(lspf, 7);
        put_block(extra, "lspf", lspf);
    }
    if (record.overlay.state != 2) {
        const auto [legacy, object] = color_overlay_blocks(record.overlay);
        put_block(extra, "lrFX", legacy);
        put_block(extra, "lfx2", object);
    }
    if (record.section_type != 0) {
        ByteList lsct;
        put_u32(lsct, record.section_type);
        put_text(lsct, "8BIM");
        put_bytes(lsct, std::span(reinterpret_cast<const std::uint8_t*>(record.blend_key.data()), 4));
        put_block(extra, "lsct", lsct);
    }
    if (record.type_data) {
        if (!block_fits(record.type_data->size())) return fail(kSectionLimit);
        put_block(extra, "TySh", *record.type_data);
    }
    if (record.placed_data) {
        if (!block_fits(record.placed_data->size())) return fail(kSectionLimit);
        put_block(extra, "SoLd", *record.placed_data);
    }
    for (const ExtraBlock& block : record.extra_blocks) {
        if (!block_fits(block.data.size())) return fail(kSectionLimit);
        put_block(extra, std::string_view(reinterpret_cast<const char*>(block.key.data()), 4), block.data);
    }
    if (extra.size() > 0xFFFFFFFFu) return fail(kSectionLimit);
    put_u32(head, static_cast<std::uint32_t>(extra.size()));
    if (auto ok = out.extend_from_slice(head); !ok) return ok;
    return out.extend_from_slice(extra);
}

}  // namespace tsr::psd
