/*
 * Draws the league page on the caller's screen and keeps nothing between calls. DrawLeaguePage
 * lays down the box first and then writes over it: the league's name on the top border, then
 * either one centred message or the table. The helpers turn names, boards and money into text of
 * known width, so that columns line up although colour codes are mixed in.
 */
#include "league/page.h"

#include <algorithm>

#include "records/game_files.h"
#include "text/text.h"

namespace league {

namespace {

constexpr int Top = 2;
constexpr int Left = 3;
constexpr int Bottom = 23;
constexpr int Right = 78;
// Rows 4 to 20 take the 17 players of PagePlayers, which leaves row 21 for last month's winner and
// row 22 for this board's line, just inside the border on row 23.
constexpr int FirstPlayerRow = 4;
constexpr int BoardWidth = 22;

// Columns count from 1 on an 80-column screen: 20 visible characters start at 40 - 10 = 30, and a
// text too wide starts at 1.
int Centred(std::string_view shown) {
  int column = 40 - text::VisibleLength(shown) / 2;
  return std::max(column, 1);
}

std::string Fit(std::string_view text, size_t width) {
  std::string fitted(text.substr(0, std::min(text.size(), width)));
  fitted.resize(width, ' ');
  return fitted;
}

std::string BoardName(const Standings& s, const Address& board) {
  for (const BoardPlace& b : s.boards) {
    if (b.board == board) return b.name;
  }
  return AddressText(board);
}

// $12,345 in the bulletins' format, right-aligned, the sign in red.
std::string Money(double money) {
  // The field gets its width before the colour codes go in, since they add bytes but no columns.
  std::string field = records::MoneyField(money, 17);
  size_t dollar = field.find('$');
  if (dollar == std::string::npos) return field;
  return field.substr(0, dollar) + "|R$|G" + field.substr(dollar + 1);
}

std::string OwnBoardLine(const Config& config, const Standings& s) {
  for (const BoardPlace& b : s.boards) {
    if (!(b.board == config.self)) continue;
    std::string line = "|CThis board is |Y#" + std::to_string(b.place) + "|C of " + std::to_string(s.boards.size()) +
                       "; its best player";
    // bestPlace counts from 1, so place 3 is players[2]. The list has an upper limit, and a place
    // outside it is told without a name.
    if (b.bestPlace >= 1 && b.bestPlace <= s.players.size()) {
      line += ", |W" + text::ShownAmongColourCodes(s.players[b.bestPlace - 1].name) + "|C,";
    }
    return line + " is in place |Y" + std::to_string(b.bestPlace) + "|C.";
  }
  return "|CNobody of this board is in the league's table yet this month.";
}

}  // namespace

void DrawLeaguePage(terminal::Output& out, const Config& config, const std::optional<Standings>& standings,
                    const std::string& problem) {
  out.ClearScreen();
  out.DrawBox(Top, Left, Bottom, Right, "", " Hit [ENTER] ", 1, 7, 8, 0, 14);
  const std::string name = text::ShownAmongColourCodes(config.league);
  out.PrintAt(Top, Centred(" * " + name + " * "), " * |Y" + name + "|C * ", 11, 0);
  // A problem hides the standings even when both are given.
  if (!problem.empty() || !standings) {
    std::string line = problem.empty() ? "The league's first standings have not come yet." : problem;
    out.PrintAt(FirstPlayerRow + 4, Centred(line), line, 15, 0);
  } else {
    const Standings& s = *standings;
    out.PrintAt(Top + 1, Left + 3, "|WPlace  Player                  Board", 7, 0);
    std::string month = MonthName(s.month);
    out.PrintAt(Top + 1, Right - 2 - static_cast<int>(month.size()), "|c" + month, 3, 0);
    size_t shown = std::min<size_t>(s.players.size(), PagePlayers);
    for (size_t k = 0; k < shown; ++k) {
      const LeaguePlayer& p = s.players[k];
      std::string place = text::NumberText(static_cast<double>(k + 1));
      int row = FirstPlayerRow + static_cast<int>(k);
      // Places 1 to 9 start one column further right than 10 to 17, which keeps the brackets under
      // each other.
      out.PrintAt(row, k < 9 ? Left + 4 : Left + 3, place + "|b).|W " + Fit(text::ShownAmongColourCodes(p.name), 23), 7, 0);
      out.PrintAt(row, Left + 33, "|c" + Fit(text::ShownAmongColourCodes(BoardName(s, p.board)), BoardWidth), 3, 0);
      out.PrintAt(row, Right - 19, Money(p.money), 10, 0);
    }
    if (s.players.empty()) out.PrintAt(FirstPlayerRow + 4, Centred("Nobody has played this month yet."),
                                       "Nobody has played this month yet.", 15, 0);
    if (s.lastWinner) {
      std::string line = "|MLast month: |W" + text::ShownAmongColourCodes(s.lastWinner->player.name) + "|M of |c" +
                         text::ShownAmongColourCodes(BoardName(s, s.lastWinner->player.board));
      out.PrintAt(Bottom - 2, Left + 3, line, 13, 0);
    }
    out.PrintAt(Bottom - 1, Left + 3, OwnBoardLine(config, s), 11, 0);
  }
  out.SetColor(0, 0);
  out.GotoXY(24, 1);
}

}  // namespace league
