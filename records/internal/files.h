#pragma once
// Internal to records/: the scan of a record file in blocks, and the text
// files' helpers beside ReplaceFile.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/storage/files.h"
#include "records/codec.h"
#include "records/data_file.h"

namespace records {

// The bytes of a scan's block: whole records, one read each, so that a
// large file is never held whole and never costs a read per record.
constexpr size_t ScanBlockBytes = 64 * 1024;

// Visits records first, first + 1, ... of a file size bytes long, read in
// blocks under a lock the caller holds on them. visit(n, bytes) gets each
// record (the last may be cut short by the end of the file: it is visited
// when RecordCount counts it) and returns false to stop. Returns the
// file's length as read: size, or less when the file ended sooner.
template <class Visit>
int64_t ScanRecords(const DataFile& file, int64_t first, int64_t size, Visit visit) {
  const size_t length = file.RecordLength();
  int64_t offset = file.Offset(first);
  // No larger than what is left to read: a small file costs no block of
  // fresh memory.
  size_t records = std::max<size_t>(1, ScanBlockBytes / length);
  if (offset < size) records = std::min(records, static_cast<size_t>((size - offset) / static_cast<int64_t>(length)) + 1);
  std::string block(records * length, '\0');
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

// Creates the file with these contents unless a file of that name exists;
// of two nodes creating it at once, one wins and neither sees it half made.
void CreateFileIfAbsent(const std::string& name, std::string_view contents);
// Renames reach the disk.
void SyncDirectory();
// A failed file operation of the platform, thrown as DataFileError
// (DataFileBusy for a lock held past its deadline).
void ThrowIfFailed(const platform::FileStatus& status);

// One line of a text file: the text and CR LF.
inline std::string TextLine(std::string_view text) { return std::string(text) + "\r\n"; }

}  // namespace records
