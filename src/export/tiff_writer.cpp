// The project's own TIFF writer: the tags and their values are fixed, so the bytes are written
// directly rather than through libtiff.
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "export/export.h"

namespace tsr::export_ {
namespace {

static_assert(std::endian::native == std::endian::little, "samples are copied as little-endian");

enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;  // inline value, or an offset filled in for out-of-line data
    std::vector<std::uint8_t> data;  // out-of-line bytes when larger than four
};

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::vector<std::uint8_t> shorts(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> out;
    for (auto v : values) put16(out, v);
    return out;
}

std::vector<std::uint8_t> rational(std::uint32_t numerator, std::uint32_t denominator) {
    std::vector<std::uint8_t> out;
    put32(out, numerator);
    put32(out, denominator);
    return out;
}

std::expected<void, std::string> write_tiff(const ExportImage& image, resources::LeasedOutput& output,
                                            std::span<const std::uint8_t> icc_profile,
                                            std::optional<double> ppi) {
    if (ppi) {
        if (auto checked = check_output_ppi(ExportFormat::Tiff, *ppi); !checked) return checked;
    }
    std::span<const std::uint8_t> pixel_bytes;
    std::uint16_t bits = 8;
    std::uint16_t sample_format = 1;  // unsigned integer
    const std::uint64_t samples = std::uint64_t{image.width} * image.height * 4;
    std::uint64_t have = 0;
    std::visit(
        [&](auto span) {
            using T = typename decltype(span)::element_type;
            bits = sizeof(T) * 8;
            sample_format = std::is_floating_point_v<T> ? 3 : 1;
            have = span.size();
            const std::size_t n = std::min<std::uint64_t>(span.size(), samples);
            pixel_bytes = {reinterpret_cast<const std::uint8_t*>(span.data()), n * sizeof(T)};
        },
        image.samples);
    if (have < samples || image.width == 0 || image.height == 0) {
        return std::unexpected(std::string("Invalid export raster"));
    }
    const std::uint64_t strip_bytes = samples * (bits / 8);
    if (strip_bytes + icc_profile.size() + 4096 > 0xFFFFFFFFull) {
        return std::unexpected(std::string("TIFF output exceeds the 4 GiB limit of the format"));
    }

    std::vector<Entry> entries;
    entries.push_back({256, kLong, 1, image.width, {}});
    entries.push_back({257, kLong, 1, image.height, {}});
    entries.push_back({258, kShort, 4, 0, shorts({bits, bits, bits, bits})});
    entries.push_back({259, kShort, 1, 1, {}});  // no compression
    entries.push_back({262, kShort, 1, 2, {}});  // RGB
    entries.push_back({273, kLong, 1, 0, {}});   // strip offset, set below
    entries.push_back({277, kShort, 1, 4, {}});
    entries.push_back({278, kLong, 1, image.height, {}});
    entries.push_back({279, kLong, 1, static_cast<std::uint32_t>(strip_bytes), {}});
    if (ppi) {
        const auto numerator = static_cast<std::uint32_t>(std::round(*ppi * 10000.0));
        entries.push_back({282, kRational, 1, 0, rational(numerator, 10000)});
        entries.push_back({283, kRational, 1, 0, rational(numerator, 10000)});
    }
    entries.push_back({284, kShort, 1, 1, {}});  // contiguous samples
    if (ppi) entries.push_back({296, kShort, 1, 2, {}});  // inch
    entries.push_back({338, kShort, 1, 2, {}});  // unassociated alpha
    entries.push_back({339, kShort, 4, 0, shorts({sample_format, sample_format, sample_format, sample_format})});
    if (!icc_profile.empty()) {
        entries.push_back({34675, kUndefined, static_cast<std::uint32_t>(icc_profile.size()), 0,
                           std::vector<std::uint8_t>(icc_profile.begin(), icc_profile.end())});
    }

    // Header, the one directory, its out-of-line values (word aligned), then the strip.
    std::uint32_t cursor = 8 + 2 + static_cast<std::uint32_t>(entries.size()) * 12 + 4;
    for (auto& e : entries) {
        if (e.data.empty()) continue;
        e.value = cursor;
        cursor += static_cast<std::uint32_t>(e.data.size() + (e.data.size() & 1));
    }
    for (auto& e : entries) {
        if (e.tag == 273) e.value = cursor;
    }
    std::vector<std::uint8_t> head = {'I', 'I', 42, 0};
    put32(head, 8);
    put16(head, static_cast<std::uint16_t>(entries.size()));
    for (const auto& e : entries) {
        put16(head, e.tag);
        put16(head, e.type);
        put32(head, e.count);
        if (e.data.empty() && e.type == kShort) {
            put16(head, static_cast<std::uint16_t>(e.value));
            put16(head, 0);
        } else {
            put32(head, e.value);
        }
    }
    put32(head, 0);  // no next directory
    for (const auto& e : entries) {
        head.insert(head.end(), e.data.begin(), e.data.end());
        if (e.data.size() & 1) head.push_back(0);
    }

    if (auto grown = output.grow(output.size() + head.size() + strip_bytes); !grown) return grown;
    if (auto written = output.extend_from_slice(head); !written) return written;
    return output.extend_from_slice(pixel_bytes);
}

}  // namespace

std::expected<void, std::string> encode_tiff(const ExportImage& image, resources::LeasedOutput& output,
                                             std::span<const std::uint8_t> icc_profile,
                                             std::optional<double> ppi) {
    return write_tiff(image, output, icc_profile, ppi);
}

std::expected<void, std::string> encode_native_tiff(const ExportImage& image,
                                                    resources::LeasedOutput& output,
                                                    std::span<const std::uint8_t> icc_profile) {
    if (std::holds_alternative<std::span<const std::uint8_t>>(image.samples)) {
        return std::unexpected(std::string("Native RGB TIFF needs retained float or 16-bit samples"));
    }
    return write_tiff(image, output, icc_profile, std::nullopt);
}

}  // namespace tsr::export_
