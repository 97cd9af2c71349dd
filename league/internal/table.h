#pragma once
// The hub's tables: each board's month as its newest packet gave it (the
// hub's own from its own files), one small file a board in a directory a
// month under LEAGUE.MON, so that a packet rewrites its own board's file
// and nothing else. Only the months still open to late packets are kept.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/config.h"
#include "league/data.h"
#include "league/internal/packet.h"
#include "platform/storage/files.h"

namespace league {

inline constexpr char TablesDirectory[] = "LEAGUE.MON";

// An entry's lines (as LEAGUE.DAT's first version wrote them too), and
// the file of one entry: those lines and "end".
std::string EntryLines(const Entry& entry);
bool ReadEntryLines(LineReader& in, Entry& entry);
std::string EncodeEntry(const Entry& entry);
Result<Entry> DecodeEntry(std::string_view bytes);

// The name of a board's file in its month's directory: "1-100-2-0".
std::string EntryName(const Address& board);

// The months whose directories are there, in order.
std::vector<int> TableMonths();
// The entry of a board for a month on disk; nothing when there is none,
// and why when it cannot be read.
Result<Entry> ReadTableEntry(int month, const Address& board);
// A board's entry written in its month's directory (made when missing),
// replacing the one there at once; durable: flushed to disk before it
// takes the name (else the next SyncTables makes it so).
platform::FileStatus WriteTableEntry(int month, const Entry& entry, bool durable);
// Every write of the tables since the last reaches the disk.
void SyncTables();
// A month's directory and its files gone.
void RemoveTableMonth(int month);
// A mark that a month's table changed outside a toss (the hub's own call
// wrote its entry), set after the entry; a toss takes it before it reads
// the table, so that a change after that leaves a mark for the next one.
void MarkTableChanged(int month);
// The months marked, their marks taken away.
std::vector<int> TakeTableMarks();

// Every player of a month's table whose board is in the league (the hub
// and its members), best first; ties by board, then name, so that every
// board ranks them alike. Kept compact (the names are views of the files
// read, which it keeps): a month of 50,000 players is ranked at every
// packet of the month.
class Ranking {
 public:
  struct Player {
    double money = 0;
    Address board;
    std::string_view name;
  };
  const std::vector<Player>& Players() const { return players_; }
  bool Empty() const { return players_.empty(); }
  LeaguePlayer At(size_t k) const { return {std::string(players_[k].name), players_[k].board, players_[k].money}; }

 private:
  friend Ranking RankedTable(int, const Config&, const std::function<void(const std::string&)>&);
  std::vector<std::string> files_;
  std::vector<Player> players_;
};
// Entries that cannot be read are told to log and left out.
Ranking RankedTable(int month, const Config& config, const std::function<void(const std::string&)>& log);
// The standings of a month from its ranked players.
Standings StandingsOf(int month, const Ranking& ranked, const Config& config, const std::optional<Winner>& lastWinner);

}  // namespace league
