// The month's end: the first call of a new month ranks last month's
// players, keeps the best of them in LMNTHWIN.DAT and starts the players
// and bank files again with only the caller.
//
// Crash safety. The four files of a month (NUMONTH.DAT, LMNTHWIN.DAT,
// BANK.DAT, PLAYERS.DAT) are first written whole as new files and flushed
// to disk, the new NUMONTH last. Each is named after its file, a random
// part and ".NEW" (NUMONTH.<16 hex digits>.NEW, ...): made with O_EXCL under
// a name nobody can know ahead, so a link planted in the directory is never
// written through. Then they are renamed into place, NUMONTH.DAT first:
// that rename is the moment the month ends. PLAYERS.DAT goes last, so as
// long as any .NEW file is left the old players file is still in place and
// still under this node's lock.
//
// The next start-up finds the .NEW files by that pattern (under the same
// lock), taking only plain files: a link or anything else that wears the
// pattern is no file of ours and is left alone. Then it decides:
//  - a new NUMONTH still there, or NUMONTH.DAT still ending the month: the
//    crash came before the month ended. The .NEW files may be half made;
//    they go, and the month's end is done again from last month's files,
//    which are all still in place.
//  - otherwise the month had ended and every .NEW file was complete before
//    the new NUMONTH was even written: the rest are renamed into place.
// A file is only renamed forward when it has the length the month's end
// gives it, so no half-made file can ever take a real name.
//
// Other nodes. The whole check runs under an exclusive lock on the players
// file, so two nodes never both end the month: the second waits, then finds
// its players file replaced, opens the new files, joins the new month and
// checks again. A node in the middle of a call finds the files replaced at
// its next turn (ReloadRecords) and does the same.
//
// The sysop's month's end (EndMonthNow) has no caller: it first marks the
// month over in NUMONTH.DAT, so that from then on the files stand as at the
// turn of a month, then ends it the same way, leaving PLAYERS.DAT empty.
// Killed after the mark, it leaves the month's end to the next call.
#include "records/game_files.h"

#include <algorithm>

#include "platform/files.h"
#include "records/game_files_impl.h"
#include "text/text.h"

namespace records {

namespace {

// The new month's files before they take their real names: prefix, a
// random part, NewSuffix.
constexpr char NewMonthPrefix[] = "NUMONTH.";
constexpr char NewSuffix[] = ".NEW";

// The renames after the month has ended, in their order; length 0 is a
// text file that must end its line.
struct PendingFile {
  const char* prefix;
  const char* name;
  size_t length;
  bool mayBeEmpty;  // a month's end without a caller leaves no player
};
constexpr PendingFile AfterMonthEnded[] = {
    {"LMNTHWIN.", LastMonthFile, 0, false},
    {"BANK.", BankFile, BankRecordLength, false},
    {"PLAYERS.", PlayersFile, PlayerRecordLength, true},
};

// Read without following a link, and only a plain file.
bool Complete(const std::string& path, const PendingFile& file) {
  auto end = platform::ReadPlainFileEnd(path, 2);
  if (!end) return false;
  if (file.mayBeEmpty && end->size == 0) return true;
  if (file.length > 0) return end->size == static_cast<int64_t>(file.length);
  return end->size >= 2 && end->tail == "\r\n";
}

// A runaway NUMONTH.DAT must not flood the caller with the same line.
constexpr int MaxUpdatingLines = 100;

// What NUMONTH.DAT holds once the sysop has ended the month and before the
// new month's files are in place: no month matches it.
constexpr char MonthOver[] = "00-00-0000";

int MonthEndingLines(const std::string& monthNumber) {
  auto lines = ReadTextLines(MonthFile);
  if (!lines) return 0;
  // Only the month is compared; a line too short for one always differs.
  return static_cast<int>(std::count_if(lines->begin(), lines->end(),
                                         [&](const std::string& line) { return line.substr(0, 2) != monthNumber; }));
}

bool FinishInterruptedMonthEnd(const std::string& monthNumber) {
  std::vector<std::string> monthTemps = platform::FindNewFiles(NewMonthPrefix, NewSuffix);
  std::vector<std::pair<std::string, const PendingFile*>> found;
  for (const PendingFile& file : AfterMonthEnded) {
    for (std::string& path : platform::FindNewFiles(file.prefix, NewSuffix)) found.emplace_back(path, &file);
  }
  if (monthTemps.empty() && found.empty()) return false;
  bool ended = monthTemps.empty() && MonthEndingLines(monthNumber) == 0 &&
               std::all_of(found.begin(), found.end(), [](auto& f) { return Complete(f.first, *f.second); });
  if (!ended) {
    for (const std::string& path : monthTemps) RemoveFile(path);
    for (auto& f : found) RemoveFile(f.first);
    SyncDirectory();
    return false;
  }
  for (auto& f : found) RenameInto(f.first, f.second->name);
  SyncDirectory();
  return true;
}

// Runs under the exclusive lock on the old players file: ranks it, writes
// the new month's files (PLAYERS.DAT holding only the caller, or nobody)
// and renames them into place.
void StartNewMonth(const RecordFile& players, const PlayerRecord* caller, const std::string& today) {
  // Last month's best player: the one the sort puts last.
  std::vector<PlayerRecord> best = RichestPlayers(players, 1).richest;
  // The files in the order of AfterMonthEnded; no best player, no new
  // LMNTHWIN.
  std::vector<std::pair<std::string, const char*>> written;
  auto write = [&](const PendingFile& f, std::string_view contents) {
    written.emplace_back(WriteNewFile(f.prefix, NewSuffix, contents, f.name), f.name);
  };
  if (!best.empty()) write(AfterMonthEnded[0], TextLine(RankingLine(best.front())));
  write(AfterMonthEnded[1], EncodeBank(StartingBank));
  write(AfterMonthEnded[2], caller != nullptr ? EncodePlayer(*caller) : std::string());
  std::string month = WriteNewFile(NewMonthPrefix, NewSuffix, TextLine(today), MonthFile);
  // Every new file is in the directory before the month ends.
  SyncDirectory();
  // The month ends here.
  RenameInto(month, MonthFile);
  for (const auto& [temp, name] : written) RenameInto(temp, name);
  SyncDirectory();
}

}  // namespace

void GameFiles::MonthlyRollover() {
  RecordFile& players = impl_->players;
  if (!players.IsOpen()) return;
  // Each pass either finishes, or finds the files replaced by another node
  // and starts again on the new ones.
  for (int pass = 0; pass < 100; ++pass) {
    FileLock lock = players.Lock(0, ToEndOfFile, true);
    bool replaced = players.Replaced() || FinishInterruptedMonthEnd(MonthNumber);
    if (!replaced) {
      int ending = MonthEndingLines(MonthNumber);
      if (ending > 0) {
        EndMonth(ending);
        lock.Release();
        players.Open();
        impl_->bank.Open();
        Tell(MonthEndStep::Completed);
      }
      return;
    }
    lock.Release();
    OpenPlayersAndBank();
  }
  throw DataFileError{players.Path(), "keeps being replaced by another node"};
}

// Runs under the exclusive lock on the old players file; leaves the new
// files in place, still to be opened.
void GameFiles::EndMonth(int endingLines) {
  for (int k = 0; k < std::min(endingLines, MaxUpdatingLines); ++k) Tell(MonthEndStep::Updating);
  RecordFile& players = impl_->players;
  if (RecordNo >= 1) {
    std::string record = players.ReadAt(players.Offset(RecordNo), PlayerRecordLength);
    if (record.size() == PlayerRecordLength) Player = DecodePlayer(record);
  }
  Tell(MonthEndStep::Writing);
  Player.Bank = StartingBank;
  Player.Turn = 1;
  StartNewMonth(players, &Player, Today());

  RecordNo = 1;
  PlayerCount = 1;
  tavroBank_ = StartingBank;
}

MonthEnd EndMonthNow(const std::string& today) {
  if (!platform::FindFile(PlayersFile)) throw DataFileError{PlayersFile, "does not exist"};
  RecordFile players{PlayersFile, PlayerRecordLength};
  const std::string monthNumber = today.substr(0, 2);
  for (int pass = 0; pass < 100; ++pass) {
    players.Open();
    FileLock lock = players.Lock(0, ToEndOfFile, true);
    if (players.Replaced()) continue;
    // A month's end that a crash cut short is finished first; when it had
    // already ended the month, that is the month's end asked for.
    if (FinishInterruptedMonthEnd(monthNumber)) return MonthEnd::Finished;
    ReplaceFile(MonthFile, TextLine(MonthOver));
    StartNewMonth(players, nullptr, today);
    return MonthEnd::Ended;
  }
  throw DataFileError{players.Path(), "keeps being replaced by another node"};
}

}  // namespace records
