#include <string>

#include "game/game.h"
#include "game/screen_text.h"
#include "platform/invariant.h"
#include "text/text.h"

namespace game {

namespace {
// Left columns of the three cards; the money mark sits two columns in.
constexpr int CardLeft[] = {21, 36, 51};
constexpr const char* CardTitle[] = {"1", "2", "3"};
}  // namespace

// Repeats until a stake above 0 is given (then the bet is settled), or "Q".
Game::Next Game::BetLoop() {
  for (;;) {
    // The caller cannot type more characters than the bank has digits.
    int maxLength = static_cast<int>(text::Trim(text::MoneyText(files.Player.Bank)).size());
    ShuffleCards();
    kit.PrintAt(19, 5,
                "Enter Amount to Gamble?  (|W[|RENTER|W]|C = |G$|R" +
                    text::TrimRight(text::MoneyText(files.Player.Bank)) + "|C) ",
                11, 0);
    state.BetText = text::UpperAscii(kit.InputLine(maxLength, 12, 0, "", "", "N"));
    state.Stake = text::NumericValue(state.BetText);
    kit.PrintAt(19, 5, Blanks(74), 0, 0);
    if (state.BetText == "H" && !state.TwoWinsShown) {
      ShowHelp();
    } else if (state.BetText == "C") {
      ShowHitList();
    } else if (state.BetText == "L" && league_) {
      ShowLeague();
    } else if (state.BetText == "Q") {
      files.SavePlayer();
      return Next::Quit;
    } else if (state.BetText.empty()) {
      // ENTER alone stakes the whole bank and costs a turn of its own.
      state.Stake = files.Player.Bank;
      files.Player.Turn = AddTurns(files.Player.Turn, 1);
    }
    if (state.Stake > 0) {
      SettleBet();
      return Next::NextTurn;
    }
  }
}

void Game::ShuffleCards() {
  for (int pass = 0; pass < state.ShufflePasses; ++pass) {
    int colour[3];
    colour[0] = Draw(rng, 6);
    colour[1] = Draw(rng, 6);
    if (colour[1] == colour[0]) colour[1] = colour[0] + 1;
    colour[2] = Draw(rng, 6);
    if (colour[2] == colour[0] || colour[2] == colour[1]) colour[2] = 7;
    for (int card = 0; card < 3; ++card) {
      kit.DrawBox(10, CardLeft[card], 14, CardLeft[card] + 6, CardTitle[card], "", 1, colour[card] + 8, 8,
                  colour[card], 15);
    }
  }
}

void Game::SettleBet() {
  // A stake above the bank, or below 1, bets everything.
  if (!(state.Stake >= 1 && state.Stake <= files.Player.Bank)) state.Stake = files.Player.Bank;
  files.Player.Turn = AddTurns(files.Player.Turn, 1);
  // The turn is spent from here on, whatever happens at the card prompt.
  files.SavePlayer();
  kit.PrintAt(19, 5, "Money at Stake $|R" + text::MoneyText(state.Stake), 10, 0);
  kit.PrintAt(21, 2, Blanks(77), 0, 0);
  kit.PrintAt(20, 5, "Select the Card that you think contains the Money? ", 11, 0);
  state.CardText = text::UpperAscii(kit.InputLine(1, 12, 0, "", "", "Y"));
  if (state.WinsInARow == 2 && state.TwoWinsShown) {
    // The two-wins banner goes before the reveal.
    for (int row = 5; row <= 9; ++row) {
      kit.SetColor(7, 0);
      kit.GotoXY(row, 1);
      kit.RepeatChar(" ", 79);
    }
  }
  state.PickedCard = text::RoundTo16(text::NumericValue(state.CardText));
  if (state.PickedCard >= 1 && state.PickedCard <= 3) {
    Reveal();
  } else {
    KeypunchPenalty();
  }
}

// Any card key but 1, 2 or 3 halves the bank; TAVRO gets half of the rest.
void Game::KeypunchPenalty() {
  int64_t penalty = RoundTo64(files.Player.Bank) / 2;
  std::string penaltyText = text::NumberText(static_cast<double>(penalty));
  int column = CentreColumn("KeyPunch ERROR!  This will COST YOU $" + text::TrimRight(penaltyText));
  for (int row = 18; row <= 21; ++row) kit.PrintAt(row, 5, Blanks(74), 0, 0);
  kit.PrintAt(19, 24, "YOU MUST SELECT A NUMBER (|W1|R,|W2|R,|W3|R)! ", 12, 0);
  kit.PrintAt(20, column, "KEYPUNCH ERROR!  This will COST YOU|G $|R" + penaltyText, 15, 0);
  files.Player.Bank = static_cast<double>(penalty);
  files.AddToTavroBank(static_cast<double>(RoundTo64(files.Player.Bank) / 2));
  files.SavePlayer();
  kit.WaitEnter(EnterPrompt, 15, 0, 22, 34);
  for (int row = 18; row <= 21; ++row) {
    kit.GotoXY(row, 5);
    kit.RepeatChar(" ", 74);
  }
  files.SavePlayer();
}

void Game::Reveal() {
  VELKO_ASSERT(state.MoneyCard >= 1 && state.MoneyCard <= 3, "the money card is one of the three");
  kit.PrintAt(12, CardLeft[state.MoneyCard - 1] + 2, " $ ", 14, 4);
  if (state.PickedCard == state.MoneyCard) {
    PayWinner();
  } else {
    TakeLoss();
  }
  files.SavePlayer();
}

// Even money; TAVRO's bank is not touched.
void Game::PayWinner() {
  state.WinsInARow = static_cast<int16_t>(state.WinsInARow + 1);
  files.Player.Bank = AddMoney(files.Player.Bank, state.Stake);
  files.SavePlayer();
  kit.DrawBox(16, 1, 22, 79, " WINNER! ", " Lucky Guess! ", 1, 10, 2, 0, 10);
  std::string paid = text::TrimRight(text::MoneyText(state.Stake));
  kit.PrintAt(19, CentreColumn("***** Winner Paid -> $" + paid + " *****"),
              "***** |WWinner Paid -> |G$" + paid + "|C *****", 11, 0);
  kit.WaitEnter(EnterPrompt, 15, 0, 22, 34);
}

void Game::TakeLoss() {
  files.Player.Bank -= state.Stake;
  files.AddToTavroBank(state.Stake);
  state.WinsInARow = 0;
  // Also an endless bank staked whole (infinity less infinity) is all gone.
  if (!(files.Player.Bank >= 0)) files.Player.Bank = 0;
  // Saved before the prompt: a dropped line must not keep the lost money.
  files.SavePlayer();
  kit.PrintAt(17, 18, Blanks(61), 0, 0);
  kit.PrintAt(17, 5, "Your Bank = |g$|G" + text::MoneyText(files.Player.Bank), 15, 0);
  kit.PrintAt(19, 5, "Sorry!!  Loser!  |WThanx for your try though!", 12, 0);
  kit.WaitEnter(EnterPrompt, 15, 0, 22, 34);
  kit.PrintAt(19, 5, Blanks(74), 0, 0);
}

}  // namespace game
