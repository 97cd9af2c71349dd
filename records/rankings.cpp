// The rankings: the richest players, the SCORES.TXT bulletin, last month's
// high scorer, and the sort and money format they use.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/compat.h"
#include "records/internal/game_files.h"
#include "records/internal/sort.h"
#include "text/text.h"

namespace records {

namespace {

// The banner in the middle of the bulletin's footer, 22 characters.
constexpr std::string_view ScoresBanner = "   TAVRO's VOLKASH!   ";
static_assert(ScoresBanner.size() == 22);

// A record's place in the file with its money: the rankings sort these and
// decode only the players they show. Twelve bytes, not sixteen, since a
// large file's entries are most of a call's memory.
struct RankEntry {
  uint32_t bankBits[2];
  uint32_t record;
};
static_assert(sizeof(RankEntry) == 12);

double BankOf(const RankEntry& entry) {
  double bank;
  std::memcpy(&bank, entry.bankBits, sizeof bank);
  return bank;
}

// Only the Bank field of a record, for sorting without decoding names.
RankEntry EntryOf(std::string_view record, int64_t n) {
  double bank = DecodeBank(record.substr(std::min(NameWidth, record.size()), BankRecordLength));
  RankEntry entry{{0, 0}, static_cast<uint32_t>(n)};
  std::memcpy(entry.bankBits, &bank, sizeof bank);
  return entry;
}

std::string Repeat(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The digits of a whole, finite value, grouped in threes with commas.
std::string GroupedDigits(double whole) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(whole), std::chars_format::fixed);
  std::string digits = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string ScoresLine(int64_t place, const PlayerRecord& player) {
  return std::string(place <= 9 ? " " : "") + text::NumberText(static_cast<double>(place)) + ".) " +
         text::ShownText(Field(player.Name, NameWidth)) + "     " + text::ShownText(text::TrimRight(player.LastPlayed)) +
         "    " +
         MoneyField(player.Bank, 19);
}

std::string ScoresText(const std::vector<PlayerRecord>& shown) {
  std::string text = TextLine("") + TextLine(std::string(31, ' ') + "TOP 10 VOLKASHERS") + TextLine("") +
                     TextLine("      PLAYERS NAME              LAST PLAYED ON             SCORE") + TextLine("");
  for (size_t k = 1; k <= shown.size(); ++k) text += TextLine(ScoresLine(static_cast<int64_t>(k), shown[k - 1]));
  text += TextLine("");
  text += TextLine("  " + Repeat("\xC4", 10) + Repeat("\xCD", 17) + std::string(ScoresBanner) + Repeat("\xCD", 16) +
                   Repeat("\xC4", 10));
  text += TextLine("");
  return text;
}

}  // namespace

void QuickSortByBank(std::vector<PlayerRecord>& players, size_t first, size_t count) {
  if (first >= players.size()) return;
  count = std::min(count, players.size() - first);
  HoareSortByBank(players, static_cast<int64_t>(first) + 1, static_cast<int64_t>(count), 0,
                  [](const PlayerRecord& p) { return p.Bank; });
}

std::string MoneyField(double value, int width) {
  double whole = std::trunc(value);
  std::string digits = std::isnan(whole) ? "nan" : std::isinf(whole) ? "inf" : GroupedDigits(whole);
  std::string text = (whole < 0 ? "-$" : "$") + digits;
  if (static_cast<int>(text.size()) > width) return "%" + text;
  return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

Ranking RichestPlayers(const DataFile& players, int64_t shown) {
  int64_t size = players.Size();
  if (RecordCount(size, PlayerRecordLength) > UINT32_MAX) throw DataFileError{players.Path(), "holds too many records"};
  std::vector<RankEntry> entries;
  entries.reserve(static_cast<size_t>(RecordCount(size, PlayerRecordLength)));
  int64_t length = ScanRecords(players, 1, size, [&entries](int64_t n, std::string_view record) {
    entries.push_back(EntryOf(record, n));
    return true;
  });
  Ranking ranking;
  int64_t count = ranking.count = RecordCount(length, PlayerRecordLength);
  int64_t firstShown = std::max<int64_t>(1, count - shown + 1);
  HoareSortByBank(entries, 1, count, firstShown, BankOf);
  for (int64_t p = count; p >= firstShown; --p) {
    int64_t offset = players.Offset(entries[static_cast<size_t>(p - 1)].record);
    // Only the bytes the scan saw: a record cut short stays cut short.
    std::string record = players.ReadAt(offset, std::min<int64_t>(PlayerRecordLength, length - offset));
    ranking.richest.push_back(DecodePlayer(record));
  }
  return ranking;
}

std::string RankingLine(const PlayerRecord& best) {
  return platform::Concat({" ", text::NumberText(1), ".) ", text::ShownText(text::TrimRight(Field(best.Name, NameWidth))),
                           std::string(7, ' '), MoneyField(best.Bank, 15)});
}

// The file on disk now, not the one this call opened: a month ended under
// the call (by the sysop, say) is ranked as it stands.
Ranking GameFiles::ReadRankings(int64_t shown) {
  DataFile players{PlayersFile, PlayerRecordLength};
  Ranking ranking =
      UnderWholeFileLock(players, Access::Shared, [shown](DataFile& file) { return RichestPlayers(file, shown); });
  PlayerCount = Count32(ranking.count);
  return ranking;
}

void WriteScores(const std::vector<PlayerRecord>& shown) { ReplaceFile(ScoresFile, ScoresText(shown), Readers::Everyone); }


std::string GameFiles::LastMonthWinnerLine() { return LastMonthLine(); }

}  // namespace records
