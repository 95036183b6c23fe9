#pragma once
// What a PSD import keeps so that the file can be written back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/psd_records.h"
#include "document/schema_decl.h"

namespace tsr {

struct RetainedBlock {
    std::array<std::uint8_t, 4> key{};
    std::vector<std::uint8_t> data;
    friend bool operator==(const RetainedBlock&, const RetainedBlock&) = default;
};

struct SmartObject {
    psd::Descriptor descriptor;
    std::array<double, 8> quad{};  // four corners as x, y pairs
    std::array<double, 2> size{};
    std::array<float, 6> preview_transform{1, 0, 0, 1, 0, 0};
    std::optional<psd::Descriptor> external_link;
    // Where the source was last saved for editing, as the file said. It is only shown: the
    // program never opens, writes or runs this path as stored; reloading or editing again
    // goes through a path the user picks.
    std::optional<std::string> edit_path;
    std::vector<RetainedBlock> retained_blocks;
    friend bool operator==(const SmartObject&, const SmartObject&) = default;
};

struct TypeData {
    psd::Descriptor text;
    psd::Descriptor warp;
    std::array<float, 4> bounds{};
    friend bool operator==(const TypeData&, const TypeData&) = default;
};

const schema::RecordDesc& describe(schema::tag<SmartObject>);
const schema::RecordDesc& describe(schema::tag<TypeData>);

}  // namespace tsr
