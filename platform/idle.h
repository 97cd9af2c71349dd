#pragma once
// The idle call of every key poll.
namespace platform {

class Idle {
 public:
  virtual ~Idle() = default;
  // Waits up to the given time for input on any input source; returns at
  // once when some is there.
  virtual void IdleWait(int milliseconds) = 0;
};

}  // namespace platform
