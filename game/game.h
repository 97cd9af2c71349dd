#pragma once
// One call of the game, from DoorStart to the line handed back. The way a
// call goes is Game::Play (game.cpp), top to bottom; each screen is a
// member of its own, in the file of its part of the game.
//
// Failing: the game decides how a call ends. A data file another process
// keeps locked (DataFileBusy) is told to the caller and ends the call; any
// other DataFileError gives the line back and goes on up to main, which
// logs it. What the league, the bulletins, the node file or LOCKOUT.USR
// could not do is logged, and the call goes on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "game/game_state.h"
#include "game/random.h"
#include "records/game_files.h"
#include "records/lockout.h"
#include "league/config.h"
#include "league/league.h"
#include "records/node_file.h"

namespace game {

// Runs the whole program for one call, and returns at the game's own ends
// with the line handed back. The kit's own ends (a hang-up, the time or
// idle limit, the sysop's keys) come inside any wait and unwind through it
// as door::ProgramEnd, a data file's error as records::DataFileError.
// Without a random source of its own the game draws from a SystemRandom.
void RunGame(door::Door& door, std::string_view commandTail, Random* random = nullptr);

using records::LockoutItems;

class Game {
 public:
  Game(door::Door& door, Random& random);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // DoorStart, then the call.
  void Run(std::string_view commandTail);

 private:
  // The tests' way to one screen at a time.
  friend class CallProbe;

  // Where the call goes after a screen that decides it.
  enum class Next {
    Title,         // LockoutCheck: the caller is not listed
    LockedOut,     // LockoutCheck: LOCKOUT.USR names the caller
    Bet,           // DrawTurnScreen: no offer, or the offer declined
    AllOrNothing,  // DrawTurnScreen: the offer taken; the hall ends the day
    NextTurn,      // BetLoop: the bet is settled
    Quit,          // BetLoop: Q at the amount prompt
  };

  // The call from the start to the end, each screen in its place.
  void Play();

  // Start-up and the ends before the turns (game.cpp, lockout.cpp).
  void RefuseNoAnsi();
  void OpenFiles();  // OpenGameFiles for the caller, and the end of the call set
  Next LockoutCheck();
  void RefuseLockedOut();
  void FilesBusy(const records::DataFileBusy& busy);
  void ShowTitle();

  // The start of a turn and the turn screen (turn.cpp).
  void StartTurn();
  bool OutOfTurns() const;
  bool ExemptFromTurnLimit() const;
  Next DrawTurnScreen();
  void DrawStreakLine();
  void DrawTwoWinsBanner();
  void DrawPlayerInfo();

  // The bet (bet.cpp).
  Next BetLoop();
  void ShuffleCards();
  void SettleBet();
  void KeypunchPenalty();
  void Reveal();
  void PayWinner();
  void TakeLoss();

  // The all-or-nothing offer (all_or_nothing.cpp).
  Next OfferAllOrNothing();

  // TAVRO's game hall (hall.cpp).
  void BankHall();
  std::string OfferHallChance(double& chanceCost);
  void ShuffleHallCards();
  void PlayHallChance(double chanceCost, int winningCard);
  void HallIllegalCard();
  void HallWin();
  void HallLoss(double chanceCost);
  void HallDeclined();

  // The league of boards (league.cpp): none without LEAGUE.CFG.
  void JoinLeague();
  void ShowLeague();
  void LeaguePage();
  void SendLeagueScores();
  void RedrawTurnScreen();

  // The information screens and the end (info_screens.cpp).
  void ShowHelp();
  void ShowHitList();
  void ShowOutOfTurns();
  void ShowBusted();
  void ShowSorry(std::string_view title, int background, int titleColour, std::string_view message);
  void EndGame();
  // Every end of a call once the game files are open, the kit's own exits
  // included: the bulletins written again, the league sent the scores.
  void EndOfCall();

  // Publishes the node file; the first failure is logged, and the call
  // goes on without it.
  void PublishNode(double bank);

  door::Door& kit;
  records::GameFiles files;
  // Says which player this call is on, for the sysop's tools; gone at the
  // end of the call.
  records::NodeFile node{kit.Platform().clock};
  GameState state;
  Random& rng;
  bool nodeFailureLogged_ = false;
  // The ranking the caller was shown at the end, for the bulletins.
  std::optional<records::Ranking> shownRanking_;
  std::optional<league::Config> league_;
  league::PageReader pages_;
};

}  // namespace game
