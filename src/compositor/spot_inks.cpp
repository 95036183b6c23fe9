#include "compositor/spot_inks.h"

#include <algorithm>
#include <cmath>

#include "document/document.h"

namespace tsr::channels {

namespace {

std::uint8_t round_f32(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

void draw_spot_channels(raster::Pixmap& image, std::span<const Channel> channels, const raster::Transform& transform) {
    for (const Channel& channel : channels) {
        if (!channel.spot) continue;
        const auto& t = channel.plane.transform;
        const raster::Transform grid{t[0], t[2], t[1], t[3], t[4], t[5]};
        const auto inverse = (transform * grid).invert();
        if (!inverse) continue;
        const auto& samples = *channel.plane.samples;
        const std::uint32_t gw = channel.plane.width, gh = channel.plane.height;
        if (samples.size() < std::size_t{gw} * gh) continue;
        const Spot& spot = *channel.spot;
        auto px = image.data_mut();
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            for (std::uint32_t x = 0; x < image.width(); ++x) {
                const raster::Point uv = inverse->map({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
                if (!(uv.x >= 0 && uv.x < static_cast<float>(gw) && uv.y >= 0 && uv.y < static_cast<float>(gh))) continue;
                const float sample = samples[static_cast<std::size_t>(uv.y) * gw + static_cast<std::size_t>(uv.x)];
                const float c = std::clamp(sample, 0.0f, 1.0f) * spot.solidity;
                if (!(c > 0)) continue;
                std::uint8_t* p = px.data() + (std::size_t{y} * image.width() + x) * 4;
                const std::uint8_t a = round_f32(255 * c + p[3] * (1 - c));
                for (int k = 0; k < 3; ++k) p[k] = std::min(round_f32(spot.ink[k] * 255 * c + p[k] * (1 - c)), a);
                p[3] = a;
            }
        }
    }
}

std::expected<std::optional<Document>, std::string> flatten_spot_inks(const Document& document) {
    const auto& channels = document.saved_channels;
    if (std::none_of(channels.begin(), channels.end(), [](const Channel& c) { return c.spot.has_value(); }))
        return std::nullopt;
    const auto side = [](float v) {
        const double c = std::ceil(static_cast<double>(v));
        return static_cast<std::uint32_t>(std::clamp(std::isnan(c) ? 1.0 : c, 1.0, 4294967295.0));
    };
    const std::uint32_t w = side(document.width), h = side(document.height);
    auto image = raster::Pixmap::create(w, h);
    if (!image) return std::unexpected(std::string("Could not allocate the spot ink overlay"));
    draw_spot_channels(*image, channels, {});
    auto layer = Layer::new_blank_raster("Spot inks (flattened)", w, h);
    if (!layer) return std::unexpected(std::move(layer.error()));
    auto* raster_kind = layer->kind.raster();
    if (raster_kind == nullptr) return std::unexpected(std::string("Spot overlay layer has no pixels"));
    const auto src = image->data();
    if (src.size() != std::size_t{w} * h * 4) return std::unexpected(std::string("Invalid spot ink overlay"));
    std::vector<std::uint8_t> straight(src.size());
    for (std::size_t i = 0; i < src.size(); i += 4) {
        const std::uint32_t a = src[i + 3];
        if (a == 0) continue;
        for (int k = 0; k < 3; ++k)
            straight[i + k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (src[i + k] * 255u + a / 2) / a));
        straight[i + 3] = static_cast<std::uint8_t>(a);
    }
    if (auto replaced = raster_kind->pixels.replace_rgba(std::move(straight)); !replaced)
        return std::unexpected(std::move(replaced.error()));
    Document copy = document.clone();
    for (Channel& c : copy.saved_channels) c.spot.reset();
    copy.layers.push_back(std::move(*layer));
    return std::optional<Document>(std::move(copy));
}

}  // namespace tsr::channels
