#pragma once
// A test of the data files: runs in a fresh directory of its own, with the
// records of a call on a fake clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/console/text_screen.h"
#include "records/codec.h"
#include "records/game_files.h"
#include "tests/support/fake_platform.h"
#include "tests/support/temp_dir.h"

namespace records {

// A node of the BBS as the records see it: its clock, its files, and the
// steps of a month's end that its call told.
struct Node {
  explicit Node(const std::string& today = "06-15-1995") {
    clock.today = today;
    files.OnMonthEnd = [this](MonthEndStep step) { monthEnd.push_back(step); };
  }
  // The start of a call: the date's parts, then the caller's records.
  void Open(const std::string& caller) {
    files.SetDateParts();
    files.OpenGameFiles(caller);
  }
  // This call ended the month: it told the month's end through to the end.
  bool EndedTheMonth() const {
    return std::find(monthEnd.begin(), monthEnd.end(), MonthEndStep::Completed) != monthEnd.end();
  }
  // The rankings' own file as a call's end writes it, SCORES.TXT (the
  // bulletins beside it are the bulletins' tests'). Returns what could not
  // be written, which the game logs and goes on.
  std::vector<std::string> WriteRankings() {
    try {
      records::WriteScores(files.ReadRankings().richest);
    } catch (const DataFileError& e) {
      return {e.file + ": " + e.what};
    }
    return {};
  }
  platform::FakeClock clock;
  std::vector<MonthEndStep> monthEnd;
  GameFiles files{clock};
};

using InTempDir = testing_support::TempDir;

inline void WriteFile(const std::string& name, const std::string& bytes) { InTempDir::Write(name, bytes); }
inline std::string ReadFile(const std::string& name) { return InTempDir::Read(name); }

// The names in the current directory.
inline std::set<std::string> DirectoryNames() { return testing_support::NamesIn("."); }

inline PlayerRecord Player(const std::string& name, double bank, const std::string& date = "06-14-1995",
                           int16_t turn = 5) {
  return PlayerRecord{name, bank, date, turn};
}

inline std::string PlayersBytes(const std::vector<PlayerRecord>& players) {
  std::string bytes;
  for (const PlayerRecord& p : players) bytes += EncodePlayer(p);
  return bytes;
}

inline std::vector<PlayerRecord> PlayersOnDisk() {
  std::string bytes = ReadFile("PLAYERS.DAT");
  std::vector<PlayerRecord> players;
  for (size_t at = 0; at + PlayerRecordLength <= bytes.size(); at += PlayerRecordLength) {
    players.push_back(DecodePlayer(std::string_view(bytes).substr(at, PlayerRecordLength)));
  }
  return players;
}

inline std::string Pad(const std::string& text, size_t width) {
  std::string out = text.substr(0, std::min(text.size(), width));
  out.resize(width, ' ');
  return out;
}

// The steps of a month's end, in their order: the new files written into
// its staging directory and the second names kept beside them, then the
// renames into place.
enum class StoppedAfter {
  Made,
  WroteWinner,
  WroteBank,
  WrotePlayers,
  KeptPlayers,  // PLAYERS.OLD
  WroteMonth,
  KeptMonth,    // NUMONTH.ID
  MonthEnded,   // NUMONTH.DAT in place
  MovedWinner,
  MovedBank,
  MovedPlayers,
};

// What a month's end writes.
struct NewMonthFiles {
  std::string winner, bank, players, month;
};

// A month's end stopped after step done, as the door leaves it over the
// files in the working directory. links: the file system has hard links
// (else the door keeps no second names). Returns its directory's name.
inline std::string StopMonthEnd(StoppedAfter done, const NewMonthFiles& files, bool links = true) {
  const std::string dir = "MONTHEND.0123456789ABCDEF.NEW";
  auto reached = [done](StoppedAfter step) { return done >= step; };
  std::filesystem::create_directory(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                        std::filesystem::perms::others_exec);
  if (reached(StoppedAfter::WroteWinner)) WriteFile(dir + "/LMNTHWIN.DAT", files.winner);
  if (reached(StoppedAfter::WroteBank)) WriteFile(dir + "/BANK.DAT", files.bank);
  if (reached(StoppedAfter::WrotePlayers)) WriteFile(dir + "/PLAYERS.DAT", files.players);
  if (reached(StoppedAfter::KeptPlayers) && links) std::filesystem::create_hard_link("PLAYERS.DAT", dir + "/PLAYERS.OLD");
  if (reached(StoppedAfter::WroteMonth)) WriteFile(dir + "/NUMONTH.DAT", files.month);
  if (reached(StoppedAfter::KeptMonth) && links) std::filesystem::create_hard_link(dir + "/NUMONTH.DAT", dir + "/NUMONTH.ID");
  if (reached(StoppedAfter::MonthEnded)) std::filesystem::rename(dir + "/NUMONTH.DAT", "NUMONTH.DAT");
  if (reached(StoppedAfter::MovedWinner)) std::filesystem::rename(dir + "/LMNTHWIN.DAT", "LMNTHWIN.DAT");
  if (reached(StoppedAfter::MovedBank)) std::filesystem::rename(dir + "/BANK.DAT", "BANK.DAT");
  if (reached(StoppedAfter::MovedPlayers)) std::filesystem::rename(dir + "/PLAYERS.DAT", "PLAYERS.DAT");
  return dir;
}

class RecordsTest : public ::testing::Test {
 protected:
  InTempDir dir;
};

}  // namespace records
