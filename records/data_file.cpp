/*
 * Turns the platform's file statuses into exceptions and builds the game's record and text
 * operations on them. DataFile reads and writes bytes at offsets; the player, bank and winner
 * functions pass those bytes through the codec. ReadRecord, WriteRecord and UpdateBank take their
 * own lock, while the other record functions expect one that their caller holds. Text files are
 * read by name and replaced whole.
 */
#include "records/data_file.h"

#include <algorithm>
#include <cstring>

#include "platform/storage/files.h"
#include "records/codec.h"
#include "records/internal/files.h"
#include "text/text.h"

namespace records {

namespace {

// The largest text file read: the game's own are one line, and a runaway
// one must not exhaust memory.
constexpr size_t MaxTextBytes = 16 * 1024 * 1024;

// A record's Name field begins with key (bytes past its end are zero).
bool NameBeginsWith(std::string_view record, std::string_view key) {
  size_t present = std::min(record.size(), key.size());
  if (present > 0 && std::memcmp(record.data(), key.data(), present) != 0) return false;
  // Where the file's end cuts a record short, the rest of the key must be zero bytes: with only
  // ALI on disk, the key ALI matches and ALICE does not.
  for (size_t k = present; k < key.size(); ++k) {
    if (key[k] != '\0') return false;
  }
  return true;
}

}  // namespace

void ThrowIfFailed(const platform::FileStatus& status) {
  if (status) return;
  if (status.Busy()) throw DataFileBusy{{status.file, status.Reason()}};
  throw DataFileError{status.file, status.Reason()};
}

void DataFile::Open() { ThrowIfFailed(file_.Open()); }

// The lock lasts as long as the returned object, which UnderLock keeps in a local until its body
// has returned.
platform::FileLock DataFile::Lock(int64_t start, int64_t length, Access access) const {
  platform::FileLock lock;
  ThrowIfFailed(file_.Lock(lock, start, length, access));
  return lock;
}

int64_t DataFile::Size() const {
  int64_t size = 0;
  ThrowIfFailed(file_.Size(size));
  return size;
}

size_t DataFile::ReadInto(int64_t offset, char* buffer, size_t length) const {
  size_t got = 0;
  ThrowIfFailed(file_.ReadInto(offset, buffer, length, got));
  return got;
}

std::string DataFile::ReadAt(int64_t offset, int64_t length) const {
  // A negative length asks for nothing. The buffer is then cut to the bytes really read, so a
  // short result tells the caller that the file ended.
  std::string bytes(static_cast<size_t>(std::max<int64_t>(length, 0)), '\0');
  bytes.resize(ReadInto(offset, bytes.data(), bytes.size()));
  return bytes;
}

void DataFile::WriteAt(int64_t offset, std::string_view bytes, bool extends) const {
  ThrowIfFailed(file_.WriteAt(offset, bytes, extends));
}

std::string DataFile::ReadRecord(int64_t n) const {
  const auto length = static_cast<int64_t>(RecordLength());
  return UnderLock(Offset(n), length, Access::Shared, [&] { return ReadAt(Offset(n), length); });
}

void DataFile::WriteRecord(int64_t n, std::string_view record) const {
  const auto length = static_cast<int64_t>(RecordLength());
  UnderLock(Offset(n), length, Access::Exclusive,
            [&] { WriteAt(Offset(n), record, Offset(n) + static_cast<int64_t>(record.size()) > Size()); });
}

FoundPlayer FindPlayer(const DataFile& players, const std::string& callerName) {
  // A name is matched on the first 23 characters, so that a longer name
  // finds the record that was stored, cut, for it.
  const std::string key = callerName.substr(0, NameWidth);
  FoundPlayer found;
  // Returning true goes on to the next record and false ends the scan, so the first match in file
  // order wins; without one, n stays 0.
  found.length = ScanRecords(players, 1, players.Size(), [&](int64_t n, std::string_view record) {
    if (!NameBeginsWith(record, key)) return true;
    found.n = n;
    found.player = DecodePlayer(record);
    // JoinPlayers compares these bytes with the updated player's encoding and skips the write when
    // nothing changed.
    found.record = record;
    return false;
  });
  return found;
}

std::vector<PlayerRecord> AllPlayers(const DataFile& players) {
  int64_t size = players.Size();
  std::vector<PlayerRecord> all;
  all.reserve(static_cast<size_t>(RecordCount(size, PlayerRecordLength)));
  ScanRecords(players, 1, size, [&all](int64_t, std::string_view record) {
    all.push_back(DecodePlayer(record));
    return true;
  });
  return all;
}

void WritePlayer(const DataFile& players, int64_t n, const PlayerRecord& player) {
  // Record n ends where record n + 1 begins; an end past the file's size means that the write
  // grows it.
  players.WriteAt(players.Offset(n), EncodePlayer(player), players.Offset(n + 1) > players.Size());
}

int64_t DeletePlayer(const DataFile& players, int64_t n) {
  std::string bytes = players.ReadAt(0, players.Size());
  size_t at = static_cast<size_t>(players.Offset(n));
  if (at < bytes.size()) bytes.erase(at, PlayerRecordLength);
  // A call in progress keeps writing into the file it has open, the old one.
  ReplaceFile(players.Path(), bytes);
  // The division drops a short tail, which RecordCount may round up: 108 bytes give 2 here and 3
  // there.
  return static_cast<int64_t>(bytes.size() / PlayerRecordLength);
}

double ReadBank(const DataFile& bank) { return DecodeBank(bank.ReadAt(0, BankRecordLength)); }

void WriteBank(const DataFile& bank, double value) {
  bank.WriteAt(0, EncodeBank(value), bank.Size() < static_cast<int64_t>(BankRecordLength));
}

double UpdateBank(const DataFile& bank, const std::function<double(double)>& next) {
  // next runs with the lock held, so changes by two nodes add up: 5 and 7 added to 100 leave 112,
  // whichever comes first.
  return bank.UnderLock(0, BankRecordLength, Access::Exclusive, [&] {
    // Kept as bytes, not as a value: a missing or short record decodes too, but differs in length
    // from the new encoding and so is written whole.
    std::string record = bank.ReadAt(0, BankRecordLength);
    double written = next(DecodeBank(record));
    // The same bytes again (a bank found above 0 at a start) are not written.
    if (EncodeBank(written) != record) WriteBank(bank, written);
    return written;
  });
}

WinnerRecord ReadWinner(const DataFile& winner) { return DecodeWinner(winner.ReadAt(0, WinnerRecordLength)); }

std::optional<std::vector<std::string>> ReadTextLines(const std::string& name) {
  std::optional<std::string> contents;
  std::string path;
  ThrowIfFailed(platform::ReadFoundFile(name, MaxTextBytes, contents, &path));
  if (!contents) return std::nullopt;
  if (contents->size() > MaxTextBytes) throw DataFileError{path, "is too large for a text file of the game"};
  return text::SplitLines(*contents);
}

std::string RecordsMonth() {
  auto lines = ReadTextLines(MonthFile);
  // An absent file and one without lines both give an empty string.
  return lines && !lines->empty() ? text::Trim(lines->front()) : "";
}

std::string LastMonthLine() {
  auto lines = ReadTextLines(LastMonthFile);
  return lines && !lines->empty() ? lines->back() : "";
}

void ReplaceFile(const std::string& name, std::string_view contents, Readers readers) {
  ThrowIfFailed(platform::WriteFileAtomic(name, contents, platform::Replacing::TheName, readers));
}

void CreateFileIfAbsent(const std::string& name, std::string_view contents) {
  ThrowIfFailed(platform::CreateFileIfAbsent(name, contents));
}

void SyncDirectory() { platform::SyncDirectory("."); }

}  // namespace records
