#pragma once
// Public: the door's data files for one call, the players of the month,
// TAVRO's bank, the last winner against it, and the text files beside them,
// on the transactions of records/data_file.h.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/time/clock.h"
#include "records/data_file.h"
#include "records/records.h"

namespace records {

// The steps of a call's month's end, for its screen: Updating once for
// each line of NUMONTH.DAT that ends the month (at most 100), Writing
// before the new files are written, Completed when they are in place.
enum class MonthEndStep { Updating, Writing, Completed };

// How many players the rankings show.
constexpr int64_t RankedPlayers = 20;

class GameFiles {
 public:
  // The clock dates the records and the new month.
  explicit GameFiles(platform::Clock& clock);
  ~GameFiles();
  GameFiles(const GameFiles&) = delete;
  GameFiles& operator=(const GameFiles&) = delete;

  void SetDateParts();
  void OpenGameFiles(const std::string& callerName);
  // Also where a call learns that another node ended the month: it goes on
  // with the new files, the caller joining the new month.
  void ReloadRecords();
  void SavePlayer();
  // TAVRO's bank moves only on disk, under an exclusive lock, so that the
  // changes of every node arrive. Adds change to the value on disk (held
  // at the largest finite value) and returns the new bank.
  double AddToTavroBank(double change);
  // A hall win: takes TAVRO's whole bank as it stands on disk and resets it
  // to StartingBank. Returns what was taken.
  double TakeTavroBank();
  // The same into the player's bank, written at once under the lock of his
  // record taken first: a lock that cannot be had moves no money. Returns
  // what was taken.
  double WinTavroBank();
  // The bank as last read or written, for the screens.
  double TavroBank() const { return tavroBank_; }
  void SaveWinner();
  std::vector<PlayerRecord> ReadAllPlayers();  // 0-based, every record on disk now
  void CloseGameFiles();

  // Month's end and rankings.
  void MonthlyRollover();
  // Told each step of a month's end that this call makes.
  std::function<void(MonthEndStep)> OnMonthEnd;
  // Told, for the sysop's log, what was put right on the way (a data file
  // that others could open, made the door's user's and group's alone).
  std::function<void(const std::string&)> OnNotice;
  // The richest players the rankings show, or as many as asked for
  // (PlayerCount is then the file's count), read under one lock.
  Ranking ReadRankings(int64_t shown = RankedPlayers);
  // The line LMNTHWIN.DAT keeps for last month's best player; empty when
  // there is none.
  std::string LastMonthWinnerLine();

  PlayerRecord Player;
  int32_t RecordNo = 0;
  int32_t PlayerCount = 0;
  WinnerRecord Winner;
  std::string MonthNumber;

 private:
  struct Impl;
  std::string Today();
  void OpenPlayersAndBank();
  void JoinPlayers();
  void StartBank();
  void RejoinIfReplaced();
  void EndMonth(int endingLines);
  void Tell(MonthEndStep step);
  void Tell(const std::string& notice);
  void LookAtDataFiles(bool (&present)[5]);
  void Opened(const DataFile& file);
  // Reads the bank, writes next(value on disk) back under one lock.
  double ChangeBank(const std::function<double(double)>& next);

  platform::Clock& clock_;
  std::unique_ptr<Impl> impl_;
  double tavroBank_ = 0;
};

// The sysop's month's end, in the current directory: ends the month now as
// the first call of a new month does, with the same files and the same
// crash safety, but without a caller, so PLAYERS.DAT is left empty. Finished
// means a month's end cut short by a crash was completed instead, which
// had already ended the month. Throws DataFileError.
enum class MonthEnd { Ended, Finished };
MonthEnd EndMonthNow(const std::string& today);

// Sorts count records from index first (0-based) into ascending order of
// Bank, with exactly the partition steps that decide where ties land.
void QuickSortByBank(std::vector<PlayerRecord>& players, size_t first, size_t count);

// money + change, held at the largest finite value where two finite
// amounts would overflow.
double AddMoney(double money, double change);

// SCORES.TXT for the players shown, richest first, replaced whole.
void WriteScores(const std::vector<PlayerRecord>& shown);

// Money in the files: truncated, grouped with commas, "$" before the first
// digit, right-aligned in width; "%" and the full number when too wide.
std::string MoneyField(double value, int width);

}  // namespace records
