#pragma once
// One screen of a call at a time, for the tests and the fuzz targets: the
// screens, the files and the state are the call's own, and private.
#include "game/game.h"

namespace game {

class CallProbe {
 public:
  explicit CallProbe(Game& game) : game_(game) {}

  records::GameFiles& Files() { return game_.files; }
  GameState& State() { return game_.state; }

  void Play() { game_.Play(); }
  void OpenFiles() { game_.OpenFiles(); }
  void JoinLeague() { game_.JoinLeague(); }
  // True when LOCKOUT.USR turns the caller away.
  bool LockedOut() { return game_.LockoutCheck() == Game::Next::LockedOut; }
  void ShowTitle() { game_.ShowTitle(); }
  bool ExemptFromTurnLimit() const { return game_.ExemptFromTurnLimit(); }
  // The turn screen and the offer; true when the offer was taken.
  bool DrawTurnScreen() { return game_.DrawTurnScreen() == Game::Next::AllOrNothing; }
  void ShuffleCards() { game_.ShuffleCards(); }
  void BankHall() { game_.BankHall(); }
  void ShuffleHallCards() { game_.ShuffleHallCards(); }
  void ShowHelp() { game_.ShowHelp(); }
  void ShowHitList() { game_.ShowHitList(); }
  void ShowLeague() { game_.ShowLeague(); }
  void EndGame() { game_.EndGame(); }

 private:
  Game& game_;
};

}  // namespace game
