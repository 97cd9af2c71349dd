#include "platform/signals.h"

#include <signal.h>

namespace platform {

namespace {
volatile sig_atomic_t hangupFlag = 0;

void OnHangup(int) { hangupFlag = 1; }
}  // namespace

void InstallSignalHandling() {
  struct sigaction hangup {};
  hangup.sa_handler = OnHangup;
  sigemptyset(&hangup.sa_mask);
  // No SA_RESTART: an idle wait that SIGHUP interrupts returns early,
  // so the next key poll sees the hang-up at once.
  hangup.sa_flags = 0;
  sigaction(SIGHUP, &hangup, nullptr);
  // A BBS that shuts a node down sends SIGTERM: end the call as a hang-up
  // does, so the drop file goes back and the terminal is restored.
  sigaction(SIGTERM, &hangup, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool HangupSignalled() { return hangupFlag != 0; }

void ClearHangupSignal() { hangupFlag = 0; }

}  // namespace platform
