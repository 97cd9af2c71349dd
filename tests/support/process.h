#pragma once
// Runs the built door as a BBS would: in a directory, with the caller on
// its standard input and output (pipes, a socket pair or a pseudo-terminal)
// or on an inherited DOOR32.SYS socket.
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct RunResult {
  std::string output;  // every byte the door wrote to the caller
  std::string errors;  // standard error
  int status = -1;     // exit status, or -1 when killed
  double seconds = 0;  // wall time
  // Pty only: the modes as the BBS left them, as seen when the door's first
  // byte arrived (the door has its line open by then), and after it ended.
  termios ptyModesBefore{};
  termios ptyModesInCall{};
  termios ptyModesAfter{};
  bool ptyModesSeen = false;  // ptyModesInCall was taken
  // shareInput: the file status flags of the door's standard input after
  // it ended (the BBS's own, when it shares the descriptor).
  int inputFlagsAfter = -1;
  // shareInput on a socket: bytes still pass both ways between the caller
  // and the shared descriptor after the door ended (the BBS has the call back).
  bool lineKept = false;
  int listenPort = 0;     // Listen: the port the door was given
  bool accepted = false;  // Listen: the door connected
};

enum class Wiring {
  Pipes,         // standard input and output are two pipes
  SocketPair,    // both are one end of a socket pair
  Pty,           // both are the slave of a pseudo-terminal, the controlling terminal
  Door32Socket,  // a socket inherited on socketFd; standard input and output are /dev/null
  // The BBS listens on an ephemeral TCP port of 127.0.0.1, passes it on the
  // command line ("{srvPort}" in args) and takes the door's connection as
  // the caller's line, as ENiGMA½ does; standard input and output are /dev/null.
  Listen,
};

// What an adaptive caller does next: each element of writes goes out in a
// write of its own (chunkGapMs apart), and hangUp hangs up once they are sent.
struct Reply {
  std::vector<std::string> writes;
  bool hangUp = false;
};

// Sees every byte the door has sent so far and how long the line has been
// quiet; asked about every 20 ms and at once when output arrives.
using Responder = std::function<Reply(const std::string& output, int quietMs)>;

struct RunOptions {
  std::string program;  // the door run: empty for the one built beside the tests
  std::string directory;
  std::vector<std::string> args;  // after the program name
  std::string input;              // the caller's bytes
  Wiring wiring = Wiring::Pipes;
  bool closeAfterInput = true;  // hang up once the input and the script are sent
  int inputDelayMs = 0;         // wait before sending the input
  int timeoutMs = 60000;        // the door is killed after this
  // Sent one piece at a time, each once the output after the previous
  // piece's trigger contains the piece's trigger (empty trigger: at once).
  std::vector<std::pair<std::string, std::string>> script;
  // Asked after the input and the script are sent; hangs up only by hangUp.
  Responder responder;
  int chunkGapMs = 0;     // least time between two writes of a reply
  int socketFd = 5;       // Door32Socket: the descriptor in the door
  bool cookedPty = true;  // Pty: left in cooked mode, as a BBS leaves it
  // The door's standard input (its socket for Door32Socket) stays open here
  // too, as when a BBS hands its own terminal or socket to the door.
  bool shareInput = false;
  // Standard error is the caller's line too (one pseudo-terminal for all
  // three streams, as ENiGMA½ and WWIV start doors); errors stays empty.
  bool errorsOnLine = false;
  // Told the door's process id once it is started.
  std::function<void(int pid)> started;
  // The door's environment: inherited unless set.
  std::optional<std::vector<std::string>> environment;
  // The user and the only group the door runs as (the tests must run as
  // root); none: the tests' own.
  std::optional<std::pair<uid_t, gid_t>> user;
};

RunResult RunDoor(const RunOptions& options);

}  // namespace testing_support
