#pragma once
// Internal to records/: what the parts of GameFiles share, the open record
// files and the helpers of the month's end and the rankings.
#include <cstdint>
#include <string>

#include "records/codec.h"
#include "records/game_files.h"
#include "records/internal/files.h"

namespace records {

struct GameFiles::Impl {
  RecordFile players{PlayersFile, PlayerRecordLength};
  RecordFile bank{BankFile, BankRecordLength};
  RecordFile winner{WinnerFile, WinnerRecordLength};
  std::string callerName;
};

// TAVRO's bank record read, changed and written back under one exclusive
// lock on the record alone, which every bet takes: next(value) gets the
// value on disk (0 for a record not wholly there) and gives the value to
// write. Returns it.
template <class Next>
double UpdateBankRecord(const RecordFile& bank, Next next) {
  FileLock lock = bank.Lock(0, BankRecordLength, true);
  std::string record = bank.ReadAt(0, BankRecordLength);
  double written = next(DecodeBank(record));
  // The same bytes again (a bank found above 0 at a start) are not written.
  if (EncodeBank(written) != record) WriteBank(bank, written);
  return written;
}

// The count clamped to what the 32-bit fields hold.
int32_t Count32(int64_t count);

// The line LMNTHWIN.DAT keeps for last month's best player.
std::string RankingLine(const PlayerRecord& best);

}  // namespace records
