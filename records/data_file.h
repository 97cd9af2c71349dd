#pragma once
// Public: the data files as the door, the league and velko-admin use them.
// Every read and change of a record file runs in one transaction, under a
// lock on the whole of the file that its name answers now; the operations
// below work on the file a transaction holds. Text files are read and
// replaced whole. Every failure throws DataFileError.
//
// The headers directly in records/ are its public interface; those in
// records/internal/ are for the records' own code only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/storage/record_file.h"
#include "records/records.h"

namespace records {

// The data files, named as the game has always named them.
inline constexpr char PlayersFile[] = "PLAYERS.DAT";
inline constexpr char BankFile[] = "BANK.DAT";
inline constexpr char WinnerFile[] = "TAVROWIN.DAT";
inline constexpr char MonthFile[] = "NUMONTH.DAT";
inline constexpr char LastMonthFile[] = "LMNTHWIN.DAT";
inline constexpr char ScoresFile[] = "SCORES.TXT";

// The record files are the platform's, and so is how long their locks are
// waited for (a RecordFile is given a shorter deadline where a caller
// would rather go on without the file).
using platform::LockDeadline;
using platform::RecordFile;
// Who may read a file made new: the data files are for the door's user and
// group alone, the bulletins for everyone.
using platform::Readers;

// How a transaction holds its file: readers share it, a writer has it alone.
enum class Access { Shared, Exclusive };

// The file kept being replaced each time its lock was won.
struct ReplacedMeanwhile : DataFileError {};

// How often a transaction finds its file replaced before it gives up.
constexpr int MaxReplacedPasses = 100;

// The transaction: body(file) runs under one lock on the whole of the file
// that its name answers now (opened first when it is not open; a missing
// one is made empty). A file found replaced once the lock is held (a
// month's end on another node, or the sysop's) is let go and opened again
// by reopen(file), and so is one that body replaced itself, saying so by
// returning nothing; then the next pass begins. Returns what body returned.
// Throws ReplacedMeanwhile after MaxReplacedPasses passes.
template <class Body, class Reopen>
auto UnderWholeFileLock(RecordFile& file, Access access, Body body, Reopen reopen) {
  if (!file.IsOpen()) file.Open();
  for (int pass = 0; pass < MaxReplacedPasses; ++pass) {
    {
      platform::FileLock lock = file.Lock(0, platform::ToEndOfFile, access == Access::Exclusive);
      if (!file.Replaced()) {
        auto result = body(file);
        if (result) return std::move(*result);
      }
    }
    reopen(file);
  }
  throw ReplacedMeanwhile{{file.Path(), "keeps being replaced by another node"}};
}

// The same for a body that always completes: a replaced file is simply
// opened again.
template <class Body>
auto UnderWholeFileLock(RecordFile& file, Access access, Body body) {
  using Result = std::invoke_result_t<Body&, RecordFile&>;
  auto reopen = [](RecordFile& f) { f.Open(); };
  if constexpr (std::is_void_v<Result>) {
    UnderWholeFileLock(
        file, access,
        [&](RecordFile& f) {
          body(f);
          return std::optional<bool>(true);
        },
        reopen);
  } else {
    return UnderWholeFileLock(file, access, [&](RecordFile& f) { return std::optional<Result>(body(f)); }, reopen);
  }
}

// PLAYERS.DAT, under the lock of a transaction.

// The record a caller of this name plays on: the first whose Name field
// begins with the name's first 23 characters (case as given; a longer name
// finds the record stored, cut, for it). n is 0 when there is none.
struct FoundPlayer {
  int64_t n = 0;
  PlayerRecord player;
  int64_t length = 0;  // the file's length as the search read it
  std::string record;  // the record's bytes as they are on disk
};
FoundPlayer FindPlayer(const RecordFile& players, const std::string& callerName);
// Every record in file order; a tail that RecordCount counts is decoded
// with its missing bytes as zero.
std::vector<PlayerRecord> AllPlayers(const RecordFile& players);
// The players the rankings show, richest first, and how many the file held.
struct Ranking {
  std::vector<PlayerRecord> richest;
  int64_t count = 0;
};
// The players that the ranking sort puts last, richest first (at most
// shown of them).
Ranking RichestPlayers(const RecordFile& players, int64_t shown);
// Record n written whole (the file grows when n is past its end); needs
// the exclusive lock.
void WritePlayer(const RecordFile& players, int64_t n, const PlayerRecord& player);
// The file replaced whole without record n, atomically, so that no reader
// sees it half done; needs the exclusive lock. Returns the records left.
int64_t DeletePlayer(const RecordFile& players, int64_t n);

// BANK.DAT, under the lock of a transaction: TAVRO's bank in record 1 (0
// for a record not wholly there), and a value written there.
double ReadBank(const RecordFile& bank);
void WriteBank(const RecordFile& bank, double value);

// TAVROWIN.DAT, under the lock of a transaction: record 1 as it is.
WinnerRecord ReadWinner(const RecordFile& winner);

// Text files. Names are found without regard to letter case; a file that
// is to be created gets the name as written.

// The file's lines, CR LF (or a bare LF) endings dropped; nothing when the
// file does not exist.
std::optional<std::vector<std::string>> ReadTextLines(const std::string& name);
// The last line of LMNTHWIN.DAT, last month's high scorer; empty when
// there is none.
std::string LastMonthLine();
// The date NUMONTH.DAT holds, of the month the players' records are of (a
// call that runs across a month's midnight still plays the old month);
// empty when it holds none.
std::string RecordsMonth();
// Replaces a whole file atomically through a new file in a staging
// directory of the door's own (platform/staging.h), so a reader (the BBS
// showing a bulletin, another node) sees the old file or the new one,
// never part of one, and nobody can swap what takes the name. Any
// contents, text or binary; the new file is for readers.
void ReplaceFile(const std::string& name, std::string_view contents, Readers readers = Readers::UserAndGroup);

}  // namespace records
