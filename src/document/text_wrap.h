#pragma once
#include <array>
#include <cstdint>

#include "document/schema_decl.h"

namespace tsr {

enum class TextWrapMode : std::uint8_t { None, BoundingBox, ObjectShape, JumpObject };

// How text flows around an object; mode None means it does not.
struct TextWrap {
    TextWrapMode mode = TextWrapMode::None;
    std::array<float, 4> offset{};
    bool invert = false;
    bool ignore_locked = false;
    friend bool operator==(const TextWrap&, const TextWrap&) = default;
};

const schema::EnumDesc& describe(schema::tag<TextWrapMode>);
const schema::RecordDesc& describe(schema::tag<TextWrap>);

}  // namespace tsr
