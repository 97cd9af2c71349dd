/*
 * Turns league standings into the board's two bulletins. The ANSI file is the screen
 * DrawLeaguePage draws on a canvas, exported with its SAUCE record; the web page is a players'
 * table and a winner's box set in the shared bulletin frame. Both carry one stamp, so their date
 * and time agree. The page is tried only once the ANSI file is written, and the returned Outcome
 * holds the text of the failure or is empty.
 */
#include "bulletins/league.h"

#include "bulletins/league_page.h"
#include "bulletins/scores.h"
#include "bulletins/web_page.h"
#include "platform/storage/files.h"
#include "terminal/canvas.h"
#include "text/text.h"

namespace bulletins {

using namespace league;

namespace {

// A board without an entry in s.boards is shown by its address instead of a name.
std::string BoardName(const Standings& s, const Address& board) {
  for (const BoardPlace& b : s.boards) {
    if (b.board == board) return b.name;
  }
  return AddressText(board);
}

// The player's board under his name, in the same cell: a board's long
// name then has the width of the table's widest column.
std::string PlayerRow(size_t place, const LeaguePlayer& p, const Standings& s) {
  // BoardHtml and MoneyHtml return finished markup, which a second escaping would show as text, so
  // only the raw player's name goes through HtmlText here.
  return "<tr><td class=\"rank\">" + std::to_string(place) + "</td><th scope=\"row\" class=\"player\"><span class=\"name\">" +
         HtmlText(p.name) + "</span> " + BoardHtml(BoardName(s, p.board)) +
         "</th><td class=\"money\">" + MoneyHtml(p.money) + "</td></tr>\n";
}

std::string PlayersTable(const Standings& s) {
  if (s.players.empty()) return "<p class=\"none\">Nobody has played in " + MonthName(s.month) + " yet.</p>\n";
  std::string caption = "<span class=\"title\"><span class=\"stars\" aria-hidden=\"true\">*</span> TOP <span "
                        "class=\"count\">" + std::to_string(s.players.size()) +
                        "</span> OF THE LEAGUE <span class=\"stars\" aria-hidden=\"true\">*</span></span> " +
                        std::to_string(s.boards.size()) + (s.boards.size() == 1 ? " board" : " boards") + " playing.";
  std::string table = "<div class=\"ranking\">\n<table>\n<caption>" + caption +
                      "</caption>\n<thead><tr><th scope=\"col\" class=\"rank\">Rank</th><th scope=\"col\">Player and "
                      "board</th><th scope=\"col\" class=\"money\">Money</th></tr></thead>\n<tbody>\n";
  // Places follow the order of s.players, which must arrive already ranked: nothing here sorts.
  for (size_t k = 0; k < s.players.size(); ++k) table += PlayerRow(k + 1, s.players[k], s);
  return table + "</tbody>\n</table>\n</div>\n";
}

std::string WinnerBox(const Standings& s) {
  std::string line = "None yet.";
  // The winner's board is looked up among the boards of these standings, so one no longer listed
  // appears by its address.
  if (s.lastWinner) {
    // The board on a line of its own, where a long name has the room.
    line = "<span class=\"name\">" + HtmlText(s.lastWinner->player.name) + "</span> <span class=\"of\">of " +
           BoardHtml(BoardName(s, s.lastWinner->player.board)) + "</span> with " +
           MoneyHtml(s.lastWinner->player.money);
  }
  return "<section class=\"winner\">\n<h2>Last month&#39;s winner of the league</h2>\n<p>" + line + "</p>\n</section>\n";
}

}  // namespace

std::string LeagueHtml(const Config& config, const Standings& s, const BulletinStamp& stamp) {
  PageFrame frame;
  frame.title = config.league + " standings at " + config.board;
  frame.heading = config.league;
  frame.board = config.board;
  frame.subheading = "Standings of " + MonthName(s.month) + ", as this board has them";
  frame.date = stamp.date;
  frame.time = stamp.time;
  frame.zone = stamp.zone;
  // BulletinPage escapes the frame's texts but inserts the body as it stands, so both parts must
  // be complete, escaped HTML.
  return BulletinPage(frame, PlayersTable(s) + WinnerBox(s));
}

Outcome WriteLeagueBulletins(const Config& config, const Standings& standings, platform::Clock& clock) {
  terminal::Canvas canvas;
  DrawLeaguePage(canvas, config, standings);
  const BulletinStamp stamp = StampNow(config.board, clock);
  const std::string ansi = AnsiBulletin(canvas.Cells(), config.league, stamp);
  // Replaced whole as the game's own bulletins are, for every reader.
  auto replace = [](const char* name, std::string_view contents) {
    return platform::WriteFileAtomic(name, contents, platform::Replacing::TheName, platform::Readers::Everyone);
  };
  // If this write fails, the page is not tried and LEAGUE.HTM stays as it was; if the page fails,
  // the new LEAGUE.ANS remains.
  platform::FileStatus written = replace(LeagueAnsiFile, ansi);
  if (written) written = replace(LeaguePageFile, LeagueHtml(config, standings, stamp));
  if (!written) return {written.file + ": " + written.Reason()};
  return {};
}

}  // namespace bulletins
