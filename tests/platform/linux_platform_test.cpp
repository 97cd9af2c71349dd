/*
 * Builds a LinuxPlatform and checks the concrete type behind each interface, the signal handling
 * it installs and that restoring can be repeated.
 */
#include "platform/linux_platform.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/time/linux_clock.h"
#include "platform/time/linux_idle.h"
#include "platform/line/linux_line.h"
#include "platform/console/local_console.h"
#include "platform/time/signals.h"

namespace {

TEST(LinuxPlatform, AssemblesTheLinuxStandInsAndTheirSignals) {
  // Both signals go back to their default action first, so the handling seen below comes from
  // LinuxPlatform and not from an earlier test.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigaction(SIGHUP, &defaults, nullptr);
  sigaction(SIGPIPE, &defaults, nullptr);
  {
    platform::LinuxPlatform host;
    platform::Platform& p = host.Get();
    EXPECT_NE(dynamic_cast<platform::LinuxLine*>(&p.line), nullptr);
    EXPECT_NE(dynamic_cast<platform::LinuxClock*>(&p.clock), nullptr);
    EXPECT_NE(dynamic_cast<platform::LinuxIdle*>(&p.idle), nullptr);
    auto* console = dynamic_cast<platform::LocalConsole*>(&p.console);
    ASSERT_NE(console, nullptr);
    // Comparing addresses shows that one console object serves all four interfaces, not four
    // separate ones.
    EXPECT_EQ(dynamic_cast<platform::LocalConsole*>(&p.keyboard), console);
    EXPECT_EQ(dynamic_cast<platform::LocalConsole*>(&p.shell), console);
    EXPECT_EQ(dynamic_cast<platform::LocalConsole*>(&p.speaker), console);

    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    platform::ClearHangupSignal();
    raise(SIGHUP);  // caught, not fatal
    EXPECT_TRUE(platform::HangupSignalled());
    platform::ClearHangupSignal();

    // Restoring must be harmless when repeated, because the destructor does it again after an
    // explicit call.
    host.Restore();
    host.Restore();
  }  // and once more by the destructor
}

}  // namespace
