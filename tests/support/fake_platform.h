#pragma once
// Fakes of every platform service, for tests: a scripted caller, a scripted
// local keyboard, a clock that pauses and idle waits advance, an in-memory
// screen, entropy of one byte, files in memory. Nothing here touches the
// operating system.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

class FakeLine : public Line {
 public:
  void OpenPort(int flowControl) override;
  void ClosePort() override { open = false; }
  bool ByteWaiting() override;
  int ReadByte() override;
  void FlushInput() override { input.clear(); }
  size_t DropUntil(unsigned char byte) override;
  bool CarrierLost() override;
  void SetCarrierWatch(bool on) override { carrierWatch = on; }
  void Send(std::string_view bytes) override { sent.append(bytes); }
  void Flush() override { ++flushes; }
  void SetDTR(bool raise) override;
  std::string ConnectLoopback(int port) override {
    connectedPort = port;
    return connectError;
  }
  bool UseSocket(int fd) override {
    socketUsed = fd;
    return true;
  }
  void SetRaw(bool on) override { raw = on; }

  // The caller's bytes still to arrive.
  void Type(std::string_view bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

  std::deque<char> input;
  std::string sent;          // every byte the door sent
  bool open = false;
  bool xonXoff = false;
  bool carrierWatch = false;
  bool hungUp = false;        // SetDTR(false) was called
  bool dropWhenEmpty = true;  // the carrier drops once the script is read
  int flushes = 0;
  int connectedPort = 0;     // the port ConnectLoopback was asked for
  std::string connectError;  // what ConnectLoopback answers
  int socketUsed = -1;       // the socket UseSocket was handed
  bool raw = false;          // SetRaw(true) was called
};

class FakeKeyboard : public Keyboard {
 public:
  std::string ReadKey() override;
  int TakeChar() override {
    if (keys.empty() || keys.front().size() != 1) return -1;
    int c = static_cast<unsigned char>(keys.front()[0]);
    keys.pop_front();
    return c;
  }
  void Press(std::string key) { keys.push_back(std::move(key)); }
  void Type(std::string_view text);  // one key per character
  std::deque<std::string> keys;
};

class FakeClock : public Clock {
 public:
  TimeOfDay Now() override;
  std::string Today() override { return today; }
  Zone ZoneNow() override { return zone; }
  int64_t UnixTime() override { return unixStart + elapsedMs / 1000; }
  void Sleep(int milliseconds) override;
  void Advance(int64_t milliseconds);

  int64_t msSinceMidnight = 12 * 3600 * 1000;  // noon
  std::string today = "06-15-1995";
  Zone zone{"UTC", 0};
  int64_t sleptMs = 0;    // total of every Sleep
  int64_t elapsedMs = 0;  // total of every Advance: a clock that never wraps
  int64_t unixStart = 803217600;  // 06-15-1995 12:00 UTC
};

class FakeConsole : public Console {
 public:
  std::string Open() override { opened = true; return openError; }
  void Close() override { opened = false; }
  void Present(const TextScreen&) override { ++presents; }
  void Clear() override { ++clears; }
  void SetRemote(bool r) override { remote = r; }
  void StartFailure(const std::vector<std::string>& lines) override;
  void Log(const std::string& line) override { logged.push_back(line); }
  void Warning(const std::string& text) override { warnings.push_back(text); }

  bool opened = false;
  std::string openError;
  int presents = 0;
  int clears = 0;
  bool remote = false;
  std::vector<std::string> failure;  // the lines of a bad start
  std::vector<std::string> logged;   // the error log's lines
  std::vector<std::string> warnings;
};

class FakeSpeaker : public Speaker {
 public:
  void Bell() override { ++bells; }
  void Tone(int hertz, int milliseconds) override { tones.push_back({hertz, milliseconds}); }
  int bells = 0;
  std::vector<std::pair<int, int>> tones;
};

class FakeShell : public Shell {
 public:
  void RunShell() override {
    ++runs;
    if (during) during();
  }
  int runs = 0;
  std::function<void()> during;
};

class FakeIdle : public Idle {
 public:
  FakeIdle(FakeClock& clock, FakeLine& line, FakeKeyboard& keyboard)
      : clock_(clock), line_(line), keyboard_(keyboard) {}
  // With nothing to read, the wait lasts its whole time on the fake clock,
  // or until the next timed arrival; onIdle may feed the next part of a
  // script first.
  bool IdleWait(int milliseconds) override;
  // The caller's bytes or a local key are there.
  bool InputWaiting() override { return !line_.input.empty() || !keyboard_.keys.empty(); }
  // Sleeps on the fake clock.
  void Pause(int milliseconds, const std::function<void()>& present) override;
  // The caller's bytes arrive when the clock's elapsedMs reaches atMs.
  void ArriveAt(int64_t atMs, std::string bytes) { arrivals.push_back({atMs, std::move(bytes)}); }

  std::function<void()> onIdle;
  int waits = 0;
  std::vector<int> asked;  // the time each wait was given
  struct Arrival {
    int64_t atMs;
    std::string bytes;
  };
  std::deque<Arrival> arrivals;  // in order of atMs

 private:
  FakeClock& clock_;
  FakeLine& line_;
  FakeKeyboard& keyboard_;
};

// Bytes that stand in for the kernel's entropy: every byte the same, so
// that only what else goes into a seed tells two seeds apart.
class FakeEntropy : public Entropy {
 public:
  bool Fill(unsigned char* bytes, size_t length) override;
  bool works = true;         // false: the system gives none
  unsigned char byte = 0xA5;  // what every byte is
  int fills = 0;
};

// Files in memory, found by name without regard to the case of the
// letters a to z, as on the disk.
class FakeFiles : public Files {
 public:
  std::unique_ptr<ReadFile> OpenRead(const std::string& name) override;
  void Add(const std::string& name, std::string bytes) { files[name] = File{std::move(bytes)}; }
  // After so many reads of it, nothing past length can be read, while its
  // size stays the one it had when opened: it is cut short while read.
  void CutShort(const std::string& name, size_t length, int afterReads) {
    files.at(name).cutTo = length;
    files.at(name).cutAfterReads = afterReads;
  }

  struct File {
    std::string bytes;
    size_t cutTo = std::string::npos;
    int cutAfterReads = 0;
  };
  std::map<std::string, File> files;
  std::vector<std::string> asked;  // every name OpenRead was given
};

// Work for after the call, run at once in this process (or, with run
// false, only counted).
class FakeBackground : public Background {
 public:
  bool Run(const std::function<void()>& work) override {
    ++started;
    if (run) work();
    return true;
  }
  bool run = true;
  int started = 0;
};

// All the fakes, and the Platform that points at them.
struct FakePlatform {
  FakeLine line;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeConsole console;
  FakeSpeaker speaker;
  FakeShell shell;
  FakeIdle idle{clock, line, keyboard};
  TextScreen screen;
  FakeEntropy entropy;
  FakeFiles files;
  FakeBackground background;
  Platform platform{line, keyboard, clock, console, speaker, shell, idle, screen, entropy, files, background};
};

}  // namespace platform
