/*
 * Renders the league's standings twice, as an ANSI screen and as a web page, and puts both on
 * disk. WriteLeagueBulletins draws the page on a canvas, exports its cells and appends a SAUCE
 * record, then has LeagueHtml build the web page from the same standings. Names and money go
 * through Escaped on their way into the HTML. A failed write comes back as text, and an empty
 * string means that both files were replaced.
 */
#include "league/bulletins.h"

#include <cstdio>

#include "league/page.h"
#include "records/data_file.h"
#include "records/game_files.h"
#include "terminal/canvas.h"
#include "terminal/screen_export.h"
#include "text/text.h"

namespace league {

namespace {

constexpr int BulletinRows = 23;

// ShownText takes the CP437 bytes, so it runs before the conversion. The markup characters are
// replaced in the UTF-8 result, where the bytes of a multi-byte character are 128 or more and
// cannot match a case.
std::string Escaped(std::string_view cp437) {
  std::string out;
  for (char c : text::ShownText(cp437)) {
    std::string utf8 = terminal::Cp437Utf8(static_cast<unsigned char>(c));
    for (char u : utf8) {
      switch (u) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += u; break;
      }
    }
  }
  return out;
}

// A board that has no place in the standings is shown by its address instead.
std::string BoardName(const Standings& s, const Address& board) {
  for (const BoardPlace& b : s.boards) {
    if (b.board == board) return b.name;
  }
  return AddressText(board);
}

std::string Money(double money) {
  std::string field = records::MoneyField(money, 1000);
  return field.substr(field.find_first_not_of(' '));
}

// mm-dd-yyyy as CCYYMMDD for the SAUCE record.
std::string SauceDate(const std::string& date) {
  // The year is taken from offset 6, the month from 0 and the day from 3. Anything under ten
  // characters becomes eight blanks, which keeps the field's width.
  if (date.size() < 10) return std::string(8, ' ');
  return date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2);
}

}  // namespace

std::string LeagueHtml(const Config& config, const Standings& s, const std::string& written) {
  std::string title = Escaped(config.league);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      title + " &mdash; " + MonthName(s.month) + "</title>\n<style>"
      "html{color-scheme:dark}body{margin:0;background:#000;color:#ddd;font:16px/1.5 system-ui,sans-serif}"
      "main{max-width:48rem;margin:0 auto;padding:1rem}h1{color:#ffff55;font-size:1.6rem;margin:.5rem 0}"
      "p{margin:.4rem 0}table{border-collapse:collapse;width:100%}th,td{padding:.3rem .5rem;text-align:left}"
      "th{color:#55ffff;border-bottom:1px solid #555}td.money,th.money{text-align:right;color:#55ff55}"
      "td.board{color:#55ffff}footer{color:#aaa;margin-top:1rem;font-size:.9rem}"
      "</style>\n</head>\n<body>\n<main>\n<h1>" +
      title + "</h1>\n<p>The league's standings for " + MonthName(s.month) + ", as " + Escaped(config.board) +
      " has them.</p>\n";
  if (s.players.empty()) {
    page += "<p>Nobody has played this month yet.</p>\n";
  } else {
    page += "<table>\n<thead><tr><th>Place</th><th>Player</th><th>Board</th><th class=\"money\">Money</th></tr></thead>\n<tbody>\n";
    // The order of s.players is taken as the ranking: nothing is sorted here, and equal sums still
    // get different places.
    for (size_t k = 0; k < s.players.size(); ++k) {
      const LeaguePlayer& p = s.players[k];
      page += "<tr><td>" + std::to_string(k + 1) + "</td><td>" + Escaped(p.name) + "</td><td class=\"board\">" +
              Escaped(BoardName(s, p.board)) + "</td><td class=\"money\">" + Escaped(Money(p.money)) + "</td></tr>\n";
    }
    page += "</tbody>\n</table>\n";
  }
  if (s.lastWinner) {
    page += "<p>Last month's winner: " + Escaped(s.lastWinner->player.name) + " of " +
            Escaped(BoardName(s, s.lastWinner->player.board)) + ", " + Escaped(Money(s.lastWinner->player.money)) +
            ".</p>\n";
  }
  page += "<footer>Written " + Escaped(written) + ".</footer>\n</main>\n</body>\n</html>\n";
  return page;
}

std::string WriteLeagueBulletins(const Config& config, const Standings& standings, platform::Clock& clock) {
  terminal::Canvas canvas;
  DrawLeaguePage(canvas, config, standings);
  std::string ansi = terminal::ScreenToAnsi(canvas.Cells(), BulletinRows);
  terminal::SauceInfo sauce{config.league, config.board, "TAVRO's VOLKASH!", SauceDate(clock.Today())};
  // The size passed is that of the screen alone, measured before the record is appended.
  ansi += terminal::SauceRecord(sauce, ansi.size(), BulletinRows);
  platform::TimeOfDay t = clock.Now();
  char time[16];
  std::snprintf(time, sizeof time, " %02d:%02d", t.hours % 100, t.minutes % 100);
  try {
    // The ANSI file goes first: if it fails, the web page is not attempted.
    records::ReplaceFile(LeagueAnsiFile, ansi);
    records::ReplaceFile(LeaguePageFile, LeagueHtml(config, standings, clock.Today() + time));
  } catch (const records::DataFileError& e) {
    return e.file + ": " + e.what;
  }
  return "";
}

}  // namespace league
