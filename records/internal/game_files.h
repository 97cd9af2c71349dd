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
  DataFile players{PlayersFile, PlayerRecordLength};
  DataFile bank{BankFile, BankRecordLength};
  DataFile winner{WinnerFile, WinnerRecordLength};
  std::string callerName;
};

// The count clamped to what the 32-bit fields hold.
int32_t Count32(int64_t count);

// The line LMNTHWIN.DAT keeps for last month's best player.
std::string RankingLine(const PlayerRecord& best);

}  // namespace records
