#include "photo/photo_entry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "parallel/pool.h"

namespace tsr {
namespace {

std::uint32_t saturate_u32(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::expected<SourceIdentity, std::string> source_identity::from_path(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected("Could not inspect the source photograph: " +
                               std::generic_category().message(errno));
    }
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("Choose a regular photograph file."));
    const auto& t = info.st_mtim;
    if (t.tv_sec < 0) return std::unexpected(std::string("The source modification time is invalid."));
    return SourceIdentity{static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(t.tv_sec),
                          static_cast<std::uint32_t>(t.tv_nsec)};
}

std::optional<RgbaImage> RgbaImage::from_raw(std::uint32_t width, std::uint32_t height,
                                             std::vector<std::uint8_t> bytes) {
    if (width == 0 || height == 0 || bytes.size() != std::uint64_t{width} * height * 4) return std::nullopt;
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.bytes = std::move(bytes);
    return image;
}

namespace photo {

std::expected<void, std::string> check_open_cancelled(const JobControl& job) {
    if (job.cancel_flag().load()) return std::unexpected(std::string("Photo opening cancelled."));
    return {};
}

RgbaImage resize_to_fit(const RgbaImage& image, std::uint32_t n) {
    const std::uint32_t longest = std::max(image.width, image.height);
    if (longest <= n) return RgbaImage{image.width, image.height, image.bytes, std::nullopt};
    const float s = static_cast<float>(n) / static_cast<float>(longest);
    const std::uint32_t w = std::max<std::uint32_t>(saturate_u32(std::round(s * image.width)), 1);
    const std::uint32_t h = std::max<std::uint32_t>(saturate_u32(std::round(s * image.height)), 1);
    RgbaImage out;
    out.width = w;
    out.height = h;
    out.bytes.assign(std::size_t{w} * h * 4, 0);
    const float sx = static_cast<float>(image.width) / static_cast<float>(w);
    const float sy = static_cast<float>(image.height) / static_cast<float>(h);
    parallel::for_each_index(h, [&](std::size_t y) {
        const auto src_y = std::min<std::size_t>(static_cast<std::size_t>((y + 0.5f) * sy), image.height - 1);
        const std::uint8_t* row = image.bytes.data() + src_y * image.width * 4;
        std::uint8_t* dst = out.bytes.data() + y * w * 4;
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto src_x = std::min<std::size_t>(static_cast<std::size_t>((x + 0.5f) * sx), image.width - 1);
            std::memcpy(dst + x * 4, row + src_x * 4, 4);
        }
    });
    return out;
}

PhotoEntry entry_from_decoded(std::string name, RgbaImage image) {
    PhotoEntry entry;
    entry.preview = std::make_shared<const RgbaImage>(resize_to_fit(image, 1600));
    entry.thumbnail = std::make_shared<const RgbaImage>(resize_to_fit(image, 192));
    entry.name = std::move(name);
    entry.source = std::make_shared<const RgbaImage>(std::move(image));
    return entry;
}

}  // namespace photo
}  // namespace tsr
