#pragma once
// The idle call of every key poll.
namespace platform {

class Idle {
 public:
  virtual ~Idle() = default;
  // Waits up to the given time (until the next thing due) for input on any
  // input source; returns at once when some is there, or on a hang-up or a
  // signal.
  virtual void IdleWait(int milliseconds) = 0;
};

}  // namespace platform
