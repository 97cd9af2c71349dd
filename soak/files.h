#pragma once
// The game's files as the soak and crash runs see them from outside: their
// bytes decoded and built here on their own, so that a fault in the door's
// encoding cannot hide itself in the check.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace soak {

// PLAYERS.DAT: 43-byte records.
//   0  23  Name, blank-padded
//  23   8  Bank, IEEE double, little-endian
//  31  10  LastPlayed, mm-dd-yyyy
//  41   2  Turn, signed 16-bit, little-endian
constexpr size_t PlayerLength = 43;
constexpr size_t NameWidth = 23;
constexpr size_t DateWidth = 10;
constexpr size_t BankLength = 8;     // BANK.DAT: one IEEE double
constexpr size_t WinnerLength = 33;  // TAVROWIN.DAT: Name 23, Date 10

// Opening money of a player and of TAVRO's bank.
constexpr double StartingMoney = 10000;

struct Player {
  std::string name;  // as stored: 23 characters
  double bank = 0;
  std::string lastPlayed;
  int16_t turn = 1;
};

std::string Padded(std::string_view text, size_t width);
std::string TrimRight(std::string_view text);
std::string EncodePlayer(const Player& player);
Player DecodePlayer(std::string_view record);
std::string EncodeBank(double value);
double DecodeBank(std::string_view bytes);
std::string EncodeWinner(std::string_view name, std::string_view date);

// Whole files. Write is plain (the drivers set files up while no door runs).
std::optional<std::string> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, std::string_view bytes);
std::vector<std::string> ListDirectory(const std::string& dir);
bool MakeDirectory(const std::string& path);
void RemoveTree(const std::string& path);

// Today's date as the door writes it, mm-dd-yyyy, local time.
std::string Today();
// A line as the game's text files end one.
inline std::string CrLf(std::string_view text) { return std::string(text) + "\r\n"; }
// Lines split at CR LF; false when the bytes do not end with one.
bool SplitCrLf(std::string_view bytes, std::vector<std::string>& lines);

// A DOOR.SYS as a BBS writes it: 52 lines (node on 4, the caller on 10,
// security on 15, minutes on 19, "GR" on 20) and extra lines after them.
std::string DoorSys(const std::string& caller, int node, const std::vector<std::string>& extra = {},
                    int minutes = 999);
// The door's write-back of original: every line kept but the time left
// (line 19, which a call of a few minutes may have counted down), the
// security level (15) and the graphics mode (20). Empty when it is not.
std::string WriteBackFault(std::string_view original, std::string_view now, int fewestMinutes = 980,
                           int mostMinutes = 999);

// The money format of the files: truncated, grouped, "$" before the
// first digit, right-aligned.
std::string MoneyField(double value, int width);
// LMNTHWIN.DAT after a month's end whose best player was best.
std::string LastMonthLine(const Player& best);
// SCORES.TXT for the shown players, richest first; the footer's banner is
// the door's own choice, so WholeBulletin compares all else.
std::string Bulletin(const std::vector<Player>& richestFirst);
bool SameBulletin(std::string_view expected, std::string_view actual);
// Any complete bulletin: header, ranking lines, footer, empty line.
bool WholeBulletin(std::string_view bytes);

// The number shown after prefix on a screen row ("$ 10000" gives 10000).
std::optional<double> NumberAfter(std::string_view row, std::string_view prefix);

}  // namespace soak
