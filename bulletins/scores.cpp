/*
 * Turns the ranking of the richest players into a screen, an ANSI file and a web page.
 * WriteBulletins drives it: it takes a stamp, gets the ranking from its caller or from the
 * players' file, then writes the three bulletins one after another from that single ranking.
 * DataFileErrors are collected as lines of text instead of ending the run. The screen is drawn
 * through terminal::Output, so the same drawing code serves a live terminal and the canvas that is
 * exported.
 */
#include "bulletins/scores.h"

#include <algorithm>

#include "records/codec.h"
#include "records/data_file.h"
#include "bulletins/web_page.h"
#include "terminal/canvas.h"
#include "terminal/screen_export.h"
#include "text/text.h"

namespace bulletins {

using namespace records;

namespace {

constexpr char GameName[] = "TAVRO's VOLKASH!";

// mm-dd-yyyy as CCYYMMDD; blanks for a date of another form.
std::string SauceDate(const std::string& date) {
  // "03-09-2024" gives "20240309". The length is tested first because substr throws when it starts
  // past the end, and the eight blanks keep the width of the SAUCE date.
  if (date.size() < 10) return std::string(8, ' ');
  return date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2);
}

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string RankingRow(size_t place, const PlayerRecord& player) {
  // The name is held to NameWidth as on the drawn screen, then loses its trailing blanks before it
  // is escaped.
  return "<tr><td class=\"rank\">" + std::to_string(place) + "</td><th scope=\"row\" class=\"name\">" +
         HtmlText(text::TrimRight(Field(player.Name, NameWidth))) + "</th><td class=\"money\">" +
         MoneyHtml(player.Bank) + "</td><td class=\"date\">" + DateHtml(player.LastPlayed) + "</td></tr>\n";
}

std::string RankingTable(const Ranking& ranking, const std::string& month) {
  const std::vector<PlayerRecord>& shown = ranking.richest;
  if (shown.empty()) {
    return "<p class=\"none\">Nobody has played " + (month.empty() ? "this month" : "in " + month) + " yet.</p>\n";
  }
  // A negative count is raised to 0 before the cast, which would otherwise make it enormous, and
  // the total is never less than the rows listed. With 19 rows and a count of 40 the caption reads
  // "The richest 19 of 40 players."; with 5 and 5, "All 5 players, richest first."
  size_t count = std::max(shown.size(), static_cast<size_t>(std::max<int64_t>(ranking.count, 0)));
  std::string caption = shown.size() < count ? "The richest " + std::to_string(shown.size()) + " of " +
                                                   Count(count, "player", "players") + "."
                        : count == 1 ? "The one player so far."
                                     : "All " + Count(count, "player", "players") + ", richest first.";
  // The title of the game's rankings box over the table.
  std::string title = "<span class=\"title\"><span class=\"stars\" aria-hidden=\"true\">*</span> TOP <span "
                      "class=\"count\">" +
                      std::to_string(shown.size()) +
                      "</span> TAVRO MONEY MONGER(S) <span class=\"stars\" aria-hidden=\"true\">*</span></span> ";
  std::string table = "<div class=\"ranking\">\n<table>\n<caption>" + title + caption +
                      "</caption>\n<thead><tr><th scope=\"col\" class=\"rank\">Rank</th><th scope=\"col\">Player</th>"
                      "<th scope=\"col\" class=\"money\">Money</th><th scope=\"col\">Last played</th></tr></thead>\n"
                      "<tbody>\n";
  for (size_t k = 1; k <= shown.size(); ++k) table += RankingRow(k, shown[k - 1]);
  return table + "</tbody>\n</table>\n</div>\n";
}

// The line LMNTHWIN.DAT keeps (" 1.) NAME   $12,345") as its name and
// money; any other line as it stands.
std::string WinnerText(std::string_view line) {
  // " 1.) ANNA   $12,345" is trimmed, then split at its last blank, index 10: the name is what
  // lies between index 4 and there, trimmed to "ANNA", and the money is "$12,345". Splitting at
  // the last blank keeps names that contain blanks whole.
  std::string trimmed = text::Trim(line);
  size_t last = trimmed.find_last_of(' ');
  // last > 4 rules out a line whose last blank is the one in "1.) ", where last - 4 would wrap
  // round to a huge length.
  if (trimmed.starts_with("1.) ") && last != std::string::npos && last > 4) {
    std::string name = text::Trim(std::string_view(trimmed).substr(4, last - 4));
    std::string money = trimmed.substr(last + 1);
    if (money.starts_with('%')) money.erase(0, 1);  // too wide for the file's field
    if (!name.empty() && (money.starts_with("$") || money.starts_with("-$"))) {
      return "<span class=\"name\">" + HtmlText(name) + "</span> with " + HtmlText(money);
    }
  }
  return trimmed.empty() ? "None yet." : HtmlText(trimmed);
}

std::string WinnerBox(std::string_view lastMonthLine) {
  return "<section class=\"winner\">\n<h2>Last month&#39;s high scorer</h2>\n<p>" + WinnerText(lastMonthLine) +
         "</p>\n</section>\n";
}

}  // namespace

BulletinStamp StampNow(const std::string& board, platform::Clock& clock) {
  BulletinStamp stamp{board, clock.Today(), clock.Now(), clock.ZoneNow(), ""};
  // A date read on both sides of the time: never one day's date with the
  // other day's time.
  if (std::string after = clock.Today(); after != stamp.date) {
    // If midnight falls between the readings, the first date could be joined to a time such as
    // 00:00 of the next day. The later date is taken and the time read again to go with it.
    stamp.date = after;
    stamp.time = clock.Now();
  }
  return stamp;
}

std::string ScoresPage(const Ranking& ranking, std::string_view lastMonthLine, const BulletinStamp& stamp) {
  std::string board = text::Trim(stamp.board);
  // The records' month wins over the date's: with month 03-31-2024 and date 04-01-2024 the page is
  // headed March 2024 though its footer says April. If neither yields a month, the headings do
  // without one.
  std::string month = MonthOf(stamp.month);
  if (month.empty()) month = MonthOf(stamp.date);
  PageFrame frame;
  frame.title = std::string(GameName) + " top players" + (board.empty() ? "" : " at " + board);
  frame.heading = GameName;
  frame.board = board;
  frame.subheading = month.empty() ? "Top players" : "Top players of " + month;
  frame.date = stamp.date;
  frame.time = stamp.time;
  frame.zone = stamp.zone;
  return BulletinPage(frame, RankingTable(ranking, month) + WinnerBox(lastMonthLine));
}

std::string AnsiBulletin(const platform::TextScreen& screen, const std::string& title, const BulletinStamp& stamp) {
  std::string ansi = terminal::ScreenToAnsi(screen, BulletinRows);
  // The size given to the SAUCE record is that of the screen data alone, so it is taken before the
  // record is appended.
  terminal::SauceInfo sauce{title, stamp.board, GameName, SauceDate(stamp.date)};
  return ansi + terminal::SauceRecord(sauce, ansi.size(), BulletinRows);
}

void WriteScoresAnsi(const platform::TextScreen& screen, const BulletinStamp& stamp) {
  ReplaceFile(ScoresAnsiFile, AnsiBulletin(screen, std::string(GameName) + " top players", stamp), Readers::Everyone);
}

void WriteScoresPage(const Ranking& ranking, std::string_view lastMonthLine, const BulletinStamp& stamp) {
  ReplaceFile(ScoresPageFile, ScoresPage(ranking, lastMonthLine, stamp), Readers::Everyone);
}

int CentreColumn(std::string_view text) {
  // A text of 20 visible characters starts at column 30; one of 90 would start at -5 and is moved
  // to 1.
  int column = 40 - text::VisibleLength(text) / 2;
  return column < 1 ? 1 : column;
}

void DrawRankings(terminal::Output& out, const Ranking& ranking) {
  const std::vector<PlayerRecord>& shown = ranking.richest;
  out.ClearScreen();
  // The frame is sized by ranking.count but the rows come from shown, so shown must not be longer
  // than the count. Five players give a box from row 3 to 9 with names on rows 4 to 8; from 19 on,
  // the box is fixed at rows 2 to 23, with room for 20 names.
  bool fullFrame = ranking.count >= 19;
  int base = fullFrame ? 2 : 3;
  int bottom = fullFrame ? 23 : static_cast<int>(ranking.count) + 4;
  out.DrawBox(base, 9, bottom, 71, "", " Hit [ENTER] ", 1, 7, 8, 0, 14);
  for (int k = 1; k <= static_cast<int>(shown.size()); ++k) {
    const PlayerRecord& player = shown[static_cast<size_t>(k - 1)];
    std::string place = text::NumberText(k);
    std::string money = std::string(21, ' ') + "|R$|G" + text::MoneyText(player.Bank);
    // Keeping the last 21 characters aligns the money on the right. Five of them are "|R$|G", of
    // which only the dollar sign shows, so 16 are left for the amount.
    money = money.substr(money.size() - 21);
    // Two-digit places start one column further left, so that the brackets line up.
    out.PrintAt(base + k, k <= 9 ? 12 : 11,
                place + "|b).|W " + text::ShownAmongColourCodes(Field(player.Name, NameWidth)) + " ", 7, 0);
    out.PrintAt(base + k, 48, money + ".00", 10, 0);
    // The count in the title grows with each row.
    std::string plain = " * TOP" + place + " TAVRO MONEY MONGER(S) * ";
    // The column is worked out from plain, the same title without its colour codes. Each pass
    // overwrites the title on the frame's top line, and the last leaves the final count.
    out.PrintAt(base, CentreColumn(plain), " * |YTOP|R" + place + "|Y TAVRO MONEY MONGER(S)|C * ", 11, 0);
  }
  out.SetColor(0, 0);
  out.GotoXY(24, 1);
}

std::vector<std::string> WriteBulletins(const std::string& board, platform::Clock& clock, const Ranking* read) {
  std::vector<std::string> failed;
  // Only DataFileError is caught; any other exception leaves WriteBulletins.
  auto attempt = [&failed](auto write) {
    try {
      write();
    } catch (const DataFileError& e) {
      failed.push_back(e.file + ": " + e.what);
    }
  };
  Ranking ranking;
  std::string lastMonth;
  BulletinStamp stamp = StampNow(board, clock);
  bool known = false;
  attempt([&] {
    if (read != nullptr) {
      ranking = *read;
    } else {
      DataFile players{PlayersFile, PlayerRecordLength};
      // The shared lock is held over the whole read, so the ranking reflects one state of the
      // file.
      ranking = UnderWholeFileLock(players, Access::Shared,
                                   [](DataFile& file) { return RichestPlayers(file, RankedPlayers); });
    }
    lastMonth = LastMonthLine();
    stamp.month = records::RecordsMonth();
    // Set last, so a failure in any of the reads above leaves it false.
    known = true;
  });
  // Nothing read, nothing written: the bulletins in place stay as they are.
  if (!known) return failed;
  // Each bulletin has its own attempt, so one that fails does not keep the next from being
  // written.
  attempt([&] { WriteScores(ranking.richest); });
  attempt([&] {
    terminal::Canvas canvas;
    DrawRankings(canvas, ranking);
    WriteScoresAnsi(canvas.Cells(), stamp);
  });
  attempt([&] { WriteScoresPage(ranking, lastMonth, stamp); });
  return failed;
}

}  // namespace bulletins
