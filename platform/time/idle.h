#pragma once
// The idle call of every key poll.
#include <functional>

namespace platform {

class Idle {
 public:
  virtual ~Idle() = default;
  // Waits up to the given time (until the next thing due) for input on any
  // input source; returns at once when some is there, or on a hang-up or a
  // signal. False when it returned without waiting at all (input was
  // already there), so the time read before it still holds.
  virtual bool IdleWait(int milliseconds) = 0;
  // Input is there already (or a hang-up), so IdleWait would not wait: a
  // key poll then keeps its output buffered, and the echoes of the keys
  // that wait go out together, before a poll that waits.
  virtual bool InputWaiting() { return false; }
  // A fixed pause, all of its time, through signals. Keys that come
  // meanwhile wait for the polls after it; a sysop console may attach or
  // act, and present is run each time it has, so that it sees the screen
  // at once.
  virtual void Pause(int milliseconds, const std::function<void()>& present) = 0;
};

}  // namespace platform
