#pragma once
// Public: the data files as the door, the league and velko-admin use them.
// Every read and change of a record file runs in one transaction, under a
// lock on the whole of the file that its name answers now; the operations
// below work on the file a transaction holds. Text files are read and
// replaced whole. Every failure throws DataFileError.
//
// The headers directly in records/ are its public interface; those in
// records/internal/ are for the records' own code only.
#include <chrono>
#include <cstdint>
#include <functional>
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

// How long a data file's locks are waited for (a DataFile is given a
// shorter deadline where a caller would rather go on without the file).
using platform::LockDeadline;
using platform::ToEndOfFile;
// Who may read a file made new: the data files are for the door's user and
// group alone, the bulletins for everyone.
using platform::Readers;

// How a lock holds its part of a file: readers share it, a writer has it
// alone.
using Access = platform::LockMode;

// A file of fixed-length records (the platform's record file), each of
// whose failures throws DataFileError: DataFileBusy for a lock another
// process held past the file's deadline.
class DataFile {
 public:
  DataFile(std::string name, size_t recordLength, std::chrono::milliseconds lockDeadline = LockDeadline)
      : file_(std::move(name), recordLength, lockDeadline) {}

  // Opens the file its name answers now, as platform::RecordFile::Open.
  void Open();
  void Close() { file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  bool Replaced() const { return file_.Replaced(); }
  const std::string& Path() const { return file_.Path(); }
  std::optional<platform::FileId> Id() const { return file_.Id(); }
  std::optional<unsigned> ModeTakenFrom() const { return file_.ModeTakenFrom(); }

  // Whole records, each under its own lock: shared to read, exclusive to
  // write. A read returns the bytes the file holds (fewer at its end).
  std::string ReadRecord(int64_t n) const;
  void WriteRecord(int64_t n, std::string_view record) const;

  // The same without locking, for a caller that holds a lock on the range.
  int64_t Size() const;
  std::string ReadAt(int64_t offset, int64_t length) const;
  // Into the caller's buffer, so that a scan reuses one block; returns the
  // bytes read (fewer at the end of the file).
  size_t ReadInto(int64_t offset, char* buffer, size_t length) const;
  void WriteAt(int64_t offset, std::string_view bytes, bool extends) const;
  int64_t Offset(int64_t n) const { return file_.Offset(n); }
  size_t RecordLength() const { return file_.RecordLength(); }

  // body() under one lock on length bytes from start, waited for up to the
  // file's deadline; returns what body returned. Every lock of the data
  // files is taken here.
  template <class Body>
  auto UnderLock(int64_t start, int64_t length, Access access, Body body) const {
    platform::FileLock lock = Lock(start, length, access);
    return body();
  }

 private:
  platform::FileLock Lock(int64_t start, int64_t length, Access access) const;

  platform::RecordFile file_;
};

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
auto UnderWholeFileLock(DataFile& file, Access access, Body body, Reopen reopen) {
  if (!file.IsOpen()) file.Open();
  for (int pass = 0; pass < MaxReplacedPasses; ++pass) {
    auto result = file.UnderLock(0, ToEndOfFile, access, [&] {
      return file.Replaced() ? decltype(body(file))() : body(file);
    });
    if (result) return std::move(*result);
    reopen(file);
  }
  throw ReplacedMeanwhile{{file.Path(), "keeps being replaced by another node"}};
}

// The same for a body that always completes: a replaced file is simply
// opened again.
template <class Body>
auto UnderWholeFileLock(DataFile& file, Access access, Body body) {
  using Result = std::invoke_result_t<Body&, DataFile&>;
  auto reopen = [](DataFile& f) { f.Open(); };
  if constexpr (std::is_void_v<Result>) {
    UnderWholeFileLock(
        file, access,
        [&](DataFile& f) {
          body(f);
          return std::optional<bool>(true);
        },
        reopen);
  } else {
    return UnderWholeFileLock(file, access, [&](DataFile& f) { return std::optional<Result>(body(f)); }, reopen);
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
FoundPlayer FindPlayer(const DataFile& players, const std::string& callerName);
// Every record in file order; a tail that RecordCount counts is decoded
// with its missing bytes as zero.
std::vector<PlayerRecord> AllPlayers(const DataFile& players);
// The players the rankings show, richest first, and how many the file held.
struct Ranking {
  std::vector<PlayerRecord> richest;
  int64_t count = 0;
};
// The players that the ranking sort puts last, richest first (at most
// shown of them).
Ranking RichestPlayers(const DataFile& players, int64_t shown);
// Record n written whole (the file grows when n is past its end); needs
// the exclusive lock.
void WritePlayer(const DataFile& players, int64_t n, const PlayerRecord& player);
// The file replaced whole without record n, atomically, so that no reader
// sees it half done; needs the exclusive lock. Returns the records left.
int64_t DeletePlayer(const DataFile& players, int64_t n);

// BANK.DAT, under the lock of a transaction: TAVRO's bank in record 1 (0
// for a record not wholly there), and a value written there.
double ReadBank(const DataFile& bank);
void WriteBank(const DataFile& bank, double value);
// The bank read, changed and written back under one exclusive lock on its
// record alone, which every bet takes: next(value) gets the value on disk
// and gives the value to write. Returns it.
double UpdateBank(const DataFile& bank, const std::function<double(double)>& next);

// TAVROWIN.DAT, under the lock of a transaction: record 1 as it is.
WinnerRecord ReadWinner(const DataFile& winner);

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
