#pragma once
// The signals a door gets from its BBS: SIGHUP when the caller's line is
// hung up, SIGTERM, SIGINT or SIGQUIT when the BBS or a sysop's shell ends
// the door (each counts as carrier loss at the next poll, so the call ends
// cleanly), SIGPIPE when the peer is gone (ignored: the failed write says
// so instead). velko-console ends on the same signals.
#include <csignal>

namespace platform {

// Set by the catchers; read through HangupSignalled.
extern volatile std::sig_atomic_t hangupFlag;

// Installs the catchers and ignores SIGPIPE. Safe to call again.
void InstallSignalHandling();
// True once one of the ending signals has arrived (asked at every key poll).
inline bool HangupSignalled() { return hangupFlag != 0; }
// Forgets an earlier one (tests run many lines in one process).
void ClearHangupSignal();
// Readable once an ending signal has arrived, for the idle wait's poll: a
// signal that comes just before the wait still ends it. -1 when there is none.
int HangupPollFd();

// SIGWINCH, the sysop's terminal changing size, watched from on until
// off (which puts back what was there before).
void WatchResize(bool on);
// True once for each change of the terminal's size, or several at once.
bool TakeResize();

}  // namespace platform
