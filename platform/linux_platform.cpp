/*
 * Holds the Linux implementations in one private struct and hands out the Platform assembled from
 * them; the destructor restores the terminals while those objects still exist.
 */
#include "platform/linux_platform.h"

#include "platform/time/linux_clock.h"
#include "platform/time/linux_idle.h"
#include "platform/line/linux_line.h"
#include "platform/console/local_console.h"
#include "platform/storage/linux_entropy.h"
#include "platform/storage/linux_files.h"
#include "platform/time/signals.h"

namespace platform {

// Members are built in declaration order, so line and console must stay above idle, and platform,
// which takes the others as arguments, must stay last.
struct LinuxPlatform::Impl {
  LinuxLine line;
  LocalConsole console;
  LinuxClock clock;
  LinuxIdle idle{line, &console};
  TextScreen screen;
  LinuxEntropy entropy;
  LinuxFiles files;
  LinuxBackground background;
  Platform platform{line, console, clock, console, console, console, idle, screen, entropy, files, background};
};

LinuxPlatform::LinuxPlatform() {
  InstallSignalHandling();
  impl_ = std::make_unique<Impl>();
}

LinuxPlatform::~LinuxPlatform() { Restore(); }

Platform& LinuxPlatform::Get() { return impl_->platform; }

void LinuxPlatform::Restore() {
  // The line first: its last bytes go out while it is still in raw mode.
  impl_->line.ClosePort();
  impl_->console.Close();
}

}  // namespace platform
