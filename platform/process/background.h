#pragma once
// Work for after the call: the hub's toss of its own scores, which no
// caller should wait for. The real one runs it in a detached process;
// tests' fakes run it at once, or only count it.
#include <functional>

namespace platform {

class Background {
 public:
  virtual ~Background() = default;
  // False when it could not be started (the next toss does the work).
  virtual bool Run(const std::function<void()>& work) = 0;
};

class LinuxBackground : public Background {
 public:
  bool Run(const std::function<void()>& work) override;
};

}  // namespace platform
