#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "document/schema_decl.h"
#include "document/style.h"

namespace tsr {

struct TokenValue {
    using Variant = std::variant<Rgba, float>;  // Color, Number
    Variant v;
    friend bool operator==(const TokenValue&, const TokenValue&) = default;
};

struct DesignToken {
    std::uint64_t id = 0;
    std::string name;
    TokenValue value;
    friend bool operator==(const DesignToken&, const DesignToken&) = default;
};

const schema::RecordDesc& describe(schema::tag<DesignToken>);

}  // namespace tsr
