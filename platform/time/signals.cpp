#include "platform/time/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform {

volatile std::sig_atomic_t hangupFlag = 0;

namespace {
volatile sig_atomic_t resizeFlag = 0;
// The self-pipe: the catcher writes a byte, the idle wait polls the other end.
int wakeRead = -1;
int wakeWrite = -1;

void OnHangup(int) {
  hangupFlag = 1;
  if (wakeWrite >= 0) {
    char byte = 1;
    ssize_t n = write(wakeWrite, &byte, 1);  // a full pipe is awake already
    (void)n;
  }
}

void OnResize(int) { resizeFlag = 1; }
struct sigaction oldWinch {};

void MakeWakePipe() {
  if (wakeRead >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead = fds[0];
  wakeWrite = fds[1];
}

void Catch(int sig, bool unlessIgnored) {
  // A BBS that starts its doors with Ctrl+C and Ctrl+\ ignored (a job in
  // the background) keeps them so.
  if (unlessIgnored) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
  }
  struct sigaction hangup {};
  hangup.sa_handler = OnHangup;
  sigemptyset(&hangup.sa_mask);
  // No SA_RESTART: a wait that the signal interrupts returns early.
  hangup.sa_flags = 0;
  sigaction(sig, &hangup, nullptr);
}
}  // namespace

void InstallSignalHandling() {
  MakeWakePipe();
  Catch(SIGHUP, false);
  // A BBS that shuts a node down sends SIGTERM, a shell SIGINT or SIGQUIT:
  // the call ends as at a hang-up, so the drop file goes back and the
  // terminal is restored.
  Catch(SIGTERM, false);
  Catch(SIGINT, true);
  Catch(SIGQUIT, true);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void ClearHangupSignal() {
  hangupFlag = 0;
  char buffer[64];
  while (wakeRead >= 0 && read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}

int HangupPollFd() { return wakeRead; }

void WatchResize(bool on) {
  if (!on) {
    sigaction(SIGWINCH, &oldWinch, nullptr);
    return;
  }
  resizeFlag = 0;
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  // Reads and writes go on; a poll returns early all the same.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, &oldWinch);
}

bool TakeResize() {
  if (resizeFlag == 0) return false;
  resizeFlag = 0;
  return true;
}

}  // namespace platform
