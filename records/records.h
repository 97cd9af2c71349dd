#pragma once
// Public: what the game's data files hold, as the game and the sysop's tool
// see it.
//
// Failing: a data file that cannot be opened, read, locked or written
// throws DataFileError (DataFileBusy: a lock held past its deadline) from
// every call on the data files, and nothing else leaves records/ by a
// throw; the caller decides what it ends (the game the call, velko-admin
// the command). The files a call goes on without, VELKO.N<node> and
// LOCKOUT.USR, are read and written by calls that throw nothing and
// return the platform's FileStatus; the bulletins come back as a line for
// each that could not be written.
#include <cstdint>
#include <string>

namespace records {

// Opening money of a new player and of TAVRO's bank.
constexpr double StartingBank = 10000;

struct PlayerRecord {
  std::string Name;        // 23 characters, blank-padded
  double Bank = 0;
  std::string LastPlayed;  // mm-dd-yyyy
  int16_t Turn = 1;
};

struct WinnerRecord {
  std::string Name;  // 23 characters, blank-padded
  std::string Date;  // mm-dd-yyyy
};

// The name TAVROWIN.DAT holds until somebody beats TAVRO's bank.
inline constexpr char NoWinnerYet[] = "No Winners as of:";
bool NobodyHasWon(const WinnerRecord& winner);

// A data file could not be opened, read or written: the call ends cleanly.
struct DataFileError {
  std::string file;
  std::string what;  // "cannot be read: Input/output error"
};
// A data file's lock was held by another process past its deadline (a
// DataFileError too): the call ends and tells the caller why.
struct DataFileBusy : DataFileError {};

}  // namespace records
