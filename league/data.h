#pragma once
// LEAGUE.DAT, what a board knows of its league: first a digest of what
// the league page shows, so the page reads only the start of the file;
// then the standings (computed on the hub, as received on a member); on
// the hub, the winner of every closed month and which standings each
// member has been sent. The hub keeps each board's month as its newest
// packet gave it in files of their own (league/table.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/config.h"
#include "league/standings.h"

namespace league {

struct Packet;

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

inline constexpr char DataFile[] = "LEAGUE.DAT";
inline constexpr char DataMagic[] = "VELKO LEAGUE DATA";
constexpr int DataVersion = 2;

// How far back a packet's month may be (late packets of closed months go
// into that month's table) and ahead (a board whose clock has turned the
// month first).
constexpr int MonthsBack = 3;
constexpr int MonthsAhead = 1;
bool MonthOpen(int month, int current);

// The page's digest never grows past this: the page reads no more.
constexpr size_t MaxPageBytes = 16 * 1024;
// Players the page lists.
constexpr size_t PageRows = 17;

// The hub: the standings it last placed in a member's outbound.
struct Placed {
  Address member;
  uint64_t sequence = 0;
  friend bool operator==(const Placed&, const Placed&) = default;
};

struct LeagueData {
  std::string league;
  uint64_t revision = 0;           // grows with every change of the standings
  uint64_t bulletinsRevision = 0;  // the standings LEAGUE.ANS and LEAGUE.HTM show
  // What the league page shows.
  std::optional<Standings> standings;
  uint64_t standingsSequence = 0;  // of the standings packet (taken on a member, written on the hub)
  int64_t standingsTaken = 0;      // when, in seconds since 1970
  // Hub only.
  std::vector<Winner> winners;  // by month, every closed month's winner
  std::vector<Placed> placed;   // by address
  std::string membersSeen;        // the member list they were made for (MembersStamp)
  friend bool operator==(const LeagueData&, const LeagueData&) = default;
};

// What the league page shows of the standings, as this board sees them:
// the first rows of players, the names of the boards they and last
// month's winner play on, and this board's own place.
struct PageView {
  int month = 0;
  std::vector<LeaguePlayer> players;  // the first PageRows
  std::vector<std::pair<Address, std::string>> boardNames;
  std::optional<Winner> lastWinner;
  uint64_t boards = 0;             // in the month's table
  std::optional<BoardPlace> own;   // this board's, when it is in the table
  std::string ownBest;             // the name of this board's best player
  friend bool operator==(const PageView&, const PageView&) = default;
  // The board's name as the standings give it, else its address.
  std::string BoardName(const Address& board) const;
};
PageView ViewOf(const Standings& standings, const Address& self);

// The whole file, as self (the board keeping it) writes it.
std::string EncodeData(const LeagueData& data, const Address& self);
struct DataRead {
  LeagueData data;
  // A file of the first version held the hub's tables too: they go into
  // LEAGUE.MON, and the sequence it last wrote into LEAGUE.LCK.
  std::vector<MonthTable> firstVersionTables;
  uint64_t firstVersionSequence = 0;
};
// The whole file; an empty file is a league that has begun with nothing.
// A file of the league's first version is read too, for what it held.
Result<DataRead> DecodeData(std::string_view bytes);
// Only the start of the file, which is all the league page needs: nothing
// (and no error) when there are no standings yet.
Result<PageView> DecodePage(std::string_view prefix);

// The next sequence a board writes: above every one before, and above the
// time in milliseconds, so that a board whose LEAGUE.DAT was lost still
// writes sequences newer than any its hub has taken.
uint64_t NextSequence(uint64_t last, int64_t unixSeconds);

// The hub's standings on a member, when newer than the last taken. Why
// not, when refused; the data is then as it was.
Outcome TakeStandings(LeagueData& data, const Packet& packet, int64_t now, int currentMonth);

// What of LEAGUE.CFG the standings depend on (the boards and their
// names), as a short text that changes whenever that does.
std::string MembersStamp(const Config& config);

// The sequence the hub placed for a member last (0: none).
uint64_t PlacedFor(const LeagueData& data, const Address& member);
void SetPlaced(LeagueData& data, const Address& member, uint64_t sequence);

}  // namespace league
