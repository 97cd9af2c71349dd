#pragma once
// One call of the built door as a BBS makes it: the door on a new
// pseudo-terminal in a working directory, the caller's side driven from
// here. Every byte the door sends is kept and drawn on an 80 x 25 screen
// through the door's own terminal emulator, so a script can both wait for
// texts in the byte stream and read the rows the caller sees.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/text_screen.h"
#include "terminal/emulator.h"
#include "tests/support/pty.h"

namespace soak {

using Clock = std::chrono::steady_clock;

using testing_support::ExitStatus;

// A wait for texts in the stream: the texts of one alternative must all
// come, in order.
using Markers = std::vector<std::string>;

class PtyCall {
 public:
  // Starts program with args in directory; stderr is kept apart.
  PtyCall(const std::string& program, const std::vector<std::string>& args, const std::string& directory);
  ~PtyCall();
  PtyCall(const PtyCall&) = delete;
  PtyCall& operator=(const PtyCall&) = delete;

  bool Started() const { return pty_.Started(); }
  pid_t Pid() const { return pty_.Pid(); }
  Clock::time_point StartTime() const { return pty_.StartTime(); }

  // Types bytes on the caller's side. What the door sent before is left
  // behind: the next Expect looks only at what comes from here on.
  void Send(std::string_view bytes);
  // Reads what the door sends for up to waitMs; false once the door is gone
  // and everything it sent has been read.
  bool Pump(int waitMs);
  // Waits until one of the alternatives has come complete after the mark;
  // of alternatives that have begun, the one begun first is the one waited
  // for. Returns its index, or -1 on timeout or when the door ended first.
  int Expect(const std::vector<Markers>& alternatives, int timeoutMs);
  bool Expect(const Markers& markers, int timeoutMs) { return Expect(std::vector<Markers>{markers}, timeoutMs) == 0; }
  // Why the last Expect failed, with the rows on screen.
  std::string Failure() const { return failure_; }

  const std::string& Output() const { return output_; }
  size_t Mark() const { return mark_; }
  // Goes back to an earlier mark, so that what came after it is waited for
  // again (by another part of the script).
  void Rewind(size_t mark) { mark_ = std::min(mark, output_.size()); }
  // Everything from position on, as text: for tests of what came.
  bool SentSince(size_t position, std::string_view text) const;
  // A row of the caller's screen, CP437 bytes, trailing blanks dropped.
  std::string Row(int row) const;
  std::string ScreenText() const;
  const std::string& Errors() const { return errors_; }

  // Not yet ended: true. Never waits.
  bool Running();
  // Waits for the end; kills the door when it takes longer than timeoutMs.
  ExitStatus WaitExit(int timeoutMs);
  void Kill();
  const ExitStatus& Status() const { return pty_.Program().Status(); }

 private:
  // Reads what is there; false once that side has ended.
  bool Drain(int fd, std::string& into, bool emulate);

  testing_support::PtyProcess pty_;
  std::string output_;
  std::string errors_;
  size_t mark_ = 0;
  std::string failure_;
  bool masterOpen_ = false;

  struct Silent;
  std::unique_ptr<Silent> speaker_;
  platform::TextScreen screen_;
  std::unique_ptr<terminal::Emulator> emulator_;
};

// Milliseconds since a moment.
inline double MsSince(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

}  // namespace soak
