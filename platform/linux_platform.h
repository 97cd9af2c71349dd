#pragma once
// The real platform: the caller's line on standard input/output, the local
// console and keyboard on the terminal (local mode), local time, the shell.
#include <memory>

#include "platform/platform.h"

namespace platform {

class LinuxPlatform {
 public:
  LinuxPlatform();  // installs the SIGHUP and SIGPIPE handling
  ~LinuxPlatform(); // restores every terminal it changed
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& Get();
  // Puts every terminal back in the mode it was found in (also run by the
  // destructor; safe to call twice).
  void Restore();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
