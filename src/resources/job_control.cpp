#include "resources/job_control.h"

namespace tsr {

JobControl JobControl::create() { return JobControl(std::make_shared<Shared>()); }

}  // namespace tsr
