#pragma once
// Coverage planes: saved channels, the quick mask's channel and the active pixel selection.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/schema_decl.h"
#include "document/shared.h"
#include "document/style.h"

namespace tsr {

// One coverage value per cell, 0 to 1, row by row; copies share the samples.
struct Plane {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<float, 6> transform{1, 0, 0, 1, 0, 0};  // grid to document coordinates
    Shared<std::vector<float>> samples;
    friend bool operator==(const Plane&, const Plane&) = default;
};

// The ink of a spot channel.
struct Spot {
    std::array<float, 3> ink{};
    float solidity = 0;
    friend bool operator==(const Spot&, const Spot&) = default;
};

struct Channel {
    std::uint64_t id = 0;
    std::string name;
    Plane plane;
    std::optional<Spot> spot;  // none: an alpha channel
    friend bool operator==(const Channel&, const Channel&) = default;
};

enum class MaskIndicates : std::uint8_t { Masked, Selected };
using QuickMaskIndicates = MaskIndicates;

// How the quick mask is shown.
struct QuickMaskOptions {
    Rgba color;
    float opacity = 0;
    MaskIndicates indicates = MaskIndicates::Masked;
    friend bool operator==(const QuickMaskOptions&, const QuickMaskOptions&) = default;
};

struct QuickMask {
    Channel channel;
    bool unselected = false;
    QuickMaskOptions options;
    friend bool operator==(const QuickMask&, const QuickMask&) = default;
};

const schema::RecordDesc& describe(schema::tag<Plane>);
const schema::RecordDesc& describe(schema::tag<Spot>);
const schema::RecordDesc& describe(schema::tag<Channel>);
const schema::EnumDesc& describe(schema::tag<MaskIndicates>);
const schema::RecordDesc& describe(schema::tag<QuickMaskOptions>);
const schema::RecordDesc& describe(schema::tag<QuickMask>);

}  // namespace tsr
