/*
 * Keeps the hub's monthly tables on disk and ranks them. WriteTableEntry stores a board's entry
 * under a name made from its address, in its month's directory; RankedTable reads that directory
 * back, checks each entry against its file name and sorts the players, and StandingsOf turns the
 * ranking into places for boards and players. Marks lie beside the month directories as empty
 * files and tell which months changed. Each function opens the directories anew, so the state they
 * share is on disk.
 */
#include "league/internal/table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/storage/own_directory.h"

namespace league {

namespace {

// An entry's file: its lines for at most MaxScoresPlayers players.
constexpr size_t MaxEntryBytes = 16 * 1024;
// The name of a month's mark beside its directory: "2026-12.changed".
constexpr char MarkSuffix[] = ".changed";

// LEAGUE.MON, and a month's directory in it; a failure to open either is
// told once by what asked.
platform::FileStatus OpenTables(platform::OwnDirectory& tables, bool create) {
  return tables.Open(TablesDirectory, create);
}

platform::FileStatus OpenMonth(const platform::OwnDirectory& tables, int month, bool create,
                               platform::OwnDirectory& dir) {
  return dir.OpenIn(tables, MonthText(month), create);
}

// The way back from EntryName. In "1-100-2-0" the dashes are at 1, 5 and 7, giving "1:100/2";
// "1-100-2-5" gives "1:100/2.5".
std::optional<Address> BoardOfName(std::string_view name) {
  // "1-100-2-0": zone, net, node, point.
  std::string text(name);
  size_t a = text.find('-');
  // A dash not found passes npos on to the next search, so the one test of c covers all three.
  size_t b = a == std::string::npos ? a : text.find('-', a + 1);
  size_t c = b == std::string::npos ? b : text.find('-', b + 1);
  if (c == std::string::npos) return std::nullopt;
  std::string address = text.substr(0, a) + ":" + text.substr(a + 1, b - a - 1) + "/" + text.substr(b + 1, c - b - 1);
  std::string point = text.substr(c + 1);
  if (point != "0") {
    address += '.';
    address += point;
  }
  auto board = CanonicalAddress(address);
  // Writing the name again catches other spellings, so two files can't stand for the same board. A
  // stray file in the directory gives nothing and is passed over.
  if (!board || EntryName(*board) != name) return std::nullopt;
  return board;
}

}  // namespace

std::string EntryLines(const Entry& e) {
  // A negative time is written as 0. Cast as it is, -1 would become 18446744073709551615.
  std::string text = FieldLine("entry", AddressText(e.board) + " " + std::to_string(e.sequence) + " " +
                                           std::to_string(static_cast<uint64_t>(std::max<int64_t>(e.taken, 0))) + " " +
                                           MoneyText(e.bank) + " " + e.written);
  text += FieldLine("winner", e.lastWinner);
  return text + ScoreLines(e.players);
}

namespace {

// The lines of an entry before its players.
bool ReadEntryHead(LineReader& in, Entry& e) {
  auto value = in.Take("entry");
  if (!value) return false;
  std::string_view rest = *value;
  std::string_view parts[4];
  // Four fields are cut from the front and the rest is the time written, which holds a blank
  // itself: "12-01-2026 10:00:00" must stay whole, so it has to come last.
  for (std::string_view& part : parts) {
    auto split = SplitFirst(rest);
    if (!split) return in.Refuse("gives no board, sequence, time, bank and time written");
    part = split->first;
    rest = split->second;
  }
  auto board = CanonicalAddress(parts[0]);
  auto sequence = ParseCount(parts[1]);
  auto taken = ParseCount(parts[2]);
  auto bank = ParseMoney(parts[3]);
  if (!board || !sequence || *sequence == 0 || !taken || !bank || !IsWritten(rest)) {
    return in.Refuse("gives no board, sequence, time, bank and time written");
  }
  e.board = *board;
  e.sequence = *sequence;
  e.taken = static_cast<int64_t>(*taken);
  e.bank = *bank;
  e.written = std::string(rest);
  auto winner = in.Take("winner");
  if (!winner) return false;
  if (!winner->empty() && !IsFieldText(*winner, MaxWinnerBytes)) return in.Refuse("gives a winner's line that is no text");
  e.lastWinner = std::string(*winner);
  return true;
}

}  // namespace

bool ReadEntryLines(LineReader& in, Entry& e) { return ReadEntryHead(in, e) && ReadScoreLines(in, e.players); }

std::string EncodeEntry(const Entry& entry) { return EntryLines(entry) + FieldLine("end", ""); }

Result<Entry> DecodeEntry(std::string_view bytes) {
  LineReader in(bytes);
  Entry e;
  if (!ReadEntryLines(in, e) || !in.TakeAlone("end")) return Result<Entry>::Refused(in.Error());
  // AtEnd sets no error, so Fail is called to give the refusal its words.
  if (!in.AtEnd()) {
    in.Fail("is followed by more lines");
    return Result<Entry>::Refused(in.Error());
  }
  return Result<Entry>::Of(std::move(e));
}

std::string EntryName(const Address& a) {
  return std::to_string(a.zone) + "-" + std::to_string(a.net) + "-" + std::to_string(a.node) + "-" + std::to_string(a.point);
}

std::vector<int> TableMonths() {
  std::vector<int> months;
  platform::OwnDirectory tables;
  if (!OpenTables(tables, false)) return months;
  for (const std::string& name : tables.Names()) {
    // The comparison leaves out names that merely parse as a month, so that MonthText leads back
    // to the same directory.
    if (auto month = ParseMonth(name); month && MonthText(*month) == name) months.push_back(*month);
  }
  std::sort(months.begin(), months.end());
  return months;
}

Result<Entry> ReadTableEntry(int month, const Address& board) {
  platform::OwnDirectory tables, dir;
  platform::FileStatus opened = OpenTables(tables, false);
  if (opened) opened = OpenMonth(tables, month, false, dir);
  // A missing directory is no failure: the Result then has neither value nor error, as for a
  // missing file below. Callers tell "no entry" from "unreadable" by the error.
  if (!opened) return opened.error == ENOENT ? Result<Entry>() : Result<Entry>::Refused(opened.file + ": " + opened.Reason());
  std::optional<std::string> bytes;
  platform::FileStatus read = dir.Read(EntryName(board), MaxEntryBytes, bytes);
  if (!read) return Result<Entry>::Refused(read.file + ": " + read.Reason());
  if (!bytes) return {};
  const std::string path = platform::JoinPath(dir.Path(), EntryName(board));
  Result<Entry> entry = DecodeEntry(*bytes);
  if (!entry.value) return Result<Entry>::Refused(path + ": " + entry.error);
  // The entry names its board too, so a file copied or renamed to another board's name is refused.
  if (!(entry.value->board == board)) return Result<Entry>::Refused(path + ": is another board's entry");
  return entry;
}

platform::FileStatus WriteTableEntry(int month, const Entry& entry, bool durable) {
  platform::OwnDirectory tables, dir;
  platform::FileStatus opened = OpenTables(tables, true);
  if (opened) opened = OpenMonth(tables, month, true, dir);
  if (!opened) return opened;
  return dir.Write(EntryName(entry.board), EncodeEntry(entry), durable);
}

void SyncTables() {
  platform::OwnDirectory tables;
  if (OpenTables(tables, false)) tables.SyncAll();
}

// Removes the directory only. A mark for the month is a file beside it and stays, so
// TakeTableMarks may still report the month; RankedTable then finds no directory and ranks nobody.
void RemoveTableMonth(int month) {
  platform::OwnDirectory tables;
  if (OpenTables(tables, false)) tables.RemoveDirectory(MonthText(month));
}

void MarkTableChanged(int month) {
  platform::OwnDirectory tables;
  if (OpenTables(tables, true)) (void)tables.Write(MonthText(month) + MarkSuffix, "", false);
}

std::vector<int> TakeTableMarks() {
  std::vector<int> months;
  platform::OwnDirectory tables;
  if (!OpenTables(tables, false)) return months;
  for (const std::string& name : tables.Names()) {
    if (!name.ends_with(MarkSuffix)) continue;
    // "2026-12.changed" less the 8 characters of the suffix leaves "2026-12".
    auto month = ParseMonth(name.substr(0, name.size() - std::strlen(MarkSuffix)));
    // A month is reported only once its mark is gone; a mark that could not be removed is met
    // again at the next call.
    if (month && tables.Remove(name)) months.push_back(*month);
  }
  return months;
}

Ranking RankedTable(int month, const Config& config, const std::function<void(const std::string&)>& log) {
  Ranking ranking;
  platform::OwnDirectory tables, dir;
  if (!OpenTables(tables, false) || !OpenMonth(tables, month, false, dir)) return ranking;
  const std::vector<std::string> names = dir.Names();
  // Room for every file up front, because players hold views into these strings. If the vector
  // grew, a short string that keeps its characters inside itself would move, and the names already
  // taken from it would dangle.
  ranking.files_.reserve(names.size());
  for (const std::string& name : names) {
    auto board = BoardOfName(name);
    // Boards that have left the league are skipped without a word to the log, before their file is
    // read.
    if (!board || (!(*board == config.self) && config.FindMember(*board) == nullptr)) continue;
    std::optional<std::string> bytes;
    platform::FileStatus read = dir.Read(name, MaxEntryBytes, bytes);
    // Names listed the file, yet it can vanish before it is read; then there are no bytes and no
    // read error.
    std::string why = read ? (bytes ? "" : "is gone") : read.Reason();
    if (why.empty()) {
      // Read as strictly as DecodeEntry reads it, the players straight into the ranking.
      ranking.files_.push_back(std::move(*bytes));
      const size_t before = ranking.players_.size();
      LineReader in(ranking.files_.back());
      Entry head;
      bool whole = ReadEntryHead(in, head) &&
                   ReadScoreLines(in, [&](double money, std::string_view, std::string_view player) {
                     ranking.players_.push_back({money, *board, player});
                   }) &&
                   in.TakeAlone("end") && in.AtEnd();
      if (!whole || !(head.board == *board)) {
        if (whole) {
          why = "is another board's entry";
        } else if (in.Error().empty()) {
          in.Fail("is followed by more lines");
          why = in.Error();
        } else {
          why = in.Error();
        }
        // Players are added while the lines are read, so a file that fails half way has left some
        // behind. With 40 players before it and 3 added, this goes back to 40.
        ranking.players_.resize(before);
      }
    }
    if (!why.empty() && log) log(platform::JoinPath(dir.Path(), name) + ": " + why + "; left out of the standings");
  }
  std::sort(ranking.players_.begin(), ranking.players_.end(), [](const Ranking::Player& a, const Ranking::Player& b) {
    if (a.money != b.money) return a.money > b.money;
    if (a.board != b.board) return a.board < b.board;
    return a.name < b.name;
  });
  return ranking;
}

Standings StandingsOf(int month, const Ranking& ranked, const Config& config, const std::optional<Winner>& lastWinner) {
  Standings s;
  s.month = month;
  std::map<Address, BoardPlace> boards;
  const std::vector<Ranking::Player>& all = ranked.Players();
  for (size_t k = 0; k < all.size(); ++k) {
    BoardPlace& b = boards[all[k].board];
    // The ranking is best first, so a board's first player met is its best. For players of boards
    // A, B, A, board A gets 2 players and best place 1, board B 1 player and best place 2.
    if (b.players++ == 0) {
      b.board = all[k].board;
      b.bestPlace = k + 1;
      if (b.board == config.self) {
        b.name = config.board;
      } else if (const Member* m = config.FindMember(b.board)) {
        b.name = m->board;
      } else {
        // Reached only if the ranking was made with another config: RankedTable keeps just the
        // hub's and the members' boards.
        b.name = AddressText(b.board);
      }
    }
  }
  for (auto& [address, place] : boards) s.boards.push_back(place);
  // No ties to settle: each place in the ranking belongs to one player, so two boards can't share
  // a best place.
  std::sort(s.boards.begin(), s.boards.end(),
            [](const BoardPlace& a, const BoardPlace& b) { return a.bestPlace < b.bestPlace; });
  for (size_t k = 0; k < s.boards.size(); ++k) s.boards[k].place = k + 1;
  // Only the list of players is cut. The boards' counts and best places above come from the whole
  // ranking, so a best place may lie beyond the last player shown.
  const size_t shown = std::min(all.size(), MaxStandingsPlayers);
  s.players.reserve(shown);
  for (size_t k = 0; k < shown; ++k) s.players.push_back(ranked.At(k));
  s.lastWinner = lastWinner;
  return s;
}

}  // namespace league
