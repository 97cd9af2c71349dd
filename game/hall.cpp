#include <algorithm>
#include <string>

#include "game/game.h"
#include "game/screen_text.h"
#include "platform/invariant.h"
#include "text/text.h"

namespace game {

namespace {
// Where the hall's two cards stand and where their money mark goes.
constexpr int HallCardLeft[] = {21, 51};
constexpr int HallMarkColumn[] = {23, 53};
}  // namespace

void Game::BankHall() {
  state.HallVisited = true;
  int winningCard = Draw(rng, 2);
  kit.DrawBox(6, 1, 22, 79, " WELCOME TO TAVRO'S 75/25 GAME HALL! ", " ****** ", 1, 11, 3, 2, 0);
  kit.PrintAt(8, 10, "TAVRO's BANK : $" + text::MoneyText(files.TavroBank()), 15, 2);
  kit.PrintAt(9, 10, "YOUR BANK    : $" + text::MoneyText(files.Player.Bank), 15, 2);
  ShuffleHallCards();
  double chanceCost = 0;
  std::string answer = OfferHallChance(chanceCost);
  if (answer == "Y" || answer.empty()) {
    PlayHallChance(chanceCost, winningCard);
  } else {
    HallDeclined();
  }
  state.WinsInARow = 0;
  for (int row = 6; row <= 22; ++row) {
    kit.SetColor(7, 0);
    kit.GotoXY(row, 1);
    kit.RepeatChar(" ", 80);
  }
  files.SavePlayer();
}

// The price of the chance and the question; the all-or-nothing round asks
// nothing, it has staked everything already.
std::string Game::OfferHallChance(double& chanceCost) {
  records::PlayerRecord& player = files.Player;
  // A quarter of the smaller bank, rounded with 64-bit whole numbers; never
  // below 0, even from a bank that a damaged file made negative.
  double smaller = player.Bank > files.TavroBank() ? files.TavroBank() : player.Bank;
  chanceCost = static_cast<double>(std::max<int64_t>(0, RoundTo64(smaller) / 4));
  std::string answer = "Y";
  if (state.AllOrNothing) {
    player.Turn = AddTurns(state.TurnsPerDay, 1);
    chanceCost = player.Bank;
    kit.PrintAt(19, 10,
                "This Chance Will Cost You|G $|r" + text::TrimLeft(text::MoneyText(chanceCost)) + "|W Bucks! ", 15,
                2);
  } else {
    kit.PrintAt(19, 10,
                "A Chance Will Cost You|G $|r" + text::TrimLeft(text::MoneyText(chanceCost)) + "|W Bucks! (25%)",
                15, 2);
    kit.PrintAt(20, 10, "Do You Chance Winning Tavro's Pot? (Y/n) ", 15, 2);
    answer = text::UpperAscii(kit.InputLine(1, 12, 2, "", "", "Y"));
    player.Turn = AddTurns(player.Turn, -1);
  }
  // The turns are settled on disk before the card is asked for.
  files.SavePlayer();
  return answer;
}

// Neither card is ever green like the hall, and the two never match.
void Game::ShuffleHallCards() {
  for (int pass = 0; pass < state.ShufflePasses; ++pass) {
    int colour[2];
    colour[0] = Draw(rng, 6);
    if (colour[0] == 2) colour[0] = 3;
    colour[1] = Draw(rng, 6);
    if (colour[1] == colour[0] || colour[1] == 2) colour[1] = 7;
    for (int card = 0; card < 2; ++card) {
      kit.DrawBox(12, HallCardLeft[card], 16, HallCardLeft[card] + 6, card == 0 ? "1" : "2", "", 1,
                  colour[card] + 8, 8, colour[card], 15);
    }
  }
}

void Game::PlayHallChance(double chanceCost, int winningCard) {
  kit.PrintAt(19, 10, Blanks(68), 2, 2);
  kit.PrintAt(20, 10, Blanks(68), 2, 2);
  kit.PrintAt(19, 10,
              "Betting |G$|r" + text::MoneyText(chanceCost) + "|W for a Chance at |G$" +
                  text::MoneyText(files.TavroBank()),
              15, 2);
  kit.PrintAt(20, 10, "Select Your Card : ", 15, 2);
  std::string card = text::UpperAscii(kit.InputLine(1, 12, 2, "", "", "Y"));
  int16_t pick = text::RoundTo16(text::NumericValue(card));
  if (pick != 1 && pick != 2) {
    HallIllegalCard();
  } else {
    VELKO_ASSERT(winningCard == 1 || winningCard == 2, "the hall's money is under one of its two cards");
    kit.PrintAt(14, HallMarkColumn[winningCard - 1], " $ ", 14, 4);
    if (pick == winningCard) {
      HallWin();
    } else {
      HallLoss(chanceCost);
    }
  }
  kit.WaitEnter(EnterPrompt, 15, 2, 22, 33);
}

// No money moves and no card is shown; the turn is lost.
void Game::HallIllegalCard() {
  files.Player.Turn = AddTurns(files.Player.Turn, 2);
  files.SavePlayer();
  kit.DrawBox(15, 1, 19, 79, " BUSTED! ", " Hit [ENTER] ", 1, 12, 14, 0, 15);
  kit.PrintAt(17, 25, "ILLEGAL INPUT! - LOSS OF TURN!", 12, 0);
  kit.Pause(2000);
}

void Game::HallWin() {
  records::PlayerRecord& player = files.Player;
  for (int row : {8, 9, 19, 20}) kit.PrintAt(row, 10, Blanks(68), 2, 2);
  // TAVRO's bank as it stands on disk is what the player takes and is
  // shown; it is in his record before anything else is written.
  double taken = files.WinTavroBank();
  kit.PrintAt(19, 10,
              "Now Withdrawing |G$|r" + text::TrimLeft(text::MoneyText(taken)) + "|G From Tavro's Bank... :( ", 10,
              2);
  kit.PrintAt(20, 10, "You Win AGAIN!!!!!!  ", 15, 2);
  // The winner reaches the hit list at once.
  files.Winner.Name = player.Name;
  files.Winner.Date = kit.Platform().clock.Today();
  files.SaveWinner();
  if (!state.AllOrNothing) player.Turn = AddTurns(player.Turn, -1);
  files.SavePlayer();
  kit.PrintAt(8, 10, "RESETTING TAVRO's BANK TO: $" + text::MoneyText(files.TavroBank()), 0, 2);
  kit.PrintAt(9, 10, "YOUR CURRENT BANK TOTAL  : $" + text::MoneyText(player.Bank), 0, 2);
  if (!state.AllOrNothing) kit.PrintAt(10, 10, "1 FREE TURN BONUS ADDED!", 10, 2);
  kit.Pause(1000);
}

void Game::HallLoss(double chanceCost) {
  records::PlayerRecord& player = files.Player;
  for (int row : {8, 9, 19, 20}) kit.PrintAt(row, 10, Blanks(68), 2, 2);
  kit.PrintAt(19, 10, "Sorry, Not This Time!!", 15, 2);
  kit.PrintAt(20, 10, "Now DEPOSITING Your |G$|r" + text::MoneyText(chanceCost) + "|W Into Tavro's Bank!", 15, 2);
  player.Turn = AddTurns(player.Turn, -1);
  player.Bank -= chanceCost;
  // An endless bank staked whole (infinity less infinity) is all gone.
  if (!(player.Bank >= 0)) player.Bank = 0;
  // Saved before the prompt: a dropped line must not keep the lost money.
  files.SavePlayer();
  files.AddToTavroBank(chanceCost);
  kit.PrintAt(8, 10, "TAVRO's BANK : $" + text::MoneyText(files.TavroBank()), 0, 2);
  kit.PrintAt(9, 10, "YOUR BANK    : $" + text::MoneyText(player.Bank), 0, 2);
  if (!state.AllOrNothing) kit.PrintAt(10, 10, "1 FREE TURN BONUS ADDED!", 10, 2);
  kit.Pause(1000);
}

void Game::HallDeclined() {
  kit.DrawBox(12, 30, 14, 48, " Tavro Says ", "", 1, 12, 10, 0, 12);
  kit.PrintAt(13, 34, "Chicken! |W :(", 14, 0);
  kit.Pause(1000);
}

}  // namespace game
