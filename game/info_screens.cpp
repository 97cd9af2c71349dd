/*
 * Draws the help page and hit list that BetLoop opens from the amount prompt, the sorry screens
 * that follow the last turn, and the farewell that hands the line back. Help and hit list cover
 * part of the turn screen, wait for a key and wipe rows again, and BetLoop then deals new cards
 * and asks once more. Play shows a sorry screen, where one is due, before EndGame, which saves,
 * ranks and closes the files in a fixed order.
 */
#include <string>

#include "game/game.h"
#include "game/rankings.h"
#include "game/screen_text.h"
#include "text/text.h"

namespace game {

namespace {
// The box takes rows 6 to 22 and columns 1 to 79, so a line belongs in rows 7 to 21 and its shown
// text must end by column 78. Colour codes such as |R inside the text take over from the starting
// foreground.
struct Line {
  int row;
  int column;
  const char* text;
  int foreground;
};

// The help page, inside its box.
constexpr Line HelpLines[] = {
    {8, 35, "\xFE OBJECT \xFE", 13},
    {9, 3, "The Object of the game is to out score your opponents (other Users) for the", 15},
    {10, 3, "Highest Possible money score by the end of the Month!  Along the way of your", 15},
    {11, 3, "Gambling Career, you may get lucky enough to make it TAVRO's BANK itself,", 15},
    {12, 3, "and will be able to CHALLENGE his BANK ACCOUNT with just a |G25|w/|R75|W Odds", 15},
    {13, 3, "(your favor) in Betting and with only 2 Cards (50/50) Odds to choose from!", 15},
    {14, 35, "\xFE BETTING \xFE", 13},
    {15, 3, "It's Simple... ENTER the AMOUNT of which you'd like to Gamble at the Prompt", 15},
    {16, 3, "that asks you! |RWARNING!|Y By Hitting ENTER w/o entering an Amount will result", 15},
    {17, 3, "in BETTING YOUR TOTAL BANK! DON'T SAY WE DIDN'T WARN YA! <|REG|Y>", 14},
    {18, 32, "\xFE TAVRO's PLACE \xFE", 13},
    {19, 3, "3 Wins in a Row and your there!  Tavro's Bank is where all the BIG-BUCKS", 15},
    {20, 3, "are! If you beat him, your ODDS of OUTSCORING your Opponents are |REXTREME!", 15},
};
}  // namespace

// BetLoop calls this only while TwoWinsShown is false; the rows put back at the end hold no
// two-wins banner.
void Game::ShowHelp() {
  kit.DrawBox(6, 1, 22, 79, " HELP ME ", " MENU ", 1, 3, 8, 0, 2);
  for (const Line& line : HelpLines) kit.PrintAt(line.row, line.column, line.text, line.foreground, 0);
  kit.GotoXY(24, 1);
  kit.WaitKey();
  for (int row = 6; row <= 18; ++row) kit.PrintAt(row, 1, Blanks(80), 0, 0);
  // Its own version of the turn screen: "Welcome Back", no count of wins.
  std::string name = ShownName(files.Player.Name);
  kit.PrintAt(6, 1, "Welcome Back |B" + name + "|W!", 15, 0);
  kit.PrintAt(7, 1, "Tavro's Bank now stands at|G $" + text::MoneyText(files.TavroBank()), 15, 0);
  kit.PrintAt(8, 1, "3 WINS In A Row, Earns A Chance At It!", 15, 0);
  DrawPlayerInfo();
}

void Game::ShowHitList() {
  // The record's texts are shown, never obeyed.
  records::WinnerRecord winner{text::ShownAmongColourCodes(files.Winner.Name), text::ShownAmongColourCodes(files.Winner.Date)};
  int nameColumn = CentreColumn(text::Trim(winner.Name));
  int dateColumn = CentreColumn(text::Trim("on " + winner.Date));
  kit.DrawBox(10, 8, 15, 72, " Last Person to BEAT TAVRO was: ", " * HIT LIST * ", 1, 12, 4, 1, 14);
  kit.PrintAt(12, nameColumn, text::TrimRight(winner.Name), 12, 1);
  // Without the three characters of "on " the text starts two columns further right, about half
  // their width, to stay near the centre.
  if (records::NobodyHasWon(winner)) {
    kit.PrintAt(13, dateColumn + 2, winner.Date, 11, 1);
  } else {
    kit.PrintAt(13, dateColumn, "on |C" + winner.Date, 12, 1);
  }
  kit.WaitKey();
  // This also wipes the three cards in rows 10 to 14; ShuffleCards draws them again on BetLoop's
  // next pass.
  for (int row = 10; row <= 15; ++row) kit.PrintAt(row, 2, Blanks(77), 0, 0);
}

// Also shown after the all-or-nothing visit, won or lost.
void Game::ShowOutOfTurns() {
  ShowSorry(" OUT OF TURNS! ", 1, 12, "But Yer Outta Turns!  Try again tomorrow if ya have the NERVE!");
}

// Play tests the bank before the turns, so a player out of both sees this screen.
void Game::ShowBusted() {
  ShowSorry(" BUSTED! ", 4, 15, "But We Got Ya! <EG> Try again tomorrow if ya have the NERVE!");
}

// The layout the out-of-turns and busted screens share.
void Game::ShowSorry(std::string_view title, int background, int titleColour, std::string_view message) {
  kit.ClearScreen();
  kit.PrintAt(1, 24, "\xC4\xC4\xCD\xCD |MTAVRO's VOLKASH! |mv1.30 |C\xCD\xCD\xC4\xC4", 11, 0);
  kit.DrawBox(4, 21, 8, 27, "1", "", 1, 12, 8, 4, 15);
  kit.DrawBox(4, 36, 8, 42, "2", "", 1, 8, 8, 7, 15);
  kit.DrawBox(4, 51, 8, 57, "3", "", 1, 9, 8, 1, 15);
  kit.DrawBox(11, 1, 16, 79, title, " \xFE QX-SOFTWARE LTD. \xFE ", 1, 12, 14, background, titleColour);
  kit.PrintAt(13, 5, "Sorry " + ShownName(files.Player.Name) + "...", 15, background);
  kit.PrintAt(14, 5, message, 15, background);
  kit.WaitEnter(EnterPrompt, 15, 0, 21, 34);
}

// The end of every way out of the turns: quit, busted, out of turns and
// the all-or-nothing visit.
void Game::EndGame() {
  files.SavePlayer();
  // Kept before RunCallEnd, because EndOfCall hands this ranking to WriteBulletins.
  shownRanking_ = ShowRankings(kit, files);
  // The bulletins and the league's scores now, before the caller's key:
  // the league's page then shows this board's newest.
  kit.RunCallEnd();
  kit.SetColor(0, 0);
  kit.GotoXY(24, 1);
  kit.WaitKey();
  if (league_) {
    LeaguePage();
    kit.WaitKey();
    // Last month's box is narrower than the league's page.
    kit.ClearScreen();
  }
  ShowLastMonthWinner(kit, files);
  kit.ClearScreen();
  kit.DrawBox(4, 18, 12, 62, " \xFE QX-Software Ltd. \xFE ", " TAVRO's VOLKASH! v1.30 ", 1, 11, 12, 0, 14);
  kit.PrintAt(6, 27, "Tavro |WSays|w...", 10, 0);
  kit.PrintAt(10, 32, "See You Tomorrow!", 15, 0);
  const std::string& bbs = kit.info.BbsName;
  kit.PrintAt(15, CentreColumn("Now Returning You To: " + bbs), "Now Returning You To:|C " + bbs, 10, 0);
  kit.SetColor(0, 0);
  kit.GotoXY(24, 1);
  // The last use of the files: last month's winner above still needs them, and a hang-up during
  // the pause below finds them closed.
  files.CloseGameFiles();
  kit.Pause(2000);
  kit.ClearScreen();
  // The colour has been black on black since the cursor was parked; later text in it would be
  // invisible.
  kit.SetColor(7, 0);
  kit.DoorExit();
}

}  // namespace game
