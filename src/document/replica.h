#pragma once
#include "document/opaque_record.h"

namespace tsr {

// Live-collaboration state, kept whole until the collaboration subsystem is built.
struct Replica : OpaqueRecord {};

}  // namespace tsr
