#pragma once
// The sysop's side on Linux: the local screen and keyboard on the terminal
// in local mode, the shell and the bell; in a remote call the same console
// offered on the node's Unix socket to velko-console.
#include <cstdint>
#include <poll.h>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/console_server.h"
#include "platform/console/console_tty.h"
#include "platform/console/key_decoder.h"
#include "platform/console/keyboard.h"
#include "platform/console/renderer.h"
#include "platform/console/shell.h"
#include "platform/console/speaker.h"

namespace platform {

class LocalConsole : public Console, public Keyboard, public Shell, public Speaker {
 public:
  explicit LocalConsole(int inFd = 0, int outFd = 1, int errFd = 2);
  ~LocalConsole() override;
  LocalConsole(const LocalConsole&) = delete;
  LocalConsole& operator=(const LocalConsole&) = delete;

  // Console.
  std::string Open() override;
  void Close() override;
  void Present(const TextScreen& screen) override;
  void Clear() override;
  void SetRemote(bool remote) override { remote_ = remote; }
  void StartFailure(const std::vector<std::string>& lines) override;
  void Log(const std::string& line) override;
  void Warning(const std::string& text) override;
  std::string OfferRemote(int node) override;
  bool Gone() override;

  // Keyboard: the local terminal's keys (local mode) or the attached
  // console's (remote call).
  std::string ReadKey() override;
  void TakeKey(std::string& key) override;
  int TakeChar() override;

  // Shell: in this terminal in local mode; in the attached console's
  // terminal in a remote call; without either, nothing.
  void RunShell() override;

  // Speaker: the bell rings on the terminal that shows the screen; there is
  // no sound device for tones.
  void Bell() override;
  void Tone(int hertz, int milliseconds) override;

  // Idle-wait hooks: the descriptors to wait on, and what to do once poll()
  // has returned (reads what is readable, never waits).
  void AddPollFds(std::vector<pollfd>& fds);
  void Service(const std::vector<pollfd>& fds);
  bool InputPending() const;  // decoded keys are waiting
  int MaxWaitMs() const;      // an ESC waits for the rest of its sequence; else -1

  // The sysop console of a remote call.
  const ConsoleServer& Remote() const { return server_; }

 private:
  void ReadLocal();
  static void NextKey(KeyDecoder& keys, std::string& key);
  void Look();
  void Pump();
  bool LocalInput() const { return open_ && !inEnded_; }
  void WriteErrors(const std::string& text);

  // Key polls without an idle wait between the looks at the descriptors,
  // and the least time between two looks: a flood of the caller's bytes
  // costs a system call a millisecond, not one every few keys.
  static constexpr int PumpEvery = 64;
  static constexpr int64_t PumpGapMs = 1;

  int inFd_;
  int outFd_;
  int errFd_;
  bool serviced_ = false;  // the idle wait has just read the descriptors
  int sinceService_ = PumpEvery;  // the first poll looks
  int64_t lookedAtMs_ = INT64_MIN / 2;  // the last look at the descriptors
  bool open_ = false;
  bool remote_ = false;
  bool inEnded_ = false;
  TerminalMode mode_;
  Renderer renderer_;
  KeyDecoder keys_;
  ConsoleServer server_;
  std::vector<std::string> heldWarnings_;  // shown once the screen is given back
};

}  // namespace platform
