#pragma once
// What the parts of GameFiles share: the open record files, the file names
// and the helpers of the rankings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/codec.h"
#include "records/data_file.h"
#include "records/game_files.h"

namespace records {

// The data files, named as the game has always named them.
inline constexpr char PlayersFile[] = "PLAYERS.DAT";
inline constexpr char BankFile[] = "BANK.DAT";
inline constexpr char WinnerFile[] = "TAVROWIN.DAT";
inline constexpr char MonthFile[] = "NUMONTH.DAT";
inline constexpr char LastMonthFile[] = "LMNTHWIN.DAT";
inline constexpr char ScoresFile[] = "SCORES.TXT";

struct GameFiles::Impl {
  RecordFile players{PlayersFile, PlayerRecordLength};
  RecordFile bank{BankFile, BankRecordLength};
  RecordFile winner{WinnerFile, WinnerRecordLength};
  std::string callerName;
};

// TAVRO's bank record read, changed and written back under one exclusive
// lock: next(value, size) gets the value on disk (0 for a record not
// wholly there) and the file's length, and gives the value to write, or
// nothing to leave the file alone. Returns what the record holds after.
template <class Next>
double UpdateBankRecord(const RecordFile& bank, Next next) {
  FileLock lock = bank.Lock(0, BankRecordLength, true);
  int64_t size = bank.Size();
  double value = DecodeBank(bank.ReadAt(0, BankRecordLength));
  std::optional<double> written = next(value, size);
  if (!written) return value;
  bank.WriteAt(0, EncodeBank(*written), size < static_cast<int64_t>(BankRecordLength));
  return *written;
}

// The key a caller's name is looked up by, and whether a record (its bytes
// as read) is the one that key finds: its Name field begins with the key.
std::string MatchKey(const std::string& callerName);
bool NameBeginsWith(std::string_view record, std::string_view key);

// The count clamped to what the 32-bit fields hold.
int32_t Count32(int64_t count);

// The players that the sort puts last, richest first (at most shown of
// them), and how many records the file held, read under a lock the caller
// holds on the whole players file.
Ranking RichestPlayers(const RecordFile& players, int64_t shown);
// The line LMNTHWIN.DAT keeps for last month's best player.
std::string RankingLine(const PlayerRecord& best);

}  // namespace records
