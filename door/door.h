#pragma once
// The door kit: start-up and exit, keys and line input, the call clock and
// the sysop status line, on top of the output path.
//
// Failing: the kit's calls do not fail back to the program above. A start
// it cannot make is the sysop's (the log) and ends the program there;
// every end of a call leaves through EndProgram, whose ProgramEnd is the
// way out, not a failure, and only main catches it. The drop files are
// read and written back with the platform's FileStatus.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_info.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "terminal/output.h"

namespace door {

// Thrown to end the program: every end unwinds to main, which restores the
// terminal and returns exit status 0.
struct ProgramEnd {};

// 1-based list of blank-separated words; element 0 is unused.
std::vector<std::string> SplitWords(std::string_view text);

class Door : public terminal::Output {
 public:
  explicit Door(platform::Platform& platform);
  ~Door() override;
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // Start-up from the command tail (the program's arguments joined by
  // blanks). Ends the program (throws ProgramEnd) on a bad start.
  void DoorStart(std::string_view commandTail);
  void DoorExit();

  // Input.
  std::string GetKey(int16_t& source) override;
  std::string GetKeyFor(int16_t& source, char wanted) override;
  std::string InputLine(int maxLength, int foreground, int background, std::string_view initialText,
                        std::string_view echoText, std::string_view autoReturn);
  // Polls GetKey until a key comes; returns it.
  std::string WaitKey();
  // Polls until a key of one character comes; returns its byte (0-255).
  int WaitChar(int16_t& source);

  // The call clock and status line.
  float ClockSeconds();
  void MinuteTick();
  void DrawStatusLine() override;

  // A fixed pause: output and the local screen are flushed, then it sleeps.
  void Pause(int milliseconds);
  // Output and the local screen reach the caller and the console now.
  void FlushAll();

  // Appends the reason to the sysop's error log with the date, time and node
  // (bad starts, data-file errors and what a call could not do).
  void LogError(const std::string& reason);
  // A decision of the call (which files were found, what was chosen and
  // why), for a sysop who turned the trace on: into the log as LogError
  // writes, marked as a trace, a bounded number of lines a run. Nothing
  // without the setting.
  void Trace(const std::string& decision);
  bool Tracing() const { return info.Trace; }
  // A warning: on the sysop's terminal in local mode; in a remote start,
  // whose standard error may reach the caller, into the log.
  void Warn(const std::string& text);

  // Ends the program: DoorExit has been run or is not wanted.
  [[noreturn]] void EndProgram();
  // Ends the program the way the kit's own exits do: DoorExit, the end of
  // the call (CallEnd), the local console cleared, the end.
  [[noreturn]] void ExitClean();

  // What the program above the kit does at the end of a call, whichever
  // end it is (the game's bulletins, say); empty for none. Run once, by
  // RunCallEnd: the kit's own exits run it after DoorExit, the program's
  // own ends where they choose. It shows the caller nothing, who may be
  // gone. What it cannot do it logs itself; should it throw all the same
  // (out of memory), that is logged and never stops the end.
  std::function<void()> CallEnd;
  void RunCallEnd();

  // Sysop controls: the function keys, the DOS shell and the chat.
  bool SysopKey(const std::string& key);  // true when the key was a sysop key
  void DosShell();
  void SysopChat();
  // Rows 1-23 of the local screen, 80 cells a row (empty in mode 0).
  std::vector<uint16_t> SaveScreen();
  void RedrawScreen(const std::vector<uint16_t>& buffer, int top, int left, int bottom, int right,
                    std::string_view trimFlag);

  platform::Platform& Platform() { return platform_; }

  DoorInfo info;
  int32_t LastActivityTime = 0;
  int32_t LastTickTime = 0;

 protected:
  platform::Platform& platform_;
  void NoteActivity() override;
  bool LineOpen() const override { return info.LineOpen; }

 private:
  // The time of day in hundredths of a second, without the adjustment of
  // ClockSeconds in the first second after midnight.
  int32_t Hundredths();
  // Polls that find the caller's bytes waiting come millions of times a
  // second, while the clock moves in steps of milliseconds: the reading of
  // such a poll serves the next ClockReuse readings, until anything that
  // may take time (a flush, a pause, a sysop key, a tick) ends it.
  static constexpr int ClockReuse = 64;
  int32_t clockReading_ = 0;
  int clockReuses_ = 0;
  // A poll that takes a key with more input waiting begins a burst: the
  // next BurstPolls polls take the next key from the same source (the
  // caller's bytes received already, or the keyboard) and look at nothing
  // else. The carrier, the flush, the tick and the other source can change
  // meanwhile only by what comes from outside (a hang-up, a key of the
  // other side), which is then seen that many keys later.
  static constexpr int BurstPolls = 256;
  int burstPolls_ = 0;
  int32_t burstTime_ = 0;
  bool burstFromKeyboard_ = false;
  bool BurstKey(int16_t& source, std::string& key);
  int BurstByte();
  std::string charKey_;  // WaitChar's key of a whole poll
  // While more polls of a burst follow, echoes are held.
  void SetBurst(int polls) {
    burstPolls_ = polls;
    holdEchoes_ = polls > 0;
  }
  // Whole seconds since LastTickTime at the rounded time now, and how long
  // a key poll may wait (from now, in hundredths) before the tick is due.
  int32_t SecondsSinceTick(int32_t now) const;
  int MsUntilTick(int32_t now) const;
  // One key poll, its key (empty for none) into key; wanted is the
  // caller's byte that ends the wait, or -1 when every byte counts.
  void Poll(int16_t& source, int wanted, std::string& key);
  // What the command line names beyond DoorInfo: the configuration file
  // found, and the -S word (empty without it).
  struct StartWords {
    std::string configPath;
    std::string server;
    bool raw = false;  // -RAW: the BBS has done the telnet work
  };
  StartWords ReadCommandLine(std::string_view commandTail);
  void StartLocal();
  void StartRemote(const StartWords& words);
  void StartScreen();
  void OpenCallerLine(const StartWords& words);
  // Reads the configuration that answers name; the name it was found under.
  std::string ReadConfig(const std::string& name);
  void StartFailure(const std::vector<std::string>& lines);
  void ConnectToServer(const std::string& word);
  void OfferConsole();
  void TraceCaller();
  bool exited_ = false;
  // The sysop's console is offered once the caller has the first screen:
  // its socket is a new file, and the caller waits for nothing of it.
  bool consoleToOffer_ = false;
  platform::TraceBudget trace_;
};

}  // namespace door
