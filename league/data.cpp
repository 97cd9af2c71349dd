/*
 * Keeps a board's league data: its text form, the taking of packets, and the standings worked out
 * from them. EncodeData and the decoders must agree line for line, with the standings in front so
 * that DecodeStandings can stop after them. On the hub, TakeScores and TakeOwnScores only replace
 * entries in the month tables; Recompute must follow before winners and standings show the change.
 * A member instead takes finished standings through TakeStandings. Tables, entries and winners are
 * kept sorted, and TableOf and PutEntry search by that order.
 */
#include "league/data.h"

#include <algorithm>
#include <map>

namespace league {

namespace {

std::string Number(uint64_t n) { return std::to_string(n); }

// Gives false so that a reader can record its error and leave in one statement.
bool Fault(LineReader& in, std::string why) {
  in.Fail(std::move(why));
  return false;
}

// A missing line has no error set here; this adds one only when the line is there but its value is
// no number.
std::optional<uint64_t> CountLine(LineReader& in, std::string_view key) {
  auto value = in.Take(key);
  if (!value) return std::nullopt;
  auto n = ParseCount(*value);
  if (!n) in.Fail("gives no plain number");
  return n;
}

// Seconds since 1970 as the file keeps them.
std::optional<int64_t> Seconds(std::string_view text) {
  auto n = ParseCount(text);
  if (!n) return std::nullopt;
  return static_cast<int64_t>(*n);
}

// The time written comes last because it has a blank inside. A negative time is stored as 0, since
// the reader takes plain counts only.
std::string EntryLines(const Entry& e) {
  std::string text = FieldLine("entry", AddressText(e.board) + " " + Number(e.sequence) + " " +
                                       Number(static_cast<uint64_t>(std::max<int64_t>(e.taken, 0))) + " " +
                                       MoneyText(e.bank) + " " + e.written);
  text += FieldLine("winner", e.lastWinner);
  return text + ScoreLines(e.players);
}

bool ReadEntry(LineReader& in, Entry& e) {
  auto value = in.Take("entry");
  if (!value) return false;
  std::string_view rest = *value;
  std::string_view parts[4];
  // Four parts are split off, and what remains in rest is the time written, with its blank.
  for (std::string_view& part : parts) {
    auto split = SplitFirst(rest);
    if (!split) return Fault(in, "gives no board, sequence, time, bank and time written");
    part = split->first;
    rest = split->second;
  }
  auto board = ParseAddress(parts[0]);
  auto sequence = ParseCount(parts[1]);
  auto taken = Seconds(parts[2]);
  auto bank = ParseMoney(parts[3]);
  // Writing the address back and comparing refuses other spellings of it: "01:100/2" parses but
  // comes back as "1:100/2". A time written as mm-dd-yyyy hh:mm:ss is 10 + 1 + 8 = 19 characters.
  if (!board || AddressText(*board) != parts[0] || !sequence || !taken || !bank || rest.size() != 19) {
    return Fault(in, "gives no board, sequence, time, bank and time written");
  }
  e.board = *board;
  e.sequence = *sequence;
  e.taken = *taken;
  e.bank = *bank;
  e.written = std::string(rest);
  auto winner = in.Take("winner");
  if (!winner) return false;
  // An empty winner's line is valid and means the board named none.
  if (!winner->empty() && !IsFieldText(*winner, MaxWinnerBytes)) return Fault(in, "gives a winner's line that is no text");
  e.lastWinner = std::string(*winner);
  return ReadScoreLines(in, e.players);
}

// The header and the standings, which the page needs.
bool ReadFront(LineReader& in, LeagueData& d) {
  auto magic = in.Take("VELKO");
  if (!magic) return false;
  // The key VELKO has been taken off the line already, so the first 6 characters of DataMagic are
  // skipped and "LEAGUE DATA 1" is left to compare.
  const std::string expected = std::string(DataMagic).substr(6) + " " + std::to_string(DataVersion);
  if (*magic != expected) return Fault(in, "is no LEAGUE.DAT of this version");
  auto name = in.Take("league");
  if (!name) return false;
  if (!IsFieldText(*name, MaxLeagueNameBytes)) return Fault(in, "gives no league name");
  d.league = std::string(*name);
  auto revision = CountLine(in, "revision");
  // Each count is read only when the one before it succeeded, so the error kept is that of the
  // first bad line.
  auto sent = revision ? CountLine(in, "sent") : std::nullopt;
  auto sequence = sent ? CountLine(in, "sequence") : std::nullopt;
  if (!sequence) return false;
  d.revision = *revision;
  d.sentRevision = *sent;
  d.lastSequence = *sequence;
  auto standings = in.Take("standings");
  if (!standings) return false;
  // An empty value means there are no standings yet; the closing line follows directly and
  // d.standings stays unset.
  if (!standings->empty()) {
    std::string_view rest = *standings;
    auto first = SplitFirst(rest);
    auto second = first ? SplitFirst(first->second) : std::nullopt;
    auto month = first ? ParseMonth(first->first) : std::nullopt;
    auto seq = second ? ParseCount(second->first) : std::nullopt;
    auto taken = second ? Seconds(second->second) : std::nullopt;
    if (!month || !seq || !taken) return Fault(in, "gives no month, sequence and time of the standings");
    Standings s;
    s.month = *month;
    if (!ReadStandingsLines(in, s)) return false;
    d.standings = std::move(s);
    d.standingsSequence = *seq;
    d.standingsTaken = *taken;
  }
  // The closing line proves the section whole: a prefix that was cut inside the standings fails
  // here or earlier, and no partial standings are shown.
  return in.Take("endstandings").has_value();
}

}  // namespace

// Months are running numbers, so a new year needs no special case. With current 100, months 97 to
// 101 are open.
bool MonthOpen(int month, int current) { return month >= current - MonthsBack && month <= current + MonthsAhead; }

// Each list is preceded by its count, which tells DecodeData how many items to read. In a "won"
// line the player's name comes last because it may contain blanks.
std::string EncodeData(const LeagueData& d) {
  std::string text = std::string(DataMagic) + " " + std::to_string(DataVersion) + "\n";
  text += FieldLine("league", d.league);
  text += FieldLine("revision", Number(d.revision));
  text += FieldLine("sent", Number(d.sentRevision));
  text += FieldLine("sequence", Number(d.lastSequence));
  if (d.standings) {
    text += FieldLine("standings", MonthText(d.standings->month) + " " + Number(d.standingsSequence) + " " +
                                  Number(static_cast<uint64_t>(std::max<int64_t>(d.standingsTaken, 0))));
    text += StandingsLines(*d.standings);
  } else {
    text += FieldLine("standings", "");
  }
  text += FieldLine("endstandings", "");
  text += FieldLine("months", Number(d.months.size()));
  for (const MonthTable& m : d.months) {
    text += FieldLine("month", MonthText(m.month));
    text += FieldLine("entries", Number(m.entries.size()));
    for (const Entry& e : m.entries) text += EntryLines(e);
  }
  text += FieldLine("winners", Number(d.winners.size()));
  for (const Winner& w : d.winners) {
    text += FieldLine("won", MonthText(w.month) + " " + MoneyText(w.player.money) + " " + AddressText(w.player.board) + " " +
                            w.player.name);
  }
  return text + FieldLine("end", "");
}

// The data returned holds only the front of the file; months and winners are empty. Encoding it
// back to the file would lose the hub's tables.
DataResult DecodeStandings(std::string_view prefix) {
  DataResult result;
  if (prefix.empty()) {
    result.data = LeagueData{};
    return result;
  }
  LineReader in(prefix);
  LeagueData d;
  if (!ReadFront(in, d)) {
    result.error = in.Error();
    return result;
  }
  result.data = std::move(d);
  return result;
}

DataResult DecodeData(std::string_view bytes) {
  DataResult result;
  if (bytes.empty()) {
    result.data = LeagueData{};
    return result;
  }
  LineReader in(bytes);
  LeagueData d;
  // Copies the reader's error into the result. In the "in.Fail(...), fail()" returns below, the
  // comma makes sure the error is recorded before it is copied.
  auto fail = [&]() {
    result.error = in.Error();
    return result;
  };
  if (!ReadFront(in, d)) return fail();
  auto months = CountLine(in, "months");
  if (!months) return fail();
  // Nothing is reserved from the count, so a count that is too large simply fails at the first
  // line that isn't there.
  for (uint64_t k = 0; k < *months; ++k) {
    auto value = in.Take("month");
    if (!value) return fail();
    auto month = ParseMonth(*value);
    if (!month) return in.Fail("gives no month"), fail();
    MonthTable table{*month, {}};
    auto entries = CountLine(in, "entries");
    if (!entries) return fail();
    if (*entries > MaxBoards) return in.Fail("lists more boards than a league has"), fail();
    for (uint64_t e = 0; e < *entries; ++e) {
      Entry entry;
      if (!ReadEntry(in, entry)) return fail();
      table.entries.push_back(std::move(entry));
    }
    d.months.push_back(std::move(table));
  }
  auto winners = CountLine(in, "winners");
  if (!winners) return fail();
  for (uint64_t k = 0; k < *winners; ++k) {
    auto value = in.Take("won");
    if (!value) return fail();
    auto split = SplitFirst(*value);
    auto month = split ? ParseMonth(split->first) : std::nullopt;
    std::vector<std::string_view> f;
    // When a split fails, the steps after it get an empty text or nothing, so one test below
    // covers them all.
    std::string_view rest = split ? split->second : std::string_view();
    auto money = SplitFirst(rest);
    auto board = money ? SplitFirst(money->second) : std::nullopt;
    auto m = money ? ParseMoney(money->first) : std::nullopt;
    auto address = board ? ParseAddress(board->first) : std::nullopt;
    if (!month || !m || !address || !board || !IsFieldText(board->second, MaxPlayerNameBytes)) {
      return in.Fail("gives no month, money, board and name"), fail();
    }
    d.winners.push_back({*month, {std::string(board->second), *address, *m}});
  }
  if (!in.Take("end")) return fail();
  // Lines after the end marker refuse the file, so a wrong count cannot silently drop data.
  if (!in.AtEnd()) return in.Fail("is followed by more lines"), fail();
  result.data = std::move(d);
  return result;
}

// With last 5000 at second 7 this gives 7000, and a second call in that same second gives 7001. If
// the clock is set back, last + 1 still rises. A time before 1970 counts as 0.
uint64_t NextSequence(uint64_t last, int64_t unixSeconds) {
  uint64_t now = static_cast<uint64_t>(std::max<int64_t>(unixSeconds, 0)) * 1000;
  return std::max(last + 1, now);
}

// The pointer leads into data.months and is good only until the tables change.
const Entry* FindEntry(const LeagueData& data, int month, const Address& board) {
  for (const MonthTable& m : data.months) {
    if (m.month != month) continue;
    for (const Entry& e : m.entries) {
      if (e.board == board) return &e;
    }
  }
  return nullptr;
}

namespace {

// lower_bound gives either the month's table or the place where it belongs, so inserting there
// keeps the months sorted. The reference holds until months changes again.
MonthTable& TableOf(LeagueData& data, int month) {
  auto at = std::lower_bound(data.months.begin(), data.months.end(), month,
                             [](const MonthTable& m, int value) { return m.month < value; });
  if (at == data.months.end() || at->month != month) at = data.months.insert(at, MonthTable{month, {}});
  return *at;
}

// Replaces whatever the board had, whole, without looking at sequences; TakeScores has to compare
// them before it calls this.
void PutEntry(LeagueData& data, int month, Entry entry) {
  MonthTable& table = TableOf(data, month);
  auto at = std::lower_bound(table.entries.begin(), table.entries.end(), entry.board,
                             [](const Entry& e, const Address& a) { return e.board < a; });
  if (at != table.entries.end() && at->board == entry.board) {
    *at = std::move(entry);
  } else {
    table.entries.insert(at, std::move(entry));
  }
}

// Every player of a month's table, best first; ties by board, then name,
// so that every board ranks them alike.
std::vector<LeaguePlayer> Ranked(const MonthTable& table, const Config& config) {
  std::vector<LeaguePlayer> players;
  for (const Entry& e : table.entries) {
    // Boards that have left the league are passed over, but their entries stay in the table. A
    // board listed again while the month is open counts again.
    if (e.board != config.self && config.FindMember(e.board) == nullptr) continue;
    for (const Score& s : e.players) players.push_back({s.name, e.board, s.money});
  }
  std::sort(players.begin(), players.end(), [](const LeaguePlayer& a, const LeaguePlayer& b) {
    if (a.money != b.money) return a.money > b.money;
    if (a.board != b.board) return a.board < b.board;
    return a.name < b.name;
  });
  return players;
}

// The names come from the configuration, not from packets, so a renamed board shows its new name
// after the next Recompute.
std::string BoardName(const Config& config, const Address& board) {
  if (board == config.self) return config.board;
  const Member* m = config.FindMember(board);
  return m != nullptr ? m->board : AddressText(board);
}

Standings Compute(const LeagueData& data, const Config& config, int month) {
  Standings s;
  s.month = month;
  std::vector<LeaguePlayer> all;
  for (const MonthTable& t : data.months) {
    if (t.month == month) all = Ranked(t, config);
  }
  std::map<Address, BoardPlace> boards;
  // The players are already ranked, so the first one met from a board is its best. For players of
  // boards A, B, A, board A gets 2 players and best place 1, board B gets 1 player and best place
  // 2.
  for (size_t k = 0; k < all.size(); ++k) {
    BoardPlace& b = boards[all[k].board];
    if (b.players++ == 0) {
      b.board = all[k].board;
      b.name = BoardName(config, all[k].board);
      b.bestPlace = k + 1;
    }
  }
  for (auto& [address, place] : boards) s.boards.push_back(place);
  // No two boards share a best place, so this order has no ties.
  std::sort(s.boards.begin(), s.boards.end(),
            [](const BoardPlace& a, const BoardPlace& b) { return a.bestPlace < b.bestPlace; });
  for (size_t k = 0; k < s.boards.size(); ++k) s.boards[k].place = k + 1;
  // Cut only after the boards are counted, so each board's player count and place take in players
  // below the limit.
  if (all.size() > MaxStandingsPlayers) all.resize(MaxStandingsPlayers);
  s.players = std::move(all);
  // Reads the winners list, which Recompute has to bring up to date before it calls Compute.
  for (const Winner& w : data.winners) {
    if (w.month == month - 1) s.lastWinner = w;
  }
  return s;
}

}  // namespace

std::string TakeScores(LeagueData& data, const Packet& p, int64_t now, int currentMonth) {
  if (!MonthOpen(p.month, currentMonth)) {
    return "is of " + MonthText(p.month) + ", a month the league no longer (or not yet) takes";
  }
  // An equal sequence is refused too, so the same packet arriving twice is taken once. Sequences
  // are compared per board and month: a late packet for last month is not held back by a newer one
  // for this month.
  if (const Entry* old = FindEntry(data, p.month, p.from); old != nullptr && p.sequence <= old->sequence) {
    return "has sequence " + std::to_string(p.sequence) + ", not newer than " + std::to_string(old->sequence) +
           ", the last taken from " + AddressText(p.from) + " for " + MonthText(p.month) + " (replayed or old)";
  }
  // The values follow the order of Entry's fields: board, sequence, time written, time taken,
  // bank, last winner, players.
  Entry e{p.from, p.sequence, p.written, now, p.bank, p.lastWinner, p.players};
  PutEntry(data, p.month, std::move(e));
  return "";
}

// No month or sequence check is made, so an entry for a month that isn't open stays only until
// Recompute drops its table.
void TakeOwnScores(LeagueData& data, Entry entry, int month) { PutEntry(data, month, std::move(entry)); }

std::string TakeStandings(LeagueData& data, const Packet& p, int64_t now, int currentMonth) {
  if (!MonthOpen(p.month, currentMonth)) {
    return "is of " + MonthText(p.month) + ", a month the league no longer (or not yet) takes";
  }
  // Unlike scores, standings share one sequence across all months, so once a new month's standings
  // are in, older ones for the month before are refused.
  if (p.sequence <= data.standingsSequence) {
    return "has sequence " + std::to_string(p.sequence) + ", not newer than " + std::to_string(data.standingsSequence) +
           ", the last standings taken (replayed or old)";
  }
  data.standings = p.standings;
  data.standingsSequence = p.sequence;
  data.standingsTaken = now;
  ++data.revision;
  return "";
}

// The order of the steps matters: winners are taken from the tables first, then closed tables are
// dropped, then the standings are computed, which need both. The sequence and time of the
// standings are left alone.
void Recompute(LeagueData& data, const Config& config, int currentMonth) {
  // Every month before this one has a winner as its table now stands; a
  // month no longer open keeps the winner it had.
  for (const MonthTable& t : data.months) {
    if (t.month >= currentMonth) continue;
    std::vector<LeaguePlayer> ranked = Ranked(t, config);
    auto at = std::find_if(data.winners.begin(), data.winners.end(), [&](const Winner& w) { return w.month == t.month; });
    // A month with nobody ranked, for instance because its boards have left, keeps the winner
    // already recorded.
    if (ranked.empty()) continue;
    Winner w{t.month, ranked.front()};
    if (at != data.winners.end()) {
      *at = w;
    } else {
      data.winners.push_back(w);
    }
  }
  std::sort(data.winners.begin(), data.winners.end(), [](const Winner& a, const Winner& b) { return a.month < b.month; });
  // With current month 10, month 6 has just given its winner above and is dropped here, while 7 to
  // 11 stay.
  std::erase_if(data.months, [&](const MonthTable& t) { return !MonthOpen(t.month, currentMonth); });
  data.league = config.league;
  Standings s = Compute(data, config, currentMonth);
  // The revision grows only when the result differs, so running this again on unchanged tables
  // leaves it as it was.
  if (!data.standings || !(*data.standings == s)) {
    data.standings = std::move(s);
    ++data.revision;
  }
}

}  // namespace league
