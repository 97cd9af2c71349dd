#include "bulletins/league_page.h"

#include <algorithm>
#include <vector>

#include "bulletins/scores.h"
#include "records/codec.h"
#include "records/game_files.h"
#include "text/text.h"

namespace bulletins {

using namespace league;

namespace {

constexpr int Top = 2;
constexpr int Left = 3;
constexpr int Bottom = 23;
constexpr int Right = 78;
constexpr int FirstPlayerRow = 4;
constexpr int BoardColumn = Left + 33;
constexpr int BoardWidth = 22;
// The lines under the table, and the money, keep two blanks from the
// frame on either side.
constexpr int TextLeft = Left + 3;
constexpr int TextRight = Right - 3;
constexpr int TextWidth = TextRight - TextLeft + 1;
// Money: at least this wide, ending at TextRight; wider money takes room
// from the board's name.
constexpr int MoneyWidth = 17;
constexpr int LeagueMoneyWidth = 24;

// $12,345 in the bulletins' format, at least MoneyWidth wide and never cut
// or marked too wide, the sign in red.
struct MoneyColumn {
  std::string text;
  int width;
};
MoneyColumn Money(double money) {
  // The league's money is within 10^15 either way: "-$999,999,999,999,999"
  // fits a field of LeagueMoneyWidth, never cut.
  std::string plain = text::TrimLeft(records::MoneyField(money, LeagueMoneyWidth));
  int width = std::max(MoneyWidth, static_cast<int>(plain.size()));
  std::string field = std::string(static_cast<size_t>(width) - plain.size(), ' ') + plain;
  size_t dollar = field.find('$');
  return {field.substr(0, dollar) + "|R$|G" + field.substr(dollar + 1), width};
}

// A line of the page as coloured pieces of text shown as they are (their
// bars already drawn as lines), so that it can be measured and cut.
struct Piece {
  const char* colour;
  std::string text;
};
using Pieces = std::vector<Piece>;

size_t Length(const Pieces& line) {
  size_t length = 0;
  for (const Piece& p : line) length += p.text.size();
  return length;
}

// Cut from its end to the page's width: the last pieces (a board's name)
// give way first.
Pieces Cut(Pieces line, size_t width = TextWidth) {
  size_t length = Length(line);
  while (length > width && !line.empty()) {
    std::string& last = line.back().text;
    size_t drop = std::min(last.size(), length - width);
    last.resize(last.size() - drop);
    length -= drop;
    if (last.empty()) line.pop_back();
  }
  return line;
}

std::string Coloured(const Pieces& line) {
  std::string out;
  for (const Piece& p : line) out += std::string(p.colour) + p.text;
  return out;
}

std::string Shown(std::string_view name) { return text::ShownAmongColourCodes(name); }

// "This board is #N of M; its best player, NAME, is in place P.": one line
// where it fits, else two, the first cut to the page where it must be.
std::vector<Pieces> OwnBoardLines(const PageView& v) {
  if (v.own) {
    const BoardPlace& b = *v.own;
    Pieces board = {{"|C", "This board is "}, {"|Y", "#" + std::to_string(b.place)},
                    {"|C", " of " + std::to_string(v.boards) + "; its best player"}};
    Pieces place = {{"|C", "is in place "}, {"|Y", std::to_string(b.bestPlace)}, {"|C", "."}};
    if (!v.ownBest.empty()) {
      std::string name = Shown(v.ownBest);
      Pieces first = board;
      first.back().text += ", ";
      first.push_back({"|W", name});
      first.push_back({"|C", ","});
      Pieces whole = first;
      whole.back().text += " ";
      whole.insert(whole.end(), place.begin(), place.end());
      if (Length(whole) <= TextWidth) return {whole};
      // The name is cut only where the numbers leave it no room.
      size_t over = Length(first) > TextWidth ? Length(first) - TextWidth : 0;
      first[first.size() - 2].text.resize(name.size() - std::min(name.size(), over));
      return {Cut(first), place};
    }
    board.back().text += " ";
    Pieces whole = board;
    whole.insert(whole.end(), place.begin(), place.end());
    if (Length(whole) <= TextWidth) return {whole};
    board.back().text = " of " + std::to_string(v.boards) + ";";
    place.front().text = "its best player is in place ";
    return {Cut(board), Cut(place)};
  }
  return {{{"|C", "Nobody of this board is in the league's table yet this month."}}};
}

}  // namespace

void DrawLeaguePage(terminal::Output& out, const Config& config, const std::optional<Standings>& standings,
                    const std::string& problem) {
  DrawLeaguePage(out, config, standings ? std::optional<PageView>(ViewOf(*standings, config.self)) : std::nullopt,
                 problem);
}

void DrawLeaguePage(terminal::Output& out, const Config& config, const std::optional<PageView>& view,
                    const std::string& problem) {
  out.ClearScreen();
  out.DrawBox(Top, Left, Bottom, Right, "", " Hit [ENTER] ", 1, 7, 8, 0, 14);
  const std::string name = Shown(config.league);
  out.PrintAt(Top, CentreColumn(" * " + name + " * "), " * |Y" + name + "|C * ", 11, 0);
  if (!problem.empty() || !view) {
    std::string line = problem.empty() ? "The league's first standings have not come yet." : problem;
    out.PrintAt(FirstPlayerRow + 4, CentreColumn(line), line, 15, 0);
  } else {
    const PageView& s = *view;
    // Under the table, from the bottom up: this board's line (or two),
    // and last month's winner above it; the table keeps the rows above.
    std::vector<Pieces> footer = OwnBoardLines(s);
    if (s.lastWinner) {
      footer.insert(footer.begin(), Cut({{"|M", "Last month: "},
                                         {"|W", Shown(s.lastWinner->player.name)},
                                         {"|M", " of "},
                                         {"|c", Shown(s.BoardName(s.lastWinner->player.board))}}));
    }
    const int firstFooterRow = Bottom - static_cast<int>(footer.size());
    out.PrintAt(Top + 1, Left + 3, "|WPlace  Player                  Board", 7, 0);
    std::string month = MonthName(s.month);
    out.PrintAt(Top + 1, Right - 2 - static_cast<int>(month.size()), "|c" + month, 3, 0);
    size_t rows = static_cast<size_t>(std::min(PagePlayers, firstFooterRow - FirstPlayerRow));
    size_t shown = std::min(s.players.size(), rows);
    for (size_t k = 0; k < shown; ++k) {
      const LeaguePlayer& p = s.players[k];
      std::string place = text::NumberText(static_cast<double>(k + 1));
      int row = FirstPlayerRow + static_cast<int>(k);
      MoneyColumn money = Money(p.money);
      int moneyColumn = TextRight + 1 - money.width;
      // One blank between the board's name and the money.
      size_t boardWidth = static_cast<size_t>(std::clamp(moneyColumn - 1 - BoardColumn, 0, BoardWidth));
      out.PrintAt(row, k < 9 ? Left + 4 : Left + 3, place + "|b).|W " + records::Field(Shown(p.name), 23), 7, 0);
      out.PrintAt(row, BoardColumn, "|c" + records::Field(Shown(s.BoardName(p.board)), boardWidth), 3, 0);
      out.PrintAt(row, moneyColumn, money.text, 10, 0);
    }
    if (s.players.empty()) out.PrintAt(FirstPlayerRow + 4, CentreColumn("Nobody has played this month yet."),
                                       "Nobody has played this month yet.", 15, 0);
    for (size_t i = 0; i < footer.size(); ++i) {
      // Each in the colour it starts with: last month's magenta, the board's cyan.
      int colour = !footer[i].empty() && footer[i].front().colour == std::string_view("|M") ? 13 : 11;
      out.PrintAt(firstFooterRow + static_cast<int>(i), TextLeft, Coloured(footer[i]), colour, 0);
    }
  }
  out.SetColor(0, 0);
  out.GotoXY(24, 1);
}

}  // namespace bulletins
