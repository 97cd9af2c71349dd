#pragma once
// LEAGUE.DAT, what a board knows of its league: the standings the league
// page shows (computed on the hub, as received on a member) first, so the
// page reads only the start of the file; then, on the hub, every board's
// month as its newest packet gave it, for the months still open to late
// packets, and the winner of every closed month.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/config.h"
#include "league/packet.h"

namespace league {

inline constexpr char DataFile[] = "LEAGUE.DAT";
inline constexpr char DataMagic[] = "VELKO LEAGUE DATA";
constexpr int DataVersion = 1;

// How far back a packet's month may be (late packets of closed months go
// into that month's table) and ahead (a board whose clock has turned the
// month first).
constexpr int MonthsBack = 3;
constexpr int MonthsAhead = 1;
bool MonthOpen(int month, int current);

// The standings section never grows past this: the page reads no more.
constexpr size_t MaxStandingsBytes = 256 * 1024;

// One board's month, as its newest packet (on the hub, its own files) gave it.
struct Entry {
  Address board;
  uint64_t sequence = 0;
  std::string written;  // mm-dd-yyyy hh:mm:ss, the board's clock
  int64_t taken = 0;    // seconds since 1970, when the hub took it
  double bank = 0;
  std::string lastWinner;
  std::vector<Score> players;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct MonthTable {
  int month = 0;
  std::vector<Entry> entries;  // by board address
  friend bool operator==(const MonthTable&, const MonthTable&) = default;
};

struct LeagueData {
  std::string league;
  uint64_t revision = 0;      // grows with every change of the standings
  uint64_t sentRevision = 0;  // hub: the standings last sent to the members
  uint64_t lastSequence = 0;  // the last packet this board wrote
  // What the league page shows.
  std::optional<Standings> standings;
  uint64_t standingsSequence = 0;  // member: of the standings packet taken
  int64_t standingsTaken = 0;      // member: when
  // Hub only.
  std::vector<MonthTable> months;  // by month, only those still open
  std::vector<Winner> winners;     // by month, every closed month's winner
  friend bool operator==(const LeagueData&, const LeagueData&) = default;
};

std::string EncodeData(const LeagueData& data);
struct DataResult {
  std::optional<LeagueData> data;
  std::string error;
};
// The whole file; an empty file is a league that has begun with nothing.
DataResult DecodeData(std::string_view bytes);
// Only the start of the file up to the end of the standings, which is all
// the league page needs: the rest of a hub's large file is never read.
DataResult DecodeStandings(std::string_view prefix);

// The next sequence a board writes: above every one before, and above the
// time in milliseconds, so that a board whose LEAGUE.DAT was lost still
// writes sequences newer than any its hub has taken.
uint64_t NextSequence(uint64_t last, int64_t unixSeconds);

// A member's scores, checked and taken into the hub's table of their month
// (the board's entry replaced). Why not, when refused; the data is then as
// it was.
std::string TakeScores(LeagueData& data, const Packet& packet, int64_t now, int currentMonth);
// The hub's own board, which needs no packet.
void TakeOwnScores(LeagueData& data, Entry entry, int month);
// The hub's standings on a member.
std::string TakeStandings(LeagueData& data, const Packet& packet, int64_t now, int currentMonth);

// The hub: the current month's standings and every closed month's winner
// from the tables, months no longer open dropped. The revision grows when
// the standings change. Boards no longer in the league are left out.
void Recompute(LeagueData& data, const Config& config, int currentMonth);

// The entry of a board for a month, or nothing.
const Entry* FindEntry(const LeagueData& data, int month, const Address& board);

}  // namespace league
