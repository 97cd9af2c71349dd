#pragma once
// Runs the built door as a BBS would: in a directory, with the caller on
// its standard input and output (pipes, a socket pair or a pseudo-terminal).
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  std::string output;  // every byte the door wrote to standard output
  std::string errors;  // standard error
  int status = -1;     // exit status, or -1 when killed
  double seconds = 0;  // wall time
};

enum class Wiring { Pipes, SocketPair, Pty };

struct RunOptions {
  std::string directory;
  std::vector<std::string> args;  // after the program name
  std::string input;              // the caller's bytes
  Wiring wiring = Wiring::Pipes;
  bool closeAfterInput = true;    // hang up once the input is sent
  int inputDelayMs = 0;           // wait before sending the input
  int timeoutMs = 60000;          // the door is killed after this
  // Sent one piece at a time, each once the output so far contains the
  // piece's trigger (empty trigger: at once).
  std::vector<std::pair<std::string, std::string>> script;
};

RunResult RunDoor(const RunOptions& options);

}  // namespace testing_support
