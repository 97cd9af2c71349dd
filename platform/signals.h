#pragma once
// The signals a door gets from its BBS: SIGHUP when the caller's line is
// hung up (it counts as carrier loss at the next poll), SIGPIPE when the
// peer is gone (ignored: the failed write says so instead).
namespace platform {

// Installs the SIGHUP catcher and ignores SIGPIPE. Safe to call again.
void InstallSignalHandling();
// True once SIGHUP has arrived.
bool HangupSignalled();
// Forgets an earlier SIGHUP (tests run many lines in one process).
void ClearHangupSignal();

}  // namespace platform
