#pragma once
// The data files on disk: fixed-length record files (platform::RecordFile)
// read and written a whole record at a time under advisory byte-range
// locks, and text files that are only ever replaced whole. Every failure
// throws DataFileError.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/storage/record_file.h"
#include "records/codec.h"
#include "records/records.h"

namespace records {

// The record files and their locks are the platform's.
using platform::FileLock;
using platform::RecordFile;
using platform::ToEndOfFile;

// The bytes of a scan's block: whole records, one read each, so that a
// large file is never held whole and never costs a read per record.
constexpr size_t ScanBlockBytes = 64 * 1024;

// Visits records first, first + 1, ... of a file size bytes long, read in
// blocks under a lock the caller holds on them. visit(n, bytes) gets each
// record (the last may be cut short by the end of the file: it is visited
// when RecordCount counts it) and returns false to stop. Returns the
// file's length as read: size, or less when the file ended sooner.
template <class Visit>
int64_t ScanRecords(const RecordFile& file, int64_t first, int64_t size, Visit visit) {
  const size_t length = file.RecordLength();
  std::string block(std::max<size_t>(1, ScanBlockBytes / length) * length, '\0');
  int64_t offset = file.Offset(first);
  int64_t n = first;
  while (offset < size) {
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), size - offset));
    size_t got = file.ReadInto(offset, block.data(), want);
    int64_t end = offset + static_cast<int64_t>(got);
    bool last = got < want || end >= size;
    // Blocks start on a record, so all but the last end on one.
    int64_t through = last ? RecordCount(end, length) : end / static_cast<int64_t>(length);
    std::string_view bytes(block.data(), got);
    for (; n <= through; ++n) {
      size_t at = static_cast<size_t>(file.Offset(n) - offset);
      if (!visit(n, bytes.substr(std::min(at, got), length))) return size;
    }
    if (last) return end;
    offset = end;
  }
  return size;
}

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
      FileLock lock = file.Lock(0, ToEndOfFile, access == Access::Exclusive);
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

// TAVRO's bank in record 1 of BANK.DAT (0 for a record not wholly there),
// and a value written there, under the lock of a transaction.
double ReadBank(const RecordFile& bank);
void WriteBank(const RecordFile& bank, double value);

// Text files. Names are found without regard to letter case; a file that
// is to be created gets the name as written.

// The file's lines, CR LF (or a bare LF) endings dropped; nothing when the
// file does not exist.
std::optional<std::vector<std::string>> ReadTextLines(const std::string& name);
// Replaces a whole file atomically through a new file in a staging
// directory of the door's own (platform/staging.h), so a reader (the BBS
// showing a bulletin, another node) sees the old file or the new one,
// never part of one, and nobody can swap what takes the name. Any
// contents, text or binary.
void ReplaceFile(const std::string& name, std::string_view contents);
// Creates the file with these contents unless a file of that name exists;
// of two nodes creating it at once, one wins and neither sees it half made.
void CreateFileIfAbsent(const std::string& name, std::string_view contents);
// Renames reach the disk.
void SyncDirectory();
// A failed file operation of the platform, thrown as DataFileError.
void Check(const platform::FileStatus& status);

// One line of a text file: the text and CR LF.
inline std::string TextLine(std::string_view text) { return std::string(text) + "\r\n"; }

}  // namespace records
