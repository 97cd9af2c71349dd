#pragma once
// The sysop's terminal: raw mode and back, its size, whole writes, and the
// interactive shell run in it.
#include <string_view>
#include <termios.h>

#include "platform/storage/files.h"

namespace platform {

class TerminalMode {
 public:
  // Raw 8-bit input without echo, line editing or signal keys; reads never
  // wait (poll first). False when fd is no terminal.
  bool MakeRaw(int fd);
  // Back to the mode that MakeRaw found; safe twice.
  void Restore();
  bool Raw() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  termios saved_{};
};

// The terminal's size; false when fd is no terminal.
bool TerminalSize(int fd, int& rows, int& cols);
// Runs $SHELL (else /bin/sh) interactively on the terminal and waits for it,
// keeping signal keys meant for the shell away from this process.
void RunInteractiveShell(int inFd, int outFd);

// Alternate screen on and off.
constexpr std::string_view EnterAltScreen = "\x1B[?1049h";
constexpr std::string_view LeaveAltScreen = "\x1B[?1049l";

}  // namespace platform
