// The month's end: the first call of a new month ranks last month's
// players, keeps the best of them in LMNTHWIN.DAT and starts the players
// and bank files again with only the caller.
//
// Crash safety. The four files of a month (NUMONTH.DAT, LMNTHWIN.DAT,
// BANK.DAT, PLAYERS.DAT) are first written whole, under their own names,
// into a staging directory of the door's user, MONTHEND.<16 hex
// digits>.NEW (platform/staging.h: nobody else can change what is in it),
// and flushed to disk, the new NUMONTH last. Beside them go two hard links
// that keep what a later start must compare: PLAYERS.OLD, the players file
// being ended, and NUMONTH.ID, the new NUMONTH. Then the files are renamed
// into place, NUMONTH.DAT first: that rename is the moment the month ends.
// PLAYERS.DAT goes last, so as long as the directory holds it the old
// players file is still in place and still under this node's lock.
//
// The next start-up looks into every such directory (under the same lock):
//  - the month has ended when NUMONTH.ID is the NUMONTH.DAT in place (where
//    the file system has no hard links: when its own directory holds no
//    NUMONTH.DAT any more and NUMONTH.DAT no longer ends the month);
//  - the month's end is unfinished while PLAYERS.OLD is the PLAYERS.DAT in
//    place (without hard links: while its own directory holds PLAYERS.DAT).
// An unfinished month's end of the door's own user is finished from its
// directory: the rest of the files are renamed into place, each only when
// it has the length the month's end gives it, so no half-made file ever
// takes a real name. One of another user whose door shares these files
// (a directory this user may look into, never change) is finished from
// the files in place, which the month's end is made of: last month's
// winner from the old players file, still there, a fresh bank, and an
// empty players file that the caller then joins. Everything else of the
// door's own user goes: a month's end cut short before the month ended is
// done again from last month's files, all still in place. Another user's
// directory is left for that user's next start to remove, and a directory
// whose owner could not write PLAYERS.DAT is nobody's month's end.
//
// Each start also removes, in the same look, what killed runs of the
// door's user left: the staging directories of replaces (<name>.<16 hex
// digits>.tmp) once no live process holds them, and the temporary and
// .NEW files that earlier versions made beside the files once they are an
// hour old.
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

#include "platform/storage/files.h"
#include "platform/storage/staging.h"
#include "records/internal/game_files.h"
#include "text/text.h"

namespace records {

namespace {

// The staging directory of a month's end: prefix, a random part, suffix.
constexpr char MonthEndPrefix[] = "MONTHEND.";
constexpr char NewSuffix[] = ".NEW";
// The two links kept in it.
constexpr char OldPlayers[] = "PLAYERS.OLD";
constexpr char NewMonth[] = "NUMONTH.ID";
// The .NEW files of earlier versions' month's ends.
constexpr const char* OldNewPrefixes[] = {"NUMONTH.", "LMNTHWIN.", "BANK.", "PLAYERS."};

// The renames after the month has ended, in their order; length 0 is a
// text file that must end its line.
struct PendingFile {
  const char* name;
  size_t length;
  bool mayBeEmpty;  // a month's end without a caller leaves no player
};
constexpr PendingFile AfterMonthEnded[] = {
    {LastMonthFile, 0, false},
    {BankFile, BankRecordLength, false},
    {PlayersFile, PlayerRecordLength, true},
};

// Read without following a link, and only a plain file.
bool Complete(const platform::StagingDirectory& staging, const PendingFile& file) {
  auto end = staging.ReadEnd(file.name, 2);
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

// What killed runs of the door's user left: a staging directory nobody
// holds, a temporary file of an hour ago. names is the directory's listing.
void RemoveLeftovers(const std::vector<std::string>& names) {
  platform::RemoveLeftovers(
      [](std::string_view name) {
        return platform::IsTemporaryName(name) ||
               std::any_of(std::begin(OldNewPrefixes), std::end(OldNewPrefixes),
                           [&](const char* prefix) { return platform::IsNewFileName(name, prefix, NewSuffix); });
      },
      &names);
}

// Another user's month's end, finished from the files in place (under the
// lock on the old players file, which is still there).
void FinishFromFilesInPlace(const DataFile& players) {
  std::vector<PlayerRecord> best = RichestPlayers(players, 1).richest;
  if (!best.empty()) ReplaceFile(LastMonthFile, TextLine(RankingLine(best.front())));
  ReplaceFile(BankFile, EncodeBank(StartingBank));
  ReplaceFile(PlayersFile, std::string());
}

// The door's own month's end, finished from its directory when every file
// left in it is whole.
bool FinishFromDirectory(platform::StagingDirectory& staging) {
  for (const PendingFile& file : AfterMonthEnded) {
    if (staging.Has(file.name) && !Complete(staging, file)) return false;
  }
  for (const PendingFile& file : AfterMonthEnded) {
    if (staging.Has(file.name)) ThrowIfFailed(staging.MoveOut(file.name, platform::ResolvePath(file.name)));
  }
  return true;
}

// Runs under the exclusive lock on the players file; true when a month's
// end that had ended the month was unfinished, and is finished now.
bool FinishInterruptedMonthEnd(const DataFile& players, const std::string& monthNumber) {
  // One listing of the directory, under the lock, for both looks.
  std::vector<std::string> names = platform::DirectoryNames(".");
  RemoveLeftovers(names);
  bool finished = false;
  for (platform::StagingDirectory& staging : platform::StagingDirectory::Find(MonthEndPrefix, NewSuffix, &names)) {
    if (!staging.OwnerMayWrite(players.Path())) continue;
    bool own = staging.Own();
    bool ended = staging.Has(NewMonth) ? staging.Same(NewMonth, platform::ResolvePath(MonthFile))
                                       : own && !staging.Has(MonthFile) && MonthEndingLines(monthNumber) == 0;
    bool unfinished =
        staging.Has(OldPlayers) ? staging.Same(OldPlayers, players.Path()) : own && staging.Has(PlayersFile);
    if (ended && unfinished && !finished) {
      if (!own || !FinishFromDirectory(staging)) FinishFromFilesInPlace(players);
      finished = true;
    }
    if (own) staging.Remove();
  }
  if (finished) SyncDirectory();
  return finished;
}

// Runs under the exclusive lock on the old players file: ranks it, writes
// the new month's files (PLAYERS.DAT holding only the caller, or nobody)
// and renames them into place.
void StartNewMonth(const DataFile& players, const PlayerRecord* caller, const std::string& today) {
  // Last month's best player: the one the sort puts last.
  std::vector<PlayerRecord> best = RichestPlayers(players, 1).richest;
  platform::StagingDirectory staging;
  // Other users whose doors share the files may look up its links by name.
  ThrowIfFailed(staging.Make(MonthEndPrefix, NewSuffix, platform::StagingDirectory::Others::MayLookUp, MonthFile));
  // The files in the order of AfterMonthEnded; no best player, no new
  // LMNTHWIN.
  std::vector<const char*> written;
  auto write = [&](const PendingFile& f, std::string_view contents) {
    ThrowIfFailed(staging.Write(f.name, contents));
    written.push_back(f.name);
  };
  if (!best.empty()) write(AfterMonthEnded[0], TextLine(RankingLine(best.front())));
  write(AfterMonthEnded[1], EncodeBank(StartingBank));
  write(AfterMonthEnded[2], caller != nullptr ? EncodePlayer(*caller) : std::string());
  // A file system without hard links keeps neither link; then the files
  // the directory still holds tell a later start where this one stopped.
  if (auto id = players.Id()) staging.Remember(players.Path(), OldPlayers, *id);
  ThrowIfFailed(staging.Write(MonthFile, TextLine(today)));
  staging.Link(MonthFile, NewMonth);
  // Every new file is on disk before the month ends.
  staging.Sync();
  SyncDirectory();
  // The month ends here; from now on the directory stays until it is done.
  staging.Keep();
  ThrowIfFailed(staging.MoveOut(MonthFile, platform::ResolvePath(MonthFile)));
  for (const char* name : written) ThrowIfFailed(staging.MoveOut(name, platform::ResolvePath(name)));
  SyncDirectory();
  staging.Remove();
}

}  // namespace

void GameFiles::MonthlyRollover() {
  DataFile& players = impl_->players;
  if (!players.IsOpen()) return;
  // A players file replaced by another node, or by a month's end that this
  // call finished, is opened again and the caller joins it before the month
  // is checked again.
  bool ended = UnderWholeFileLock(
      players, Access::Exclusive,
      [this](DataFile& file) -> std::optional<bool> {
        if (FinishInterruptedMonthEnd(file, MonthNumber)) return std::nullopt;
        int ending = MonthEndingLines(MonthNumber);
        if (ending > 0) EndMonth(ending);
        return ending > 0;
      },
      [this](DataFile&) { OpenPlayersAndBank(); });
  if (!ended) return;
  players.Open();
  impl_->bank.Open();
  Tell(MonthEndStep::Completed);
}

// Runs under the exclusive lock on the old players file; leaves the new
// files in place, still to be opened.
void GameFiles::EndMonth(int endingLines) {
  for (int k = 0; k < std::min(endingLines, MaxUpdatingLines); ++k) Tell(MonthEndStep::Updating);
  DataFile& players = impl_->players;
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
  DataFile players{PlayersFile, PlayerRecordLength};
  const std::string monthNumber = today.substr(0, 2);
  return UnderWholeFileLock(players, Access::Exclusive, [&](DataFile& file) {
    // A month's end that a crash cut short is finished first; when it had
    // already ended the month, that is the month's end asked for.
    if (FinishInterruptedMonthEnd(file, monthNumber)) return MonthEnd::Finished;
    ReplaceFile(MonthFile, TextLine(MonthOver));
    StartNewMonth(file, nullptr, today);
    return MonthEnd::Ended;
  });
}

}  // namespace records
