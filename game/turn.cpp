/*
 * Opens a turn and draws its screen. StartTurn comes first: it reseeds the draws and reloads the
 * records that the turn check and the texts below read. DrawTurnScreen then fixes the turn's money
 * card in the shared state, puts up either the streak line or the two-wins banner, and tells the
 * caller whether to go on to the all-or-nothing offer or to the bet.
 */
#include <string>

#include "game/game.h"
#include "game/screen_text.h"
#include "platform/invariant.h"
#include "text/text.h"

namespace game {

// Another node may have changed the records since the last turn.
void Game::StartTurn() {
  VELKO_ASSERT(state.TurnsPerDay > 0, "the title gives the day's turns before the first turn");
  rng.Reseed(kit.Platform().clock.Now());
  // Reloaded before publishing, so that PublishNode gets the bank as the records hold it now.
  files.ReloadRecords();
  PublishNode(files.Player.Bank);
}

// The last turn is still allowed: with 10 turns a day, Turn 10 plays and Turn 11 is out.
bool Game::OutOfTurns() const { return !ExemptFromTurnLimit() && state.TurnsPerDay < files.Player.Turn; }

// The exempt names are a setting; an empty one exempts nobody.
bool Game::ExemptFromTurnLimit() const {
  std::string name = text::Trim(files.Player.Name);
  for (const std::string& exempt : kit.info.ExemptNames) {
    std::string setting = text::Trim(exempt);
    if (!setting.empty() && name == setting) return true;
  }
  return false;
}

Game::Next Game::DrawTurnScreen() {
  kit.PrintAt(2, 25, TitleLine, 11, 0);
  // Slow lines get fewer colour changes.
  state.ShufflePasses = (state.LineSpeed > 0 && state.LineSpeed < 9600) ? 3 : 5;
  // The money card is fixed before any stake or card is typed.
  state.PickedCard = 0;
  // Draw gives 1 to 3: a value of 0.5 makes floor(1.5) + 1 = 2.
  state.MoneyCard = Draw(rng, 3);
  std::string name = ShownName(files.Player.Name);
  kit.PrintAt(6, 1, "Welcome |B" + name + "|w..." + Blanks(19), 15, 0);
  kit.PrintAt(7, 1, "Tavro's Bank now stands at|G $" + text::MoneyText(files.TavroBank()), 15, 0);
  if (state.WinsInARow == 2) {
    DrawTwoWinsBanner();
  } else {
    DrawStreakLine();
  }
  // When the offer leads to all-or-nothing, the Player Info box is not drawn.
  if (OfferAllOrNothing() == Next::AllOrNothing) return Next::AllOrNothing;
  DrawPlayerInfo();
  return Next::Bet;
}

void Game::DrawStreakLine() {
  kit.PrintAt(8, 1,
              "3 WINS In A Row, Earns A Chance At It!    |R-|B    Current Wins in a Row:|g" +
                  text::NumberText(state.WinsInARow),
              15, 0);
}

void Game::DrawTwoWinsBanner() {
  // RedrawTurnScreen puts the banner back only when this is set.
  state.TwoWinsShown = true;
  std::string name = ShownName(files.Player.Name);
  // The welcome line goes black, cell for cell.
  kit.PrintAt(6, 1, "Welcome " + name + "..." + Blanks(19), 0, 0);
  kit.PrintAt(5, CentreColumn("Hey! " + name + "..."), "Hey! |R" + name + "|w...", 15, 0);
  kit.DrawBox(7, 1, 9, 79, "", "", 1, 8, 8, 12, 0);
  kit.PrintAt(8, 2,
              "      Current Wins in a Row:|R" + text::NumberText(state.WinsInARow) +
                  "|W !   Pick This One Right And Your There!       ",
              15, 0);
}

void Game::DrawPlayerInfo() {
  kit.DrawBox(16, 1, 22, 79, " Player Info ", "", 1, 15, 7, 0, 7);
  kit.PrintAt(17, 5, "Your Bank = |g$|G" + text::MoneyText(files.Player.Bank), 15, 0);
  kit.PrintAt(18, 5,
              "Turn |R#" + text::NumberText(files.Player.Turn) + "|Y of|R" + text::NumberText(state.TurnsPerDay),
              14, 0);
  kit.PrintAt(21, 10, league_ ? LeagueMenuLine : MenuLine, 3, 0);
}

}  // namespace game
