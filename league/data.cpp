/*
 * Turns what a board knows of its league into the text of LEAGUE.DAT and back, and keeps the rules
 * for changing it. EncodeData writes the lines in one fixed order, with a page digest that ViewOf
 * draws from the standings. DecodeData takes them in that same order, so a line added to one must
 * be added to the other. DecodePage stops at the end of the digest. The readers share one
 * LineReader, whose first fault becomes the refusal handed to the caller. TakeStandings and
 * SetPlaced change the data in memory and write no file.
 */
#include "league/data.h"

#include "league/internal/packet.h"
#include "league/internal/table.h"

#include <algorithm>

namespace league {

namespace {

// The hex digits of a member list's stamp.
constexpr size_t MembersStampDigits = 32;

// A time before 1970 is written as 0: ParseCount takes digits alone, so a minus sign would make
// the file unreadable.
std::string Seconds(int64_t t) { return std::to_string(static_cast<uint64_t>(std::max<int64_t>(t, 0))); }

// The page's digest: what the league page draws, and nothing else.
std::string PageLines(const PageView& v) {
  // Places count from 1, so "0 0 0" can stand for a board that is not in the table; ReadPageLines
  // tests the first number for that.
  std::string own = v.own ? std::to_string(v.own->place) + " " + std::to_string(v.own->players) + " " +
                                std::to_string(v.own->bestPlace)
                          : "0 0 0";
  std::string text = FieldLine("page", MonthText(v.month) + " " + std::to_string(v.boards) + " " + own);
  text += FieldLine("best", v.ownBest);
  text += FieldLine("last", v.lastWinner ? WinnerText(*v.lastWinner) : "");
  // The count goes ahead of its lines, so the reader can refuse too many before it reads one.
  text += FieldLine("shown", std::to_string(v.players.size()));
  for (const LeaguePlayer& p : v.players) text += FieldLine("player", LeaguePlayerText(p));
  text += FieldLine("names", std::to_string(v.boardNames.size()));
  for (const auto& [board, name] : v.boardNames) text += FieldLine("name", AddressText(board) + " " + name);
  return text + FieldLine("endpage", "");
}

// The digest after its "page" line, whose value is page.
bool ReadPageLines(LineReader& in, std::string_view page, PageView& v) {
  std::vector<std::string_view> f;
  // Each step runs only when the one before it succeeded, so testing bestPlace at the end covers
  // all five fields. A sixth field would stay inside the last one, where ParseCount refuses its
  // blank.
  auto month = SplitFields(page, 5, f) ? ParseMonth(f[0]) : std::nullopt;
  auto boards = month ? ParseCount(f[1]) : std::nullopt;
  auto place = boards ? ParseCount(f[2]) : std::nullopt;
  auto players = place ? ParseCount(f[3]) : std::nullopt;
  auto bestPlace = players ? ParseCount(f[4]) : std::nullopt;
  if (!bestPlace) return in.Refuse("gives no month, boards and this board's places");
  v.month = *month;
  v.boards = *boards;
  // Address and name stay empty, just as ViewOf leaves them, so a page read back equals the page
  // written.
  if (*place != 0) v.own = BoardPlace{Address{}, "", *place, *players, *bestPlace};
  auto best = in.Take("best");
  // A failed Take has already recorded its fault, so returning false is enough here and below.
  if (!best) return false;
  // An empty name is allowed: ViewOf leaves it so when the board has no best player in the list.
  if (!best->empty() && !IsName(*best, MaxPlayerNameBytes)) return in.Refuse("gives no name of a player");
  v.ownBest = std::string(*best);
  auto last = in.Take("last");
  if (!last) return false;
  if (!last->empty()) {
    v.lastWinner = ParseWinner(*last);
    if (!v.lastWinner) return in.Refuse("gives no month, money, board and name of last month's winner");
  }
  auto shown = in.TakeCount("shown");
  if (!shown) return false;
  if (*shown > PageRows) return in.Refuse("shows more players than the page has rows");
  for (uint64_t k = 0; k < *shown; ++k) {
    auto value = in.Take("player");
    if (!value) return false;
    auto p = ParseLeaguePlayer(*value);
    if (!p) return in.Refuse("gives no money, board and name");
    v.players.push_back(std::move(*p));
  }
  auto names = in.TakeCount("names");
  if (!names) return false;
  // At most 17 players' boards, the board of last month's winner and this board: 19 names.
  if (*names > PageRows + 2) return in.Refuse("names more boards than the page shows");
  for (uint64_t k = 0; k < *names; ++k) {
    auto value = in.Take("name");
    auto split = value ? SplitFirst(*value) : std::nullopt;
    auto board = split ? CanonicalAddress(split->first) : std::nullopt;
    // Two failures meet here: with a value the line was there but malformed and needs its own
    // fault, without one Take has recorded it.
    if (!board || !IsName(split->second, MaxBoardNameBytes)) return value ? in.Refuse("gives no board and name") : false;
    v.boardNames.emplace_back(*board, std::string(split->second));
  }
  return in.TakeAlone("endpage");
}

// "VELKO LEAGUE DATA n": the version, or nothing.
std::optional<int> DataVersionOf(LineReader& in) {
  // The reader splits at the first blank, so "VELKO LEAGUE DATA 2" comes as the key "VELKO" and
  // the value "LEAGUE DATA 2".
  auto magic = in.Take("VELKO");
  if (!magic) return std::nullopt;
  // Skips the 6 characters of "VELKO ", which Take has already matched as the key; a changed magic
  // word needs this number and the key above changed too.
  const std::string prefix = std::string(DataMagic).substr(6) + " ";
  if (magic->substr(0, prefix.size()) != prefix) return in.Fail("is no LEAGUE.DAT"), std::nullopt;
  std::string_view number = magic->substr(prefix.size());
  if (number == "2") return 2;
  if (number == "1") return 1;
  return in.Fail("is of a LEAGUE.DAT version this door does not know"), std::nullopt;
}

// The header lines of the second version, up to the page.
bool ReadHeader(LineReader& in, LeagueData& d) {
  // DecodeFirstVersion calls this as well, since both versions begin with these two lines; a line
  // added here would break the reading of old files.
  auto name = in.Take("league");
  if (!name) return false;
  if (!IsName(*name, MaxLeagueNameBytes)) return in.Refuse("gives no league name");
  d.league = std::string(*name);
  auto revision = in.TakeCount("revision");
  if (!revision) return false;
  d.revision = *revision;
  return true;
}

// Reads the key line, the standings' own lines and the closing line. An empty value means there
// are no standings, and d keeps its unset ones, but the closing line must follow all the same.
bool ReadStandingsPart(LineReader& in, LeagueData& d) {
  auto standings = in.Take("standings");
  if (!standings) return false;
  if (!standings->empty()) {
    std::vector<std::string_view> f;
    auto month = SplitFields(*standings, 3, f) ? ParseMonth(f[0]) : std::nullopt;
    auto seq = month ? ParseCount(f[1]) : std::nullopt;
    auto taken = seq ? ParseCount(f[2]) : std::nullopt;
    if (!taken) return in.Refuse("gives no month, sequence and time of the standings");
    Standings s;
    s.month = *month;
    if (!ReadStandingsLines(in, s)) return false;
    // Moved in only once the standings' lines have been read, so d never holds half a table.
    d.standings = std::move(s);
    d.standingsSequence = *seq;
    // ParseCount stops at 2^53, so the value fits a signed 64-bit number.
    d.standingsTaken = static_cast<int64_t>(*taken);
  }
  return in.TakeAlone("endstandings");
}

bool ReadWinners(LineReader& in, std::vector<Winner>& winners) {
  auto count = in.TakeCount("winners");
  if (!count) return false;
  for (uint64_t k = 0; k < *count; ++k) {
    auto value = in.Take("won");
    if (!value) return false;
    auto w = ParseWinner(*value);
    if (!w) return in.Refuse("gives no month, money, board and name");
    // Months must strictly rise, so a second winner for the same month is refused as well.
    if (!winners.empty() && winners.back().month >= w->month) return in.Refuse("is out of the months' order");
    winners.push_back(std::move(*w));
  }
  return true;
}

bool ReadPlaced(LineReader& in, std::vector<Placed>& placed) {
  auto count = in.TakeCount("placed");
  if (!count) return false;
  // Checked before the loop, so a false count cannot make the list grow past the league's limit.
  if (*count > MaxBoards) return in.Refuse("lists more boards than a league has");
  for (uint64_t k = 0; k < *count; ++k) {
    auto value = in.Take("sent");
    auto split = value ? SplitFirst(*value) : std::nullopt;
    auto member = split ? CanonicalAddress(split->first) : std::nullopt;
    auto sequence = member ? ParseCount(split->second) : std::nullopt;
    if (!sequence) return value ? in.Refuse("gives no member and sequence") : false;
    // PlacedFor and SetPlaced search this list by halves, which needs strictly rising addresses; a
    // repeated member is refused too.
    if (!placed.empty() && !(placed.back().member < *member)) return in.Refuse("is out of the addresses' order");
    placed.push_back({*member, *sequence});
  }
  return true;
}

// The first version kept every board's month in the one file, after the
// standings; what it held is read for the hub to take into its tables.
Result<DataRead> DecodeFirstVersion(LineReader& in) {
  DataRead result;
  LeagueData& d = result.data;
  // Takes the reader's error at the moment it is called, so a fault must be recorded before fail()
  // and not after.
  auto fail = [&]() { return Result<DataRead>::Refused(in.Error()); };
  if (!ReadHeader(in, d)) return fail();
  auto sent = in.TakeCount("sent");
  auto sequence = sent ? in.TakeCount("sequence") : std::nullopt;
  if (!sequence || !ReadStandingsPart(in, d)) return fail();
  auto months = in.TakeCount("months");
  if (!months) return fail();
  for (uint64_t k = 0; k < *months; ++k) {
    auto value = in.Take("month");
    auto month = value ? ParseMonth(*value) : std::nullopt;
    // A missing line has its fault from Take; a line that is there but holds no month gets one
    // first, then both refuse.
    if (!month) return value ? (in.Fail("gives no month"), fail()) : fail();
    MonthTable table{*month, {}};
    auto entries = in.TakeCount("entries");
    if (!entries) return fail();
    if (*entries > MaxBoards) return in.Fail("lists more boards than a league has"), fail();
    for (uint64_t e = 0; e < *entries; ++e) {
      Entry entry;
      if (!ReadEntryLines(in, entry)) return fail();
      table.entries.push_back(std::move(entry));
    }
    result.firstVersionTables.push_back(std::move(table));
  }
  if (!ReadWinners(in, d.winners) || !in.TakeAlone("end")) return fail();
  if (!in.AtEnd()) return in.Fail("is followed by more lines"), fail();
  // Its standings were sent under shared keys: the members get them again.
  result.firstVersionSequence = *sequence;
  return Result<DataRead>::Of(std::move(result));
}

}  // namespace

// A plain walk through the list is enough, as it holds no more than the few boards the page shows.
std::string PageView::BoardName(const Address& board) const {
  for (const auto& [address, name] : boardNames) {
    if (address == board) return name;
  }
  return AddressText(board);
}

// Names are gathered in the order the page needs them: the shown players' boards, last winner's
// board, then this board.
PageView ViewOf(const Standings& s, const Address& self) {
  PageView v;
  v.month = s.month;
  v.boards = s.boards.size();
  v.lastWinner = s.lastWinner;
  // The smaller of the two sizes keeps the end of the range inside a list with fewer than PageRows
  // players.
  v.players.assign(s.players.begin(), s.players.begin() + static_cast<ptrdiff_t>(std::min(s.players.size(), PageRows)));
  // Adds a board once, however many players it has. A board absent from the standings adds
  // nothing, and BoardName then falls back to its address.
  auto name = [&](const Address& board) {
    for (const auto& [address, text] : v.boardNames) {
      if (address == board) return;
    }
    for (const BoardPlace& b : s.boards) {
      if (b.board == board) v.boardNames.emplace_back(board, b.name);
    }
  };
  for (const LeaguePlayer& p : v.players) name(p.board);
  if (s.lastWinner) name(s.lastWinner->player.board);
  for (const BoardPlace& b : s.boards) {
    if (!(b.board == self)) continue;
    // Its place alone: the board itself is the one the page is drawn on.
    v.own = BoardPlace{{}, "", b.place, b.players, b.bestPlace};
    // bestPlace counts from 1, so place 3 is players[2]; 0 or a place past the list leaves the
    // name empty. It looks in the full list, so a best player below the page's rows is still
    // named.
    if (b.bestPlace >= 1 && b.bestPlace <= s.players.size()) v.ownBest = s.players[b.bestPlace - 1].name;
    name(self);
  }
  return v;
}

// Months are running numbers, so the turn of a year needs no special case: with 2024-03 (24290) as
// current, 24287 to 24291 are open, which is 2023-12 to 2024-04.
bool MonthOpen(int month, int current) { return month >= current - MonthsBack && month <= current + MonthsAhead; }

std::string EncodeData(const LeagueData& d, const Address& self) {
  std::string text = std::string(DataMagic) + " " + std::to_string(DataVersion) + "\n";
  text += FieldLine("league", d.league);
  text += FieldLine("revision", std::to_string(d.revision));
  if (d.standings) {
    // The digest is made afresh from the standings at each writing, so the two agree in the file.
    text += PageLines(ViewOf(*d.standings, self));
    text += FieldLine("standings", MonthText(d.standings->month) + " " + std::to_string(d.standingsSequence) + " " +
                                       Seconds(d.standingsTaken));
    text += StandingsLines(*d.standings);
  } else {
    // Without standings both keys stand alone, with no "endpage" line; DecodeData refuses a file
    // that has one part without the other.
    text += FieldLine("page", "");
    text += FieldLine("standings", "");
  }
  text += FieldLine("endstandings", "");
  text += FieldLine("winners", std::to_string(d.winners.size()));
  for (const Winner& w : d.winners) text += FieldLine("won", WinnerText(w));
  text += FieldLine("placed", std::to_string(d.placed.size()));
  for (const Placed& p : d.placed) text += FieldLine("sent", AddressText(p.member) + " " + std::to_string(p.sequence));
  text += FieldLine("bulletins", std::to_string(d.bulletinsRevision));
  text += FieldLine("members", d.membersSeen);
  return text + FieldLine("end", "");
}

Result<PageView> DecodePage(std::string_view prefix) {
  // No bytes and an empty page line both give the empty result without an error; a fault gives a
  // refusal with its reason.
  if (prefix.empty()) return {};
  // The cut may fall in the middle of a line. That does not matter past "endpage", where reading
  // stops, but a digest longer than this would be refused.
  LineReader in(prefix.substr(0, MaxPageBytes));
  LeagueData header;
  auto version = DataVersionOf(in);
  // An unknown version leaves version empty and falls through to the refusal below, which carries
  // the reader's own error.
  if (version && *version != DataVersion) {
    return Result<PageView>::Refused("LEAGUE.DAT is of the league's first version; the next toss takes it in");
  }
  auto page = version && ReadHeader(in, header) ? in.Take("page") : std::nullopt;
  PageView v;
  if (!page || (!page->empty() && !ReadPageLines(in, *page, v))) return Result<PageView>::Refused(in.Error());
  if (page->empty()) return {};
  return Result<PageView>::Of(std::move(v));
}

Result<DataRead> DecodeData(std::string_view bytes) {
  if (bytes.empty()) return Result<DataRead>::Of({});
  LineReader in(bytes);
  auto fail = [&]() { return Result<DataRead>::Refused(in.Error()); };
  auto version = DataVersionOf(in);
  if (!version) return fail();
  if (*version == 1) return DecodeFirstVersion(in);
  LeagueData d;
  if (!ReadHeader(in, d)) return fail();
  auto page = in.Take("page");
  if (!page) return fail();
  // Read to check its lines and move the reader past them, then dropped: EncodeData builds a new
  // one from the standings.
  PageView digest;
  if (!page->empty() && !ReadPageLines(in, *page, digest)) return fail();
  if (!ReadStandingsPart(in, d)) return fail();
  if (page->empty() != !d.standings) return in.Fail("has a page without standings, or standings without a page"), fail();
  if (!ReadWinners(in, d.winners) || !ReadPlaced(in, d.placed)) return fail();
  auto bulletins = in.TakeCount("bulletins");
  if (!bulletins) return fail();
  d.bulletinsRevision = *bulletins;
  auto members = in.Take("members");
  if (!members) return fail();
  // True for an empty text as well, which stands for no stamp yet; otherwise it must be 32
  // lowercase hex digits.
  bool hex = std::all_of(members->begin(), members->end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (!members->empty() && (members->size() != MembersStampDigits || !hex)) {
    return in.Fail("gives no stamp of the member list"), fail();
  }
  d.membersSeen = std::string(*members);
  if (!in.TakeAlone("end")) return fail();
  // Anything after "end" is refused, so a file with leftovers of a longer one is not taken as
  // whole.
  if (!in.AtEnd()) return in.Fail("is followed by more lines"), fail();
  return Result<DataRead>::Of({std::move(d), {}, 0});
}

uint64_t NextSequence(uint64_t last, int64_t unixSeconds) {
  // At second 1700000000 the floor is 1700000000000. If that was the last sequence too, the next
  // is 1700000000001, so several writes within one second still rise. A clock set back does no
  // more than fall to last + 1.
  uint64_t now = static_cast<uint64_t>(std::max<int64_t>(unixSeconds, 0)) * 1000;
  return std::max(last + 1, now);
}

Outcome TakeStandings(LeagueData& data, const Packet& p, int64_t now, int currentMonth) {
  // Both checks come before the first change, so a refusal leaves the data untouched.
  if (!MonthOpen(p.month, currentMonth)) {
    return {"is of " + MonthText(p.month) + ", a month the league no longer (or not yet) takes"};
  }
  // An equal sequence is refused too: after 500, the next one taken is 501 or higher. Data without
  // standings holds 0, so sequence 0 is never taken.
  if (p.sequence <= data.standingsSequence) {
    return {"has sequence " + std::to_string(p.sequence) + ", not newer than " + std::to_string(data.standingsSequence) +
            ", the last standings taken (replayed or old)"};
  }
  data.standings = p.standings;
  data.standingsSequence = p.sequence;
  data.standingsTaken = now;
  ++data.revision;
  // The empty outcome means the standings were taken; a text is the reason they were not.
  return {};
}

std::string MembersStamp(const Config& config) {
  // Addresses, names and the order of the members all enter the hash. Keys do not, so a board that
  // changes its key leaves the stamp as it was.
  std::string list = AddressText(config.self) + " " + config.board + "\n";
  for (const Member& m : config.members) list += AddressText(m.address) + " " + m.board + "\n";
  return HashText(list, MembersStampDigits);
}

uint64_t PlacedFor(const LeagueData& data, const Address& member) {
  // Finds the first address not below member, which is either the member itself or the spot where
  // it would stand.
  auto at = std::lower_bound(data.placed.begin(), data.placed.end(), member,
                             [](const Placed& p, const Address& a) { return p.member < a; });
  return at != data.placed.end() && at->member == member ? at->sequence : 0;
}

void SetPlaced(LeagueData& data, const Address& member, uint64_t sequence) {
  auto at = std::lower_bound(data.placed.begin(), data.placed.end(), member,
                             [](const Placed& p, const Address& a) { return p.member < a; });
  if (at != data.placed.end() && at->member == member) {
    // Overwrites without comparing, so a lower sequence replaces a higher one.
    at->sequence = sequence;
  } else {
    // Inserting at the found spot keeps the order that the searches and ReadPlaced rely on.
    data.placed.insert(at, {member, sequence});
  }
}

}  // namespace league
