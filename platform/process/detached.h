#pragma once
// Work that goes on after the program ends: run in a process of its own,
// cut off from the caller's line, the terminal and the BBS, so that the
// BBS gets its line back at once and nothing of the call waits for it.
#include <functional>

namespace platform {

// Runs work in a detached process (its own session, standard input and
// output on /dev/null, every other descriptor closed, default signal
// handling) and returns at once. False when no process could be started.
bool RunDetached(const std::function<void()>& work);

}  // namespace platform
