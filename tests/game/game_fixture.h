#pragma once
// A call of the game against the fake platform: a temp directory with the
// configuration, the drop file and seeded data files, a scripted caller
// whose keys are typed wait by wait, and a scripted random source.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "game/game.h"
#include "game/random.h"
#include "records/codec.h"
#include "tests/game/call_probe.h"
#include "tests/support/door_sys.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"

namespace game_test {

using testing_support::TempDir;

constexpr const char* Today = "06-15-1995";  // the fake clock's date
constexpr const char* Caller = "JOHN SMITH";

using records::Field;

// The players on disk now, in their order, and TAVRO's bank (-1 when the
// file holds no whole record).
inline std::vector<records::PlayerRecord> ReadPlayers() {
  std::string bytes = TempDir::Read("PLAYERS.DAT");
  std::vector<records::PlayerRecord> players;
  for (size_t at = 0; at + records::PlayerRecordLength <= bytes.size(); at += records::PlayerRecordLength) {
    players.push_back(records::DecodePlayer(std::string_view(bytes).substr(at, records::PlayerRecordLength)));
  }
  return players;
}

inline double ReadTavroBank() {
  std::string bytes = TempDir::Read("BANK.DAT");
  return bytes.size() >= records::BankRecordLength ? records::DecodeBank(bytes) : -1;
}

// A text of a screen at its row and column; a screen's checks are a
// table of these.
struct Shown {
  int row;
  int column;
  std::string text;
};

// A cell's attribute at its row and column.
struct ShownAttr {
  int row;
  int column;
  int attr;
};

class GameTest : public ::testing::Test {
 protected:
  // The files of earlier calls are the door's user's and group's alone,
  // as the door leaves them: none is made so on the way (and logged).
  GameTest() : umask_(umask(027)) {
    WriteConfig("", "");
    TempDir::Write("DOOR.SYS", testing_support::DoorSys("GR"));  // the Caller, at 38400 baud
    // This month's competition started on the first: no month's end.
    TempDir::Write("NUMONTH.DAT", "06-01-1995\r\n");
    fake.idle.onIdle = [this] { Feed(); };
  }

  ~GameTest() override { umask(umask_); }

  void WriteConfig(const std::string& exempt1, const std::string& exempt2) {
    std::string config = "Test BBS\r\nSam Sysop\r\n\r\n2\r\n";
    if (!exempt1.empty() || !exempt2.empty()) config += exempt1 + "\r\n" + exempt2 + "\r\n";
    TempDir::Write("VELKO.CFG", config);
  }

  // The caller's record (played today already) and TAVRO's bank on disk.
  void Seed(double bank, int16_t turn, double tavro, const std::string& name = Caller) {
    TempDir::Write("PLAYERS.DAT", records::EncodePlayer({name, bank, Today, turn}));
    TempDir::Write("BANK.DAT", records::EncodeBank(tavro));
  }

  // The script: keys typed at the next wait that finds no input left, and
  // checks run at that wait before its keys go in. When the script is used
  // up the carrier drops.
  void Keys(const std::string& keys) { script_.push_back({keys, nullptr}); }
  void AtWait(std::function<void()> check) { script_.push_back({"", std::move(check)}); }

  // The random draws of one turn screen and its first shuffle (money card,
  // then three colours per pass), and of one more shuffle at the same turn.
  void TurnDraws(int moneyCard, int passes = 5) {
    rng.values.push_back(game::ScriptedRandom::For(moneyCard, 3));
    ShuffleDraws(passes);
  }
  void ShuffleDraws(int passes = 5) {
    for (int i = 0; i < passes * 3; ++i) rng.values.push_back(0);
  }
  void HallDraws(int winningCard, int passes = 5) {
    rng.values.push_back(game::ScriptedRandom::For(winningCard, 2));
    for (int i = 0; i < passes * 2; ++i) rng.values.push_back(0);
  }

  // Past the title screens and two bets of 100 won on card 1, to the third
  // turn, whose money is under card 1 too.
  void WinTwice() {
    Keys("\r\r");
    for (int turn = 1; turn <= 2; ++turn) {
      TurnDraws(1);
      Keys("100\r1\r");
    }
    TurnDraws(1);
  }

  // The whole call, from DoorStart; true when it ended.
  bool Call() {
    try {
      game.Run("VELKO.CFG");
    } catch (const door::ProgramEnd&) {
      return true;
    }
    return Ended();
  }

  // Runs one step of the game directly (a screen), with a caller on the
  // line; true when it ended the program.
  bool Step(const std::function<void()>& step) {
    try {
      step();
    } catch (const door::ProgramEnd&) {
      return true;
    }
    return Ended();
  }

  // The kit's own ends unwind (ProgramEnd); the game's return once DoorExit
  // has handed the line back.
  bool Ended() const { return !kit.info.LineOpen; }

  // A game as DoorStart would leave it, for calling screens one by one:
  // the data files open, the title seen.
  void OpenDirectly(const std::string& name = Caller) {
    kit.info.GraphicsMode = terminal::GraphicsMode::Ansi;
    kit.info.LineOpen = true;
    kit.info.UserName = name;
    kit.info.BbsName = "Test BBS";
    kit.info.BaudText = "38400";
    kit.Screen().LocalScreenInit();
    kit.Screen().SetWindow(1, 1, 80, 23);
    files().SetDateParts();
    probe.OpenFiles();
    state().TurnsPerDay = 20;
    state().ShufflePasses = 5;
  }

  std::string Text(int row, int column, int length) const {
    return testing_support::ScreenText(fake.screen, row, column, length);
  }
  std::string Row(int row) const { return testing_support::ScreenRow(fake.screen, row); }
  void ExpectShown(const std::vector<Shown>& screen) const {
    for (const Shown& s : screen) {
      EXPECT_EQ(Text(s.row, s.column, static_cast<int>(s.text.size())), s.text)
          << "row " << s.row << ", column " << s.column;
    }
  }
  // The row with its trailing blanks removed.
  std::string RowText(int row) const { return testing_support::RowText(fake.screen, row); }
  int Attr(int row, int column) const { return fake.screen.Attr(row, column); }
  void ExpectAttrs(const std::vector<ShownAttr>& cells) const {
    for (const ShownAttr& c : cells) {
      EXPECT_EQ(Attr(c.row, c.column), c.attr) << "row " << c.row << ", column " << c.column;
    }
  }
  // Where text starts on a row, 1-based; 0 when it is not there.
  int ColumnOf(int row, const std::string& text) const {
    size_t at = Row(row).find(text);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
  }

  TempDir dir;
  platform::FakePlatform fake;
  door::Door kit{fake.platform};
  game::ScriptedRandom rng;
  game::Game game{kit, rng};
  // The screens of the call one by one, and its files and state.
  game::CallProbe probe{game};
  records::GameFiles& files() { return probe.Files(); }
  game::GameState& state() { return probe.State(); }

 private:
  struct ScriptStep {
    std::string keys;
    std::function<void()> check;
  };

  void Feed() {
    if (!fake.line.input.empty()) return;
    while (next_ < script_.size()) {
      ScriptStep& step = script_[next_++];
      if (step.check) step.check();
      if (!step.keys.empty()) {
        fake.line.Type(step.keys);
        return;
      }
    }
  }

  std::vector<ScriptStep> script_;
  size_t next_ = 0;
  mode_t umask_;
};

}  // namespace game_test
