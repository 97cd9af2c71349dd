#pragma once
// The game's state for the run, shared by every screen of the game.
#include <cstdint>
#include <string>

namespace game {

struct GameState {
  // Settings of the run.
  int16_t TurnsPerDay = 0;    // set by ShowTitle
  int16_t ShufflePasses = 0;  // colour changes before each bet: 3 or 5
  double LineSpeed = 0;       // BaudText read as a number; 0 for LOCAL

  // The winning streak and what it opened; memory only, never in a file.
  int16_t WinsInARow = 0;
  bool HallVisited = false;
  bool AllOrNothing = false;
  bool TwoWinsShown = false;

  // This turn.
  int16_t MoneyCard = 0;   // 1-3, fixed before the stake is asked
  int16_t PickedCard = 0;  // 0 until chosen
  double Stake = 0;
  std::string BetText;   // upper-cased amount prompt
  std::string CardText;  // upper-cased card key
};

}  // namespace game
