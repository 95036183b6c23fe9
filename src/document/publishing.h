#pragma once
// The paged-layout publishing data a document retains.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "document/schema_decl.h"
#include "document/style.h"

namespace tsr {

struct PublishingStyle {
    std::string id;
    std::string name;
    std::string kind;
    std::map<std::string, std::string, std::less<>> attributes;
    friend bool operator==(const PublishingStyle&, const PublishingStyle&) = default;
};

struct MasterSpread {
    std::string id;
    std::string name;
    std::string xml;
    friend bool operator==(const MasterSpread&, const MasterSpread&) = default;
};

struct Publishing {
    bool facing_pages = false;
    std::map<std::string, Rgba, std::less<>> swatches;
    std::array<float, 4> bleed{};
    std::vector<PublishingStyle> styles;
    std::vector<MasterSpread> masters;
    std::map<std::string, std::string, std::less<>> master_stories;
    std::map<std::string, std::string, std::less<>> master_layers;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> master_assets;
    std::map<std::uint64_t, std::string> page_sides;
    std::map<std::uint64_t, std::string> page_masters;
    std::map<std::uint64_t, std::string> links;
    std::vector<std::uint64_t> inherited_layers;
    std::map<std::uint64_t, std::string> inherited_fingerprints;
    std::map<std::uint64_t, std::uint64_t> inherited_pages;

    Publishing clone() const { return *this; }
    friend bool operator==(const Publishing&, const Publishing&) = default;
};

const schema::RecordDesc& describe(schema::tag<PublishingStyle>);
const schema::RecordDesc& describe(schema::tag<MasterSpread>);
const schema::RecordDesc& describe(schema::tag<Publishing>);

}  // namespace tsr
