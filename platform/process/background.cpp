/*
 * Passes the work to RunDetached and returns its answer unchanged.
 */
#include "platform/process/background.h"

#include "platform/process/detached.h"

namespace platform {

bool LinuxBackground::Run(const std::function<void()>& work) { return RunDetached(work); }

}  // namespace platform
