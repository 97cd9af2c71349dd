#pragma once
// The idle call of every key poll on Linux: one poll() on every input
// descriptor (the caller's line, the local keyboard, the sysop console, the
// signal wake pipe) for as long as the door has nothing due, so a door
// waiting at a prompt wakes about once a minute, yet sees a key, a hang-up,
// a signal or a console at once.
#include "platform/time/idle.h"

namespace platform {

class LinuxLine;
class LocalConsole;

class LinuxIdle final : public Idle {
 public:
  // console may be null (no local side to watch).
  LinuxIdle(LinuxLine& line, LocalConsole* console) : line_(line), console_(console) {}
  bool IdleWait(int milliseconds) override;
  bool InputWaiting() override;
  void Pause(int milliseconds, const std::function<void()>& present) override;

 private:
  LinuxLine& line_;
  LocalConsole* console_;
};

}  // namespace platform
