#pragma once
// The game's main line, from DoorStart to the end of the call.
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
#include "records/node_file.h"

namespace game {

// Runs the whole program for one call. Returns only by ProgramEnd (or a
// DataFileError) unwinding through it. Without a random source of its own
// the game draws from a SystemRandom.
void RunGame(door::Door& door, std::string_view commandTail, Random* random = nullptr);

using records::LockoutItems;

// One call of the game: the door kit, the data files and the state of the
// run. Each screen is one member function; every way out throws
// door::ProgramEnd.
class Game {
 public:
  Game(door::Door& door, Random& random);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  [[noreturn]] void Run(std::string_view commandTail);  // DoorStart, then Play
  [[noreturn]] void Play();                             // the rest of the call

  // Start-up (game.cpp, lockout.cpp).
  [[noreturn]] void RefuseNoAnsi();
  void OpenFiles();  // OpenGameFiles for the caller, and the end of the call set
  void LockoutCheck();
  [[noreturn]] void RefuseLockedOut();
  [[noreturn]] void FilesBusy(const records::DataFileBusy& busy);
  void ShowTitle();

  // The turn loop and the turn screen (turn.cpp).
  [[noreturn]] void StartTurn();
  void PlayTurn();
  void DrawTurnScreen();
  void DrawStreakLine();
  void DrawTwoWinsBanner();
  void DrawPlayerInfo();
  bool ExemptFromTurnLimit() const;

  // The bet (bet.cpp).
  void BetLoop();
  void ShuffleCards();
  void SettleBet();
  void KeypunchPenalty();
  void Reveal();
  void PayWinner();
  void TakeLoss();

  // The all-or-nothing offer (all_or_nothing.cpp).
  void OfferAllOrNothing();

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
  [[noreturn]] void EndGame();
  // Every end of a call once the game files are open, the kit's own exits
  // included: the bulletins written again, the league sent the scores.
  void EndOfCall();

  door::Door& kit;
  records::GameFiles files;
  // Says which player this call is on, for the sysop's tools; gone at the
  // end of the call.
  records::NodeFile node{kit.Platform().clock};
  // Publishes the node file; the first failure is logged, and the call
  // goes on without it.
  void PublishNode(double bank);
  GameState state;
  Random& rng;

 private:
  void ShowSorry(std::string_view title, int background, int titleColour, std::string_view message);
  bool nodeFailureLogged_ = false;
  // The ranking the caller was shown at the end, for the bulletins.
  std::optional<records::Ranking> shownRanking_;
  std::optional<league::Config> league_;
};

}  // namespace game
