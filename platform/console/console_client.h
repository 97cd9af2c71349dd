#pragma once
// velko-console's side of the sysop console: the terminal it runs on, and
// its connection to the door's socket (console_server.h is the door's).
// Neither ever waits unless asked to: the door is sent to through a queue
// on a non-blocking socket, and what it says is read as it comes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console_protocol.h"
#include "platform/console/console_tty.h"

namespace platform {

// The node socket an argument names: a node number (up to five digits)
// names its socket in the working directory, anything else is a path.
std::string ConsoleSocketFor(std::string_view argument);
// The node sockets in the working directory, in the order it lists them.
std::vector<std::string> ConsoleSocketsHere();

// Standard input and output, when they are the sysop's terminal.
class SysopTerminal {
 public:
  SysopTerminal() = default;
  ~SysopTerminal() { Leave(); }
  SysopTerminal(const SysopTerminal&) = delete;
  SysopTerminal& operator=(const SysopTerminal&) = delete;

  // Whether the input is a terminal.
  bool IsTerminal() const;
  // The output's size; false when it is no terminal.
  bool Size(int& rows, int& cols) const;
  // Raw mode, the title (the terminal's own kept on its title stack), the
  // alternate screen and the renderer's set-up.
  void Enter(std::string_view title);
  // Back as Enter found it: the screen, the title, the mode; safe twice.
  void Leave();
  void Write(std::string_view bytes);

  enum class Typed { Keys, Nothing, Ended };
  // What has been typed, never waiting; Ended at the end of the input or
  // when it cannot be read.
  Typed Read(std::string& keys);
  // The sysop's shell, run here until it ends.
  void RunShell();

 private:
  friend class ConsoleClient;  // waits on the input beside the door
  static constexpr int In = 0;
  static constexpr int Out = 1;
  TerminalMode mode_;
  bool entered_ = false;
};

class ConsoleClient {
 public:
  // Keys the door has not taken yet are dropped beyond this.
  static constexpr size_t QueueLimit = 64 * 1024;

  ConsoleClient() = default;
  ~ConsoleClient();
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  enum class Connected {
    Yes,
    NameTooLong,   // the path does not fit a socket's address
    NoSocket,      // nothing there
    NotPermitted,  // the system refused to let this user reach it
    NotListening,  // a socket nobody accepts on
    NotOwnDoor,    // answered by neither this user nor root
    Failed,        // anything else; the system's reason is given
  };
  // Connects to the door's socket at path; Yes only when whoever answers
  // is this user or root, for it sees every key typed and can ask for a
  // shell.
  Connected Connect(const std::string& path, std::string& reason);

  // The door's first answer, Attached or Refused, waited for at most
  // waitMs in all; false when none came: the door hung up, sent what is no
  // frame, or took too long.
  bool Welcome(ConsoleFrame& answer, int waitMs);

  void Send(ConsoleMessage type, std::string_view payload);
  // Sends what is queued, waiting up to waitMs each time there is no room
  // (0: never waiting); false once the connection has failed.
  bool Flush(int waitMs);

  struct Ready {
    bool terminal = false;  // the terminal has input (or its end)
    bool door = false;      // the door has said something (or hung up)
  };
  // Waits until the terminal or the door is ready, or there is room for
  // what is queued, or a signal comes (nothing ready then).
  Ready Wait(const SysopTerminal& terminal);
  // Takes in what the door has sent, never waiting; false once it has
  // hung up.
  bool Receive();
  // The next whole frame of what has come in.
  FrameResult TakeFrame(ConsoleFrame& frame) { return platform::TakeFrame(in_, frame); }

 private:
  int fd_ = -1;
  std::string in_;   // received, not yet taken as frames
  std::string out_;  // frames not yet sent
};

}  // namespace platform
