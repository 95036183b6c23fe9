#pragma once
// The native project: the container around a whole document.
#include "document/document.h"
#include "project/project.h"

namespace tsr {
using Project = project::BasicProject<Document>;
}  // namespace tsr
