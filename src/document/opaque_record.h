#pragma once
// A record whose fields belong to a subsystem that is not built yet. It keeps the value it
// was read as and writes it back unchanged, so documents round-trip without loss.
#include "json/value.h"

namespace tsr {

struct OpaqueRecord {
    json::Value value;
    friend bool operator==(const OpaqueRecord&, const OpaqueRecord&) = default;
};

}  // namespace tsr
