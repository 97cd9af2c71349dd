#pragma once
// What the end-to-end tests share: a BBS node directory, the drop files as
// BBSes write them, the caller's screen and a caller that answers prompts
// from it, and the game's data files decoded.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_platform.h"
#include "platform/console/text_screen.h"
#include "records/records.h"
#include "terminal/emulator.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// A node directory of its own, by absolute path (the working directory of
// the test program is never changed, so calls can run side by side).
class NodeDir {
 public:
  const std::string& Path() const { return temp_.Path(); }
  std::string File(const std::string& name) const { return temp_.File(name); }
  void Write(const std::string& name, std::string_view contents) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void CopyIn(const std::string& source, const std::string& name) const;
  std::vector<std::string> Names() const;  // the directory's entries, sorted
  // Dates the file back to 2000, so that a write-back shows in its time.
  void Age(const std::string& name) const;
  bool Rewritten(const std::string& name) const;  // touched since Age

 private:
  testing_support::TempDir temp_{testing_support::TempDir::Stay, "e2e"};
};

// A node set up for one call: VELKO.CFG (drop-file type, BBS name), the
// sample title screen, the drop file.
struct Node {
  NodeDir dir;
  std::string bbsName = "The Gamblers Den";
  void Config(int dropType, const std::string& dropDir = "") const;
  void Title(const std::string& source) const { dir.CopyIn(source, "TAVVOL.ANS"); }
  // Ready for a call from this drop file (DOOR.SYS or DOOR32.SYS, in
  // dropDir as VELKO.CFG names it): the configuration of its type, the
  // test title screen, and the drop file, dated back so that its
  // write-back shows.
  void Ready(const std::string& dropFile, std::string_view contents, const std::string& dropDir = "") const;
};

// Drop files as BBSes write them, CR LF line ends.
std::string Lines(const std::vector<std::string>& lines);
// DOOR.SYS (52 lines) with the given first line.
std::string DoorSys(const std::string& comLine, const std::string& user = "JANE DOE");
// DOOR32.SYS: comm type, handle, then a telnet caller in ANSI.
std::string Door32Sys(const std::string& commType, const std::string& handle, const std::string& user = "SANDMAN");

// Today as the door dates its records: mm-dd-yyyy, local time.
std::string Today();

// Bytes of a test data file under tests/data/e2e.
std::string DataPath(const std::string& name);
std::string ReadFile(const std::string& path);

// The output without its colour sequences (ESC [ ... m): what is left is
// text and cursor moves, the same in every call that sees the same keys.
std::string WithoutColours(std::string_view output);

// Every position of needle in haystack.
size_t Count(std::string_view haystack, std::string_view needle);

// The caller's terminal: an 80 x 25 ANSI screen fed with the door's output.
class CallerScreen {
 public:
  CallerScreen();
  void Sync(const std::string& output);  // feeds what is new since the last call
  const platform::TextScreen& Cells() const { return screen_; }

  std::string Row(int row) const;  // 80 CP437 bytes
  std::string Text(int row, int col, int length) const;
  bool Shows(int row, int col, std::string_view text) const { return Text(row, col, text.size()) == text; }
  bool RowHas(int row, std::string_view text) const { return Row(row).find(text) != std::string::npos; }
  int ColumnOf(int row, std::string_view text) const;  // 0 when absent
  uint8_t Attr(int row, int col) const { return screen_.Attr(row, col); }
  int CursorRow() const { return emulator_.CursorRow(); }
  int CursorCol() const { return emulator_.CursorCol(); }

 private:
  platform::TextScreen screen_;
  platform::FakeSpeaker speaker_;
  terminal::Emulator emulator_;
  size_t fed_ = 0;
};

// A snapshot of the caller's screen, taken where the door waits for a key.
struct Snapshot {
  std::string name;
  platform::TextScreen screen;
  std::string Text(int row, int col, int length) const;
  std::string Row(int row) const { return Text(row, 1, 80); }
  uint8_t Attr(int row, int col) const { return screen.Attr(row, col); }
};

// A caller who waits until the door has drawn a prompt (the screen shows
// it, the output has grown since the last answer and the line has been
// quiet a moment) and then types.
class ScreenCaller {
 public:
  static constexpr int QuietMs = 40;  // the door has flushed its screen

  struct Step {
    std::string name;
    std::function<bool(const CallerScreen&)> ready;
    std::vector<std::string> writes;
  };
  explicit ScreenCaller(std::vector<Step> steps) : steps_(std::move(steps)) {}

  testing_support::Reply Answer(const std::string& output, int quietMs);
  size_t StepsDone() const { return next_; }
  const std::vector<Snapshot>& Snapshots() const { return snapshots_; }
  const CallerScreen& Screen() const { return screen_; }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  size_t answeredAt_ = 0;
  CallerScreen screen_;
  std::vector<Snapshot> snapshots_;
};

// The responder of a run, for a caller kept alive by the test.
testing_support::Responder Respond(const std::shared_ptr<ScreenCaller>& caller);

// The door run for a screen caller as most tests run it: in dir with
// VELKO.CFG, on wiring, the line kept until the door ends (30 s at most),
// caller answering.
testing_support::RunOptions CallerRun(const std::string& dir, const std::shared_ptr<ScreenCaller>& caller,
                                      testing_support::Wiring wiring = testing_support::Wiring::Pty);

// What a backspace echoes: cursor left, a blank, cursor left.
inline const std::string Rubout = "\x1b[D \x1b[D";

// The screens a call waits at, each drawn and waiting for its key: the
// first title screen (a "Hit [ENTER]" on row 22), the second (the game's
// title above it), the amount prompt, the card prompt, a bet's result, the
// rankings, last month's high scorer, and the goodbye.
bool AtTitle(const CallerScreen& s);
bool AtSecondTitle(const CallerScreen& s);
bool AtAmount(const CallerScreen& s);
bool AtCard(const CallerScreen& s);
bool AtResult(const CallerScreen& s);
bool AtRankings(const CallerScreen& s);
bool AtLastMonthsWinner(const CallerScreen& s);
bool AtGoodbye(const CallerScreen& s);

// The short call every launch plays: title ENTER, ENTER, at the amount
// prompt amountKeys, a key at the rankings and one at last month's winner,
// then the goodbye screen.
std::vector<ScreenCaller::Step> ShortCall(const std::string& amountKeys, const std::string& rankingsKey = "x",
                                          const std::string& winnerKey = "x");

// The records of PLAYERS.DAT, and TAVRO's bank in BANK.DAT (none when the
// file holds no whole record), as the records' codec reads them.
std::vector<records::PlayerRecord> Players(const std::string& bytes);
std::optional<double> TavroBank(const std::string& bytes);

}  // namespace e2e
