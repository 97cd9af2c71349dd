#pragma once
// The sysop's DOS shell.
namespace platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs $SHELL (else /bin/sh) interactively and returns when it ends.
  virtual void RunShell() = 0;
};

}  // namespace platform
